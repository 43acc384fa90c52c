#pragma once

// What the Rules page shows, worked out from plain values: a rule's summary
// line (rich text, every outside run escaped), its usage and stale mark, the
// empty state, the remove question, and which dropped address is a file to
// test. Pure functions; any thread.

#include "engine/RuleSpec.h"
#include "engine/Calendar.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Store {
class Rule;
}

namespace Ui::RulesPageTexts {

// The if-clause and the action text of a rule's summary.
struct Summary {
    QString ifClause;
    QString action;
};
Summary summary(const Store::Rule& rule, const QString& home);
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
