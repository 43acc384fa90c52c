#pragma once

// Files some program is writing, as the folder watchers see them: modified
// and not closed since. A read lease says for certain whether a writer has a
// file open, but only the file's owner may take one; for a file of another
// user this is the sign that is left. Fed by the watchers on the GUI thread,
// asked by file jobs on any thread. Thread-safe.

#include <QString>

namespace Platform::Writers {

// `seenBy` names the watcher that saw it, so that a watcher that stops takes
// back what only it saw.
void modified(const void* seenBy, const QString& path);
// The file was closed after a write, or its name removed: no longer
// written under that name.
void closed(const QString& path);
void removed(const QString& path);
// A file that was being written has a new name.
void renamed(const QString& to);
void forget(const void* seenBy);

// Whether the open file `fd` was modified and not closed since.
bool isWriting(int fd);
bool isWriting(const QString& path);

// Whether some process has the open file `fd` open for writing, as the
// descriptors under /proc show it. `unseen`: none that could be looked at
// has, but a process that could write the file could not be looked at (a
// process of another user, where the program is not the administrator):
// its writer may be paused in the middle of the file.
enum class OpenForWriting { none, some, unseen };
OpenForWriting openForWriting(int fd);

} // namespace Platform::Writers
