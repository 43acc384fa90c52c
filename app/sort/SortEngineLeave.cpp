// Leaving files in place (their size remembered, so scans pass them by until
// they change), taking that back, and sorting a file again.

#include "app/sort/SortEngine.h"

#include "platform/FileSystem.h"

namespace Sort {

void SortEngine::markLeftInPlace(Store::MoveRecord* record)
{
    QHash<QString, qint64>& leftSizes = leftSizesNow();
    record->setStatus(Store::MoveStatus::leftInPlace);
    const qint64 size = fileSize(record->sourcePath());
    record->setSeenSize(size);
    const auto it = leftSizes.constFind(record->sourcePath());
    if (it == leftSizes.constEnd() || *it != size) {
        leftSizes.insert(record->sourcePath(), size);
        Q_EMIT leftSizesChanged();
    }
}

SortEngine::LeftFile SortEngine::leaveInPlace(const FileEntry& file)
{
    bool created = false;
    Store::MoveRecord* record
        = recordSkipped(file.path, file.name, file.size, { Engine::SkipReason::noRule, {}, {}, {}, false }, &created);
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
        if (leftSizesNow().remove(record->sourcePath()) > 0)
            Q_EMIT leftSizesChanged();
        if (entry.created) {
            if (m_openRows && m_openRows->value(record->sourcePath()) == record)
                m_openRows->remove(record->sourcePath());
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
        setUndoProblem(*record, QStringLiteral("Tidewren can’t find ") + record->fileName()
                                    + QStringLiteral(". It was moved or renamed."));
        return false;
    }
    // Taken out of the handled set, so that the scan sees the file as new.
    Store::WatchedFolder* folder = watchedFolder(path);
    if (folder) {
        if (const auto numbers = Engine::Sorter::fileNumbers(path))
            unmarkHandled({ *numbers }, *folder);
    }
    record->setStatus(Store::MoveStatus::skipped);
    record->setDate(m_clock.now());
    if (leftSizesNow().remove(path) > 0)
        Q_EMIT leftSizesChanged();
    flushHandled();
    saveIfChanged();
    raiseUnsortedGeneration();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    scheduleScan(folder ? folder->path() : path.left(std::max<qsizetype>(slash, 1)), { path });
    return true;
}

} // namespace Sort
