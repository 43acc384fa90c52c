// Carrying out a planned set (the file job and the in-place job, off the GUI
// thread) and recording the outcomes a batch records one by one: files kept
// in place, already filed, failed or still being written; date fills, the
// tally and handled marks.

#include "app/sort/SortChain.h"
#include "app/sort/SortChainWork.h"
#include "app/sort/SortEngine.h"
#include "app/store/WriteProblem.h"

#include "engine/DateFillSteps.h"
#include "engine/FileTags.h"
#include "engine/ImageMetadata.h"
#include "engine/MoveJournal.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace Sort {

namespace {

constexpr std::chrono::seconds kWriterRecheck { 2 };

QList<QStringList> addTags(const QStringList& tags, const QStringList& paths)
{
    QList<QStringList> added;
    if (tags.isEmpty())
        return added;
    for (const QString& path : paths) {
        const auto result = Engine::FileTags::add(tags, path);
        added.append(result ? result.value() : QStringList());
    }
    return added;
}

QString folderName(const QString& folderPath)
{
    return Engine::Text::lastComponent(folderPath);
}

} // namespace

QList<std::optional<SortChain::DateFillOutcome>> SortChain::fillDates(const SetWork& work, const QStringList& paths,
                                                                       QStringList* notes)
{
    QList<std::optional<DateFillOutcome>> fills;
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths.at(i);
        // A follower with its own date taken keeps it; the lead is refused by
        // the fill itself when it has one.
        if (i > 0 && Engine::ImageMetadata::read(path).dateTaken.has_value()) {
            fills.append(std::nullopt);
            continue;
        }
        // Kept beside the journals, the note outlives a stop until the
        // outcome is recorded: the next start knows the dated photo for the
        // set's own and its backup for the original.
        Engine::DateFill::Keeping keeping;
        keeping.noteFolder = work.journalFolder;
        if (i == 0)
            keeping.text = work.leadFillText();
        QString note;
        keeping.noteName = &note;
        const auto result
            = Engine::DateFill::fill(path, *work.fillDate, work.backupFolder, QTimeZone::systemTimeZone(), keeping);
        if (!note.isEmpty())
            notes->append(note);
        if (result)
            fills.append(DateFillOutcome { result.value() });
        else
            fills.append(DateFillOutcome { result.error() });
    }
    return fills;
}

Engine::Sorter::SortError SortChain::journalNotWritten(const QString& journalFolder, bool triedAgain)
{
    // The journal folder is the program's own, beside the store: the user
    // knows the folder that holds both.
    const QString folder = Engine::Text::parentFolder(journalFolder);
    QString why = (triedAgain ? QStringLiteral("Not moved yet: ") : QStringLiteral("Not moved: "))
        + QStringLiteral("Tidewren notes each move in ") + folder
        + QStringLiteral(" before it makes it, and couldn't write there.");
    if (const auto problem = Store::writeProblem(folder, { journalFolder }))
        why += QLatin1Char(' ') + problem->cause() + QLatin1Char(' ') + problem->remedy();
    return Engine::Sorter::SortError::system(
        EIO, why
            + (triedAgain ? QStringLiteral(" The file stays where it is, and Tidewren tries again every minute.")
                          : QStringLiteral(" The file stays where it is.")));
}

SortChain::FileJobOutcome SortChain::fileJob(const SetWork& work, Engine::Sorter::Pass* pass)
{
    FileJobOutcome outcome;
    // The journal is whole on disk before anything moves: a set moved on
    // the word of a journal that a full disk cut short would have no record
    // if the program stopped before its History was saved.
    if (work.batchJournalID) {
        outcome.journalID = work.batchJournalID;
    } else if (work.journal) {
        const auto written = work.journal->write(work.journalFolder);
        if (!written) {
            outcome.result = journalNotWritten(work.journalFolder);
            outcome.journalUnwritten = true;
            return outcome;
        }
        outcome.journalID = work.journal->id;
    }
    if (outcome.journalID && work.journal)
        outcome.setJournalID = work.journal->id;
    const Engine::RuleAction action = work.plan.rule.action;
    const QStringList sources = work.paths();
    if (action != Engine::RuleAction::keep && (action == Engine::RuleAction::copy || work.skipIdentical)) {
        if (auto identical = Engine::FileCompare::identicalCopy(sources.first(), work.names.first(), work.plan.folder)) {
            outcome.identical = *identical;
            return outcome;
        }
    }

    // The journal's names exactly: the journal names the paths the move really uses.
    QList<Engine::Sorter::SetMember> members;
    const QStringList& names = work.freeNames.isEmpty() ? work.names : work.freeNames;
    for (int i = 0; i < sources.size(); ++i)
        members.append({ sources.at(i), names.at(i), work.quietSince.value(i) });
    const Engine::Sorter::SetNames mode
        = outcome.journalID ? Engine::Sorter::SetNames::exact : Engine::Sorter::SetNames::makeFree;
    const auto result = action == Engine::RuleAction::copy
        ? Engine::Sorter::copySet(members, work.plan.folder, mode, pass)
        : Engine::Sorter::moveSet(members, work.plan.folder, mode, pass);
    if (!result) {
        outcome.result = result.error();
        return outcome;
    }
    const QStringList moved = result.value();
    if (work.fillDate) {
        Engine::DateFill::reachedTestStep(Engine::DateFill::FillSteps::Step::setArrived);
        outcome.fills = fillDates(work, moved, &outcome.fillNotes);
    }
    outcome.tags = addTags(work.plan.tags, moved);
    outcome.result = moved;
    return outcome;
}

