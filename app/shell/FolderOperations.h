#pragma once

// What the watched-folder operations of AppModel decide apart from the model:
// whether a path may be watched (added, or a folder relocated to it) and which
// dropped items are folders. Work on store records; GUI thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Store {
class Rule;
class WatchedFolder;
}

namespace Shell::FolderOps {

// The sentence refusing a standardised path that lies inside (or is) the
// destination of a move or copy rule, naming the first such rule in the list;
// none when no rule refuses it.
std::optional<QString> destinationRefusal(const QString& path, const QList<Store::Rule*>& rules);

// The sentence refusing to relocate `folder` to the standardised `path`: when
// another watched folder has that path (two records on one path would share
// one watcher, and removing one would stop the other), or when the path lies
// inside a rule's destination. None when the move may go ahead.
std::optional<QString> relocationRefusal(const Store::WatchedFolder& folder, const QString& path,
    const QList<Store::WatchedFolder*>& folders, const QList<Store::Rule*>& rules);

// The paths of the dropped items that are folders, in drop order: local file
// URLs whose item is a folder (or, when it cannot be read, whose URL ends in "/").
QStringList droppedFolderPaths(const QList<QUrl>& urls);

} // namespace Shell::FolderOps
