#pragma once

// The engine's operations on rules and files. Deciding which rule catches a file
// and why is pure (no file-system access) and safe on any thread; listing and
// file operations of the same namespace live in engine/SorterFiles.h.

#include "engine/Calendar.h"
#include "engine/FileFacts.h"
#include "engine/RuleSpec.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Engine::Sorter {

// The first enabled rule with conditions that catches the file, in list order.
// A partial download matches nothing.
std::optional<RuleSpec> firstMatch(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now,
    const Calendar& calendar);

// First match for a file known only by its name, now, in the user's calendar.
std::optional<RuleSpec> match(const QString& fileName, const QList<RuleSpec>& rules);

// Why the first catching rule caught the file, or which rule came closest and
// what failed; absent for a partial download or when no enabled rule has conditions.
std::optional<MatchReason> matchReason(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now,
    const Calendar& calendar);

// "a", "a and b", "a and b and 3 more".
QString listPhrase(const QStringList& items);

} // namespace Engine::Sorter
