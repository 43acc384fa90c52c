// "Move once…": a skipped file, with the other files of its photo set, moved
// into a folder the user chose, without any rule, as one link of the sort
// chain. Journaled, recorded under "Moved once" and counted; not announced.

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"

#include "engine/MoveJournal.h"
#include "engine/Text.h"

namespace Sort {

namespace {

// Moves one skipped file and its set in three stages. sortSkippedNow takes a place on the sort
// chain and waits for its turn. sortFileNow then has prepareMoveOnce settle the names and write
// the journal, and hands the move itself to a detached job. finishMoveOnce turns the result into
// rows, counts and a commit, or into a new skip. A MoveOnce value carries everything from one
// stage to the next, so the outcome can be recorded even if the row is deleted meanwhile.
const QString kMovedOnce = QStringLiteral("Moved once");

// A slash at index 0 and no slash at all both give the root: "/a.jpg" yields "/", while "/p/a.jpg"
// yields "/p".
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QCoro::Task<bool> SortEngine::sortSkippedNow(Store::MoveRecord* record, QString folder)
{
    // The old tail is read and replaced before the first co_await, so a sort that starts while
    // this one waits queues behind it, not beside it.
    ChainLinkPtr previous = m_sortChain;
    ChainLinkPtr self = std::make_shared<ChainLink>();
    m_sortChain = self;
    Q_EMIT sortChainChanged();
    QPointer<SortEngine> guard(this);
    if (previous)
        co_await *previous;
    bool moved = false;
    // The engine can be destroyed during the wait. The move is then left out, but the link must
    // still finish, or whoever awaits it would stay suspended.
    if (guard) {
        QCoro::Task<bool> work = sortFileNow(record, folder);
        moved = co_await work;
    }
    self->finish();
    co_return moved;
}

// files, names and members share one order: index 0 goes to the existing row, the rest get rows of
// their own. After preparation either journalID or journalError is set, not both.
struct SortEngine::MoveOnce {
    QString sourcePath;
    QString recordName;
    QString recordRule;
    QString folder;
    QList<FileEntry> files;
    QStringList names;
    QString setID;
    QList<Engine::Sorter::SetMember> members;
    std::optional<QString> journalID;
    // Why the journal could not be written: then nothing moves.
    QString journalError;
};

// Kept out of the coroutine bodies: their compiler's handling of temporaries
// in conditional expressions inside coroutines is not to be trusted.
SortEngine::MoveOnce SortEngine::prepareMoveOnce(const Store::MoveRecord& record, const QString& folder)
{
    MoveOnce work;
    work.sourcePath = record.sourcePath();
    work.recordName = record.fileName();
    work.recordRule = record.ruleName();
    work.folder = folder;

    const QList<FileEntry> entries = Engine::Sorter::scan(folderOf(work.sourcePath), false, destinationPaths());
    QList<Engine::PhotoSet> sets;
    if (keepsPhotoSets()) {
        sets = Engine::PhotoSets::group(entries);
    } else {
        // With photo sets off each file is a set of its own, so nothing follows the skipped file.
        for (const FileEntry& entry : entries)
            sets.append(Engine::PhotoSet { entry, {} });
    }
    for (const Engine::PhotoSet& set : std::as_const(sets)) {
        const QList<FileEntry> all = set.all();
        if (std::any_of(all.cbegin(), all.cend(), [&](const FileEntry& e) { return e.path == work.sourcePath; })) {
            work.files = all;
            break;
        }
    }
    // The scan may not list the file, for instance when it has gone since. A bare entry keeps the
    // list non-empty, which the first() calls below rely on, and lets the move report the real
    // error.
    if (work.files.isEmpty())
        work.files.append(FileEntry { work.recordName, work.sourcePath, 0, 0 });
    // A single file keeps an empty set ID.
    if (work.files.size() >= 2)
        work.setID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const FileEntry& file : std::as_const(work.files))
        work.names.append(file.name);

