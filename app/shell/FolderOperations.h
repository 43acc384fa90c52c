#pragma once

// What the watched-folder operations of AppModel decide apart from the model:
// whether a path may be watched (added, or a folder relocated to it) and which
// dropped items are folders. Work on store records; GUI thread.

#include "app/store/FolderRefusals.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Shell::FolderOps {

// The refusals of a path, shared with the engine's own relocation.
using Store::destinationRefusal;
using Store::relocationRefusal;

// The paths of the dropped items that are folders, in drop order: local file
// URLs whose item is a folder (or, when it cannot be read, whose URL ends in "/").
QStringList droppedFolderPaths(const QList<QUrl>& urls);

} // namespace Shell::FolderOps
