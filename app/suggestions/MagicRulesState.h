#pragma once

// What the Magic Rules sheet shows, worked out from plain values: the Add
// button's title, the texts under the description and the suggestions, the
// starters still to add, and whether an answer still belongs to the sheet.
// Pure functions; GUI thread.

#include "app/shell/Requests.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace Ui::MagicRules {

// The last component of a path, ignoring a trailing slash.
QString lastComponent(const QString& path);

// "Add Rules" for none, else "Add N Rule" / "Add N Rules".
QString addTitle(int count);
// "1 file now", "N files now"; empty for none.
QString matchesText(int matches);
// The conditions, an arrow and the folder with its subfolder pattern.
QString summary(const Shell::RuleSuggestion& suggestion);
// The text of an empty answer, for the description as it reads now.
QString emptyAnswerText(const QString& wish);
// The text beside the progress indicator while a request runs.
QString thinkingText(const QString& wish, const QString& path);
// The footnote under the description.
QString descriptionFooter(bool modelAvailable);
// The footer under the folder; empty when the folder is watched or none is chosen.
QString watchFooter(const QString& path, bool isWatched);

// The ticked starters that the folder has no rule of that name for.
QSet<QString> newStarters(const QSet<QString>& chosen, const QSet<QString>& existingRuleNames);
// The chosen suggestions that can be added, plus the new starters.
int addCount(const std::optional<QList<Shell::RuleSuggestion>>& suggestions, const QSet<QUuid>& refused,
    const QSet<QString>& newStarterNames);

// An answer belongs to the sheet only when it is the answer to the latest
// request and the folder it was asked for is still the one chosen.
bool acceptsAnswer(quint64 answerSerial, const QString& askedPath, quint64 latestSerial, const QString& path);

} // namespace Ui::MagicRules
