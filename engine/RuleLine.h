#pragma once

// Texts of the rules page: the one-line description of a rule (an "if" clause
// and an action clause, shown joined by " → "), its usage line, the test for a
// rule that has not sorted anything for a while, and restoring a remembered
// choice. Pure functions; any thread.

#include "engine/Calendar.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace Engine::RuleLine {

// "if extension is pdf, docx, txt and 2 more" from a conditions summary.
QString ifClause(const QString& conditionsText);

// "move to ~/Documents/Invoices/Year · tagged work, tax", "rename in place".
// The action is its raw text ("move", "copy" or "keep").
QString actionText(const QString& action, const QString& destination, const QString& home,
    const std::optional<QString>& subfolder, const QStringList& tags);

} // namespace Engine::RuleLine

namespace Engine::RuleUse {

// "1,234 sorted · 3 days ago" (the count with the locale's digit grouping), or
// "Not used yet".
QString text(qint64 count, const std::optional<QDateTime>& lastUsed, const QDateTime& now, const Calendar& calendar);

// Whole calendar days back in words: "today", "yesterday", "5 days ago",
// "2 weeks ago", "3 months ago", "2 years ago".
QString ago(const QDateTime& date, const QDateTime& now, const Calendar& calendar);

// True when the rule was used and its latest sort lies more than `days` days back.
bool isStale(const std::optional<QDateTime>& lastUsed, const QDateTime& now, qint64 days);

} // namespace Engine::RuleUse

namespace Engine::SidebarMemory {

// The remembered text while it is still one of the valid ones, else the fallback.
QString restore(const std::optional<QString>& remembered, const QStringList& valid, const QString& fallback);

} // namespace Engine::SidebarMemory
