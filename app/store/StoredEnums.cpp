/*
 * Turns small enumerations into window text, filter answers and seconds, and reads two of them
 * back from stored values. Each function depends on its argument alone and shares no state. The
 * switches have no default case, so a compiler that warns about unhandled enumerators can point
 * here when one is added; the return after a switch is reached only by a value outside the
 * enumerators, such as one made by a cast.
 */
#include "app/store/StoredEnums.h"

namespace Store {

MoveStatus moveStatusFrom(const QString& raw)
{
    return Engine::fromRaw<MoveStatus>(raw).value_or(MoveStatus::moved);
}

QString title(HistoryScope scope)
{
    switch (scope) {
    case HistoryScope::all: return QStringLiteral("All");
    case HistoryScope::moved: return QStringLiteral("Moved");
    case HistoryScope::skipped: return QStringLiteral("Skipped");
    }
    return {};
}

// A failed move belongs to neither narrower scope and passes only under `all`. An undone move
// still counts as moved, so undoing one does not drop its record from that scope.
bool includes(HistoryScope scope, MoveStatus status)
{
    switch (scope) {
    case HistoryScope::all: return true;
    case HistoryScope::moved: return status == MoveStatus::moved || status == MoveStatus::undone;
    case HistoryScope::skipped: return status == MoveStatus::skipped || status == MoveStatus::leftInPlace;
    }
    return false;
}

QString title(SidebarItem item)
{
    switch (item) {
    case SidebarItem::folders: return QStringLiteral("Folders");
    case SidebarItem::rules: return QStringLiteral("Rules");
    case SidebarItem::unsorted: return QStringLiteral("Unsorted");
    case SidebarItem::history: return QStringLiteral("History");
    case SidebarItem::general: return QStringLiteral("General");
    case SidebarItem::about: return QStringLiteral("About");
    }
    return {};
}

bool isSettingsPage(SidebarItem item)
{
    return item == SidebarItem::general;
}

// sortDelayFrom() searches this list, so a delay missing here could not be read back.
QList<SortDelay> allSortDelays()
{
    return { SortDelay::none, SortDelay::fiveMinutes, SortDelay::hour, SortDelay::day, SortDelay::week };
}

qint64 seconds(SortDelay delay)
{
    return qint64(delay);
}

// Compares with the known values instead of casting, so no unlisted number becomes a SortDelay:
// 300 gives fiveMinutes, 301 gives nothing.
std::optional<SortDelay> sortDelayFrom(qint64 value)
{
    for (SortDelay delay : allSortDelays())
        if (seconds(delay) == value)
            return delay;
    return std::nullopt;
}

QString choiceLabel(SortDelay delay)
{
    switch (delay) {
    case SortDelay::none: return QStringLiteral("Sort right away");
    case SortDelay::fiveMinutes: return QStringLiteral("Sort after 5 minutes");
    case SortDelay::hour: return QStringLiteral("Sort after 1 hour");
    case SortDelay::day: return QStringLiteral("Sort after 1 day");
    case SortDelay::week: return QStringLiteral("Sort after 1 week");
    }
    return {};
}

QString label(FolderStatus status)
{
    switch (status) {
    case FolderStatus::watching: return QStringLiteral("Watching");
    case FolderStatus::paused: return QStringLiteral("Paused");
    case FolderStatus::noAccess: return QStringLiteral("No Access");
    case FolderStatus::missing: return QStringLiteral("Folder Missing");
    }
    return {};
}

QString symbol(FolderStatus status)
{
    switch (status) {
    case FolderStatus::watching: return QStringLiteral("eye");
    case FolderStatus::paused: return QStringLiteral("pause.circle");
    case FolderStatus::noAccess: return QStringLiteral("lock");
    case FolderStatus::missing: return QStringLiteral("questionmark.folder");
    }
    return {};
}

} // namespace Store
