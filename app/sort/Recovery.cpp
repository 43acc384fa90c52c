#include "app/sort/Recovery.h"

#include "app/sort/MoveOnce.h"
#include "app/sort/SortEngine.h"

#include "app/store/Reader.h"
#include "engine/DateFill.h"
#include "engine/FileTags.h"
#include "engine/FillNote.h"
#include "engine/MoveJournal.h"
#include "engine/SorterFiles.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/Observed.h"

#include <QDir>
#include <QFile>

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

// A note is only a file: it is acted on only where it names what a fill
// makes, the photo at a plain path, its hidden copy beside it and its
// backup in the backup folder.
bool isFillOwn(const Engine::FillNote& note, const QString& backupFolder)
{
    if (!Engine::MoveJournal::isPlainPath(note.path))
        return false;
    if (!note.backupPath.isEmpty()
        && (!Engine::MoveJournal::isPlainPath(note.backupPath) || !Engine::Sorter::isInside(note.backupPath, backupFolder)))
        return false;
    if (note.copyPath.isEmpty())
        return true;
    const QString name = Engine::Text::lastComponent(note.path);
    const QString copyName = Engine::Text::lastComponent(note.copyPath);
    return Engine::MoveJournal::isPlainPath(note.copyPath)
        && note.copyPath.left(note.copyPath.size() - copyName.size()) == note.path.left(note.path.size() - name.size())
        && Engine::FillNote::isCopyName(copyName, name);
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
    for (const Engine::FillNote& note : Engine::FillNote::pending(folder)) {
        if (!isFillOwn(note, m_engine.dateBackupFolder()))
            continue;
        if (!note.copyPath.isEmpty())
            (void)QFile::remove(note.copyPath);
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
            m_engine.undoing().recover(journal);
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
            recordPutBack(journal, leftAloneNote(journal.members.first().source), {}, datedBackups(journalFills));
            settle(journalFills, false);
            commitRecovered(journal.id);
            m_engine.raiseUnsortedGeneration();
            continue;
        }
        removeFillCopies(journal);
        QHash<QString, QString> trashNotes;
        const auto outcome = journal.resolve(
            [&journal, &trashNotes](const QString& trashed) {
                QString source = trashed;
                for (const Engine::MoveJournal::Member& member : journal.members)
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
            recordFinished(journal, outcome.destinations, trashNotes, outcome.dated);
            break;
        case Kind::putBack:
            recordPutBack(journal, kPutBack + QLatin1Char(' ') + outcome.reason, trashNotes, outcome.keptBackups);
            break;
        case Kind::leftAlone:
            recordPutBack(journal, kLeftAlone + outcome.reason, trashNotes, outcome.keptBackups);
            break;
        case Kind::nothingMoved:
            if (trashNotes.isEmpty()) {
                (void)Engine::MoveJournal::remove(journal.id, folder);
                continue;
            }
            recordPutBack(journal, kNotMoved, trashNotes, {});
            break;
        }
        // The journal goes only once its record is committed: a save that
        // fails now is tried again, and until then the journal stays.
        commitRecovered(journal.id);
        m_engine.raiseUnsortedGeneration();
    }
    for (const Engine::FillNote& note : std::as_const(fills))
        if (!settled.contains(note.id))
            settleFill(note);
    // A flush that fails keeps them for the next commit's flush, or the next start.
    (void)m_engine.bookkeeping().removeFlushed();
}

QStringList Recovery::datedBackups(const QList<Engine::FillNote>& fills)
{
    QStringList backups;
    for (const Engine::FillNote& note : fills) {
        const auto found = Platform::FileSystem::stat(note.path);
        if (found && note.isDated(*found) && !note.backupPath.isEmpty())
            backups.append(note.backupPath);
    }
    return backups;
}

