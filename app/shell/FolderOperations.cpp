/*
 * Picks the folders out of a list of dropped URLs, keeping their order and any repeats, by asking
 * the disk about each local item.
 */
#include "app/shell/FolderOperations.h"

#include "platform/FileSystem.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace Shell::FolderOps {

QStringList droppedFolderPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const std::optional<Platform::FileSystem::FileStat> facts = Platform::FileSystem::stat(path, true);
        // A successful stat decides alone.
        const bool isFolder = facts ? S_ISDIR(facts->mode) : url.path().endsWith(QLatin1Char('/'));
        if (isFolder)
            paths.append(path);
    }
    return paths;
}

} // namespace Shell::FolderOps