    const QStringList freeNames = Engine::Sorter::freeSetName(work.names.first(), work.names.mid(1), folder);
    QList<Engine::MoveJournal::Member> members;
    for (qsizetype i = 0; i < work.files.size(); ++i) {
        // Journal and move get the same free name for index i, so the journal describes just what
        // the job will try.
        members.append({ work.files.at(i).path, folder + QLatin1Char('/') + freeNames.at(i), {}, {}, {} });
        work.members.append({ work.files.at(i).path, freeNames.at(i) });
    }
    const Engine::MoveJournal journal
        = Engine::MoveJournal::make(members, false, kMovedOnce, {}, work.setID, false, m_clock.now());
    if (const auto written = journal.write(journalFolder()))
        work.journalID = journal.id;
    else
        work.journalError = written.error();
    return work;
}

QCoro::Task<bool> SortEngine::sortFileNow(Store::MoveRecord* given, QString folder)
{
    QPointer<SortEngine> guard(this);
    QPointer<Store::MoveRecord> record(given);
    if (!record)
        co_return false;
    MoveOnce work = prepareMoveOnce(*record, folder);
    // The journal promised these names: the move takes exactly them. Without
    // a whole journal nothing moves.
    auto moving = detached(WorkPriority::utility, [members = work.members, folder, unwritten = work.journalError] {
        // A journal error becomes an ordinary failed result, so finishMoveOnce handles it like a
        // failed move.
        if (!unwritten.isEmpty())
            return Engine::Sorter::SortResult<QStringList>::failure(journalNotWritten(unwritten));
        return Engine::Sorter::moveSet(members, folder, Engine::Sorter::SetNames::exact);
    });
    Engine::Sorter::SortResult<QStringList> result = co_await moving;
    // With the engine gone there are no rows to update; false here does not tell whether the files
    // moved.
    if (!guard)
        co_return false;
    co_return finishMoveOnce(work, record.data(), result);
}

bool SortEngine::finishMoveOnce(const MoveOnce& work, Store::MoveRecord* record,
                                const Engine::Sorter::SortResult<QStringList>& result)
{
    if (result) {
        const QStringList& placed = result.value();
        if (record) {
            const QString newName = Engine::Text::lastComponent(placed.first());
            record->setFileName(work.names.first());
            record->setDestinationPath(placed.first());
            record->setRuleName(kMovedOnce);
            record->setDate(m_clock.now());
            record->setStatus(Store::MoveStatus::moved);
            record->setSkipReason(std::nullopt);
            // The row keeps the name the file had. If "a.jpg" was placed as "b.jpg", the row still
            // says "a.jpg" and the note says "Renamed to b.jpg".
            if (newName != work.names.first())
                record->setNote(QStringLiteral("Renamed to ") + newName);
            else
                record->setNote(QString());
            record->setSeenSize(0);
            record->setSmartNamed(false);
            record->setCopy(false);
            record->setTagsAdded(QString());
            record->setSetID(work.setID);
            record->setJournalID(work.journalID.value_or(QString()));
            record->noteMovedFile(placed.first());
        }
        // Starts at 1 because index 0 belongs to the existing row.
        for (qsizetype i = 1; i < work.files.size() && i < placed.size(); ++i) {
            Store::MoveRecord* follower
                = m_rows.insertRecord(work.files.at(i).name, work.files.at(i).path, placed.at(i), kMovedOnce);
            follower->setSetID(work.setID);
            follower->setJournalID(work.journalID.value_or(QString()));
            follower->noteMovedFile(placed.at(i));
        }
        for (const QString& path : placed)
            noteHandledAt(path);
        m_left.forget(work.sourcePath);
        if (record)
            m_undo.clearProblem(*record);
        // Counts files, not sets: a photo with two followers adds 3, even if its row has been
        // deleted.
        count(static_cast<int>(placed.size()));
        commitWith(work.journalID);
        raiseUnsortedGeneration();
        return true;
    }

    // Looked at only after the failure, to tell an unreachable folder from a move that failed for
    // another reason.
    const bool available = Engine::Sorter::isDestinationAvailable(work.folder);
    const qint64 size = fileSize(work.sourcePath);
    // Built from the strings copied during preparation, so the skip is recorded even without the
    // row.
    recordSkipped(work.sourcePath, work.recordName, size,
                  { available ? Engine::SkipReason::moveFailed : Engine::SkipReason::destinationOffline,
                    work.folder + QLatin1Char('/') + work.recordName, work.recordRule, result.error().message(),
                    false });
    commitWith(work.journalID);
    if (!available)
        scheduleProblemRecheck();
    return false;
}

} // namespace Sort
