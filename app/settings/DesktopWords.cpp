/*
 * Returns fixed English sentences from literals built into the program, with no state shared
 * between calls.
 */
#include "app/settings/DesktopWords.h"

namespace Ui::DesktopWords {

QString sameAsThisComputer()
{
    return QStringLiteral("Same as This Computer");
}

QString allowNotifications()
{
    return QStringLiteral("Notifications need a notification service on your desktop; none answered.");
}

QString livesInTheTray()
{
    return QStringLiteral("Tidewren lives in the system tray. Click the wren to see what it sorted.");
}

QString folderAccessNote()
{
    // Both pieces join into one literal; the space ending the first keeps the sentences apart.
    return QStringLiteral("Tidewren needs permission to read and change this folder. "
                          "Tidewren reads only the folders you choose.");
}

} // namespace Ui::DesktopWords
