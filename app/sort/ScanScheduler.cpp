#include "app/sort/ScanScheduler.h"

#include "app/sort/Detached.h"
#include "app/sort/FolderWatch.h"
#include "app/sort/RowQueries.h"
#include "app/sort/SortEngine.h"
#include "app/sort/Waits.h"

#include "app/store/Reader.h"
#include "engine/FolderWatcher.h"
#include "engine/PhotoSets.h"
#include "engine/SpareRoom.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"

#include <QPointer>

#include <algorithm>

namespace Sort {

namespace {

const QDateTime& distantPast()
{
    static const QDateTime past = QDateTime::fromMSecsSinceEpoch(-62135596800000LL, Qt::UTC); // year 1
    return past;
}

// A kept listing is listed whole again at least this often: a change the
// watcher never heard of (a file written through a mapping of it, or on a
// network volume by another machine) is seen by then.
constexpr std::chrono::minutes kKeptFor { 10 };

QString withSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

// What the last scan of a folder without subfolders listed, kept so that
// the next scans read again only the files its watcher named since and those
// not handled yet. A scan takes it from the scheduler, changes it in place on
// its workers and hands it back: one scan of a folder runs at a time.
struct ScanScheduler::KeptListing {
    QString folderPath;
    // The watcher whose changes it follows: under another, or none, it is stale.
    std::weak_ptr<Engine::FolderWatcher> watcher;
    bool withArrivals = false;
    // When the folder was last listed whole, on the engine's clock.
    QDateTime listedAt;
    QHash<QString, FileEntry> files;
    QHash<QString, QDateTime> arrivals;
    // The paths of the files of each photo set, by the set's key.
    QHash<QString, QStringList> sets;
    // The paths of each file number (two names of one file share one), and the numbers.
    QHash<quint64, QStringList> byNumber;
    QSet<quint64> numbers;

