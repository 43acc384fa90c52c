// Finding the stored folder of a path, what scans and sorts read of the
// rules and the settings, and the handled sets' face (HandledFiles.h).

#include "app/sort/RowQueries.h"
#include "app/sort/SortEngine.h"

#include "platform/Settings.h"

namespace Sort {

// Matches paths to stored watched folders and reads from rules and settings what scans and sorts
// ask for. A folder is looked up by its exact stored path first and by resolved paths only if that
// fails, so one reached through a link is still found; null means no match. watchedFolder instead
// finds the folder that holds a path, and noteHandledAt uses it to choose the handled set.
Store::WatchedFolder* SortEngine::folder(const QString& forPath)
{
    const QList<Store::WatchedFolder*> folders = allFolders();
    // Scans name a folder by its stored path: found without reading links.
    for (Store::WatchedFolder* candidate : folders) {
        if (candidate->path() == forPath)
            return candidate;
    }
    const QString resolved = resolvedPath(forPath);
    for (Store::WatchedFolder* candidate : folders) {
        if (resolvedPath(candidate->path()) == resolved)
            return candidate;
    }
    return nullptr;
}

Store::WatchedFolder* SortEngine::watchedFolder(const QString& containing)
{
    return m_books->folderHolding(containing, resolvedPath(containing));
}

void SortEngine::scheduleScan(const QString& path, const QSet<QString>& userAsked)
{
    m_scanner.scheduleScan(path, userAsked);
}

// Keep rules are passed over because their files stay where they are. A destination shared by
// several rules appears more than once.
QStringList SortEngine::destinationPaths()
{
    QStringList paths;
    for (Store::WatchedFolder* folder : allFolders()) {
        for (Store::Rule* rule : folder->rules()) {
            if (rule->actionRaw() == QLatin1String("keep"))
                continue;
            if (!rule->destinationPath().isEmpty())
                paths.append(rule->destinationPath());
        }
    }
    return paths;
}

bool SortEngine::keepsPhotoSets() const
{
    // Photo sets are kept together unless the setting says otherwise.
    return m_settings.boolValue(QStringLiteral("photo.sets")).value_or(true);
}

void SortEngine::markExistingHandled(Store::WatchedFolder* folder)
{
    if (!folder)
        return;
    const QList<FileEntry> now
        = Engine::Sorter::scan(folder->path(), folder->includesSubfolders(), destinationPaths());
    m_handled.markExisting(*folder, now);
}

bool SortEngine::skipIdentical() const
{
    return m_settings.boolValue(QStringLiteral("skip.identical")).value_or(true);
}

void SortEngine::noteHandledAt(const QString& path)
{
    Store::WatchedFolder* folder = watchedFolder(path);
    if (!folder)
        return;
    // A path without a file number, or outside the watched folders, is ignored.
    if (const auto number = Engine::Sorter::fileNumber(path))
        m_handled.addHandled(*number, *folder);
}

} // namespace Sort
