#pragma once

// What keeps the program from writing its own files beside the store (the
// store with its log, the journals of moves under way): a disk that can only
// be read, a file or folder the user may not write (another user's, as one a
// start with sudo left), or a full disk. Read from the disk as it is now,
// with a few calls that change nothing; any thread.

#include <QString>
#include <QStringList>

#include <optional>

namespace Store {

struct WriteProblem {
    enum class Kind { readOnlyDisk, notPermitted, diskFull };
    Kind kind = Kind::notPermitted;
    // The file or folder in the way; for a disk, the folder on it.
    QString path;
    // Who it belongs to, when it is another user's.
    QString owner;
    // The folder that holds what is written.
    QString folder;

    // A sentence naming the cause.
    QString cause() const;
    // What the user can do about it, as a sentence.
    QString remedy() const;
    bool operator==(const WriteProblem&) const = default;
};

// `folder` holds what is written; `files` are those of it there now that
// are written in place. None when none of the three can be seen: the
// failure then has a passing cause (another program holding the store's
// lock, say), and trying again may well succeed.
std::optional<WriteProblem> writeProblem(const QString& folder, const QStringList& files = {});

} // namespace Store