    void add(const FileEntry& entry, const std::optional<QDateTime>& arrival);
    void remove(const QString& path);
    // Gives back the room a burst left: a table keeps what it grew to.
    void fit();
};

void ScanScheduler::KeptListing::add(const FileEntry& entry, const std::optional<QDateTime>& arrival)
{
    remove(entry.path);
    files.insert(entry.path, entry);
    if (arrival)
        arrivals.insert(entry.path, *arrival);
    sets[Engine::PhotoSets::setKey(entry)].append(entry.path);
    byNumber[entry.id].append(entry.path);
    numbers.insert(entry.id);
}

void ScanScheduler::KeptListing::remove(const QString& path)
{
    const auto it = files.constFind(path);
    if (it == files.constEnd())
        return;
    const QString key = Engine::PhotoSets::setKey(*it);
    const auto set = sets.find(key);
    if (set != sets.end()) {
        set->removeOne(path);
        if (set->isEmpty())
            sets.erase(set);
    }
    const auto named = byNumber.find(it->id);
    if (named != byNumber.end()) {
        named->removeOne(path);
        if (named->isEmpty()) {
            numbers.remove(it->id);
            byNumber.erase(named);
        }
    }
    arrivals.remove(path);
    files.erase(it);
}

void ScanScheduler::KeptListing::fit()
{
    Engine::giveBackSpareRoom(files);
    Engine::giveBackSpareRoom(arrivals);
    Engine::giveBackSpareRoom(sets);
    Engine::giveBackSpareRoom(byNumber);
    Engine::giveBackSpareRoom(numbers);
}

ScanScheduler::ScanScheduler(SortEngine& engine)
    : m_engine(engine)
    , m_container(engine.container())
    , m_clock(engine.clock())
{
    connect(&m_container, &Store::Context::committed, this, [this](quint64 number) { commitHasEnded(number); });
}

ScanScheduler::~ScanScheduler()
{
    // Timers die with their context (this scheduler); cancelled all the same.
    for (const Platform::Clock::TimerId id : std::as_const(m_recheck))
        m_clock.cancel(id);
}

void ScanScheduler::resumeDeferred()
{
    const QSet<QString> deferred = std::exchange(m_deferredScans, {});
    for (const QString& path : deferred)
        scheduleScan(path);
}

QHash<QString, SeenSize> ScanScheduler::seenSizes() const
{
    QHash<QString, SeenSize> all;
    for (const QHash<QString, SeenSize>& sizes : m_seenSizes)
        all.insert(sizes);
    return all;
}

qsizetype ScanScheduler::keptFiles(const QString& folderPath) const
{
    const std::shared_ptr<KeptListing> kept = m_kept.value(folderPath);
    return kept ? kept->files.size() : 0;
}

void ScanScheduler::giveBackListings()
{
    // A burst's listing holds thousands of files: freed on a worker.
    QList<std::shared_ptr<KeptListing>> dropped;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        KeptListing& kept = **it;
        const std::shared_ptr<Engine::FolderWatcher> watcher = m_engine.folderWatch().watcher(it.key());
        // As takeChanges() would find it: of no use to the next scan.
        if (!watcher || kept.watcher.lock() != watcher || watcher->pendingChanges().whole) {
            dropped.append(std::move(*it));
            it = m_kept.erase(it);
            continue;
        }
        // The next scan drops each named path from the listing before it
        // reads the path again: dropping them now changes nothing it sees.
        for (const QString& path : watcher->pendingChanges().paths)
            kept.remove(path);
        kept.fit();
        ++it;
    }
    m_kept.squeeze();
    for (QHash<QString, SeenSize>& sizes : m_seenSizes)
        Engine::giveBackSpareRoom(sizes);
    if (!dropped.isEmpty())
        releaseOnWorker(std::move(dropped));
}

void ScanScheduler::releaseListings()
{
    // A burst's listing holds tens of thousands of files: freeing it took
    // the GUI thread hundreds of milliseconds in one turn.
    if (!m_kept.isEmpty())
        releaseOnWorker(std::exchange(m_kept, {}));
}

void ScanScheduler::forgetListings()
{
    for (quint64& take : m_keptTakes)
        ++take;
    m_kept.clear();
}

void ScanScheduler::scheduleScan(const QString& path, const QSet<QString>& userAsked)
{
    // A store opened for reading only records no move: a file the scan
    // sorted could be neither found in History nor undone.
    if (m_engine.container().isReadOnly())
        return;
    const auto it = m_scans.find(path);
    if (it != m_scans.end()) {
        it->userAsked.unite(userAsked);
        it->again = true;
        return;
    }
    m_scans.insert(path, PendingScan {});
    // The scan starts from the event loop, never inside its caller: watch(),
    // refreshFolders() and the start sequence never wait for a scan or run one
    // in the middle of their own work. Detached on purpose: scanFinished()
    // tells who waits.
    QMetaObject::invokeMethod(
        this, [this, path, userAsked] { scanLoop(path, userAsked); }, Qt::QueuedConnection);
}

QCoro::Task<> ScanScheduler::scanLoop(QString path, QSet<QString> userAsked)
{
    QPointer<ScanScheduler> self(this);
    for (;;) {
        QCoro::Task<> once = scan(path, userAsked);
        co_await once;
        if (!self)
            co_return;
        if (!takeRerun(path, userAsked))
            co_return;
    }
}

bool ScanScheduler::takeRerun(const QString& path, QSet<QString>& userAsked)
{
    Q_EMIT scanFinished(path);
    // Tested and removed without a suspension between: no request can slip in.
    const auto it = m_scans.find(path);
    if (it != m_scans.end() && it->again) {
        userAsked = it->userAsked;
        *it = PendingScan {};
        return true;
    }
    m_scans.remove(path);
    return false;
}

void ScanScheduler::leaveToNestedFolders(const Store::WatchedFolder& folder, QStringList& trees, QStringList& files)
{
    // Both folders would sort such a file, one after the other: it moved
    // once, and the second try found it gone.
    const QString within = Platform::FileSystem::standardized(folder.path());
    for (Store::WatchedFolder* other : m_engine.bookkeeping().folders()) {
        const QString path = Platform::FileSystem::standardized(other->path());
        if (other == &folder || path == within || !Engine::Sorter::isInside(path, within))
            continue;
        (other->includesSubfolders() ? trees : files).append(path);
    }
}

QDateTime ScanScheduler::arrivalDate(const QString& path)
{
    // Linux records no date added to a folder; the status-change time is set
    // when a file is created, moved or renamed into one.
    if (const auto s = Platform::FileSystem::stat(path, false)) {
        if (s->changed.isValid())
            return s->changed;
        if (s->birthTime)
            return *s->birthTime;
    }
    return distantPast();
}

ScanScheduler::Listing ScanScheduler::listFiles(const QString& folderPath, bool includesSubfolders,
                                          const QStringList& excluded, int delaySeconds,
                                          const QStringList& filesOwnedBy)
{
    Listing listing;
    listing.entries = Engine::Sorter::scan(folderPath, includesSubfolders, excluded);
    if (!filesOwnedBy.isEmpty()) {
        const QSet<QString> owners(filesOwnedBy.cbegin(), filesOwnedBy.cend());
        listing.entries.removeIf([&owners](const FileEntry& entry) {
            return owners.contains(Engine::Text::parentFolder(entry.path));
        });
    }
    if (delaySeconds > 0) {
        for (const FileEntry& entry : std::as_const(listing.entries))
            listing.arrivals.insert(entry.path, arrivalDate(entry.path));
    }
    return listing;
}

QCoro::Task<> ScanScheduler::scan(QString path, QSet<QString> userAsked)
{
    QPointer<ScanScheduler> self(this);
    const std::optional<ScanInput> input = beginScan(path);
    if (!input)
        co_return;
    QFuture<Listing> listing = startListing(*input);
    Listing listed = co_await m_engine.waits().work(listing);
    if (!self)
        co_return;
    // Handed back however the scan ends, once no worker of it reads the
    // listing: the watcher's changes it was given are in it, and nowhere else.
    struct KeptReturn {
        QPointer<ScanScheduler> engine;
        QString folder;
        quint64 take = 0;
        std::shared_ptr<KeptListing> kept;
        ~KeptReturn()
        {
            if (engine)
                engine->returnKept(folder, take, std::move(kept));
        }
    };
    const KeptReturn keptReturn { self, input->folderPath, input->keptTake, listed.kept };
    m_scanReaches.insert(input->folderPath, ScanReach { listed.whole, listed.filesRead });
    QCoro::Task<> dropping = m_engine.folderWatch().dropVanishedRowsInTurns(listed.gone);
    co_await dropping;
    if (!self)
        co_return;
    // The first scans after start wait for the sizes of the files left in
    // place, read beside their listing; taken now they would be read here.
    if (m_engine.left().isLoading()) {
        co_await m_engine.waits().work(m_engine.left().loading());
        if (!self)
            co_return;
    }
    std::optional<ReadinessInput> seen = readinessInput(path, userAsked, *input, listed);
    if (!seen)
        co_return;
    // Grouping and judging thousands of files is a worker's job; only the
    // answer comes back to the GUI thread. With the listing kept, whole or
    // not, only the photo sets with something new are judged: the rest are
    // passed by as they were.
    QFuture<ScanDecision> deciding = startDecision(*seen, listed.kept);
    ScanDecision decided = co_await m_engine.waits().work(deciding);
    if (!self)
        co_return;
    QCoro::Task<> applying = applyDecision(path, userAsked, std::move(*seen), std::move(decided));
    co_await applying;
    // A whole listing of a burst is thousands of files: freed on a worker.
    releaseOnWorker(std::move(listed));
}

QFuture<ScanScheduler::Listing> ScanScheduler::startListing(const ScanInput& input)
{
    return detached(WorkPriority::utility, [input] {
        if (input.kept) {
            if (std::optional<Listing> changed = listChanged(input))
                return std::move(*changed);
        }
        Listing listing = listFiles(input.folderPath, input.includesSubfolders, input.excluded, input.delaySeconds,
                                    input.filesOwnedBy);
        listing.filesRead = listing.entries.size();
        if (!input.keptFor.expired())
            listing.kept = keptFrom(input, listing);
        // Thousands of files waiting are thousands of rows: read here, not on
        // the GUI thread. Rows the store holds uncommitted are looked at by
        // the next scan; the GUI thread checks each row it drops again.
        const std::optional<QStringList> skipped
            = skippedPaths(input.storePath, underPrefixes(pathPrefixes(input.rowsWithin)));
        // A file just listed is there: only the rows of files the listing
        // does not hold (gone, hidden, or named through a link) are looked up.
        QSet<QString> listed;
        if (!listing.kept) {
            listed.reserve(listing.entries.size());
            for (const FileEntry& entry : std::as_const(listing.entries))
                listed.insert(entry.path);
        }
        for (const QString& path : skipped.value_or(QStringList())) {
            const bool there = listing.kept ? listing.kept->files.contains(path) : listed.contains(path);
            if (!there && !Engine::Sorter::exists(path))
                listing.gone.append(path);
        }
        return listing;
    });
}

std::optional<ScanScheduler::ScanInput> ScanScheduler::beginScan(const QString& path)
{
    Store::WatchedFolder* stored = m_engine.folder(path);
    const QString within = stored ? stored->path() : path;
    const bool lists = stored && !stored->isPaused() && Platform::FileSystem::exists(path);
    // Whether the files of the folder's skipped rows are still there is looked
    // at beside the listing, off the GUI thread; a scan of a folder it cannot
    // list looks now.
    if (!lists) {
        m_engine.folderWatch().reviewOfflineRows(path, within);
    } else {
        m_engine.folderWatch().rescanOffline(path);
    }
    if (!stored || stored->isPaused())
        return std::nullopt;
    if (!Platform::FileSystem::exists(path)) {
        m_engine.refreshFolders();
        return std::nullopt;
    }
    // An undo is putting files back into the folder: they are its own, and
    // marked so once they are all back, when the scan runs.
    if (m_engine.undoing().holdsScansOf(stored->path())) {
        m_deferredScans.insert(path);
        return std::nullopt;
    }
    // An undo is putting files back into the folder: they are its own, and
    // marked so once they are all back, when the scan runs.
    if (m_engine.undoing().holdsScansOf(stored->path())) {
        m_deferredScans.insert(path);
        return std::nullopt;
    }
    ScanInput input;
    input.folderPath = stored->path();
    input.includesSubfolders = stored->includesSubfolders();
    input.delaySeconds = static_cast<int>(stored->delaySeconds());
    input.excluded = m_engine.destinationPaths();
    if (input.includesSubfolders)
        leaveToNestedFolders(*stored, input.excluded, input.filesOwnedBy);
    input.handledBefore = m_engine.handledSet(*stored);
    input.storePath = m_container.filePath();
    input.rowsWithin = within;
    input.now = m_clock.now();
    takeChanges(*stored, input);
    return input;
}

void ScanScheduler::returnKept(const QString& folderPath, quint64 take, std::shared_ptr<KeptListing> kept)
{
    // Another scan of the folder took the watcher's changes since: its
    // listing is the one that holds them.
    if (m_keptTakes.value(folderPath) != take)
        return;
    if (kept)
        m_kept.insert(folderPath, std::move(kept));
    else
        m_kept.remove(folderPath);
}

void ScanScheduler::takeChanges(const Store::WatchedFolder& stored, ScanInput& input)
{
    input.keptTake = ++m_keptTakes[input.folderPath];
    // Taken by this scan either way: it is changed in place and handed back,
    // or, stale, never used again.
    std::shared_ptr<KeptListing> kept = m_kept.take(input.folderPath);
    // Only a folder without subfolders: its watcher names every file that
    // changed, where in a tree a folder moved in brings files no event names.
    const std::shared_ptr<Engine::FolderWatcher> watcher
        = input.includesSubfolders ? nullptr : m_engine.folderWatch().watcher(input.folderPath);
    // One not used: after a burst it holds thousands of files, freed on a worker.
    const auto dropKept = [&kept] {
        if (kept)
            releaseOnWorker(std::move(kept));
    };
    if (!watcher) {
        dropKept();
        return;
    }
    // Taken at every scan: a whole listing makes what was named before it stale.
    Engine::FolderWatcher::Changes changes = watcher->takeChanges();
    input.keptFor = watcher;
    if (changes.whole || !kept) {
        dropKept();
        return;
    }
    // Listed whole again: under another watcher (events between the two
    // were heard by neither), with arrival dates now needed, before the
    // left files' sizes are read, for a handled set of the earlier form,
    // and once in a while.
    const bool stale = kept->watcher.lock() != watcher || kept->folderPath != input.folderPath
        || kept->withArrivals != (input.delaySeconds > 0) || m_engine.left().isLoading()
        || m_engine.handled().readByDevice(stored.uuid()) || !kept->listedAt.isValid()
        || kept->listedAt.msecsTo(input.now) >= std::chrono::milliseconds(kKeptFor).count()
        || kept->listedAt > input.now;
    if (stale) {
        dropKept();
        return;
    }
    input.kept = std::move(kept);
    input.changed = std::move(changes.paths);
}

std::optional<ScanScheduler::Listing> ScanScheduler::listChanged(const ScanInput& input)
{
    const QString prefix = withSlash(input.folderPath);
    QSet<QString> paths;
    for (const QString& path : input.changed)
        if (path.startsWith(prefix) && path.indexOf(QLatin1Char('/'), prefix.size()) < 0)
            paths.insert(path);
    // The files not handled yet are read every time: one still written must
    // never pass for settled because the watcher did not hear the writing.
    for (auto it = input.kept->byNumber.cbegin(); it != input.kept->byNumber.cend(); ++it)
        if (!input.handledBefore.contains(it.key()))
            for (const QString& path : it.value())
                paths.insert(path);
    QStringList names;
    names.reserve(paths.size());
    for (const QString& path : std::as_const(paths))
        names.append(path.mid(prefix.size()));
    const std::optional<QList<FileEntry>> read = Engine::Sorter::scanNamed(input.folderPath, names);
    if (!read)
        return std::nullopt; // the folder cannot be opened: listed whole, it lists as empty

    const std::shared_ptr<KeptListing> kept = input.kept;
    for (const QString& path : std::as_const(paths))
        kept->remove(path);
    QSet<QString> found;
    for (const FileEntry& entry : *read) {
        found.insert(entry.path);
        kept->add(entry, kept->withArrivals ? std::optional<QDateTime>(arrivalDate(entry.path)) : std::nullopt);
    }
    Listing listing;
    // Rows of files gone since the last scan; each is checked again before it goes.
    for (const QString& path : std::as_const(paths))
        if (!found.contains(path) && !Engine::Sorter::exists(path))
            listing.gone.append(path);
    listing.kept = kept;
    listing.whole = false;
    listing.filesRead = names.size();
    return listing;
}

std::shared_ptr<ScanScheduler::KeptListing> ScanScheduler::keptFrom(const ScanInput& input, const Listing& listing)
{
    auto kept = std::make_shared<KeptListing>();
    kept->folderPath = input.folderPath;
    kept->watcher = input.keptFor;
    kept->withArrivals = input.delaySeconds > 0;
    kept->listedAt = input.now;
    kept->files.reserve(listing.entries.size());
    for (const FileEntry& entry : listing.entries) {
        const auto arrival = listing.arrivals.constFind(entry.path);
        kept->add(entry, arrival == listing.arrivals.constEnd() ? std::nullopt : std::optional<QDateTime>(*arrival));
    }
    return kept;
}

void ScanScheduler::narrowToChanged(ReadinessInput& seen, const KeptListing& kept)
{
    // The photo sets to decide: those with a file not handled, or a file left
    // in place whose size changed, and the sets of files that lie beside
    // theirs with ".part" after the name. Every file of such a set is decided,
    // as a whole listing would.
    QSet<QString> chosen;
    QStringList order;
    const auto take = [&](const QString& path) {
        const auto file = kept.files.constFind(path);
        if (file == kept.files.constEnd() || chosen.contains(path))
            return;
        for (const QString& member : kept.sets.value(Engine::PhotoSets::setKey(*file)))
            if (!chosen.contains(member)) {
                chosen.insert(member);
                order.append(member);
            }
    };
    for (auto it = kept.byNumber.cbegin(); it != kept.byNumber.cend(); ++it)
        if (!seen.handledNow.contains(it.key()))
            for (const QString& path : it.value())
                take(path);
    for (auto it = seen.leftSizes.cbegin(); it != seen.leftSizes.cend(); ++it) {
        const auto file = kept.files.constFind(it.key());
        if (file != kept.files.constEnd() && file->size != *it)
            take(it.key());
    }
    for (qsizetype i = 0; i < order.size(); ++i)
        take(order.at(i) + QStringLiteral(".part"));

    QList<FileEntry> entries;
    entries.reserve(order.size());
    for (const QString& path : std::as_const(order))
        entries.append(kept.files.value(path));
    // In the order a whole listing gives.
    std::stable_sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
        return Engine::Text::compareNames(a.path, b.path) < 0;
    });
    seen.entries = std::move(entries);
    seen.passedBy = kept.numbers;
    seen.arrivals = kept.arrivals;
}

