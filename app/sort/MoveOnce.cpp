/*
 * Carries out one user-chosen move in three stages. prepare() reads the record and its folder into
 * plain values and writes the journal, a worker moves the files under the names fixed there, and
 * finish() turns the outcome into records. A Work value links the stages, so what follows the move
 * does not depend on a record that may be deleted while the coroutine is suspended.
 * sortSkippedNow() puts all this on the chain: it waits for the previous link first and finishes
 * its own at the end, moved or not.
 */
#include "app/sort/MoveOnce.h"

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"

#include "engine/MoveJournal.h"
#include "engine/Text.h"

namespace Sort {

namespace {

// The folder comes without a trailing slash: "/home/a/b.jpg" gives "/home/a". A slash at index 0
// and no slash at all (-1) both give "/".
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

MoveOnce::MoveOnce(SortEngine& engine, SortChain& chain)
    : m_engine(engine)
    , m_chain(chain)
{
}

QCoro::Task<bool> MoveOnce::sortSkippedNow(Store::MoveRecord* record, QString folder, Commit commit)
{
    // Joined before the first co_await, so that the place in the chain is that of the call and not
    // of the moment the earlier link ends.
    const SortChain::Link link = m_chain.join();
    // The engine may be destroyed while this waits, which the reference m_engine cannot tell; the
    // guard is asked before any member is used again.
    QPointer<SortEngine> guard(&m_engine);
    if (link.previous)
        co_await *link.previous;
    bool moved = false;
    if (guard) {
        QCoro::Task<bool> work = sortFileNow(record, folder, std::move(commit));
        moved = co_await work;
    }
    // Reached with the engine gone too, through a local of the coroutine: a link left unfinished
    // would keep the next one waiting for good.
    link.self->finish();
    co_return moved;
}

// files, names and members run parallel: one index means the same file in all three. names holds
// the names before the move, members the names chosen in the folder. Of journalID and journalError
// prepare() sets one, never both.
struct MoveOnce::Work {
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
MoveOnce::Work MoveOnce::prepare(const Store::MoveRecord& record, const QString& folder)
{
    Work work;
    work.sourcePath = record.sourcePath();
    work.recordName = record.fileName();
    work.recordRule = record.ruleName();
    work.folder = folder;

    const QList<FileEntry> entries = Engine::Sorter::scan(folderOf(work.sourcePath), false, m_engine.destinationPaths());
    QList<Engine::PhotoSet> sets;
    if (m_engine.keepsPhotoSets()) {
        sets = Engine::PhotoSets::group(entries);
    } else {
        // With photo sets off each entry becomes a set of its own, so the search below is the same
        // for both cases.
        for (const FileEntry& entry : entries)
            sets.append(Engine::PhotoSet { entry, {} });
    }
    for (const Engine::PhotoSet& set : std::as_const(sets)) {
        const QList<FileEntry> all = set.all();
        // The file may be the lead or a follower; either way its whole set is taken.
        if (std::any_of(all.cbegin(), all.cend(), [&](const FileEntry& e) { return e.path == work.sourcePath; })) {
            work.files = all;
            break;
        }
    }
    // The scan may not list the file. An entry made from the record then takes its place, so that
    // files is never empty and first() below is valid.
    if (work.files.isEmpty())
        work.files.append(FileEntry { work.recordName, work.sourcePath, 0, 0 });
    if (work.files.size() >= 2)
        work.setID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const FileEntry& file : std::as_const(work.files))
        work.names.append(file.name);

