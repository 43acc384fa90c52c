// Scans: coalesced requests per folder, the listing off the GUI thread, and
// the decision which files are new and ready for the sort chain.

#include "app/engine/Detached.h"
#include "app/engine/Readiness.h"
#include "app/engine/SortEngine.h"

#include "platform/FileSystem.h"
#include "platform/Observed.h"
#include "platform/Settings.h"

namespace Sort {

namespace {

const QDateTime& distantPast()
{
    static const QDateTime past = QDateTime::fromMSecsSinceEpoch(-62135596800000LL, Qt::UTC); // year 1
    return past;
}

} // namespace

void SortEngine::scheduleScan(const QString& path, const QSet<QString>& userAsked)
{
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

QCoro::Task<> SortEngine::scanLoop(QString path, QSet<QString> userAsked)
{
    QPointer<SortEngine> self(this);
    for (;;) {
        QCoro::Task<> once = scan(path, userAsked);
        co_await once;
        if (!self)
            co_return;
        if (!takeRerun(path, userAsked))
            co_return;
    }
}

bool SortEngine::takeRerun(const QString& path, QSet<QString>& userAsked)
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

QStringList SortEngine::destinationPaths()
{
    QStringList paths;
    for (Store::WatchedFolder* folder : allFolders()) {
        for (Store::Rule* rule : folder->rules()) {
            if (rule->actionRaw() == QLatin1String("keep"))
                continue;
            if (!rule->destinationPath().isEmpty())
                paths.append(rule->destinationPath());
        }
    }
    return paths;
}

bool SortEngine::keepsPhotoSets() const
{
    return m_settings.boolValue(QStringLiteral("photo.sets")).value_or(true);
}

QDateTime SortEngine::arrivalDate(const QString& path)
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

SortEngine::Listing SortEngine::listFiles(const QString& folderPath, bool includesSubfolders,
                                          const QStringList& excluded, int delaySeconds)
{
    Listing listing;
    listing.entries = Engine::Sorter::scan(folderPath, includesSubfolders, excluded);
    if (delaySeconds > 0) {
        for (const FileEntry& entry : std::as_const(listing.entries))
            listing.arrivals.insert(entry.path, arrivalDate(entry.path));
    }
    return listing;
}

QCoro::Task<> SortEngine::scan(QString path, QSet<QString> userAsked)
{
    QPointer<SortEngine> self(this);
    const std::optional<ScanInput> input = beginScan(path);
    if (!input)
        co_return;
    QFuture<Listing> listing = startListing(*input);
    const Listing listed = co_await listing;
    if (!self)
        co_return;
    decide(path, userAsked, *input, listed);
}

QFuture<SortEngine::Listing> SortEngine::startListing(const ScanInput& input)
{
    return detached(WorkPriority::utility, [input] {
        Listing listing = listFiles(input.folderPath, input.includesSubfolders, input.excluded, input.delaySeconds);
        for (const QString& path : input.skippedPaths)
            if (!Engine::Sorter::exists(path))
                listing.gone.append(path);
        return listing;
    });
}

std::optional<SortEngine::ScanInput> SortEngine::beginScan(const QString& path)
{
    Store::WatchedFolder* stored = folder(path);
    const QString within = stored ? stored->path() : path;
    const bool lists = stored && !stored->isPaused() && Platform::FileSystem::exists(path)
        && m_memoryLevel != MemoryLevel::critical;
    // Whether the files of the folder's skipped rows are still there is looked
    // at beside the listing, off the GUI thread; a scan that lists nothing
    // looks now.
    if (!lists) {
        reviewOfflineRows(path, within);
    } else {
        rescanOffline(path);
    }
    if (!stored || stored->isPaused())
        return std::nullopt;
    if (!Platform::FileSystem::exists(path)) {
        refreshFolders();
        return std::nullopt;
    }
    if (m_memoryLevel == MemoryLevel::critical) {
        m_deferredScans.insert(path);
        return std::nullopt;
    }
    ScanInput input;
    input.folderPath = stored->path();
    input.includesSubfolders = stored->includesSubfolders();
    input.delaySeconds = static_cast<int>(stored->delaySeconds());
    input.excluded = destinationPaths();
    input.handledBefore = handledSet(*stored);
    input.skippedPaths = skippedPathsWithin(within);
    return input;
}

void SortEngine::decide(const QString& path, const QSet<QString>& userAsked, const ScanInput& input,
                        const Listing& listing)
{
    dropVanishedRows(listing.gone);
    // The decision, back on the GUI thread. The folder may have gone meanwhile.
    Store::WatchedFolder* stored = folder(path);
    if (!stored || stored->isPaused())
        return;
    if (listing.entries.isEmpty()) {
        const Store::FolderStatus state = folderState(*stored);
        if (state == Store::FolderStatus::missing || state == Store::FolderStatus::noAccess) {
            refreshFolders();
            return;
        }
    }

    const QDateTime now = m_clock.now();
    ReadinessInput seen;
    seen.entries = listing.entries;
    seen.arrivals = listing.arrivals;
    seen.keepPhotoSets = keepsPhotoSets();
    seen.handledBefore = input.handledBefore;
    seen.handledNow = handledSet(*stored);
    seen.handledByDevice = handledNumbering(stored->uuid()) == Store::WatchedFolder::FileNumbering::byDevice;
    seen.leftSizes = m_leftSizes;
    seen.seenSizes = m_seenSizes;
    seen.delaySeconds = static_cast<int>(stored->delaySeconds());
    seen.paused = isPaused();
    seen.userAsked = userAsked;
    seen.now = now;
    const ReadinessDecision decision = decideReadiness(seen);

    m_openRows = openRows(stored->path());
    // The waiting records of a burst of new files go to the store together.
    std::optional<Store::Context::Batch> batch(std::in_place, m_container);
    for (const FileEntry& entry : decision.unreadable)
        recordUnreadableName(entry);
    for (const FileEntry& lead : decision.waiting)
        writeWaitingRecord(lead);
    Platform::setObserved(this, m_seenSizes, decision.seenSizes, &SortEngine::seenSizesChanged);
    batch.reset();

    if (!decision.ready.isEmpty()) {
        QSet<quint64>& pending = m_sortPending[stored->uuid()];
        for (const Engine::PhotoSet& group : decision.ready)
            for (const FileEntry& e : group.all())
                pending.insert(e.id);
    }
    // Read again by this scan, the set holds present numbers only, and is
    // stored in their form.
    const bool readAgain = m_handledByDevice.remove(stored->uuid());
    if (decision.handled != seen.handledNow || readAgain)
        markHandled(decision.handled, *stored);
    flushHandled();
    saveIfChanged();

    if (!decision.ready.isEmpty()) {
        QList<Engine::RuleSpec> rules;
        for (Store::Rule* rule : stored->sortedRules())
            rules.append(rule->spec());
        linkBatch(decision.ready, rules, stored->uuid());
    }

    cancelRecheck(path);
    if (decision.recheckIn)
        armRecheck(path, *decision.recheckIn, userAsked);
    m_openRows.reset();
}

void SortEngine::recordUnreadableName(const FileEntry& file)
{
    recordSkipped(file.path, file.name, file.size,
                  { Engine::SkipReason::moveFailed, {}, {},
                    QStringLiteral("This file's name can't be read as text, so Tidewren leaves it where it is."),
                    false });
    raiseUnsortedGeneration();
}

void SortEngine::writeWaitingRecord(const FileEntry& lead)
{
    recordSkipped(lead.path, lead.name, lead.size, { Engine::SkipReason::stillWriting, {}, {}, {}, true });
}

void SortEngine::armRecheck(const QString& path, std::chrono::milliseconds delay, const QSet<QString>& userAsked)
{
    // A sort delay counts time asleep: a laptop that sleeps through it looks
    // at the file on waking.
    const Platform::Clock::TimerId id = m_clock.scheduleThroughSleep(delay, this, [this, path, userAsked] {
        m_recheck.remove(path);
        scheduleScan(path, userAsked);
    });
    m_recheck.insert(path, id);
}

void SortEngine::cancelRecheck(const QString& path)
{
    const auto it = m_recheck.find(path);
    if (it == m_recheck.end())
        return;
    m_clock.cancel(*it);
    m_recheck.erase(it);
}

} // namespace Sort