std::optional<ReadinessInput> ScanScheduler::readinessInput(const QString& path, const QSet<QString>& userAsked,
                                                        const ScanInput& input, const Listing& listing)
{
    // Back on the GUI thread. The folder may have gone meanwhile.
    Store::WatchedFolder* stored = m_engine.folder(path);
    if (!stored || stored->isPaused())
        return std::nullopt;
    if (listing.whole ? listing.entries.isEmpty() : listing.kept->files.isEmpty()) {
        const Store::FolderStatus state = FolderWatch::state(*stored);
        if (state == Store::FolderStatus::missing || state == Store::FolderStatus::noAccess) {
            m_engine.refreshFolders();
            return std::nullopt;
        }
    }
    ReadinessInput seen;
    seen.entries = listing.entries;
    seen.arrivals = listing.arrivals;
    seen.keepPhotoSets = m_engine.keepsPhotoSets();
    seen.handledBefore = input.handledBefore;
    seen.handledNow = m_engine.handledSet(*stored);
    seen.handledByDevice = m_engine.handledNumbering(stored->uuid()) == Store::WatchedFolder::FileNumbering::byDevice;
    seen.leftSizes = m_engine.left().sizes();
    seen.seenSizes = m_seenSizes.value(path);
    seen.delaySeconds = static_cast<int>(stored->delaySeconds());
    seen.paused = m_engine.isPaused();
    seen.held = m_engine.memoryLevel() == MemoryLevel::critical;
    seen.userAsked = userAsked;
    seen.now = m_clock.now();
    return seen;
}

