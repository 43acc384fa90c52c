// Leaving files in place (their size remembered, so scans pass them by until
// they change), taking that back, and sorting a file again.

#include "app/sort/SortEngine.h"

#include "platform/FileSystem.h"

namespace Sort {

void SortEngine::markLeftInPlace(Store::MoveRecord* record)
{
    // Read before the record changes: sizes still loading are read from the
    // records, and this one is remembered below.
    (void)m_left.sizes();
    record->setStatus(Store::MoveStatus::leftInPlace);
    const qint64 size = fileSize(record->sourcePath());
    record->setSeenSize(size);
    m_left.remember(record->sourcePath(), size);
}

SortEngine::LeftFile SortEngine::leaveInPlace(const FileEntry& file)
{
    bool created = false;
    Store::MoveRecord* record
        = m_rows.recordSkipped(file.path, file.name, file.size, { Engine::SkipReason::noRule, {}, {}, {}, false },
                               &created);
    markLeftInPlace(record);
    return LeftFile { record, created };
}

QList<SortEngine::LeftFile> SortEngine::leaveInPlace(const QList<FileEntry>& files)
{
    QList<LeftFile> left;
    for (const FileEntry& file : files)
        left.append(leaveInPlace(file));
    flushHandled();
    saveIfChanged();
    raiseUnsortedGeneration();
    return left;
}

void SortEngine::undoLeaveInPlace(const QList<LeftFile>& left)
{
    for (const LeftFile& entry : left) {
        Store::MoveRecord* record = entry.record;
        if (!record)
            continue;
        m_left.forget(record->sourcePath());
        if (entry.created) {
            m_rows.forgetRow(record->sourcePath(), record);
            m_container.remove(record);
        } else {
            record->setStatus(Store::MoveStatus::skipped);
        }
    }
    flushHandled();
    saveIfChanged();
    raiseUnsortedGeneration();
}

void SortEngine::leaveInPlace(Store::MoveRecord* record)
{
    if (!record)
        return;
    markLeftInPlace(record);
    flushHandled();
    saveIfChanged();
    raiseUnsortedGeneration();
}

bool SortEngine::sortAgain(Store::MoveRecord* record)
{
    if (!record)
        return false;
    const QString path = record->sourcePath();
    if (!Platform::FileSystem::exists(path)) {
        m_undo.setProblem(*record, QStringLiteral("Tidewren can’t find ") + record->fileName()
                                    + QStringLiteral(". It was moved or renamed."));
        return false;
    }
    // Taken out of the handled set, so that the scan sees the file as new.
    Store::WatchedFolder* folder = watchedFolder(path);
    if (folder) {
        if (const auto numbers = Engine::Sorter::fileNumbers(path))
            m_handled.unmarkHandled({ *numbers }, *folder);
    }
    record->setStatus(Store::MoveStatus::skipped);
    record->setDate(m_clock.now());
    m_left.forget(path);
    flushHandled();
    saveIfChanged();
    raiseUnsortedGeneration();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    scheduleScan(folder ? folder->path() : path.left(std::max<qsizetype>(slash, 1)), { path });
    return true;
}

} // namespace Sort
