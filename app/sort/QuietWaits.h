#pragma once

// Files bound for another disk whose move waits for a writer that cannot be
// seen: a file of another user, whose programs this one may not look at.
// Such a file moves once it has kept its inode, size and times for
// kQuietFor, by a copy held to that state until the source goes; a writer
// that can be seen (a lease refused, the folder watchers' sign, a descriptor
// in /proc) holds a file back for as long as it lasts, however quiet.
// Owned by the sort chain; GUI thread.

#include "platform/SafeFile.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace Sort {

class QuietWaits {
public:
    // Long enough for a stalled download to go on or give up; said in the README.
    static constexpr std::chrono::minutes kQuietFor { 5 };

    // A move of the file was refused for a writer that cannot be seen: its
    // state now is noted, with the time from which it has kept it. Returns
    // when it will have been quiet long enough.
    QDateTime doubted(const QString& path, const QDateTime& now);
    // The state the file has kept for kQuietFor, once it has: its move may
    // go on, held to it. None before that, or for a file never doubted.
    std::optional<Platform::SafeFile::FileState> quietSince(const QString& path, const QDateTime& now) const;
    // The file moved, or is no longer there.
    void forget(const QString& path) { m_waits.remove(path); }

    // What the record of a file moved after such a wait says.
    static QString waitedNote();

private:
    struct Wait {
        Platform::SafeFile::FileState state;
        QDateTime since;
    };
    QHash<QString, Wait> m_waits;
};

} // namespace Sort