QFuture<ScanScheduler::ScanDecision> ScanScheduler::startDecision(const ReadinessInput& seen,
                                                           std::shared_ptr<const KeptListing> changedOnly)
{
    return detached(WorkPriority::utility, [seen, changedOnly] {
        ReadinessInput deciding = seen;
        if (changedOnly)
            narrowToChanged(deciding, *changedOnly);
        ScanDecision decided { decideReadiness(deciding), false };
        decided.seenChanged = decided.readiness.seenSizes != seen.seenSizes;
        return decided;
    });
}

namespace {

// Marked handled by other work (an undo, a planned sort, a file sorted now)
// since the decision's snapshot: such a file is no longer the scan's to act on.
bool handledSince(quint64 id, const QSet<quint64>& handledNow, const QSet<quint64>& snapshot)
{
    return handledNow.contains(id) && !snapshot.contains(id);
}

// Whether the set a scan made stores a number the set before it did not:
// one that is not of the files it hands to the chain, which wait to be
// stored until their sets are done.
bool storesMore(const QSet<quint64>& made, const QSet<quint64>& before, const QList<Engine::PhotoSet>& ready)
{
    QSet<quint64> added = made - before;
    for (const Engine::PhotoSet& set : ready) {
        added.remove(set.lead.id);
        for (const Engine::Sorter::FileEntry& file : set.followers)
            added.remove(file.id);
    }
    return !added.isEmpty();
}

} // namespace

