#include "app/sort/FolderWatch.h"

#include "app/sort/Detached.h"
#include "app/sort/RowQueries.h"
#include "app/sort/SortEngine.h"

#include "app/store/FolderRefusals.h"
#include "app/store/Reader.h"
#include "engine/FolderWatcher.h"
#include "platform/FileSystem.h"
#include "platform/FolderBookmark.h"
#include "platform/MountTable.h"
#include "platform/MountWatcher.h"
#include "platform/Volumes.h"

#include <QFile>
#include <QPointer>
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

FolderWatch::FolderWatch(SortEngine& engine)
    : m_engine(engine)
    , m_container(engine.container())
    , m_clock(engine.clock())
{
}

FolderWatch::~FolderWatch()
{
    if (m_problemRecheck)
        m_clock.cancel(*m_problemRecheck);
}

Store::FolderStatus FolderWatch::state(const Store::WatchedFolder& folder)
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

Store::FolderStatus FolderWatch::status(const Store::WatchedFolder& folder) const
{
    const auto it = m_statuses.constFind(folder.path());
    if (it != m_statuses.constEnd())
        return *it;
    return folder.isPaused() ? Store::FolderStatus::paused : Store::FolderStatus::watching;
}

void FolderWatch::installMountWatcher()
{
    if (m_mountWatcher)
        return;
    // A child of the engine, as its other system observers are.
    m_mountWatcher = new Platform::MountWatcher(&m_engine);
    connect(m_mountWatcher, &Platform::MountWatcher::mountsChanged, this, [this] { refreshFolders(); });
}

std::shared_ptr<Engine::FolderWatcher> FolderWatch::watcher(const QString& path) const
{
    const auto it = m_watchers.find(path);
    if (it == m_watchers.end() || !it->second->isRunning())
        return nullptr;
    return it->second;
}

void FolderWatch::stopWatcher(const QString& path)
{
    const auto it = m_watchers.find(path);
    if (it == m_watchers.end())
        return;
    it->second->stop();
    m_watchers.erase(it);
    m_engine.scans().forgetListing(path);
    Q_EMIT watchersChanged();
}

void FolderWatch::watch(Store::WatchedFolder* folder)
{
    if (!folder)
        return;
    const QString path = folder->path();
    stopWatcher(path);
    m_arrivalWatchers.erase(path);
    const Store::FolderStatus now = state(*folder);
    if (m_statuses.value(path, Store::FolderStatus::missing) != now || !m_statuses.contains(path)) {
        m_statuses.insert(path, now);
        Q_EMIT statusesChanged();
    }
    if (now != Store::FolderStatus::watching) {
        if (now == Store::FolderStatus::missing && !Platform::FileSystem::exists(path))
            watchForArrival(path);
        scheduleProblemRecheck();
        return;
    }
    if (!folder->bookmark() || folder->bookmark()->isEmpty()) {
        if (const auto bookmark = Platform::FolderBookmark::make(path))
            folder->setBookmark(*bookmark);
    }
    QPointer<FolderWatch> self(this);
    auto watcher = std::make_shared<Engine::FolderWatcher>(path, true, folder->includesSubfolders(), [self, path] {
        if (self)
            self->m_engine.scheduleScan(path, {});
    }, m_clock);
    m_watchers.emplace(path, std::move(watcher));
    Q_EMIT watchersChanged();
    m_engine.scheduleScan(path, {});
}

// A folder that is not there yet (made later, or on a disk mounted later) is
// taken up within about a second: the nearest folder above it that exists is
// watched, and each change there looks again (moving the watch down as the
// path is made). The problem re-check stays the fallback. Mounts come through
// the mount table's own observer.
void FolderWatch::watchForArrival(const QString& path)
{
    const QPointer<FolderWatch> self(this);
    const QString parent = nearestExistingParent(path);
    auto watcher = std::make_shared<Engine::FolderWatcher>(parent, false, false, [self, path] {
        // Later: looking again replaces the watcher that calls this.
        if (self)
            QTimer::singleShot(0, self.data(), [self, path] {
                if (!self || !self->m_arrivalWatchers.count(path))
                    return;
                if (Store::WatchedFolder* found = self->m_engine.folder(path); found && found->path() == path) {
                    self->watch(found);
                    self->scheduleProblemRecheck();
                }
            });
    }, m_clock);
    m_arrivalWatchers[path] = std::move(watcher);
}

void FolderWatch::unwatch(const QString& path)
{
    stopWatcher(path);
    m_arrivalWatchers.erase(path);
    m_engine.scans().cancelRecheck(path);
    if (m_statuses.remove(path) > 0)
        Q_EMIT statusesChanged();
}

