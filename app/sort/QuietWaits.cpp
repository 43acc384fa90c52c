/*
 * Remembers for each doubted path the state last noted and since when, so quiet time is counted
 * from what was observed here, not from the file's own times.
 */
#include "app/sort/QuietWaits.h"

namespace Sort {

QDateTime QuietWaits::doubted(const QString& path, const QDateTime& now)
{
    const std::optional<Platform::SafeFile::FileState> state = Platform::SafeFile::fileState(path);
    // With no state to read there is nothing to wait for: the time returned is already due.
    if (!state) {
        m_waits.remove(path);
        return now;
    }
    const auto it = m_waits.find(path);
    // A changed state starts the wait afresh. Noted at 12:00 and unchanged at 12:03, the file is
    // due at 12:05; changed at 12:03, at 12:08.
    if (it == m_waits.end() || it->state != *state)
        m_waits.insert(path, Wait { *state, now });
    return m_waits.value(path).since.addSecs(std::chrono::seconds(kQuietFor).count());
}

std::optional<Platform::SafeFile::FileState> QuietWaits::quietSince(const QString& path, const QDateTime& now) const
{
    const auto it = m_waits.constFind(path);
    if (it == m_waits.constEnd() || it->since.secsTo(now) < std::chrono::seconds(kQuietFor).count())
        return std::nullopt;
    // This is the noted state, not a new look at the file, so the move has to be held to it.
    return it->state;
}

QString QuietWaits::waitedNote()
{
    return QStringLiteral("Moved once it had not changed for %1 minutes: it belongs to another user, and Tidewren "
                          "can't see whether a program of theirs is still writing it.")
        .arg(std::chrono::minutes(kQuietFor).count());
}

} // namespace Sort