QCoro::Task<> ScanScheduler::applyDecision(QString path, QSet<QString> userAsked, ReadinessInput seen,
                                        ScanDecision decided)
{
    QPointer<ScanScheduler> self(this);
    // Each lead with whether its name is unreadable; the rest wait. Taken a
    // chunk at a time: a burst's thousands of leads copied at once would hold
    // the GUI thread for a long turn.
    const QList<FileEntry>& unreadable = decided.readiness.unreadable;
    const QList<FileEntry>& waiting = decided.readiness.waiting;
    const qsizetype total = unreadable.size() + waiting.size();
    // A backlog of thousands of files takes longer to show as waiting than
    // they must wait: once the look again is due, the waiting rows not yet
    // written are left to it. Those that settled meanwhile go to the chain
    // then (and get their row as they are recorded), the rest get theirs.
    const std::optional<QDateTime> lookAgainAt = decided.readiness.recheckIn
        ? std::optional<QDateTime>(seen.now.addMSecs(decided.readiness.recheckIn->count()))
        : std::nullopt;
    bool leftToNextLook = false;
    for (qsizetype start = 0; start < total; start += ScanScheduler::kRecordsPerTurn) {
        if (start > 0 && start >= unreadable.size() && lookAgainAt && m_clock.now() >= *lookAgainAt) {
            leftToNextLook = true;
            break;
        }
        const qsizetype end = std::min(total, start + ScanScheduler::kRecordsPerTurn);
        QList<std::pair<FileEntry, bool>> chunk;
        chunk.reserve(end - start);
        for (qsizetype at = start; at < end; ++at) {
            if (at < unreadable.size())
                chunk.append({ unreadable.at(at), true });
            else
                chunk.append({ waiting.at(at - unreadable.size()), false });
        }
        const std::optional<quint64> commit = writeRecordsChunk(path, seen, chunk);
        if (!commit)
            co_return;
        // The store's writer commits the chunk while the GUI thread answers
        // input; the next chunk starts once it is done, so that its fetch
        // does not wait for it.
        QCoro::Task<> ended = commitEnded(*commit);
        co_await ended;
        if (!self)
            co_return;
    }
    finishDecision(path, userAsked, seen, decided);
    if (leftToNextLook) {
        cancelRecheck(path);
        scheduleScan(path, userAsked);
    }
    // A burst's decision holds thousands of files and sizes: freed on a worker.
    releaseOnWorker(std::move(seen), std::move(decided));
}

