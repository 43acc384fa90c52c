#pragma once

// A folder bookmark: enough of a folder's identity (path, device, inode, and
// the inode generation and birth time where the file system keeps them) to
// find the folder again after it was renamed or moved on its volume. Linux
// hands a deleted folder's inode number to the next new one, so a candidate
// must also agree on the generation or the birth time; one that agrees on
// neither is never taken. Any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform::FolderBookmark {

// The bookmark of the folder at path; absent when it is no folder or cannot
// be reached.
std::optional<QByteArray> make(const QString& path);

// Where the bookmarked folder is now: its recorded path when the same folder
// is still there, else the first folder with its identity found in the old
// parent, the old parent's siblings and the home folder to a few levels
// (a bounded search that stays on the folder's device). Absent when the data
// is no bookmark or the folder cannot be found.
std::optional<QString> resolve(const QByteArray& bookmark);

// The same, with the home folder given (tests).
std::optional<QString> resolve(const QByteArray& bookmark, const QString& home);

} // namespace Platform::FolderBookmark