void Recovery::settleFill(const Engine::FillNote& note)
{
    // A fill whose set's journal went before its note: the records are on
    // the disk, and one of them names the fill.
    const auto recorded = m_engine.container().tryFetch<Store::MoveRecord>(Store::FetchDescriptor(
        Store::Predicate::equals(QStringLiteral("destinationPath"), note.path)
        && Store::statusIs(Store::MoveStatus::moved)));
    if (!recorded)
        return;
    const bool named = std::any_of(recorded->cbegin(), recorded->cend(), [&note](const Store::MoveRecord* record) {
        return note.backupPath.isEmpty() ? record->dateFillDone().has_value()
                                         : record->dateFillBackup() == note.backupPath;
    });
    // Otherwise a fill of a file sorted in place, whose record never came:
    // the photo goes back as it was, to be sorted again like any file not
    // yet sorted. One that cannot keeps its note, and so its backup.
    const auto found = Platform::FileSystem::stat(note.path);
    if (!named && found && note.isDated(*found) && !note.rollBack())
        return;
    m_engine.bookkeeping().takeRecorded(note.fileName());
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

void Recovery::recordFinished(const Engine::MoveJournal& journal, const QStringList& paths,
                                const QHash<QString, QString>& trashNotes,
                                const QList<std::optional<Engine::FillNote>>& dated)
{
    const int n = static_cast<int>(std::min(journal.members.size(), paths.size()));
    for (int i = 0; i < n; ++i) {
        const Engine::MoveJournal::Member& member = journal.members.at(i);
        const QString& path = paths.at(i);
        // The file's waiting record, when it has one, becomes this record:
        // one record per file.
        Store::MoveRecord* record
            = m_engine.rows().recordMoved(member.source, Engine::Text::lastComponent(member.source), path, journal.ruleName, true);
        record->setSetID(journal.setID);
        record->setJournalID(journal.id);
        record->setCopy(journal.isCopy);
        record->setSmartNamed(journal.isSmartNamed);
        if (!journal.isCopy)
            record->noteMovedFile(path);
        if (!journal.tags.isEmpty()) {
            const auto added = Engine::FileTags::add(journal.tags, path);
            record->setTagsAdded(added ? added.value().join(QLatin1Char(',')) : QString());
        }
        QString note = SortEngine::appendSentence(trashNotes.value(member.destination),
                                                  QStringLiteral("Finished after Tidewren was stopped."));
        if (const auto& fill = dated.value(i)) {
            // The stop may have come before the fill set the file's date.
            const QDateTime date = QDateTime::fromMSecsSinceEpoch(fill->dateMs, Qt::UTC);
            (void)Engine::DateFill::setDates(path, date, date);
            if (const auto done = fill->done()) {
                record->setDateFillDone(*done);
                note = SortEngine::appendSentence(fill->text, note);
            } else if (!fill->backupPath.isEmpty()) {
                // Unreadable now, the photo cannot be undone, but its original stays.
                record->setDateFillBackup(fill->backupPath);
            }
        }
        record->setNote(note);
        m_engine.noteHandledAt(path);
        // The original of a copy stays where it was, sorted: once its copy
        // differs from it (a date written in), no look for an identical copy
        // would keep the next scan from copying it again.
        if (journal.isCopy)
            m_engine.noteHandledAt(member.source);
    }
    m_engine.sortedCount().count(n);
}

void Recovery::recordPutBack(const Engine::MoveJournal& journal, const QString& firstSentence,
                               const QHash<QString, QString>& trashNotes, const QStringList& keptBackups)
{
    const Engine::MoveJournal::Member& first = journal.members.first();
    const QString name = Engine::Text::lastComponent(first.source);
    const qint64 size = SortEngine::fileSize(first.source);
    QString note = firstSentence;
    for (const Engine::MoveJournal::Member& member : journal.members)
        if (const auto it = trashNotes.constFind(member.destination); it != trashNotes.constEnd())
            note = SortEngine::appendSentence(*it, note);

    Store::MoveRecord* record = m_engine.rows().recordSkipped(
        first.source, name, size, { Engine::SkipReason::moveFailed, first.destination, journal.ruleName, note, false });
    // Named by the record, the original of a photo left dated outlives the
    // clean-up of backups.
    if (record && !keptBackups.isEmpty())
        record->setDateFillBackup(keptBackups.first());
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
