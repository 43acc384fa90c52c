/*
 * Hands an item to Qt's trashing and reports the outcome as a bool, the new path and an error
 * sentence; both pointers may be null.
 */
#include "platform/Trash.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Platform::Trash {

bool moveToTrash(const QString& path, QString* trashedPath, QString* error)
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataFolder.isEmpty())
        QDir().mkpath(dataFolder);
    if (!FileSystem::exists(path)) {
        if (error)
            *error = QFileInfo(path).fileName() + QStringLiteral(" is no longer there.");
        return false;
    }
    QFile file(path);
    if (!file.moveToTrash()) {
        if (error)
            *error = QFileInfo(path).fileName() + QStringLiteral(" couldn't be moved to the Trash. ")
                + file.errorString();
        return false;
    }
    // A successful move makes file name the item's new place, so fileName() no longer returns path
    // here.
    if (trashedPath)
        *trashedPath = file.fileName();
    return true;
}

} // namespace Platform::Trash
