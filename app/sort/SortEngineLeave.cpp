// Leaving files in place (their size remembered, so scans pass them by until
// they change), taking that back, and sorting a file again.

#include "app/sort/SortEngine.h"

#include "platform/FileSystem.h"

#include <QPointer>

#include <optional>

namespace Sort {

// What leaving, or taking it back, changed of one record and of the size
// left of its path: put back when the store does not keep the change.
struct SortEngine::LeaveBefore {
    QPointer<Store::MoveRecord> record;
    QString path;
    // Made by the change (it goes again), or deleted by it (it comes back).
    bool created = false;
    bool removed = false;
    QString fileName;
    QString statusRaw;
    QString skipReasonRaw;
    QString destinationPath;
    QString ruleName;
    QString note;
    QDateTime date;
    qint64 seenSize = 0;
    std::optional<qint64> leftSize;

    static LeaveBefore of(Store::MoveRecord* record, const QString& path, LeftInPlace& left)
    {
        LeaveBefore before;
        before.record = record;
        before.path = path;
        const QHash<QString, qint64>& sizes = left.sizes();
        if (const auto found = sizes.constFind(path); found != sizes.cend())
            before.leftSize = *found;
        if (!record)
            return before;
        before.fileName = record->fileName();
        before.statusRaw = record->statusRaw();
        before.skipReasonRaw = record->skipReasonRaw();
        before.destinationPath = record->destinationPath();
        before.ruleName = record->ruleName();
        before.note = record->note();
        before.date = record->date();
        before.seenSize = record->seenSize();
        return before;
    }
};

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

bool SortEngine::saveLeave(const Commit& commit, const QList<LeaveBefore>& before,
                           const std::function<void()>& alsoTakeBack)
{
    flushHandled();
    if (!commit) {
        saveIfChanged();
        raiseUnsortedGeneration();
        return true;
    }
    const bool saved = commit([this, &before, &alsoTakeBack] {
        // Latest first: a path met twice ends as it was before the first.
        for (auto it = before.crbegin(); it != before.crend(); ++it) {
            Store::MoveRecord* record = it->record;
            // A record whose delete the store wrote after all leaves its file unleft.
            bool back = true;
            if (record && it->created) {
                m_rows.forgetRow(it->path, record);
                m_container.remove(record);
            } else if (record && it->removed && !m_container.takeBackRemoval(record)) {
                back = false;
            } else if (record) {
                record->setFileName(it->fileName);
                record->setStatusRaw(it->statusRaw);
                record->setSkipReasonRaw(it->skipReasonRaw);
                record->setDestinationPath(it->destinationPath);
                record->setRuleName(it->ruleName);
                record->setNote(it->note);
                record->setDate(it->date);
                record->setSeenSize(it->seenSize);
            }
            if (it->leftSize && back)
                m_left.remember(it->path, *it->leftSize);
            else
                m_left.forget(it->path);
        }
        if (alsoTakeBack) {
            alsoTakeBack();
            flushHandled();
        }
    });
    // Taken back, nothing the Unsorted page shows changed.
    if (saved)
        raiseUnsortedGeneration();
    return saved;
}

QList<SortEngine::LeftFile> SortEngine::leaveInPlace(const QList<FileEntry>& files, const Commit& commit)
{
    QList<LeftFile> left;
    QList<LeaveBefore> before;
    for (const FileEntry& file : files) {
        std::optional<LeaveBefore> was;
        if (commit)
            was = LeaveBefore::of(m_rows.openRow(file.path), file.path, m_left);
        const LeftFile done = leaveInPlace(file);
        if (was) {
            if (done.created) {
                was->record = done.record;
                was->created = true;
            }
            before.append(*was);
        }
        left.append(done);
    }
    if (!saveLeave(commit, before))
        return {};
    return left;
}

bool SortEngine::undoLeaveInPlace(const QList<LeftFile>& left, const Commit& commit)
{
    QList<LeaveBefore> before;
    for (const LeftFile& entry : left) {
        Store::MoveRecord* record = entry.record;
        if (!record)
            continue;
        if (commit) {
            before.append(LeaveBefore::of(record, record->sourcePath(), m_left));
            before.last().removed = entry.created;
        }
        m_left.forget(record->sourcePath());
        if (entry.created) {
            m_rows.forgetRow(record->sourcePath(), record);
            m_container.remove(record);
        } else {
            record->setStatus(Store::MoveStatus::skipped);
        }
    }
    return saveLeave(commit, before);
}

bool SortEngine::leaveInPlace(Store::MoveRecord* record, const Commit& commit)
{
    if (!record)
        return false;
    QList<LeaveBefore> before;
    if (commit)
        before.append(LeaveBefore::of(record, record->sourcePath(), m_left));
    markLeftInPlace(record);
    return saveLeave(commit, before);
}

bool SortEngine::sortAgain(Store::MoveRecord* record, const Commit& commit)
{
    if (!record)
        return false;
    const QString path = record->sourcePath();
    if (!Platform::FileSystem::exists(path)) {
        m_undo.setProblem(*record, QStringLiteral("Tidewren can’t find ") + record->fileName()
                                    + QStringLiteral(". It was moved or renamed."));
        return false;
    }
    QList<LeaveBefore> before;
    if (commit)
        before.append(LeaveBefore::of(record, path, m_left));
    // Taken out of the handled set, so that the scan sees the file as new.
    Store::WatchedFolder* folder = watchedFolder(path);
    QList<quint64> unmarked;
    if (folder) {
        if (const auto numbers = Engine::Sorter::fileNumbers(path)) {
            if (commit) {
                // Let go before the set changes, which would copy it whole otherwise.
                const QSet<quint64> handled = m_handled.handledSet(*folder);
                for (const quint64 number : { numbers->number, numbers->earlier })
                    if (handled.contains(number) && !unmarked.contains(number))
                        unmarked.append(number);
            }
            m_handled.unmarkHandled({ *numbers }, *folder);
        }
    }
    record->setStatus(Store::MoveStatus::skipped);
    record->setDate(m_clock.now());
    m_left.forget(path);
    const QPointer<Store::WatchedFolder> held(folder);
    if (!saveLeave(commit, before, [this, held, &unmarked] {
            if (held)
                for (const quint64 number : std::as_const(unmarked))
                    m_handled.addHandled(number, *held);
        }))
        return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    scheduleScan(folder ? folder->path() : path.left(std::max<qsizetype>(slash, 1)), { path });
    return true;
}

bool SortEngine::recordNotMoved(const QString& path, const QString& name, qint64 size, const OpenRows::Skip& skip,
                                const Commit& commit)
{
    LeaveBefore before = LeaveBefore::of(m_rows.openRow(path), path, m_left);
    bool created = false;
    Store::MoveRecord* record = m_rows.recordSkipped(path, name, size, skip, &created);
    if (created) {
        before.record = record;
        before.created = true;
    }
    return saveLeave(commit, { before });
}

} // namespace Sort
