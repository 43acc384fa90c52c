// "Move once…": a skipped file, with the other files of its photo set, moved
// into a folder the user chose, without any rule, as one link of the sort
// chain. Journaled, recorded under "Moved once" and counted; not announced.

#include "app/engine/Detached.h"
#include "app/engine/SortEngine.h"

#include "engine/MoveJournal.h"
#include "engine/Text.h"

namespace Sort {

namespace {

const QString kMovedOnce = QStringLiteral("Moved once");

// A path in the root keeps its slash: /a.pdf has its last slash at 0 and gives /, while
// /home/a.pdf gives /home. A path without a slash gives / too.
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

// Takes its place in the chain at once but starts only when the previous link ends, so it does not
// overlap a batch linked earlier.
QCoro::Task<bool> SortEngine::sortSkippedNow(Store::MoveRecord* record, QString folder)
{
    ChainLinkPtr previous = m_sortChain;
    ChainLinkPtr self = std::make_shared<ChainLink>();
    m_sortChain = self;
    Q_EMIT sortChainChanged();
    QPointer<SortEngine> guard(this);
    if (previous)
        co_await *previous;
    bool moved = false;
    if (guard)
        moved = co_await sortFileNow(record, folder);
    // Reached with or without the engine, so that the next link can go on.
    self->finish();
    co_return moved;
}

QCoro::Task<bool> SortEngine::sortFileNow(Store::MoveRecord* given, QString folder)
{
    QPointer<SortEngine> guard(this);
    QPointer<Store::MoveRecord> record(given);
    if (!record)
        co_return false;
    // Copied now, because the failure path below needs both even if the row is deleted during the
    // move.
    const QString sourcePath = record->sourcePath();
    const QString recordName = record->fileName();

    // The record knows one file, not the rest of its set, so the folder is listed afresh, without
    // its subfolders.
    const QList<FileEntry> entries = Engine::Sorter::scan(folderOf(sourcePath), false, destinationPaths());
    QList<Engine::PhotoSet> sets;
    if (keepsPhotoSets()) {
        sets = Engine::PhotoSets::group(entries);
    } else {
        // With photo sets switched off each file is a set of its own, so the search below finds
        // the file alone.
        for (const FileEntry& entry : entries)
            sets.append(Engine::PhotoSet { entry, {} });
    }
    std::optional<Engine::PhotoSet> own;
    for (const Engine::PhotoSet& set : std::as_const(sets)) {
        const QList<FileEntry> all = set.all();
        if (std::any_of(all.cbegin(), all.cend(), [&](const FileEntry& e) { return e.path == sourcePath; })) {
            own = set;
            break;
        }
    }
    // A file that is not in the listing is still tried, as a set of one built from the record's
    // name and path.
    QList<FileEntry> files = own ? own->all() : QList<FileEntry> { FileEntry { recordName, sourcePath, 0, 0 } };
    const QString setID = files.size() >= 2 ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QString();
    QStringList names;
    for (const FileEntry& file : std::as_const(files))
        names.append(file.name);

    const QStringList freeNames = Engine::Sorter::freeSetName(names.first(), names.mid(1), folder);
    QList<Engine::MoveJournal::Member> members;
    QList<Engine::Sorter::SetMember> setMembers;
    // Both lists take the same free names in the same order, so the journal and the move agree
    // file by file.
    for (qsizetype i = 0; i < files.size(); ++i) {
        members.append({ files.at(i).path, folder + QLatin1Char('/') + freeNames.at(i), {}, {}, {} });
        setMembers.append({ files.at(i).path, freeNames.at(i) });
    }
    const Engine::MoveJournal journal
        = Engine::MoveJournal::make(members, false, kMovedOnce, {}, setID, false, m_clock.now());
    std::optional<QString> journalID;
    if (journal.write(journalFolder()))
        journalID = journal.id;

    // The journal promised these names: the move takes exactly them.
    const auto result = co_await detached(WorkPriority::utility, [setMembers, folder] {
        return Engine::Sorter::moveSet(setMembers, folder, Engine::Sorter::SetNames::exact);
    });
    // Leaves without closing the journal, which then stays on disk. The false says nothing about
    // the files, which may have moved.
    if (!guard)
        co_return false;
    const auto closeJournal = [&] {
        if (journalID)
            (void)Engine::MoveJournal::remove(*journalID, journalFolder());
    };

    if (result) {
        const QStringList& urls = result.value();
        // The row may have been deleted while the move ran; the files are still entered as handled
        // and counted.
        if (record) {
            const QString newName = Engine::Text::lastComponent(urls.first());
            record->setFileName(names.first());
            record->setDestinationPath(urls.first());
            record->setRuleName(kMovedOnce);
            record->setDate(m_clock.now());
            record->setStatusRaw(QStringLiteral("moved"));
            record->setSkipReasonRaw(QString());
            // A changed name shows here: a.pdf landing as b.pdf gets the note "Renamed to b.pdf",
            // while an unchanged name clears the old note.
            record->setNote(newName != names.first() ? QStringLiteral("Renamed to ") + newName : QString());
            record->setSeenSize(0);
            record->setSmartNamed(false);
            record->setCopy(false);
            record->setTagsAdded(QString());
            record->setSetID(setID);
            record->noteMovedFile(urls.first());
        }
        for (qsizetype i = 1; i < files.size() && i < urls.size(); ++i) {
            Store::MoveRecord* follower = insertRecord(files.at(i).name, files.at(i).path, urls.at(i), kMovedOnce);
            follower->setSetID(setID);
            follower->noteMovedFile(urls.at(i));
        }
        for (const QString& url : urls)
            enterHandled(url);
        if (m_leftSizes.remove(sourcePath) > 0)
            Q_EMIT leftSizesChanged();
        if (record)
            clearUndoProblem(*record);
        count(static_cast<int>(urls.size()));
        flushHandled();
        saveIfChanged();
        raiseUnsortedGeneration();
        // Comes after the save, so a stop before this point leaves the journal on disk.
        closeJournal();
        co_return true;
    }

    // Checked only after a failure, to tell an unreachable folder from other trouble; only the
    // unreachable one gets a recheck below.
    const bool available = Engine::Sorter::isDestinationAvailable(folder);
    const qint64 size = fileAttributes(sourcePath);
    const QString message = result.error().message();
    // Looks the open row up by path instead of relying on record, which may be gone by now.
    Store::MoveRecord* row = openRow(sourcePath);
    if (row) {
        if (m_leftSizes.remove(row->sourcePath()) > 0)
            Q_EMIT leftSizesChanged();
    } else {
        row = insertRecord(recordName, sourcePath, QString(), QString());
        if (m_openRows)
            m_openRows->insert(sourcePath, row);
    }
    row->setFileName(recordName);
    row->setStatusRaw(QStringLiteral("skipped"));
    row->setSkipReasonRaw(available ? QStringLiteral("moveFailed") : QStringLiteral("destinationOffline"));
    // Keeps the intended place under the file's own name, not the free name picked for this
    // attempt.
    row->setDestinationPath(folder + QLatin1Char('/') + recordName);
    row->setRuleName(record ? record->ruleName() : QString());
    row->setNote(message);
    row->setDate(m_clock.now());
    row->setSeenSize(size);
    flushHandled();
    saveIfChanged();
    if (!available)
        scheduleProblemRecheck();
    closeJournal();
    co_return false;
}

} // namespace Sort
