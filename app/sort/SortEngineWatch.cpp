// Watched folders: their status, their change streams, finding a moved folder
// again, the review of skipped rows and the 60-second problem re-check.

#include "app/sort/Detached.h"
#include "app/sort/RowQueries.h"
#include "app/sort/SortEngine.h"

#include "app/store/FolderRefusals.h"
#include "app/store/Reader.h"
#include "engine/FolderWatcher.h"
#include "platform/FileSystem.h"
#include "platform/FolderBookmark.h"
#include "platform/MountTable.h"
#include "platform/Volumes.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

#include <dirent.h>

namespace Sort {

namespace {

constexpr std::chrono::seconds kProblemRecheck { 60 };

bool canList(const QString& path)
{
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return false;
    errno = 0;
    const bool ok = ::readdir(dir) != nullptr || errno == 0;
    ::closedir(dir);
    return ok;
}

// The deepest folder above path that exists; path itself is missing.
QString nearestExistingParent(const QString& path)
{
    QString head = Platform::FileSystem::standardized(path);
    while (head.size() > 1) {
        const qsizetype cut = head.lastIndexOf(QLatin1Char('/'));
        head = cut <= 0 ? QStringLiteral("/") : head.left(cut);
        const auto s = Platform::FileSystem::stat(head, true);
        if (s && s->isDirectory)
            return head;
    }
    return QStringLiteral("/");
}

} // namespace

Store::FolderStatus SortEngine::folderState(const Store::WatchedFolder& folder) const
{
    const QString path = folder.path();
    const auto s = Platform::FileSystem::stat(path, true);
    if (!s || !s->isDirectory)
        return Store::FolderStatus::missing;
    // The empty mount folder of an unmounted volume is not the folder.
    if (!Platform::Volumes::isDestinationAvailable(path) || Platform::MountTable::isOnUnmountedMount(path))
        return Store::FolderStatus::missing;
    if (!canList(path))
        return Store::FolderStatus::noAccess;
    return folder.isPaused() ? Store::FolderStatus::paused : Store::FolderStatus::watching;
}

void SortEngine::stopWatcher(const QString& path)
{
    const auto it = m_watchers.find(path);
    if (it == m_watchers.end())
        return;
    it->second->stop();
    m_watchers.erase(it);
    m_kept.remove(path);
    Q_EMIT watchersChanged();
}

void SortEngine::watch(Store::WatchedFolder* folder)
{
    if (!folder)
        return;
    const QString path = folder->path();
    stopWatcher(path);
    m_arrivalWatchers.erase(path);
    const Store::FolderStatus state = folderState(*folder);
    if (m_statuses.value(path, Store::FolderStatus::missing) != state || !m_statuses.contains(path)) {
        m_statuses.insert(path, state);
        Q_EMIT statusesChanged();
    }
    if (state != Store::FolderStatus::watching) {
        if (state == Store::FolderStatus::missing && !Platform::FileSystem::exists(path))
            watchForArrival(path);
        scheduleProblemRecheck();
        return;
    }
    if (!folder->bookmark() || folder->bookmark()->isEmpty()) {
        if (const auto bookmark = Platform::FolderBookmark::make(path))
            folder->setBookmark(*bookmark);
    }
    QPointer<SortEngine> self(this);
    auto watcher = std::make_shared<Engine::FolderWatcher>(path, true, folder->includesSubfolders(), [self, path] {
        if (self)
            self->onFolderChanged(path);
    }, m_clock);
    m_watchers.emplace(path, std::move(watcher));
    Q_EMIT watchersChanged();
    scheduleScan(path, {});
}

// A folder that is not there yet (made later, or on a disk mounted later) is
// taken up within about a second: the nearest folder above it that exists is
// watched, and each change there looks again (moving the watch down as the
// path is made). The problem re-check stays the fallback. Mounts come through
// the mount table's own observer.
void SortEngine::watchForArrival(const QString& path)
{
    const QPointer<SortEngine> self(this);
    const QString parent = nearestExistingParent(path);
    auto watcher = std::make_shared<Engine::FolderWatcher>(parent, false, false, [self, path] {
        // Later: looking again replaces the watcher that calls this.
        if (self)
            QTimer::singleShot(0, self.data(), [self, path] {
                if (!self || !self->m_arrivalWatchers.count(path))
                    return;
                if (Store::WatchedFolder* found = self->folder(path); found && found->path() == path) {
                    self->watch(found);
                    self->scheduleProblemRecheck();
                }
            });
    }, m_clock);
    m_arrivalWatchers[path] = std::move(watcher);
}

void SortEngine::onFolderChanged(const QString& path)
{
    scheduleScan(path, {});
}

void SortEngine::unwatch(const QString& path)
{
    stopWatcher(path);
    m_arrivalWatchers.erase(path);
    cancelRecheck(path);
    if (m_statuses.remove(path) > 0)
        Q_EMIT statusesChanged();
}

void SortEngine::refreshFolders()
{
    m_books->forgetRealPaths();
    // A volume mounted or gone, or a folder moved, is nothing a watcher names:
    // the next scan of each folder lists it whole.
    for (quint64& take : m_keptTakes)
        ++take;
    m_kept.clear();
    if (!m_offlineRescans.isEmpty()) {
        m_offlineRescans.clear();
        Q_EMIT offlineRescansChanged();
    }
    reviewOfflineRows();
    for (Store::WatchedFolder* folder : allFolders()) {
        Store::FolderStatus state = folderState(*folder);
        if (state == Store::FolderStatus::missing && folder->bookmark() && !folder->bookmark()->isEmpty()) {
            const auto resolved = Platform::FolderBookmark::resolve(*folder->bookmark());
            if (resolved && Platform::FileSystem::exists(*resolved)) {
                const QString newPath = Platform::FileSystem::standardized(*resolved);
                // The checks of a relocation by the user: a folder already
                // watched there would share its watcher, and a folder inside a
                // destination would sort its files again. Refused, it stays missing.
                const QList<Store::Rule*> rules = m_container.fetch<Store::Rule>();
                if (newPath != folder->path() && !Store::relocationRefusal(*folder, newPath, allFolders(), rules)) {
                    unwatch(folder->path());
                    folder->setPath(newPath);
                    flushHandled();
                    saveIfChanged();
                    state = folderState(*folder);
                }
            }
        }
        const QString path = folder->path();
        const auto known = m_statuses.constFind(path);
        if (known != m_statuses.constEnd() && *known == state)
            continue;
        watch(folder);
    }
    scheduleProblemRecheck();
}

// Every skipped row and every offline row is a path to look at: thousands in
// a large History. They are read from the store file and looked at on a
// worker; the GUI thread hears only of the files gone and the folders whose
// destination is back, and checks each row again before it deletes it.
void SortEngine::reviewOfflineRows(const std::optional<QString>& scanning, const std::optional<QString>& within)
{
    askReview({ scanning, within, true, {} });
}

void SortEngine::askReview(const ReviewAsk& ask)
{
    if (!m_reviewing) {
        m_reviewing = true;
        reviewLoop(ask);
        return;
    }
    // One review runs at a time; what is asked meanwhile is looked at once
    // after it, as widely as all the asks together.
    if (!m_reviewAgain) {
        m_reviewAgain = ask;
        return;
    }
    ReviewAsk& again = *m_reviewAgain;
    if (again.scanning != ask.scanning)
        again.scanning.reset();
    if (!again.rows) {
        again.within = ask.within;
        again.except = ask.except;
    } else if (ask.rows) {
        if (again.within != ask.within)
            again.within.reset();
        if (again.except != ask.except)
            again.except.clear();
    }
    again.rows = again.rows || ask.rows;
}

QCoro::Task<> SortEngine::reviewLoop(ReviewAsk ask)
{
    QPointer<SortEngine> self(this);
    for (;;) {
        const QString storePath = m_container.filePath();
        QFuture<Review> reviewing
            = detached(WorkPriority::utility, [storePath, ask] { return reviewStore(storePath, ask); });
        const Review found = co_await reviewing;
        if (!self)
            co_return;
        QCoro::Task<> dropping = dropVanishedRowsInTurns(found.gone);
        co_await dropping;
        if (!self)
            co_return;
        rescanFolders(found.destinationBack, ask.scanning);
        if (!m_reviewAgain)
            break;
        ask = *std::exchange(m_reviewAgain, std::nullopt);
    }
    m_reviewing = false;
    // The refresh that asked looked for problems before the rows of gone
    // files went: one of them may have been the last to wait for a volume.
    if (m_problemRecheck)
        scheduleProblemRecheck();
}

SortEngine::Review SortEngine::reviewStore(const QString& storePath, const ReviewAsk& ask)
{
    Review found;
    if (ask.rows) {
        Store::Predicate predicate = ask.within ? underPrefixes(pathPrefixes(*ask.within)) : Store::Predicate();
        for (const QString& folder : ask.except)
            predicate = predicate && !underPrefixes(pathPrefixes(folder));
        const std::optional<QStringList> skipped = skippedPaths(storePath, predicate);
        for (const QString& path : skipped.value_or(QStringList()))
            if (!Engine::Sorter::exists(path))
                found.gone.append(path);
    }
    // Rows of one folder share its scan: a folder is looked up once, by the
    // first of its rows whose destination is there.
    const std::optional<QList<QStringList>> offline = Store::Reader::rows(
        storePath, Store::Model::moveRecord, { QStringLiteral("destinationPath"), QStringLiteral("sourcePath") },
        isOffline());
    QSet<QString> back;
    for (const QStringList& row : offline.value_or(QList<QStringList>())) {
        const QString& source = row.at(1);
        const QString folder = source.left(std::max<qsizetype>(source.lastIndexOf(QLatin1Char('/')), 1));
        if (back.contains(folder) || !Engine::Sorter::isDestinationAvailable(row.at(0)))
            continue;
        back.insert(folder);
        found.destinationBack.append(folder);
    }
    return found;
}

QCoro::Task<> SortEngine::dropVanishedRowsInTurns(QStringList gone)
{
    QPointer<SortEngine> self(this);
    bool deleted = false;
    for (qsizetype start = 0; start < gone.size(); start += kRecordsPerTurn) {
        if (start > 0) {
            co_await nextTurn();
            if (!self)
                co_return;
        }
        deleted = deleteVanishedRows(gone.mid(start, kRecordsPerTurn)) || deleted;
    }
    if (deleted) {
        raiseUnsortedGeneration();
        // A scan drops the rows of its own folder's gone files, which the
        // start's review leaves to it: one may have been the last to wait for
        // a volume, and the re-check ends with it.
        if (m_problemRecheck)
            scheduleProblemRecheck();
    }
}

bool SortEngine::deleteVanishedRows(const QStringList& gone)
{
    if (gone.isEmpty())
        return false;
    QVariantList paths;
    for (const QString& path : gone)
        paths.append(path);
    // By path alone: the index on the path finds them at once, where one on
    // the status as well would walk every open record.
    const QList<Store::MoveRecord*> rows = m_container.fetch<Store::MoveRecord>(
        Store::FetchDescriptor(Store::Predicate::isIn(QStringLiteral("sourcePath"), paths)));
    int deleted = 0;
    for (Store::MoveRecord* row : rows) {
        // Looked at off the GUI thread a moment ago: the row may have moved on,
        // or the file come back, since.
        if (row->status() != Store::MoveStatus::skipped || Engine::Sorter::exists(row->sourcePath()))
            continue;
        m_container.remove(row);
        ++deleted;
    }
    if (deleted == 0)
        return false;
    flushHandled();
    saveIfChanged();
    return true;
}

void SortEngine::rescanOffline(const std::optional<QString>& scanning)
{
    askReview({ scanning, std::nullopt, false, {} });
}

void SortEngine::rescanFolders(const QStringList& holding, const std::optional<QString>& scanning)
{
    for (const QString& at : holding) {
        Store::WatchedFolder* folder = watchedFolder(at);
        if (!folder)
            continue;
        const QString path = folder->path();
        if ((scanning && path == *scanning) || m_offlineRescans.contains(path))
            continue;
        m_offlineRescans.insert(path);
        Q_EMIT offlineRescansChanged();
        scheduleScan(path, {});
    }
}

void SortEngine::scheduleProblemRecheck()
{
    bool problem = m_container.count<Store::MoveRecord>(isOffline()) > 0;
    for (const Store::FolderStatus state : std::as_const(m_statuses))
        if (state == Store::FolderStatus::noAccess || state == Store::FolderStatus::missing)
            problem = true;
    if (!problem) {
        if (m_problemRecheck) {
            m_clock.cancel(*m_problemRecheck);
            m_problemRecheck.reset();
        }
        return;
    }
    if (!m_problemRecheck)
        m_problemRecheck = m_clock.schedule(kProblemRecheck, this, [this] { problemRecheckFired(); });
}

void SortEngine::problemRecheckFired()
{
    // The loop stays marked as running while it refreshes, so the refresh
    // does not start a second loop; the refresh cancels it when no problem is left.
    m_problemRecheck = 0;
    refreshFolders();
    if (m_problemRecheck && *m_problemRecheck == 0)
        m_problemRecheck = m_clock.schedule(kProblemRecheck, this, [this] { problemRecheckFired(); });
}

Store::WatchedFolder* SortEngine::folder(const QString& forPath)
{
    const QList<Store::WatchedFolder*> folders = allFolders();
    // Scans name a folder by its stored path: found without reading links.
    for (Store::WatchedFolder* candidate : folders) {
        if (candidate->path() == forPath)
            return candidate;
    }
    const QString resolved = resolvedPath(forPath);
    for (Store::WatchedFolder* candidate : folders) {
        if (resolvedPath(candidate->path()) == resolved)
            return candidate;
    }
    return nullptr;
}

Store::WatchedFolder* SortEngine::watchedFolder(const QString& containing)
{
    return m_books->folderHolding(containing, resolvedPath(containing));
}

QList<FileEntry> SortEngine::filesNow(const Store::WatchedFolder& folder)
{
    return Engine::Sorter::scan(folder.path(), folder.includesSubfolders(), destinationPaths());
}

} // namespace Sort