SortChain::InPlaceOutcome SortChain::inPlaceJob(const SetWork& work)
{
    InPlaceOutcome outcome;
    const QStringList paths = work.paths();
    if (work.fillDate)
        outcome.fills = fillDates(work, paths, &outcome.fillNotes);
    outcome.tags = addTags(work.plan.tags, paths);
    return outcome;
}

void SortChain::recordDateFills(const QList<std::optional<DateFillOutcome>>& fills,
                                 const QList<Store::MoveRecord*>& records, const QStringList& paths,
                                 const Engine::FileFacts& facts)
{
    for (int i = 0; i < fills.size() && i < records.size() && i < paths.size(); ++i) {
        const auto& fill = fills.at(i);
        if (!fill)
            continue;
        Store::MoveRecord* record = records.at(i);
        if (const auto* refusal = std::get_if<Engine::DateFill::Refusal>(&fill->value)) {
            record->setNote(SortEngine::appendSentence(Engine::DateFill::message(*refusal), record->note()));
            // Named by the record, the kept photo outlives the clean-up at start.
            if (!refusal->keptBackup.isEmpty())
                record->setDateFillBackup(refusal->keptBackup);
            continue;
        }
        record->setDateFillDone(std::get<Engine::DateFill::Done>(fill->value));
        if (i == 0 && facts.foundDate) {
            const QString text = Engine::DateFill::doneText(
                facts.foundDateOrigin.value_or(Engine::DateOrigin::fileName), *facts.foundDate, QLocale());
            record->setNote(SortEngine::appendSentence(text, record->note()));
        }
        // The written photo is a new file with a new number.
        m_engine.noteHandledAt(paths.at(i));
    }
}

void SortChain::afterInPlaceJob(const SetWork& work, const InPlaceOutcome& outcome)
{
    QList<Store::MoveRecord*> records;
    const QList<FileEntry> files = work.set.all();
    for (int i = 0; i < files.size(); ++i) {
        const FileEntry& file = files.at(i);
        Store::MoveRecord* record = m_engine.rows().recordMoved(file.path, file.name, file.path, work.plan.rule.name, i == 0);
        record->setSetID(work.setID);
        record->setTagsAdded(i < outcome.tags.size() ? outcome.tags.at(i).join(QLatin1Char(',')) : QString());
        records.append(record);
    }
    recordDateFills(outcome.fills, records, work.paths(), work.facts);
    m_engine.sortedCount().count(static_cast<int>(records.size()));
    // The fills' notes go once these records are committed and on the disk.
    for (const QString& note : outcome.fillNotes)
        m_engine.bookkeeping().takeJournal(note);
    commitLater(std::nullopt);
    m_engine.raiseUnsortedGeneration();
    m_engine.announceSorted(*records.first());
}

void SortChain::afterFileJob(const SetWork& work, const FileJobOutcome& outcome)
{
    const FileEntry& lead = work.set.lead;
    const Engine::RuleAction action = work.plan.rule.action;

    if (outcome.journalUnwritten) {
        holdForJournal(work, outcome);
        return;
    }
    if (outcome.identical && action == Engine::RuleAction::copy) {
        deleteRow(lead.path);
        commitLater(outcome.journalID);
        return;
    }
    if (outcome.identical) {
        m_engine.rows().recordSkipped(lead.path, lead.name, lead.size,
                      { Engine::SkipReason::alreadyFiled, *outcome.identical, work.plan.rule.name,
                        QStringLiteral("An identical copy is already in ") + folderName(work.plan.folder)
                            + QLatin1Char('.'),
                        false });
        commitLater(outcome.journalID);
        m_engine.raiseUnsortedGeneration();
        return;
    }
    if (outcome.result && std::holds_alternative<Engine::Sorter::SortError>(*outcome.result)) {
        const auto& error = std::get<Engine::Sorter::SortError>(*outcome.result);
        if (error.kind() == Engine::Sorter::SortError::Kind::system && error.code() == Platform::SafeFile::stillWriting) {
            waitForWriter(work, outcome.journalID);
            return;
        }
        if (error.kind() == Engine::Sorter::SortError::Kind::system && error.code() == Platform::SafeFile::writerUnseen) {
            waitForQuiet(work, outcome.journalID);
            return;
        }
        const bool offline = !Engine::Sorter::isDestinationAvailable(work.plan.folder);
        m_engine.rows().recordSkipped(lead.path, lead.name, lead.size,
                      { offline ? Engine::SkipReason::destinationOffline : Engine::SkipReason::moveFailed,
                        work.plan.folder + QLatin1Char('/') + work.names.first(), work.plan.rule.name,
                        error.message(), false });
        if (offline) {
            // Offered again by the next scan once the volume is back.
            if (Store::WatchedFolder* folder = m_engine.watchedFolder(lead.path))
                m_engine.handled().unmarkHandled(HandledFiles::numbersOf(work.set), *folder);
        }
        commitLater(outcome.journalID);
        m_engine.raiseUnsortedGeneration();
        if (offline)
            m_engine.scheduleProblemRecheck();
        return;
    }

    // Nothing placed: the set's part of the journal is done with.
    commitLater(outcome.journalID);
}

