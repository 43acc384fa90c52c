#include "app/sort/MoveBookkeeping.h"

#include "app/sort/Detached.h"
#include "app/sort/Recovery.h"
#include "app/sort/SortEngine.h"
#include "app/store/Models.h"
#include "engine/MoveJournal.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/Observed.h"
#include "platform/SafeFile.h"

#include <cerrno>

namespace Sort {

namespace {

const QString kSaveFailed = QStringLiteral(
    "Tidewren couldn't save History. It tries again in a moment; the sorted files are where History will say.");


} // namespace

MoveBookkeeping::MoveBookkeeping(Store::Context& store, Platform::Clock& clock, QString journalFolder,
                                 std::function<void()> beforeSave, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(clock)
    , m_journalFolder(std::move(journalFolder))
    , m_beforeSave(std::move(beforeSave))
{
    connect(&m_store, &Store::Context::recordsChanged, this, [this](Store::Model model) {
        if (model == Store::Model::watchedFolder)
            m_foldersDirty = true;
    });
    connect(&m_store, &Store::Context::committed, this, &MoveBookkeeping::committed);
    connect(&m_store, &Store::Context::logFlushed, this, &MoveBookkeeping::logFlushed);
}

MoveBookkeeping::~MoveBookkeeping()
{
    if (m_saveRetry)
        m_clock.cancel(*m_saveRetry);
    if (m_groupDue)
        m_clock.cancel(*m_groupDue);
    // Journals still waiting for a flush are no concern of the store's: at
    // worst the next start finds some whose records are committed, flushes
    // the log and removes them.
    for (Committing& committing : m_committing)
        committing.removed->finish();
    m_committing.clear();
    // Never a wait for a worker: at the program's end the pools drop what
    // has not started, and a wait for that would never end. A removal is
    // done again here unless it is known done; two removals of one journal
    // do no harm.
    for (const Removing& removal : std::as_const(m_removing))
        if (!removal.done.isFinished() || removal.done.isCanceled())
            removeJournals(removal.ids, true);
}

QList<QFuture<void>> MoveBookkeeping::removals() const
{
    QList<QFuture<void>> futures;
    futures.reserve(m_removing.size());
    for (const Removing& removal : m_removing)
        futures.append(removal.done);
    return futures;
}

// ---- Records ------------------------------------------------------------------

MoveBookkeeping::Recorded MoveBookkeeping::record(const QList<RecordRow>& rows, const QDateTime& now)
{
    Recorded recorded;
    if (rows.isEmpty())
        return recorded;
    QStringList reusable;
    for (const RecordRow& row : rows)
        if (row.reusesOpen)
            reusable.append(row.sourcePath);
    QHash<QString, Store::MoveRecord*> open;
    if (!reusable.isEmpty()) {
        // The store keeps its open records by path: no query for the files
        // that have none, which are most.
        if (const auto kept = m_store.openMoveRecords(reusable))
            open = *kept;
        else
            open = fetchOpen(reusable);
    }

    const Store::Context::Batch batch(m_store);
    recorded.records.reserve(rows.size());
    for (const RecordRow& row : rows) {
        Store::MoveRecord* record = row.reusesOpen ? open.take(row.sourcePath) : nullptr;
        if (record) {
            recorded.reusedSources.append(row.sourcePath);
            const QString kept = Recovery::note(*record);
            record->setFileName(row.fileName);
            record->setRuleName(row.ruleName);
            record->setStatus(Store::MoveStatus::moved);
            record->setSkipReason(std::nullopt);
            record->setSeenSize(0);
            record->setNote(SortEngine::appendSentence(row.note, kept));
        } else {
            record = new Store::MoveRecord(row.fileName, row.sourcePath, row.destinationPath, row.ruleName);
            record->setNote(row.note);
        }
        record->setDestinationPath(row.destinationPath);
        record->setDate(now);
        record->setSetID(row.setID);
        record->setCopy(row.isCopy);
        record->setSmartNamed(row.isSmartNamed);
        record->setTagsAdded(row.tagsAdded);
        record->setMovedFileID(row.movedFileID);
        record->setJournalID(row.journalID);
        if (!record->context())
            m_store.insert(record);
        recorded.records.append(record);
    }
    return recorded;
}

QHash<QString, Store::MoveRecord*> MoveBookkeeping::fetchOpen(const QStringList& paths)
{
    QHash<QString, Store::MoveRecord*> open;
    // By path alone, the status tested here: with the status in the query
    // SQLite walks every open record instead of looking up the few paths on
    // their index. In the index's order (path, then the oldest first), which
    // needs no sorting table.
    const QList<Store::MoveRecord*> found = m_store.fetch<Store::MoveRecord>(
        Store::FetchDescriptor(Store::Predicate::isIn(QStringLiteral("sourcePath"), QVariantList(paths.cbegin(), paths.cend())),
                               { Store::SortKey(QStringLiteral("sourcePath")) }));
    for (Store::MoveRecord* record : found) {
        const Store::MoveStatus status = record->status();
        if ((status == Store::MoveStatus::skipped || status == Store::MoveStatus::leftInPlace)
            && !open.contains(record->sourcePath()))
            open.insert(record->sourcePath(), record);
    }
    return open;
}

// ---- Watched folders ----------------------------------------------------------

void MoveBookkeeping::forgetRealPaths()
{
    m_realPathsStale = true;
}

const QList<Store::WatchedFolder*>& MoveBookkeeping::folders()
{
    const qint64 membership = m_store.membership(Store::Model::watchedFolder);
    if (m_allFoldersAt != membership) {
        // A failed fetch is tried again at the next call.
        const auto fetched = m_store.tryFetch<Store::WatchedFolder>();
        m_allFolders = fetched.value_or(QList<Store::WatchedFolder*>());
        m_allFoldersAt = fetched ? std::optional(membership) : std::nullopt;
    }
    return m_allFolders;
}

void MoveBookkeeping::indexFolders()
{
    // Any change of a folder record marks the map; it is made again only when
    // a folder came, went or moved, or links may have changed.
    const QList<Store::WatchedFolder*> folders = this->folders();
    QStringList paths;
    paths.reserve(folders.size());
    for (const Store::WatchedFolder* folder : folders)
        paths.append(folder->path());
    m_foldersDirty = false;
    if (paths == m_indexedPaths && !m_realPathsStale)
        return;
    m_indexedPaths = paths;
    m_realPathsStale = false;
    m_folders.clear();
    for (Store::WatchedFolder* folder : folders) {
        const QString path = Platform::FileSystem::standardized(folder->path());
        m_folders.insert(path, folder);
        if (const auto real = Platform::FileSystem::realPath(path); real && !m_folders.contains(*real))
            m_folders.insert(*real, folder);
    }
}

Store::WatchedFolder* MoveBookkeeping::folderHolding(const QString& path, const QString& realPath)
{
    if (m_foldersDirty || m_realPathsStale)
        indexFolders();
    Store::WatchedFolder* best = nullptr;
    const auto climb = [this, &best](const QString& from) {
        for (QString at = Platform::FileSystem::standardized(from); !at.isEmpty(); at = Engine::Text::parentFolder(at)) {
            if (Store::WatchedFolder* folder = m_folders.value(at, nullptr)) {
                if (!best || folder->path().size() > best->path().size())
                    best = folder;
                return;
            }
            if (at == QLatin1String("/"))
                return;
        }
    };
    climb(path);
    if (!realPath.isEmpty() && realPath != path)
        climb(realPath);
    return best;
}

// ---- Journals and group commits -------------------------------------------

void MoveBookkeeping::shareJournal(const QString& id, int sets)
{
    m_shares.insert(id, sets);
}

void MoveBookkeeping::takeJournal(const QString& id)
{
    if (!m_uncommitted.contains(id))
        m_uncommitted.append(id);
    const auto share = m_shares.find(id);
    if (share != m_shares.end() && --*share <= 0)
        m_shares.erase(share);
}

void MoveBookkeeping::takeRecorded(const QString& id)
{
    if (!m_unflushed.contains(id))
        m_unflushed.append(id);
}

void MoveBookkeeping::finished(int sets)
{
    if (m_groupSets == 0) {
        m_groupAge.start();
        // Sets are recorded one at a time as they land: the last of a burst,
        // or the one before a slow copy, is committed (and so shown in
        // History) within the span even when no set follows.
        if (!m_groupDue)
            m_groupDue = m_clock.schedule(kGroupSpan, this, [this] {
                m_groupDue.reset();
                if (m_groupSets > 0)
                    commitInBackground();
            });
    }
    m_groupSets += sets;
    if (m_groupSets >= kGroupSets || m_groupAge.elapsed() >= kGroupSpan.count())
        commitInBackground();
}

int MoveBookkeeping::uncommittedJournals() const
{
    qsizetype count = m_uncommitted.size();
    for (const Committing& committing : m_committing)
        count += committing.ids.size();
    return static_cast<int>(count);
}

QStringList MoveBookkeeping::takeRemovable()
{
    QStringList removable = std::exchange(m_unflushed, {});
    for (const QString& id : std::exchange(m_uncommitted, {})) {
        // A batch whose later sets are still to be recorded keeps its file.
        if (m_shares.contains(id))
            m_uncommitted.append(id);
        else if (!removable.contains(id))
            removable.append(id);
    }
    return removable;
}

void MoveBookkeeping::commitInBackground()
{
    startCommit();
    // The journals taken so far are covered by this commit: their records
    // were handed to the store before it. Without journals no flush is needed.
    const QStringList removable = takeRemovable();
    const quint64 number = m_store.saveInBackground(!removable.isEmpty());
    if (!removable.isEmpty())
        removeAfterFlush(removable, number);
}

void MoveBookkeeping::removeAfterFlush(const QStringList& ids, std::optional<quint64> number)
{
    if (ids.isEmpty())
        return;
    if (!number)
        number = m_store.saveInBackground(true);
    Committing committing { ids, std::make_shared<QPromise<void>>() };
    committing.removed->start();
    forgetRemoved();
    m_removing.append({ committing.removed->future(), {} });
    m_committing.insert(*number, std::move(committing));
}

void MoveBookkeeping::committed(quint64 number, bool ok)
{
    if (ok) {
        // Commits end in order, and one after a failure wrote everything
        // again: nothing before this one is left uncommitted in the store.
        // Its journals wait for the flush of the log that follows.
        saveSucceeded();
        return;
    }
    // No flush follows: the journals are kept until a later commit holds
    // their records.
    if (const auto it = m_committing.find(number); it != m_committing.end()) {
        const Committing committing = *it;
        m_committing.erase(it);
        for (const QString& id : committing.ids)
            if (!m_uncommitted.contains(id))
                m_uncommitted.append(id);
        committing.removed->finish();
    }
    saveFailed();
}

void MoveBookkeeping::logFlushed(quint64 number, bool onDisk)
{
    const auto it = m_committing.find(number);
    if (it == m_committing.end())
        return;
    const Committing committing = *it;
    m_committing.erase(it);
    if (onDisk) {
        removeJournals(committing.ids, false);
    } else {
        // Kept for the next flush, or the next start.
        for (const QString& id : committing.ids)
            takeRecorded(id);
    }
    // After the removal is under way: whoever waits on removals() sees it.
    committing.removed->finish();
}

void MoveBookkeeping::startCommit()
{
    m_groupSets = 0;
    if (m_groupDue) {
        m_clock.cancel(*m_groupDue);
        m_groupDue.reset();
    }
    if (m_beforeSave)
        m_beforeSave();
}

void MoveBookkeeping::saveSucceeded()
{
    if (m_saveRetry) {
        m_clock.cancel(*m_saveRetry);
        m_saveRetry.reset();
    }
    Platform::setObserved(this, m_saveProblem, std::optional<QString>(), &MoveBookkeeping::saveProblemChanged);
}

void MoveBookkeeping::saveFailed()
{
    Platform::setObserved(this, m_saveProblem, std::optional<QString>(kSaveFailed),
                          &MoveBookkeeping::saveProblemChanged);
    if (!m_saveRetry)
        m_saveRetry = m_clock.schedule(kSaveRetry, this, [this] {
            m_saveRetry.reset();
            commit();
        });
}

bool MoveBookkeeping::commit(Removal removal)
{
    startCommit();
    // A save also ends the commits on the writer thread first, and tells of
    // them before it returns.
    if (m_store.hasChanges() && !m_store.save()) {
        saveFailed();
        return false;
    }
    saveSucceeded();
    switch (removal) {
    case Removal::afterFlush:
        removeAfterFlush(takeRemovable());
        break;
    case Removal::now:
        for (const QString& id : takeRemovable())
            takeRecorded(id);
        (void)removeFlushed();
        break;
    case Removal::held:
        for (const QString& id : takeRemovable())
            takeRecorded(id);
        break;
    }
    return true;
}

bool MoveBookkeeping::removeFlushed()
{
    if (m_unflushed.isEmpty())
        return true;
    // A log that is not there holds nothing: every commit is in the store.
    const int error = Platform::SafeFile::flushFile(m_store.filePath() + QStringLiteral("-wal"));
    if (error != 0 && error != ENOENT)
        return false;
    removeJournals(std::exchange(m_unflushed, {}), true);
    return true;
}

void MoveBookkeeping::removeJournals(const QStringList& ids, bool now)
{
    if (ids.isEmpty())
        return;
    const auto remove = [ids, folder = m_journalFolder] {
        for (const QString& id : ids)
            (void)Engine::MoveJournal::remove(id, folder);
    };
    if (now) {
        remove();
        return;
    }
    forgetRemoved();
    // The promise is the work's: when the program's end drops the work
    // before it starts, the promise goes with it and its future ends,
    // cancelled, so that nobody waits on it for ever.
    QPromise<void> promise;
    promise.start();
    m_removing.append({ promise.future(), ids });
    (void)detached(WorkPriority::utility, [remove, promise = std::move(promise)]() mutable {
        remove();
        promise.finish();
    });
}

void MoveBookkeeping::forgetRemoved()
{
    // A removal that was dropped stays, for the end to do.
    m_removing.removeIf(
        [](const Removing& removal) { return removal.done.isFinished() && !removal.done.isCanceled(); });
}

} // namespace Sort
