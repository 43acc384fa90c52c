#pragma once

// Shows a file to the user in the desktop's file manager, selected, through
// org.freedesktop.FileManager1 on the session bus; where no file manager
// answers, the folder that holds it is opened instead, and where nothing
// opens folders either, the program is told so that it can say it. GUI thread.

#include <QString>
#include <QStringList>

#include <functional>

class QDBusConnection;

namespace Platform::Reveal {

// Returns at once; the file manager is asked asynchronously.
void showItem(const QString& path);

// The same on a given bus, with the fallback that opens a folder; for tests.
void showItem(const QString& path, const QDBusConnection& bus, std::function<void(const QString& folder)> openFolder);

// Several files in one request, so the file manager can select them together;
// where none answers, each of their folders is opened once.
void showItems(const QStringList& paths);
void showItems(const QStringList& paths, const QDBusConnection& bus,
    std::function<void(const QString& folder)> openFolder);

// Opens a folder with the desktop's default handler; where the desktop has
// none, the handler set below hears of it.
void openFolder(const QString& folder);

// Called with the folder that nothing could open (no file manager is
// installed), on the GUI thread; set once by the program at start.
void setUnanswered(std::function<void(const QString& folder)> handler);

} // namespace Platform::Reveal
