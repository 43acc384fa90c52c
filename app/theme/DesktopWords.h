#pragma once

// The views' texts that name something of the desktop or the computer rather
// than the program, kept together so that each is worded for the Linux desktop
// in one place. Pure functions; any thread.

#include <QKeyCombination>
#include <QLocale>
#include <QString>

namespace Ui::DesktopWords {

// The help of a moved record that the language model named.
QString smartNamedHelp();
// The help of its "Moved To" cell; `oldName` is the name the file had.
QString smartNamedDestinationHelp(const QString& oldName);

// The labels of a planned sort waiting out heat or memory pressure.
QString pausedForHeat();
QString pausedForMemory();

// The file manager's menu item, and the button of a folder that Tidewren may
// not read: there is no privacy pane, so the folder is shown for its
// permissions to be fixed there.
QString showInFileManager();
QString fixAccess();
QString fixAccessHelp();

// The Unsorted page's file-manager help texts; `files` is a file-count phrase.
QString showFileHelp();
QString selectFilesHelp(const QString& files);
QString showToKeepOrTrashHelp();

// "Same as This Computer": the recognition languages follow the desktop's.
QString sameAsThisComputer();
// Why notifications cannot be shown: no notification service answered.
QString allowNotifications();
// The update row's button: the desktop's package manager installs releases,
// so the button opens the waiting release's page instead of restarting.
QString installUpdate();
// Where Tidewren lives once set up, for the first run; the second where the
// desktop has no system tray.
QString livesInTheTray();
QString livesWithoutATray();
// The first run's folder step: the desktop does not ask, the folder's
// permissions decide.
QString folderAccessNote();

// A file's size as the desktop's file managers write it: "1 byte",
// "512 bytes", then decimal units ("12 kB", "1.5 MB") with `decimals`
// digits after the point.
QString fileSize(qint64 bytes, int decimals = 0, const QLocale& locale = QLocale());

// A shortcut as the desktop writes it ("Ctrl+Alt+P"), for help texts.
QString keys(QKeyCombination combination);

} // namespace Ui::DesktopWords