std::optional<quint64> ScanScheduler::writeRecordsChunk(const QString& path, const ReadinessInput& seen,
                                                     const QList<std::pair<FileEntry, bool>>& chunk)
{
    Store::WatchedFolder* stored = m_engine.folder(path);
    if (!stored || stored->isPaused())
        return std::nullopt;
    const QSet<quint64> handled = m_engine.handledSet(*stored);
    QList<std::pair<FileEntry, bool>> still;
    QVariantList paths;
    for (const auto& record : chunk) {
        if (handledSince(record.first.id, handled, seen.handledNow))
            continue;
        still.append(record);
        paths.append(record.first.path);
    }
    if (still.isEmpty())
        return 0;
    // The open rows of this chunk's files alone, fetched by path: the index
    // on the path finds them at once.
    QHash<QString, Store::MoveRecord*> rows;
    for (Store::MoveRecord* row : m_container.fetch<Store::MoveRecord>(
             Store::FetchDescriptor(Store::Predicate::isIn(QStringLiteral("sourcePath"), paths)))) {
        const Store::MoveStatus status = row->status();
        if ((status == Store::MoveStatus::skipped || status == Store::MoveStatus::leftInPlace)
            && !rows.contains(row->sourcePath()))
            rows.insert(row->sourcePath(), row);
    }
    m_engine.rows().holdChunk(std::move(rows));
    {
        // The records of a chunk reach the store together.
        Store::Context::Batch batch(m_container);
        for (const auto& [entry, unreadable] : std::as_const(still)) {
            if (unreadable)
                recordUnreadableName(entry);
            else
                writeWaitingRecord(entry);
        }
    }
    // Other work runs between chunks and fetches rows of its own.
    m_engine.rows().releaseChunk();
    // A failed commit leaves the records pending for the next save.
    return m_container.saveInBackground();
}

