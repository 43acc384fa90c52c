#pragma once

// Small facts about watched folders for the interface: whether a file lies in
// a folder, and the texts of a folder's row. Pure functions; any thread.

#include <QString>

#include <optional>

namespace Engine::FolderFacts {

// Whether the file's parent is the folder (or, with subfolders, lies below
// it). Exact text; only one trailing "/" of the folder is ignored.
bool contains(const QString& file, const QString& folder, bool includeSubfolders);

// "3 rules · 12 sorted this week", "No rules yet", "1 rule"; numbers with the
// locale's digit grouping.
QString summary(qint64 rules, qint64 sortedThisWeek);

// "3 waiting"; none below one.
std::optional<QString> waitingText(qint64 count);

} // namespace Engine::FolderFacts
