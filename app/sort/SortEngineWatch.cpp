// The face of the folder watch (FolderWatch.h), and finding the stored folder
// of a path.

#include "app/sort/RowQueries.h"
#include "app/sort/SortEngine.h"

namespace Sort {

// Asked of the class, not of m_watch, so the answer uses nothing the running watch holds, unlike
// status() below.
Store::FolderStatus SortEngine::folderState(const Store::WatchedFolder& folder) const
{
    return FolderWatch::state(folder);
}

Store::FolderStatus SortEngine::status(const Store::WatchedFolder& folder) const
{
    return m_watch.status(folder);
}

void SortEngine::watch(Store::WatchedFolder* folder)
{
    m_watch.watch(folder);
}

void SortEngine::unwatch(const QString& path)
{
    m_watch.unwatch(path);
}

void SortEngine::refreshFolders()
{
    m_watch.refreshFolders();
}

void SortEngine::reviewOfflineRows(const std::optional<QString>& scanning, const std::optional<QString>& within)
{
    m_watch.reviewOfflineRows(scanning, within);
}

void SortEngine::scheduleProblemRecheck()
{
    m_watch.scheduleProblemRecheck();
}

// Finds the stored folder that is this very path, not one that contains it; null when neither pass
// matches, so callers must check.
Store::WatchedFolder* SortEngine::folder(const QString& forPath)
{
    const QList<Store::WatchedFolder*> folders = allFolders();
    // Scans name a folder by its stored path: found without reading links.
    for (Store::WatchedFolder* candidate : folders) {
        if (candidate->path() == forPath)
            return candidate;
    }
    // Second pass, for a path spelled differently from the stored one. If /home/a/In links to
    // /data/In and is stored under the link, /data/In fails the first pass and matches here, as
    // both sides resolve to /data/In.
    const QString resolved = resolvedPath(forPath);
    for (Store::WatchedFolder* candidate : folders) {
        if (resolvedPath(candidate->path()) == resolved)
            return candidate;
    }
    return nullptr;
}

// Unlike folder(), takes a path inside a watched folder, and hands over both its given and its
// resolved form.
Store::WatchedFolder* SortEngine::watchedFolder(const QString& containing)
{
    return m_books->folderHolding(containing, resolvedPath(containing));
}

QList<FileEntry> SortEngine::filesNow(const Store::WatchedFolder& folder)
{
    return Engine::Sorter::scan(folder.path(), folder.includesSubfolders(), destinationPaths());
}

} // namespace Sort