QCoro::Task<> ScanScheduler::commitEnded(quint64 number)
{
    if (number == 0 || m_commitsEnded >= number)
        co_await m_engine.waits().nextTurn();
    else
        co_await CommitWait { *this, number };
}

bool ScanScheduler::CommitWait::await_ready() const
{
    return scans.m_engine.waits().closing();
}

void ScanScheduler::CommitWait::await_suspend(std::coroutine_handle<> handle)
{
    scans.m_commitWaiters.emplace_back(number, scans.m_engine.waits().open(handle));
}

void ScanScheduler::commitHasEnded(quint64 number)
{
    // Commits end in order: this one ends every earlier one too. The waiters
    // resume from the event loop, never inside the save that told of it.
    m_commitsEnded = std::max(m_commitsEnded, number);
    std::vector<std::pair<quint64, quint64>> waiting;
    for (const auto& waiter : std::exchange(m_commitWaiters, {})) {
        if (waiter.first <= m_commitsEnded)
            m_engine.waits().resumeLater(waiter.second);
        else
            waiting.push_back(waiter);
    }
    m_commitWaiters = std::move(waiting);
}

void ScanScheduler::finishDecision(const QString& path, const QSet<QString>& userAsked, const ReadinessInput& seen,
                                ScanDecision& decided)
{
    Store::WatchedFolder* stored = m_engine.folder(path);
    if (!stored || stored->isPaused())
        return;
    // The folder's sizes are the decision's: no other scan of the folder ran
    // since its snapshot. Those before it may be a burst's thousands: freed
    // on a worker.
    QHash<QString, SeenSize> sizes = std::move(decided.readiness.seenSizes);
    QHash<QString, SeenSize> before
        = sizes.isEmpty() ? m_seenSizes.take(path) : std::exchange(m_seenSizes[path], std::move(sizes));
    if (!before.isEmpty())
        releaseOnWorker(std::move(before));
    if (decided.seenChanged)
        Q_EMIT seenSizesChanged();

    // What other work marked or unmarked since the snapshot holds over the
    // decision, as the marks made while the listing ran do.
    const QSet<quint64> handledNow = m_engine.handledSet(*stored);
    const bool sameHandled = handledNow == seen.handledNow;
    const QSet<quint64> markedSince = sameHandled ? QSet<quint64>() : handledNow - seen.handledNow;
    const QSet<quint64> unmarkedSince = sameHandled ? QSet<quint64>() : seen.handledNow - handledNow;
    QList<Engine::PhotoSet> ready;
    if (markedSince.isEmpty()) {
        ready = decided.readiness.ready;
    } else {
        ready.reserve(decided.readiness.ready.size());
        const auto marked = [&](const FileEntry& e) { return markedSince.contains(e.id); };
        for (const Engine::PhotoSet& group : decided.readiness.ready)
            if (!marked(group.lead) && std::none_of(group.followers.cbegin(), group.followers.cend(), marked))
                ready.append(group);
    }
    QSet<quint64> handled = decided.readiness.handled;
    if (!sameHandled) {
        handled.unite(markedSince);
        handled.subtract(unmarkedSince);
    }

    if (!ready.isEmpty())
        m_engine.handled().addPending(stored->uuid(), ready);
    // Read again by this scan, the set holds present numbers only, and is
    // stored in their form.
    const bool readAgain = m_engine.handled().readAgain(stored->uuid());
    // Gone files this listing showed are stored again, as any it showed.
    const bool hadGone = m_engine.handled().hasGone(stored->uuid());
    if (handled != handledNow || readAgain || hadGone)
        m_engine.handled().markHandled(handled, *stored);
    // The files handed to the chain are stored as handled only once their
    // sets are done. What a scan alone changes in what is stored is the
    // numbers of files gone from the folder (each new file's scan drops the
    // one sorted before it): a save of that and every shown view's refresh
    // before the file is even ready, for nothing a user sees. It goes with
    // the next save, at the latest the one that records this file's move.
    if (readAgain || hadGone || storesMore(handled, handledNow, ready) || m_container.hasChanges())
        m_engine.flushAndSave();

    if (!ready.isEmpty()) {
        QList<Engine::RuleSpec> rules;
        for (Store::Rule* rule : stored->sortedRules())
            rules.append(rule->spec());
        m_engine.chain().linkBatch(ready, rules, stored->uuid());
    }

    cancelRecheck(path);
    if (decided.readiness.recheckIn)
        armRecheck(path, *decided.readiness.recheckIn, userAsked);
    if (decided.readiness.heldBack) {
        // Taken once memory is calm again; if it already is, at once.
        if (m_engine.memoryLevel() == MemoryLevel::critical)
            m_deferredScans.insert(path);
        else
            scheduleScan(path, userAsked);
    }
}