void FolderWatch::refreshFolders()
{
    m_engine.bookkeeping().forgetRealPaths();
    // A volume mounted or gone, or a folder moved, is nothing a watcher names:
    // the next scan of each folder lists it whole.
    m_engine.scans().forgetListings();
    if (!m_offlineRescans.isEmpty()) {
        m_offlineRescans.clear();
        Q_EMIT offlineRescansChanged();
    }
    reviewOfflineRows();
    const QList<Store::WatchedFolder*> folders = m_engine.bookkeeping().folders();
    for (Store::WatchedFolder* folder : folders) {
        Store::FolderStatus now = state(*folder);
        if (now == Store::FolderStatus::missing && folder->bookmark() && !folder->bookmark()->isEmpty()) {
            const auto resolved = Platform::FolderBookmark::resolve(*folder->bookmark());
            if (resolved && Platform::FileSystem::exists(*resolved)) {
                const QString newPath = Platform::FileSystem::standardized(*resolved);
                // The checks of a relocation by the user: a folder already
                // watched there would share its watcher, and a folder inside a
                // destination would sort its files again. Refused, it stays missing.
                const QList<Store::Rule*> rules = m_container.fetch<Store::Rule>();
                if (newPath != folder->path()
                    && !Store::relocationRefusal(*folder, newPath, m_engine.bookkeeping().folders(), rules)) {
                    unwatch(folder->path());
                    folder->setPath(newPath);
                    m_engine.flushAndSave();
                    now = state(*folder);
                }
            }
        }
        const QString path = folder->path();
        const auto known = m_statuses.constFind(path);
        if (known != m_statuses.constEnd() && *known == now)
            continue;
        watch(folder);
    }
    scheduleProblemRecheck();
}

// Every skipped row and every offline row is a path to look at: thousands in
// a large History. They are read from the store file and looked at on a
// worker; the GUI thread hears only of the files gone and the folders whose
// destination is back, and checks each row again before it deletes it.
void FolderWatch::reviewOfflineRows(const std::optional<QString>& scanning, const std::optional<QString>& within)
{
    askReview({ scanning, within, true, {} });
}

void FolderWatch::reviewAtStart(const QStringList& except)
{
    ReviewAsk review;
    review.except = except;
    askReview(review);
}

void FolderWatch::askReview(const ReviewAsk& ask)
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

QCoro::Task<> FolderWatch::reviewLoop(ReviewAsk ask)
{
    QPointer<FolderWatch> self(this);
    for (;;) {
        const QString storePath = m_container.filePath();
        QFuture<Review> reviewing
            = detached(WorkPriority::utility, [storePath, ask] { return reviewStore(storePath, ask); });
        const Review found = co_await m_engine.waits().work(reviewing);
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

FolderWatch::Review FolderWatch::reviewStore(const QString& storePath, const ReviewAsk& ask)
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

QCoro::Task<> FolderWatch::dropVanishedRowsInTurns(QStringList gone)
{
    QPointer<FolderWatch> self(this);
    bool deleted = false;
    for (qsizetype start = 0; start < gone.size(); start += ScanScheduler::kRecordsPerTurn) {
        if (start > 0) {
            co_await m_engine.waits().nextTurn();
            if (!self)
                co_return;
        }
        deleted = deleteVanishedRows(gone.mid(start, ScanScheduler::kRecordsPerTurn)) || deleted;
    }
    if (deleted) {
        m_engine.raiseUnsortedGeneration();
        // A scan drops the rows of its own folder's gone files, which the
        // start's review leaves to it: one may have been the last to wait for
        // a volume, and the re-check ends with it.
        if (m_problemRecheck)
            scheduleProblemRecheck();
    }
}

bool FolderWatch::deleteVanishedRows(const QStringList& gone)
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
    m_engine.flushAndSave();
    return true;
}

void FolderWatch::rescanOffline(const std::optional<QString>& scanning)
{
    askReview({ scanning, std::nullopt, false, {} });
}

void FolderWatch::rescanFolders(const QStringList& holding, const std::optional<QString>& scanning)
{
    for (const QString& at : holding) {
        Store::WatchedFolder* folder = m_engine.watchedFolder(at);
        if (!folder)
            continue;
        const QString path = folder->path();
        if ((scanning && path == *scanning) || m_offlineRescans.contains(path))
            continue;
        m_offlineRescans.insert(path);
        Q_EMIT offlineRescansChanged();
        m_engine.scheduleScan(path, {});
    }
}

void FolderWatch::scheduleProblemRecheck()
{
    bool problem = m_container.count<Store::MoveRecord>(isOffline()) > 0 || m_engine.chain().holdsForJournal();
    for (const Store::FolderStatus known : std::as_const(m_statuses))
        if (known == Store::FolderStatus::noAccess || known == Store::FolderStatus::missing)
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

void FolderWatch::problemRecheckFired()
{
    // The loop stays marked as running while it refreshes, so the refresh
    // does not start a second loop; the refresh cancels it when no problem is left.
    m_problemRecheck = 0;
    m_engine.chain().retryHeldForJournal();
    refreshFolders();
    if (m_problemRecheck && *m_problemRecheck == 0)
        m_problemRecheck = m_clock.schedule(kProblemRecheck, this, [this] { problemRecheckFired(); });
}

} // namespace Sort
