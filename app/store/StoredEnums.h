#pragma once

// Small enumerations kept with the stored records: the status of a History
// record, the History page's filter, the main window's pages, the sort delays
// of a folder and a folder's status. Stored text never fails to read: unknown
// text falls back to a fixed case or to no value. Plain values; any thread.

#include "engine/RawEnum.h"

#include <QList>
#include <QString>

#include <optional>

namespace Store {

// What happened to the file of one History record; stored as `statusRaw`.
enum class MoveStatus { moved, undone, failed, skipped, leftInPlace };
// Any text other than the five raw values reads as `moved`.
MoveStatus moveStatusFrom(const QString& raw);

// The History page's filter.
enum class HistoryScope { all, moved, skipped };
// "All", "Moved", "Skipped".
QString title(HistoryScope scope);
// all: any status; moved: moved or undone; skipped: skipped or left in place.
bool includes(HistoryScope scope, MoveStatus status);

// The pages of the main window.
enum class SidebarItem { folders, rules, unsorted, history, general, about };
// "Folders", "Rules", "Unsorted", "History", "General", "About".
QString title(SidebarItem item);
// True for `general` only.
bool isSettingsPage(SidebarItem item);

// How long a new file waits before it is sorted; the raw value is seconds.
enum class SortDelay : qint64 { none = 0, fiveMinutes = 300, hour = 3600, day = 86400, week = 604800 };
QList<SortDelay> allSortDelays();
qint64 seconds(SortDelay delay);
// Exactly one of the five values; any other number gives none.
std::optional<SortDelay> sortDelayFrom(qint64 seconds);
// "Sort right away", "Sort after 5 minutes", … as the folders page offers them.
QString choiceLabel(SortDelay delay);

// A watched folder as the sort engine sees it; never stored.
enum class FolderStatus { watching, paused, noAccess, missing };
// "Watching", "Paused", "No Access", "Folder Missing".
QString label(FolderStatus status);
// The symbol name shown beside the label.
QString symbol(FolderStatus status);

} // namespace Store

namespace Engine {

template <>
struct RawTable<Store::MoveStatus> {
    static constexpr std::array<RawCase<Store::MoveStatus>, 5> cases { {
        { Store::MoveStatus::moved, "moved" },
        { Store::MoveStatus::undone, "undone" },
        { Store::MoveStatus::failed, "failed" },
        { Store::MoveStatus::skipped, "skipped" },
        { Store::MoveStatus::leftInPlace, "leftInPlace" },
    } };
};

template <>
struct RawTable<Store::HistoryScope> {
    static constexpr std::array<RawCase<Store::HistoryScope>, 3> cases { {
        { Store::HistoryScope::all, "all" },
        { Store::HistoryScope::moved, "moved" },
        { Store::HistoryScope::skipped, "skipped" },
    } };
};

template <>
struct RawTable<Store::SidebarItem> {
    static constexpr std::array<RawCase<Store::SidebarItem>, 6> cases { {
        { Store::SidebarItem::folders, "folders" },
        { Store::SidebarItem::rules, "rules" },
        { Store::SidebarItem::unsorted, "unsorted" },
        { Store::SidebarItem::history, "history" },
        { Store::SidebarItem::general, "general" },
        { Store::SidebarItem::about, "about" },
    } };
};

} // namespace Engine
