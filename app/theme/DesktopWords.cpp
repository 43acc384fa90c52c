/*
 * Returns fixed English texts, built afresh on each call and without shared state. Most are plain
 * literals; a few join in a name or phrase from the caller, and fileSize() and keys() format a
 * value.
 */
#include "app/theme/DesktopWords.h"

#include <QKeySequence>

namespace Ui::DesktopWords {

QString smartNamedHelp()
{
    return QStringLiteral("Moved, and named by the language model on this computer");
}

QString smartNamedDestinationHelp(const QString& oldName)
{
    // The name is inserted unchanged between typographic quotation marks.
    return QStringLiteral("Named by the language model on this computer. Undo Move brings back “") + oldName
        + QStringLiteral("”.");
}

QString pausedForHeat()
{
    return QStringLiteral("Paused while the computer cools down");
}

QString pausedForMemory()
{
    return QStringLiteral("Paused while the computer is short of memory");
}

QString showInFileManager()
{
    return QStringLiteral("Show in File Manager");
}

QString fixAccess()
{
    // Has its own copy of the words in showInFileManager(), so rewording one leaves the other as
    // it is.
    return QStringLiteral("Show in File Manager");
}

QString fixAccessHelp()
{
    return QStringLiteral("Give Tidewren access to this folder in the file manager");
}

QString showFileHelp()
{
    return QStringLiteral("Show this file in the file manager");
}

QString selectFilesHelp(const QString& files)
{
    // The phrase must read on after “these”, as “3 files” does.
    return QStringLiteral("Select these ") + files + QStringLiteral(" in the file manager");
}

QString showToKeepOrTrashHelp()
{
    return QStringLiteral("Show this file in the file manager, to keep it or move it to the Trash");
}

QString keys(QKeyCombination combination)
{
    // The native form is for display; it can differ by platform and language, so it does not suit
    // storing a shortcut.
    return QKeySequence(combination).toString(QKeySequence::NativeText);
}

QString sameAsThisComputer()
{
    return QStringLiteral("Same as This Computer");
}

QString allowNotifications()
{
    return QStringLiteral("Notifications need a notification service on your desktop; none answered.");
}

QString installUpdate()
{
    return QStringLiteral("Open Release Page");
}

QString livesInTheTray()
{
    return QStringLiteral("Tidewren lives in the system tray. Click the wren to see what it sorted.");
}

QString livesWithoutATray()
{
    return QStringLiteral("This desktop has no system tray: Tidewren keeps sorting when you close its window. "
                          "Open Tidewren again to see what it sorted.");
}

QString folderAccessNote()
{
    // No desktop asks: the folder's own permissions let Tidewren in or not.
    return QStringLiteral("Tidewren works with your own access to this folder; nothing asks for permission. "
                          "Tidewren reads only the folders you choose.");
}

// Below 1000 in either direction the size is a whole number of bytes and `decimals` has no effect.
// Only exactly 1 takes the singular.
QString fileSize(qint64 bytes, int decimals, const QLocale& locale)
{
    // Qt's own formatting writes "1 bytes".
    if (bytes < 1000 && bytes > -1000)
        return locale.toString(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    // The SI format steps by 1000, which matches the limit above: 999 is “999 bytes”, and 1500
    // with one decimal is “1.5 kB” in an English locale.
    return locale.formattedDataSize(bytes, decimals, QLocale::DataSizeSIFormat);
}

} // namespace Ui::DesktopWords
