#pragma once

// What the Rules page shows, worked out from plain values: its sections and
// rows, a rule's summary line (rich text, every outside run escaped), its
// usage and stale mark, the empty state, the remove question, and which
// dropped address is a file to test. Pure functions; any thread.

#include "engine/RuleSpec.h"
#include "engine/Calendar.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Store {
class Rule;
class WatchedFolder;
}

namespace Ui::RulesPageTexts {

// The if-clause and the action text of a rule's summary.
struct Summary {
    QString ifClause;
    QString action;
    bool operator==(const Summary&) const = default;
};
Summary summary(const Store::Rule& rule, const QString& home);

// What a rule's row shows, but its use (which follows the History).
struct RuleRow {
    QUuid rule;
    QString name;
    Summary summary;
    bool enabled = true;
    // The row's tooltip: the destination as stored.
    QString destination;
    bool operator==(const RuleRow&) const = default;
};
// A watched folder's section: its header and its rules in the order tried.
struct Section {
    QUuid folder;
    QString name;
    QString path;
    QList<RuleRow> rules;
    bool operator==(const Section&) const = default;
};
// One section per folder that has rules, in the order of `folders` (as
// added), each with its rules of `rules` in that list's order. The list is
// made again only when these change: a save that touches a folder for
// another reason (the files it has handled) changes none of them.
QList<Section> sections(
    const QList<Store::WatchedFolder*>& folders, const QList<Store::Rule*>& rules, const QString& home);
// The summary as rich text: the if-clause in `secondary`, the arrow in
// `accent`, the action in the text colour. Names, values, paths and tags are
// escaped.
QString summaryHtml(const Summary& summary, const QColor& secondary, const QColor& accent);

struct Usage {
    QString text;
    bool stale = false;
    QString tooltip;
};
// Stale after more than 30 days (2,592,000 seconds) since the last move.
Usage usage(qint64 sorted, const std::optional<QDateTime>& lastMatched, const QDateTime& now,
    const Engine::Calendar& calendar);

struct EmptyState {
    QString title;
    QString description;
    QStringList buttons;
};
EmptyState emptyState(bool hasFolders);

QString removeTitle(const std::optional<QString>& name);
QString switchTooltip(bool on);

// The first dropped address that is a local file; none for web addresses only.
std::optional<QString> firstFilePath(const QList<QUrl>& urls);

} // namespace Ui::RulesPageTexts
