#include "app/sort/Recovery.h"

#include "app/sort/MoveOnce.h"
#include "app/sort/SortEngine.h"

#include "app/store/Reader.h"
#include "engine/DateFill.h"
#include "engine/FileTags.h"
#include "engine/FillNote.h"
#include "engine/ImageMetadata.h"
#include "engine/MoveJournal.h"
#include "engine/PhotoSets.h"
#include "engine/SorterFiles.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/Observed.h"
#include "platform/SafeFile.h"
#include "platform/TerminationSignals.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>

namespace Sort {

namespace {

const QString kPutBack = QStringLiteral("Put back after Tidewren was stopped.");
const QString kNotMoved = QStringLiteral("Tidewren was stopped before this moved.");
const QString kLeftAlone = QStringLiteral("Left as it was after Tidewren was stopped. ");

QString leftAloneNote(const QString& path)
{
    return kLeftAlone + Engine::Text::lastComponent(path)
        + QStringLiteral(" is not in a watched folder, or not on its way to a folder of its rules.");
}

// What the record of a file the set had left says of it when the user
// changed, replaced or took it while the program was stopped: the file is
// the user's, and nothing of it is touched.
const QString kChangedWhileStopped = QStringLiteral(" was changed after Tidewren was stopped, so Tidewren leaves it as it is.");
const QString kGoneWhileStopped = QStringLiteral(" was no longer there after Tidewren was stopped.");

QString changedNote(const QString& path)
{
    const QString name = Engine::Text::lastComponent(path);
    if (Platform::FileSystem::stat(path))
        return name + kChangedWhileStopped;
    return name + kGoneWhileStopped;
}

QString unfinishedCopyNote(const QString& sourcePath)
{
    return QStringLiteral("An unfinished copy of ") + Engine::Text::lastComponent(sourcePath)
        + QStringLiteral(" from before Tidewren stopped is in the Trash.");
}

// The hidden copy a date fill cut short by the stop left beside a photo of
// the set: ".tidewren-", an id and the photo's name, nothing else.
void removeFillCopies(const Engine::MoveJournal& journal)
{
    const QString prefix = QStringLiteral(".tidewren-");
    for (const Engine::MoveJournal::Member& member : journal.members) {
        if (!Engine::MoveJournal::isPlainPath(member.destination))
            continue;
        const QString name = Engine::Text::lastComponent(member.destination);
        const QDir folder(member.destination.left(member.destination.size() - name.size() - 1));
        for (const QString& entry :
             folder.entryList({ prefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System))
            if (Engine::FillNote::isCopyName(entry, name))
                (void)QFile::remove(folder.filePath(entry));
    }
}

// Whether a hidden copy a note names sits beside its photo under a name of
// the given form.
bool isBesidePhoto(const QString& copy, const QString& photo, bool (*isName)(const QString&, const QString&))
{
    const QString name = Engine::Text::lastComponent(photo);
    const QString copyName = Engine::Text::lastComponent(copy);
    return Engine::MoveJournal::isPlainPath(copy)
        && copy.left(copy.size() - copyName.size()) == photo.left(photo.size() - name.size()) && isName(copyName, name);
}

// A note is only a file: it is acted on only where it names what a fill
// makes, the photo at a plain path, its hidden copies beside it and its
// backup in the backup folder.
bool isFillOwn(const Engine::FillNote& note, const QString& backupFolder)
{
    if (!Engine::MoveJournal::isPlainPath(note.path))
        return false;
    if (!note.backupPath.isEmpty()
        && (!Engine::MoveJournal::isPlainPath(note.backupPath) || !Engine::Sorter::isInside(note.backupPath, backupFolder)))
        return false;
    return (note.copyPath.isEmpty() || isBesidePhoto(note.copyPath, note.path, &Engine::FillNote::isCopyName))
        && (note.undoCopyPath.isEmpty() || isBesidePhoto(note.undoCopyPath, note.path, &Engine::FillNote::isUndoCopyName));
}

// The hidden copies a stop left of a note's fill or roll-back go, wherever
// the user took their folder meanwhile. A fill's copy still standing, or
// the photo still the file it was, tells that the copy never took the
// photo's place: the note, written again, says so from now on.
void removeHiddenCopies(Engine::FillNote& note, const QString& folder)
{
    if (!note.undoCopyPath.isEmpty()) {
        if (const QString copy = note.hiddenCopyNow(note.undoCopyPath); !copy.isEmpty())
            (void)QFile::remove(copy);
        note.undoCopyPath.clear();
    }
    const QString copy = note.hiddenCopyNow(note.copyPath);
    if (!copy.isEmpty() || (note.datedSize && !note.copyPath.isEmpty() && note.isUnreplaced())) {
        if (!copy.isEmpty())
            (void)QFile::remove(copy);
        note.datedSize.reset();
        note.datedNumber.reset();
        (void)note.write(folder);
    }
}

// The number undo knows a moved file by: of the file at the path when it is
// the member's own, else the member's as it was, which a file another put
// in its place does not have.
void noteMovedFile(Store::MoveRecord& record, const Engine::MoveJournal::Member* member, const QString& path, bool ours)
{
    if (ours)
        record.noteMovedFile(path);
    else
        record.setMovedFileID(static_cast<qint64>(member ? member->fileNumber.value_or(0) : 0));
}

// What undo is told of a dated photo: the backup only while it stands. One
// the user removed names nothing, and the date stays written inside.
Engine::DateFill::Done standingDone(Engine::DateFill::Done done)
{
    if (done.backupPath && !Platform::FileSystem::exists(*done.backupPath)) {
        done.backupPath.reset();
        done.backupDigest.reset();
    }
    return done;
}

const Engine::MoveJournal::Member* memberAt(const Engine::MoveJournal& journal, const QString& destination)
{
    for (const Engine::MoveJournal::Member& member : journal.members)
        if (member.destination == destination)
            return &member;
    return nullptr;
}

} // namespace

Recovery::Recovery(SortEngine& engine)
    : m_engine(engine)
{
}

void Recovery::recoverJournal()
{
    const QString folder = m_engine.journalFolder();
    // The journals of recorded sets go once the store's log is on the disk:
    // a record read now may still be only in the log's cached pages (the
    // program ended, the machine did not), and one written now surely is.
    // One flush, after the last of them is committed.
    const auto commitRecovered = [this](const QString& id) {
        m_engine.bookkeeping().takeJournal(id);
        (void)m_engine.bookkeeping().commit(MoveBookkeeping::Removal::held);
    };
    // What the date fills cut short by the stop noted: the hidden copy that
    // never took the photo's place goes; the rest is settled with the set
    // it belongs to, or on its own.
    QList<Engine::FillNote> fills;
    for (Engine::FillNote& note : Engine::FillNote::pending(folder)) {
        if (!isFillOwn(note, m_engine.dateBackupFolder()))
            continue;
        // A roll-back the stop cut short once the photo was back: only its
        // leftovers go, and no record is made of a fill that is undone.
        if (note.isRolledBack()) {
            (void)QFile::remove(note.undoCopyPath);
            (void)QFile::remove(note.backupPath);
            (void)Engine::FillNote::remove(note.fileName(), folder);
            continue;
        }
        removeHiddenCopies(note, folder);
        fills.append(note);
    }
    QSet<QString> settled;
    const auto fillsOf = [&fills, &settled](const Engine::MoveJournal& journal) {
        QList<Engine::FillNote> found;
        for (const Engine::FillNote& note : std::as_const(fills))
            for (const Engine::MoveJournal::Member& member : journal.members)
                if (member.destination == note.path && !settled.contains(note.id)) {
                    found.append(note);
                    break;
                }
        return found;
    };
    // A note goes with the commit of its set's records, or, where they are
    // on the disk already, with the next flush.
    const auto settle = [this, &settled](const QList<Engine::FillNote>& notes, bool recorded) {
        for (const Engine::FillNote& note : notes) {
            settled.insert(note.id);
            if (recorded)
                m_engine.bookkeeping().takeRecorded(note.fileName());
            else
                m_engine.bookkeeping().takeJournal(note.fileName());
        }
    };
    for (const Engine::MoveJournal& journal : Engine::MoveJournal::pending(folder)) {
        if (journal.members.isEmpty()) {
            (void)Engine::MoveJournal::remove(journal.id, folder);
            continue;
        }
        if (journal.undo) {
            const auto goOn = [] { return !Platform::SafeFile::isStopping(); };
            {
                // Finishing an undo can take seconds (a large photo put back
                // from its backup): a quit meanwhile stops it between its
                // pieces, and the program then ends as a quit does.
                const Platform::StopWorkOnSignal quitting;
                m_engine.undoing().recover(journal, goOn);
            }
            // The rest waits for the next start.
            if (!goOn())
                return;
            m_engine.raiseUnsortedGeneration();
            continue;
        }
        const QList<Engine::FillNote> journalFills = fillsOf(journal);
        if (alreadyRecorded(journal)) {
            // Its records hold the fills too: they were written together.
            settle(journalFills, true);
            m_engine.bookkeeping().takeRecorded(journal.id);
            continue;
        }
        if (!inKnownPlaces(journal)) {
            recordPutBack(journal, leftAloneNote(journal.members.first().source), {});
            for (const Engine::FillNote& note : journalFills)
                if (note.mayHaveDated())
                    recordKept(journal, note);
            settle(journalFills, false);
            commitRecovered(journal.id);
            m_engine.raiseUnsortedGeneration();
            continue;
        }
        // A set stopped before its fills began is settled where the user
        // took its destination folder meanwhile, and recorded there.
        const Engine::MoveJournal here = journalFills.isEmpty() ? journal.relocated() : journal;
        removeFillCopies(here);
        QHash<QString, QString> trashNotes;
        const auto outcome = here.resolve(
            [&here, &trashNotes](const QString& trashed) {
                QString source = trashed;
                for (const Engine::MoveJournal::Member& member : here.members)
                    if (member.destination == trashed) {
                        source = member.source;
                        break;
                    }
                trashNotes.insert(trashed, unfinishedCopyNote(source));
            },
            journalFills);
        settle(journalFills, outcome.kind == Engine::MoveJournal::Outcome::Kind::nothingMoved && trashNotes.isEmpty());
        using Kind = Engine::MoveJournal::Outcome::Kind;
        switch (outcome.kind) {
        case Kind::finished:
            recordFinished(here, outcome, trashNotes, journalFills);
            break;
        case Kind::putBack:
            if (!recordStanding(here, kLeftAlone + outcome.reason, outcome.kept))
                recordPutBack(here, kPutBack + QLatin1Char(' ') + outcome.reason, trashNotes);
            break;
        case Kind::leftAlone:
            if (!recordStanding(here, kLeftAlone + outcome.reason, outcome.kept))
                recordPutBack(here, kLeftAlone + outcome.reason, trashNotes);
            for (const Engine::FillNote& note : outcome.kept)
                recordKept(here, note);
            break;
        case Kind::nothingMoved:
            if (trashNotes.isEmpty()) {
                (void)Engine::MoveJournal::remove(journal.id, folder);
                continue;
            }
            recordPutBack(here, kNotMoved, trashNotes);
            break;
        }
        // The journal goes only once its record is committed: a save that
        // fails now is tried again, and until then the journal stays.
        commitRecovered(journal.id);
        m_engine.raiseUnsortedGeneration();
    }
    for (Engine::FillNote& note : fills)
        if (!settled.contains(note.id))
            settleFill(note);
    // A flush that fails keeps them for the next commit's flush, or the next start.
    (void)m_engine.bookkeeping().removeFlushed();
}

void Recovery::settleFill(Engine::FillNote& note)
{
    // A fill whose set's journal went before its note: the records are on
    // the disk, and one of them names the fill.
    const auto recorded = m_engine.container().tryFetch<Store::MoveRecord>(Store::FetchDescriptor(
        Store::Predicate::equals(QStringLiteral("destinationPath"), note.path)
        && Store::statusIs(Store::MoveStatus::moved)));
    if (!recorded)
        return;
    // A record of a photo whose backup was lost names none, and knows the
    // photo by the digest of the bytes written.
    const bool named = std::any_of(recorded->cbegin(), recorded->cend(), [&note](const Store::MoveRecord* record) {
        const auto done = record->dateFillDone();
        if (done && note.datedDigest && done->writtenDigest == *note.datedDigest)
            return true;
        return note.backupPath.isEmpty() ? done.has_value() : record->dateFillBackup() == note.backupPath;
    });
    if (named) {
        m_engine.bookkeeping().takeRecorded(note.fileName());
        return;
    }
    // Otherwise a fill of a file sorted in place, whose record never came:
    // the photo goes back as it was, to be sorted again like any file not
    // yet sorted; a roll-back that gets it back takes its note away itself.
    const auto found = Platform::FileSystem::stat(note.path);
    if (found && note.isDated(*found)) {
        auto why = Engine::DateFill::UndoOutcome::failed;
        if (!note.rollBack(m_engine.journalFolder(), &why))
            recordDatedInPlace(note, why);
        return;
    }
    // Moved or changed by the user since it was dated: the backup may hold
    // the only original, and a record of the photo keeps it.
    if (note.mayHaveDated()) {
        Store::MoveRecord* record = m_engine.rows().insertRecord(Engine::Text::lastComponent(note.path), note.path,
                                                                 note.path, QString());
        record->setDateFillBackup(note.backupPath);
        record->setNote(changedNote(note.path));
        recordKeptBeside(*record);
        m_engine.bookkeeping().takeJournal(note.fileName());
        (void)m_engine.bookkeeping().commit(MoveBookkeeping::Removal::held);
        return;
    }
    m_engine.bookkeeping().takeRecorded(note.fileName());
}

void Recovery::recordDatedInPlace(const Engine::FillNote& note, Engine::DateFill::UndoOutcome why)
{
    // Settled once, not tried at every start: its backup gone or unreadable,
    // or its place not writable, the photo stays dated, and its record says
    // so. Sorted as it stands, it is not sorted again (a rule that finds its
    // date taken would have nothing to write of it); the record names its
    // backup while there is one, so that an undo can try again. The photo's
    // waiting record, when it has one, becomes this record.
    Store::MoveRecord* record
        = m_engine.rows().recordMoved(note.path, Engine::Text::lastComponent(note.path), note.path, QString(), true);
    if (const auto done = note.done())
        record->setDateFillDone(standingDone(*done));
    else if (!note.backupPath.isEmpty() && Platform::FileSystem::exists(note.backupPath))
        record->setDateFillBackup(note.backupPath);
    // A backup changed since the fill stays, and the note says that is why.
    using Engine::DateFill::UndoOutcome;
    const QString stays = UndoMoves::whyDateStays(why == UndoOutcome::backupChanged ? why : UndoOutcome::failed);
    record->setNote(SortEngine::appendSentence(stays, note.text));
    m_engine.noteHandledAt(note.path);
    recordKeptBeside(*record);
    // The note goes once the record is committed.
    m_engine.bookkeeping().takeJournal(note.fileName());
    (void)m_engine.bookkeeping().commit(MoveBookkeeping::Removal::held);
}

void Recovery::recordKeptBeside(Store::MoveRecord& photo)
{
    // The rest of the shot was kept with the photo, and the stop came before
    // its records: without them History would show half a set, and the files
    // beside the handled photo would never be looked at again.
    // The shot's files as the scan groups them: by their folder and base name.
    const auto setKey = [](const QString& name, const QString& path) {
        return Engine::PhotoSets::setKey(Engine::Sorter::FileEntry { name, path });
    };
    const QString folder = Engine::Text::parentFolder(photo.sourcePath());
    const QString key = setKey(photo.fileName(), photo.sourcePath());
    const QStringList beside = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : beside) {
        const QString path = folder + QLatin1Char('/') + name;
        if (name == photo.fileName() || setKey(name, path) != key)
            continue;
        const auto recorded = m_engine.container().tryFetch<Store::MoveRecord>(
            Store::FetchDescriptor(Store::Predicate::equals(QStringLiteral("destinationPath"), path)
                                   && Store::statusIs(Store::MoveStatus::moved)));
        if (!recorded || !recorded->isEmpty())
            continue;
        if (photo.setID().isEmpty())
            photo.setSetID(QUuid::createUuid().toString(QUuid::WithoutBraces));
        Store::MoveRecord* kept = m_engine.rows().recordMoved(path, name, path, photo.ruleName(), true);
        kept->setSetID(photo.setID());
        noteMovedFile(*kept, nullptr, path, true);
        m_engine.noteHandledAt(path);
    }
}

void Recovery::recordKept(const Engine::MoveJournal& journal, const Engine::FillNote& note)
{
    // Its own record, one no later event of another file reuses, names the
    // backup of a photo that may stand dated where its set left it.
    const Engine::MoveJournal::Member* member = memberAt(journal, note.path);
    Store::MoveRecord* record = m_engine.rows().insertRecord(
        Engine::Text::lastComponent(note.path), member ? member->source : note.path, note.path, journal.ruleName);
    record->setSetID(journal.setID);
    record->setCopy(journal.isCopy);
    const auto found = Platform::FileSystem::stat(note.path);
    const auto done = found && note.isDated(*found) ? note.done() : std::nullopt;
    if (done) {
        record->setDateFillDone(*done);
        m_engine.noteHandledAt(note.path);
    } else {
        record->setDateFillBackup(note.backupPath);
    }
    if (!journal.isCopy)
        noteMovedFile(*record, member, note.path, done.has_value());
    record->setNote(done ? note.text : changedNote(note.path));
}

bool Recovery::saysChangedWhileStopped(const QString& note)
{
    return note.contains(kChangedWhileStopped) || note.contains(kGoneWhileStopped);
}

QString Recovery::note(const Store::MoveRecord& record)
{
    // What recovery did with a file stays on its record when later events of
    // the file reuse the record.
    const QString note = record.note();
    const qsizetype at = std::max({ note.indexOf(kPutBack), note.indexOf(kNotMoved), note.indexOf(kLeftAlone) });
    return at < 0 ? QString() : note.mid(at);
}

bool Recovery::inKnownPlaces(const Engine::MoveJournal& journal)
{
    // A journal is the program's own note, yet only a file: it is acted on
    // only where the program itself moves files, from a watched folder into
    // a folder of a rule (or renamed within a watched folder), or into the
    // folder the user chose for a skipped file that is still on record.
    QStringList sources;
    QStringList destinations;
    for (Store::WatchedFolder* folder : m_engine.bookkeeping().folders()) {
        sources.append(folder->path());
        destinations.append(folder->path());
        for (Store::Rule* rule : folder->rules())
            if (!rule->destinationPath().isEmpty())
                destinations.append(rule->destinationPath());
    }
    const auto within = [](const QString& path, const QStringList& folders) {
        return Engine::MoveJournal::isPlainPath(path)
            && std::any_of(folders.cbegin(), folders.cend(), [&](const QString& folder) {
                   return path != folder && Engine::Sorter::isInside(path, folder);
               });
    };
    const bool chosenByUser = journal.ruleName == MoveOnce::kRuleName && skippedRecordOf(journal.members.first().source);
    return std::all_of(journal.members.cbegin(), journal.members.cend(), [&](const Engine::MoveJournal::Member& m) {
        return within(m.source, sources)
            && (within(m.destination, destinations) || (chosenByUser && Engine::MoveJournal::isPlainPath(m.destination)));
    });
}

bool Recovery::skippedRecordOf(const QString& sourcePath)
{
    const auto found = m_engine.container().tryFetch<Store::MoveRecord>(Store::FetchDescriptor(
        Store::Predicate::equals(QStringLiteral("sourcePath"), sourcePath)
        && Store::statusIs(Store::MoveStatus::skipped)));
    return found && !found->isEmpty();
}

bool Recovery::alreadyRecorded(const Engine::MoveJournal& journal)
{
    // A record names the journal its move was announced in: that decides,
    // whatever the clock said meanwhile. A record that names another journal
    // is another move's, say of a file that once had the same name. Records
    // that name none come from before records named their journals: those
    // count when they are of the set, or of its lead since the journal's
    // whole second.
    const Engine::MoveJournal::Member& first = journal.members.first();
    const auto found = m_engine.container().tryFetch<Store::MoveRecord>(Store::FetchDescriptor(
        Store::Predicate::equals(QStringLiteral("destinationPath"), first.destination)
        && Store::statusIs(Store::MoveStatus::moved)));
    if (!found)
        return false;
    std::optional<QDateTime> since;
    if (journal.writtenAt)
        since = QDateTime::fromSecsSinceEpoch(journal.writtenAt->toSecsSinceEpoch(), Qt::UTC);
    for (const Store::MoveRecord* record : *found) {
        if (!record->journalID().isEmpty()) {
            if (record->journalID() == journal.id)
                return true;
            continue;
        }
        if (!journal.setID.isEmpty() && record->setID() == journal.setID)
            return true;
        if (record->sourcePath() == first.source && (!since || record->date() >= *since))
            return true;
    }
    return false;
}

void Recovery::recordFinished(const Engine::MoveJournal& journal, const Engine::MoveJournal::Outcome& outcome,
                              const QHash<QString, QString>& trashNotes, const QList<Engine::FillNote>& fills)
{
    const QStringList& paths = outcome.destinations;
    const int n = static_cast<int>(std::min(journal.members.size(), paths.size()));
    for (int i = 0; i < n; ++i) {
        const Engine::MoveJournal::Member& member = journal.members.at(i);
        const QString& path = paths.at(i);
        const bool gone = outcome.gone.value(i);
        Store::MoveRecord* record = recordArrived(journal, member, path);
        QString note = SortEngine::appendSentence(trashNotes.value(member.destination),
                                                  QStringLiteral("Finished after Tidewren was stopped."));
        QList<Engine::FillNote> notes;
        for (const Engine::FillNote& fill : fills)
            if (fill.path == path)
                notes.append(fill);
        if (const auto& fill = outcome.dated.value(i)) {
            // The stop may have come before the fill set the file's date.
            const QDateTime date = QDateTime::fromMSecsSinceEpoch(fill->dateMs, Qt::UTC);
            (void)Engine::DateFill::setDates(path, date, date);
            if (const auto done = fill->done()) {
                record->setDateFillDone(standingDone(*done));
                note = SortEngine::appendSentence(fill->text, note);
            } else if (!fill->backupPath.isEmpty() && Platform::FileSystem::exists(fill->backupPath)) {
                // Unreadable now, the photo cannot be undone, but its original stays.
                record->setDateFillBackup(fill->backupPath);
            }
        } else if (outcome.changed.value(i)) {
            // Moved as the user left it, changed while the program was
            // stopped: no date goes into it.
            if (journal.fillDateMs || !notes.isEmpty())
                note = SortEngine::appendSentence(changedNote(path), note);
        } else if (gone) {
            // Dated, perhaps, before the user took it: its original stays.
            for (const Engine::FillNote& cut : std::as_const(notes))
                if (cut.mayHaveDated()) {
                    record->setDateFillBackup(cut.backupPath);
                    break;
                }
            note = SortEngine::appendSentence(changedNote(path), note);
        } else {
            note = SortEngine::appendSentence(fillAgain(journal, i, path, notes, record), note);
        }
        if (!journal.isCopy)
            noteMovedFile(*record, &member, path, !gone);
        if (!journal.tags.isEmpty() && !gone) {
            const auto added = Engine::FileTags::add(journal.tags, path);
            record->setTagsAdded(added ? added.value().join(QLatin1Char(',')) : QString());
        }
        record->setNote(note);
        if (!gone)
            m_engine.noteHandledAt(path);
        // The original of a copy stays where it was, sorted: once its copy
        // differs from it (a date written in), no look for an identical copy
        // would keep the next scan from copying it again.
        if (journal.isCopy && member.isFileAt(member.source))
            m_engine.noteHandledAt(member.source);
    }
    m_engine.sortedCount().count(n);
}

Store::MoveRecord* Recovery::recordArrived(const Engine::MoveJournal& journal, const Engine::MoveJournal::Member& member,
                                           const QString& path)
{
    Store::MoveRecord* record
        = m_engine.rows().recordMoved(member.source, Engine::Text::lastComponent(member.source), path, journal.ruleName, true);
    record->setSetID(journal.setID);
    record->setJournalID(journal.id);
    record->setCopy(journal.isCopy);
    record->setSmartNamed(journal.isSmartNamed);
    return record;
}

bool Recovery::recordStanding(const Engine::MoveJournal& journal, const QString& sentence,
                              const QList<Engine::FillNote>& kept)
{
    bool leadStands = false;
    int standing = 0;
    for (qsizetype i = 0; i < journal.members.size(); ++i) {
        const Engine::MoveJournal::Member& member = journal.members.at(i);
        // Only the member's own file, where it went and no longer where it
        // came from: what stands at either end else is not the set's.
        if (member.destination == member.source || !member.isFileAt(member.destination)
            || (!journal.isCopy && member.isFileAt(member.source)))
            continue;
        if (i == 0)
            leadStands = true;
        if (std::any_of(kept.cbegin(), kept.cend(),
                        [&member](const Engine::FillNote& note) { return note.path == member.destination; }))
            continue;
        Store::MoveRecord* record = recordArrived(journal, member, member.destination);
        if (!journal.isCopy)
            record->noteMovedFile(member.destination);
        record->setNote(sentence);
        m_engine.noteHandledAt(member.destination);
        ++standing;
    }
    if (standing > 0)
        m_engine.sortedCount().count(standing);
    return leadStands;
}

QString Recovery::fillAgain(const Engine::MoveJournal& journal, int member, const QString& path,
                            const QList<Engine::FillNote>& notes, Store::MoveRecord* record)
{
    // The fill a stop cut short, or never let begin, is done at the
    // destination as the set's rule asks: by its note's word, or its journal's.
    std::optional<qint64> dateMs = journal.fillDateMs;
    QString text = member == 0 ? journal.fillText : QString();
    if (!notes.isEmpty()) {
        dateMs = notes.first().dateMs;
        text = notes.first().text;
    } else if (member > 0 && dateMs && Engine::ImageMetadata::read(path).dateTaken) {
        // A follower with its own date taken keeps it.
        return {};
    }
    if (!dateMs)
        return {};
    Engine::DateFill::Keeping keeping;
    keeping.noteFolder = m_engine.journalFolder();
    keeping.text = text;
    QString noteName;
    keeping.noteName = &noteName;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(*dateMs, Qt::UTC);
    const auto result = Engine::DateFill::fill(path, date, m_engine.dateBackupFolder(), QTimeZone::systemTimeZone(), keeping);
    // Its note goes with the set's journal, once the record is committed.
    if (!noteName.isEmpty())
        m_engine.bookkeeping().takeJournal(noteName);
    if (!result) {
        // Named by the record, a photo kept dated keeps its original.
        if (!result.error().keptBackup.isEmpty())
            record->setDateFillBackup(result.error().keptBackup);
        return Engine::DateFill::message(result.error());
    }
    record->setDateFillDone(result.value());
    return text;
}

void Recovery::recordPutBack(const Engine::MoveJournal& journal, const QString& firstSentence,
                             const QHash<QString, QString>& trashNotes)
{
    const Engine::MoveJournal::Member& first = journal.members.first();
    const QString name = Engine::Text::lastComponent(first.source);
    const qint64 size = SortEngine::fileSize(first.source);
    QString note = firstSentence;
    for (const Engine::MoveJournal::Member& member : journal.members)
        if (const auto it = trashNotes.constFind(member.destination); it != trashNotes.constEnd())
            note = SortEngine::appendSentence(*it, note);

    (void)m_engine.rows().recordSkipped(
        first.source, name, size, { Engine::SkipReason::moveFailed, first.destination, journal.ruleName, note, false });
}

void Recovery::cleanUpLeftovers()
{
    const QString folder = m_engine.dateBackupFolder();
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name);
    if (entries.isEmpty())
        return;
    const auto named = m_engine.container().tryFetch<Store::MoveRecord>(
        Store::FetchDescriptor(Store::Predicate::notEquals(QStringLiteral("dateFillBackup"), QString())));
    // Without the records it cannot be told which backups are still needed.
    if (!named)
        return;
    QSet<QString> kept;
    for (const Store::MoveRecord* record : *named)
        kept.insert(Platform::FileSystem::standardized(record->dateFillBackup()));
    // A fill's note that could not be settled yet names its photo's original too.
    for (const Engine::FillNote& note : Engine::FillNote::pending(m_engine.journalFolder()))
        if (!note.backupPath.isEmpty())
            kept.insert(Platform::FileSystem::standardized(note.backupPath));
    for (const QString& entry : entries) {
        const QString path = Platform::FileSystem::standardized(dir.filePath(entry));
        if (!kept.contains(path))
            (void)QFile::remove(path);
    }
}

void Recovery::pruneDateBackups(const QList<Store::MoveRecord*>& records)
{
    QStringList backups;
    for (const Store::MoveRecord* record : records)
        backups.append(record->dateFillBackup());
    pruneDateBackups(backups);
}

void Recovery::pruneDateBackups(const QStringList& backups)
{
    const QString folder = m_engine.dateBackupFolder();
    for (const QString& backup : backups) {
        if (backup.isEmpty() || !Engine::Sorter::isInside(backup, folder))
            continue;
        (void)QFile::remove(backup);
    }
}

} // namespace Sort