void SortChain::waitForWriter(const SetWork& work, const std::optional<QString>& journalID)
{
    // A program still has a file of the set open for writing: it waits as a
    // file still being written does, and is looked at again shortly.
    m_engine.scans().writeWaitingRecord(work.set.lead);
    if (Store::WatchedFolder* folder = m_engine.watchedFolder(work.set.lead.path)) {
        m_engine.handled().unmarkHandled(HandledFiles::numbersOf(work.set), *folder);
        m_engine.scans().recheck(folder->path(), kWriterRecheck);
    }
    commitLater(journalID);
    m_engine.raiseUnsortedGeneration();
}

void SortChain::holdForJournal(const SetWork& work, const FileJobOutcome& outcome)
{
    const FileEntry& lead = work.set.lead;
    const auto& error = std::get<Engine::Sorter::SortError>(*outcome.result);
    m_engine.rows().recordSkipped(lead.path, lead.name, lead.size,
                                  { Engine::SkipReason::moveFailed,
                                    work.plan.folder + QLatin1Char('/') + work.names.first(), work.plan.rule.name,
                                    error.message(), false });
    if (Store::WatchedFolder* folder = m_engine.watchedFolder(lead.path)) {
        QList<Engine::PhotoSet>& held = m_heldForJournal[folder->uuid()];
        if (!isHeldForJournal(work.set, folder->uuid()))
            held.append(work.set);
    }
    commitLater(outcome.journalID);
    m_engine.raiseUnsortedGeneration();
    m_engine.scheduleProblemRecheck();
}

bool SortChain::isHeldForJournal(const Engine::PhotoSet& set, const QUuid& folderID) const
{
    const auto held = m_heldForJournal.constFind(folderID);
    return held != m_heldForJournal.constEnd()
        && std::any_of(held->cbegin(), held->cend(),
                       [&](const Engine::PhotoSet& h) { return h.lead.id == set.lead.id; });
}

void SortChain::retryHeldForJournal()
{
    if (m_heldForJournal.isEmpty())
        return;
    // A write of the kind a journal is, whatever stood in the way: a folder
    // that cannot be made, no permission, a disk that is full or read-only.
    const QString folder = m_engine.journalFolder();
    if (!Platform::FileSystem::makePrivateFolder(folder))
        return;
    const QString probe = folder + QStringLiteral("/.tidewren-probe");
    const int written = Platform::SafeFile::writeWhole(probe, QByteArray());
    (void)::unlink(QFile::encodeName(probe).constData());
    if (written != 0)
        return;
    const QHash<QUuid, QList<Engine::PhotoSet>> held = std::exchange(m_heldForJournal, {});
    const QList<Store::WatchedFolder*>& folders = m_engine.bookkeeping().folders();
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        const auto found = std::find_if(folders.cbegin(), folders.cend(),
                                        [&](const Store::WatchedFolder* f) { return f->uuid() == it.key(); });
        Store::WatchedFolder* watched = found != folders.cend() ? *found : nullptr;
        for (const Engine::PhotoSet& set : *it) {
            QList<quint64> ids;
            for (const FileEntry& e : set.all())
                ids.append(e.id);
            m_engine.handled().clearPending(ids, it.key());
            if (watched)
                m_engine.handled().unmarkHandled(HandledFiles::numbersOf(set), *watched);
        }
        if (watched)
            m_engine.scheduleScan(watched->path(), {});
    }
}

void SortChain::waitForQuiet(const SetWork& work, const std::optional<QString>& journalID)
{
    // Looked at again once the files can have been quiet long enough; a
    // change meanwhile starts their wait again.
    const QDateTime now = m_engine.clock().now();
    QDateTime due = now;
    for (const FileEntry& file : work.set.all())
        due = std::max(due, m_quiet.doubted(file.path, now));
    m_engine.scans().writeWaitingRecord(work.set.lead);
    if (Store::WatchedFolder* folder = m_engine.watchedFolder(work.set.lead.path)) {
        m_engine.handled().unmarkHandled(HandledFiles::numbersOf(work.set), *folder);
        const auto wait = std::chrono::milliseconds(now.msecsTo(due));
        m_engine.scans().recheck(folder->path(), std::max<std::chrono::milliseconds>(wait, kWriterRecheck));
    }
    commitLater(journalID);
    m_engine.raiseUnsortedGeneration();
}

} // namespace Sort