void ScanScheduler::recordUnreadableName(const FileEntry& file)
{
    m_engine.rows().recordSkipped(file.path, file.name, file.size,
                  { Engine::SkipReason::moveFailed, {}, {},
                    QStringLiteral("This file's name can't be read as text, so Tidewren leaves it where it is."),
                    false });
    m_engine.raiseUnsortedGeneration();
}

void ScanScheduler::writeWaitingRecord(const FileEntry& lead)
{
    m_engine.rows().recordSkipped(lead.path, lead.name, lead.size, { Engine::SkipReason::stillWriting, {}, {}, {}, true });
}

void ScanScheduler::armRecheck(const QString& path, std::chrono::milliseconds delay, const QSet<QString>& userAsked)
{
    // A sort delay counts time asleep: a laptop that sleeps through it looks
    // at the file on waking.
    const Platform::Clock::TimerId id = m_clock.scheduleThroughSleep(delay, this, [this, path, userAsked] {
        m_recheck.remove(path);
        scheduleScan(path, userAsked);
    });
    m_recheck.insert(path, id);
}

void ScanScheduler::recheck(const QString& path, std::chrono::milliseconds delay)
{
    cancelRecheck(path);
    armRecheck(path, delay, {});
}

void ScanScheduler::cancelRecheck(const QString& path)
{
    const auto it = m_recheck.find(path);
    if (it == m_recheck.end())
        return;
    m_clock.cancel(*it);
    m_recheck.erase(it);
}

} // namespace Sort
