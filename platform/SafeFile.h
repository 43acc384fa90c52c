#pragma once

// Moves and copies that never replace an existing item. A plain rename(2)
// silently replaces its target, so every move goes through
// renameat2(RENAME_NOREPLACE) and every copy writes a file created O_EXCL.
// Results are errno values, 0 on success. Any thread.

#include <QString>

namespace Platform::SafeFile {

// Copies the bytes of `in` into `out`, each from where it stands: by the
// kernel where it can, else by reads and writes. 0 or an errno value (ENOSPC
// on a full disk); what was written before a failure stays for the caller.
int copyContents(int in, int out);

// Renames from to `to`, failing with EEXIST when anything stands at `to`.
int renameNoReplace(const QString& from, const QString& to);

// Copies the regular file `from` into a new file `to` (EEXIST when taken),
// keeping its permission bits, times and every user.* attribute, and flushes
// it to disk. Where the file system has unnamed files the copy gets its name
// only when complete, so even a crash leaves no part file under it; elsewhere
// a failed copy is removed again. A symbolic link is copied as a link to the
// same target, never followed.
int copyNew(const QString& from, const QString& to);

// Moves without replacing. Across file systems this is a flushed copyNew and
// then removal of the source; when the source cannot be removed the copy is
// removed again and the source stays.
int moveNoReplace(const QString& from, const QString& to);

} // namespace Platform::SafeFile
