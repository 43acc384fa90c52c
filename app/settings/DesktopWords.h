#pragma once

// The few texts that name the computer, the desktop or its settings, kept in one
// place so that each is worded once for the Linux desktop. Pure; any thread.

#include <QString>

namespace Ui::DesktopWords {

// "Same as This Computer": the recognition languages follow the desktop's.
QString sameAsThisComputer();
// Where the user allows notifications.
QString allowNotifications();
// Where Tidewren lives once set up, for the first run.
QString livesInTheTray();
// The folder step: the desktop does not ask, the folder's permissions decide.
QString folderAccessNote();

} // namespace Ui::DesktopWords
