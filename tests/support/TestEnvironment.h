#pragma once

// The world every test program runs in: a home of its own made for this run
// and removed when the program exits (settings, store, Trash and XDG folders
// all inside it), a fixed time zone and language, the offscreen platform,
// and, where the machine allows it, a private tmpfs on /dev/shm so that tests
// needing a second file system never write into the machine's own (its
// Trash included).

#include <QString>
#include <QtGlobal>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

// A positive whole number from the environment, such as a long run's count
// of kills or its seed; the fallback when unset or not one.
inline int positiveSetting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Called first thing in main(), before any thread or Qt object exists: the
// private mount needs a process with one thread.
void useTestEnvironment(const char* program);

// A folder on another file system than the temporary folders that only this
// test program sees ("/dev/shm" on its private tmpfs); empty when the machine
// gives none, and then the test that needs it is skipped.
QString otherFileSystem();
// A temporary folder there, on another device than `here`, removed with it;
// null when there is none, and then the test that needs it is skipped.
std::unique_ptr<QTemporaryDir> folderOnOtherFileSystem(const QString& here);

// The user whom tests running as root become to act as another user.
constexpr unsigned nobody = 65534;
// Whether that user can enter the folder at `path`: false without root, or
// when a folder on the way keeps it out (a $TMPDIR under /root); a test that
// needs it is then skipped, as its result would say nothing.
bool nobodyReaches(const QString& path);

} // namespace TestSupport
