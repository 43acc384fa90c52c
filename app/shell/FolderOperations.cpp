#include "app/shell/FolderOperations.h"

#include "app/store/Models.h"
#include "engine/SorterFiles.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace Shell::FolderOps {

std::optional<QString> destinationRefusal(const QString& path, const QList<Store::Rule*>& rules)
{
    const QString keep = Engine::rawValue(Engine::RuleAction::keep);
    for (const Store::Rule* rule : rules) {
        if (rule->actionRaw() == keep || rule->destinationPath().isEmpty())
            continue;
        if (Engine::Sorter::isInside(path, rule->destinationPath()))
            return QStringLiteral("It is inside the destination of the rule “") + rule->name()
                + QStringLiteral("”. Files moved there would be sorted again.");
    }
    return std::nullopt;
}

std::optional<QString> relocationRefusal(const Store::WatchedFolder& folder, const QString& path,
    const QList<Store::WatchedFolder*>& folders, const QList<Store::Rule*>& rules)
{
    for (const Store::WatchedFolder* other : folders) {
        if (other != &folder && other->path() == path)
            return QStringLiteral("It is watched already as “") + other->displayName() + QStringLiteral("”.");
    }
    return destinationRefusal(path, rules);
}

QStringList droppedFolderPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const std::optional<Platform::FileSystem::FileStat> facts = Platform::FileSystem::stat(path, true);
        const bool isFolder = facts ? S_ISDIR(facts->mode) : url.path().endsWith(QLatin1Char('/'));
        if (isFolder)
            paths.append(path);
    }
    return paths;
}

} // namespace Shell::FolderOps