    // Names are chosen for the set as a whole, lead first, and come back in the order of files;
    // the loop below relies on one name for each file.
    const QStringList freeNames = Engine::Sorter::freeSetName(work.names.first(), work.names.mid(1), folder);
    QList<Engine::MoveJournal::Member> members;
    for (qsizetype i = 0; i < work.files.size(); ++i) {
        // The journal takes the full target path, the move only the name, since it is given the
        // folder apart: "/p/a.jpg" here, "a.jpg" below.
        members.append({ work.files.at(i).path, folder + QLatin1Char('/') + freeNames.at(i), {}, {}, {} });
        work.members.append({ work.files.at(i).path, freeNames.at(i) });
    }
    const Engine::MoveJournal journal
        = Engine::MoveJournal::make(members, false, kRuleName, {}, work.setID, false, m_engine.clock().now());
    // Written before any file is touched, so that a move cut short leaves a trace for recovery.
    if (const auto written = journal.write(m_engine.journalFolder()))
        work.journalID = journal.id;
    else
        work.journalError = written.error();
    return work;
}

QCoro::Task<bool> MoveOnce::sortFileNow(Store::MoveRecord* given, QString folder, Commit commit)
{
    QPointer<SortEngine> guard(&m_engine);
    // Follows the record through the move: if it is deleted meanwhile, finish() gets null and
    // still records the other files of the set.
    QPointer<Store::MoveRecord> record(given);
    if (!record)
        co_return false;
    Work work = prepare(*record, folder);
    // The journal promised these names: the move takes exactly them. Without
    // a whole journal nothing moves.
    auto moving = detached(WorkPriority::utility, [members = work.members, folder, unwritten = work.journalError,
                                                   journals = m_engine.journalFolder()] {
        // The refusal has the form of a failed move, so finish() records both in the same way.
        if (!unwritten.isEmpty())
            return Engine::Sorter::SortResult<QStringList>::failure(SortChain::journalNotWritten(journals, false));
        return Engine::Sorter::moveSet(members, folder, Engine::Sorter::SetNames::exact);
    });
    Engine::Sorter::SortResult<QStringList> result = co_await moving;
    // The files may have moved by now, but without the engine nothing can be recorded; the journal
    // on disk is what tells of them.
    if (!guard)
        co_return false;
    co_return finish(work, record.data(), result, commit);
}

bool MoveOnce::finish(const Work& work, Store::MoveRecord* record,
                      const Engine::Sorter::SortResult<QStringList>& result, const Commit& commit)
{
    if (result) {
        const QStringList& placed = result.value();
        if (record) {
            const QString newName = Engine::Text::lastComponent(placed.first());
            // The record keeps the name the file had, and the destination carries the new one. If
            // "a.jpg" was placed as "/p/b.jpg", the note says "Renamed to b.jpg".
            record->setFileName(work.names.first());
            record->setDestinationPath(placed.first());
            record->setRuleName(kRuleName);
            record->setDate(m_engine.clock().now());
            record->setStatus(Store::MoveStatus::moved);
            record->setSkipReason(std::nullopt);
            if (newName != work.names.first())
                record->setNote(QStringLiteral("Renamed to ") + newName);
            else
                record->setNote(QString());
            // The row is reused, so what an earlier outcome left in these fields is cleared.
            record->setSeenSize(0);
            record->setSmartNamed(false);
            record->setCopy(false);
            record->setTagsAdded(QString());
            record->setSetID(work.setID);
            record->setJournalID(work.journalID.value_or(QString()));
            record->noteMovedFile(placed.first());
        }
        for (qsizetype i = 1; i < work.files.size() && i < placed.size(); ++i) {
            Store::MoveRecord* follower
                = m_engine.rows().insertRecord(work.files.at(i).name, work.files.at(i).path, placed.at(i), kRuleName);
            follower->setSetID(work.setID);
            follower->setJournalID(work.journalID.value_or(QString()));
            follower->noteMovedFile(placed.at(i));
        }
        for (const QString& path : placed)
            m_engine.noteHandledAt(path);
        m_engine.left().forget(work.sourcePath);
        if (record)
            m_engine.undoing().clearProblem(*record);
        // Counts files, not sets: a photo with two followers adds 3.
        m_engine.sortedCount().count(static_cast<int>(placed.size()));
        // Comes after the changes to the records, because the journal is kept until those are
        // saved.
        m_chain.commitWith(work.journalID);
        m_engine.raiseUnsortedGeneration();
        return true;
    }

    // Asked only after the failure, to tell a folder that cannot be reached from a move that
    // failed for another reason.
    const bool available = Engine::Sorter::isDestinationAvailable(work.folder);
    const qint64 size = SortEngine::fileSize(work.sourcePath);
    // The row names the path that was wanted, under the file's own name, and keeps the rule it had
    // before instead of kRuleName.
    const OpenRows::Skip skip { available ? Engine::SkipReason::moveFailed : Engine::SkipReason::destinationOffline,
                                work.folder + QLatin1Char('/') + work.recordName, work.recordRule,
                                result.error().message(), false };
    // A false result means that the store did not keep the change, so the steps below, which count
    // on a recorded skip, are left out.
    if (commit && !m_engine.recordNotMoved(work.sourcePath, work.recordName, size, skip, commit)) {
        // Nothing moved and nothing is recorded: the journal goes with the
        // next commit, or the next start finds that nothing moved.
        if (work.journalID)
            m_engine.bookkeeping().takeJournal(*work.journalID);
        return false;
    }
    if (!commit)
        m_engine.rows().recordSkipped(work.sourcePath, work.recordName, size, skip);
    m_chain.commitWith(work.journalID);
    if (!available)
        m_engine.scheduleProblemRecheck();
    return false;
}

} // namespace Sort
