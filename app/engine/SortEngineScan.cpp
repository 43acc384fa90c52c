// Scans: coalesced requests per folder, the listing off the GUI thread, and
// the decision which files are new and ready for the sort chain.

#include "app/engine/Detached.h"
#include "app/engine/Readiness.h"
#include "app/engine/SortEngine.h"

#include "app/store/Reader.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <algorithm>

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
    QCoro::Task<> dropping = dropVanishedRowsInTurns(listed.gone);
    co_await dropping;
    if (!self)
        co_return;
    // The first scans after start wait for the sizes of the files left in
    // place, read beside their listing; taken now they would be read here.
    if (m_leftLoading) {
        QFuture<LeftLoad> loading = m_leftLoad;
        co_await loading;
        if (!self)
            co_return;
    }
    std::optional<ReadinessInput> seen = readinessInput(path, userAsked, *input, listed);
    if (!seen)
        co_return;
    // Grouping and judging thousands of files is a worker's job; only the
    // answer comes back to the GUI thread.
    QFuture<ScanDecision> deciding = startDecision(*seen);
    ScanDecision decided = co_await deciding;
    if (!self)
        co_return;
    // The sizes are the engine's own again now; a copy held here would make
    // their first change copy them all.
    seen->seenSizes.clear();
    QCoro::Task<> applying = applyDecision(path, userAsked, std::move(*seen), std::move(decided));
    co_await applying;
}

QFuture<SortEngine::Listing> SortEngine::startListing(const ScanInput& input)
{
    return detached(WorkPriority::utility, [input] {
        Listing listing = listFiles(input.folderPath, input.includesSubfolders, input.excluded, input.delaySeconds);
        // Thousands of files waiting are thousands of rows: read here, not on
        // the GUI thread. Rows the store holds uncommitted are looked at by
        // the next scan; the GUI thread checks each row it drops again.
        const std::optional<QStringList> skipped = Store::Reader::texts(
            input.storePath, Store::Model::moveRecord, QStringLiteral("sourcePath"),
            withStatus(Store::MoveStatus::skipped, pathPrefixes(input.rowsWithin)));
        for (const QString& path : skipped.value_or(QStringList()))
            if (!Engine::Sorter::exists(path))
                listing.gone.append(path);
        return listing;
    });
}

std::optional<SortEngine::ScanInput> SortEngine::beginScan(const QString& path)
{
    Store::WatchedFolder* stored = folder(path);
    const QString within = stored ? stored->path() : path;
    const bool lists = stored && !stored->isPaused() && Platform::FileSystem::exists(path);
    // Whether the files of the folder's skipped rows are still there is looked
    // at beside the listing, off the GUI thread; a scan of a folder it cannot
    // list looks now, and one held back by memory pressure when it runs.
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
    input.storePath = m_container.filePath();
    input.rowsWithin = within;
    return input;
}

std::optional<ReadinessInput> SortEngine::readinessInput(const QString& path, const QSet<QString>& userAsked,
                                                        const ScanInput& input, const Listing& listing)
{
    // Back on the GUI thread. The folder may have gone meanwhile.
    Store::WatchedFolder* stored = folder(path);
    if (!stored || stored->isPaused())
        return std::nullopt;
    if (listing.entries.isEmpty()) {
        const Store::FolderStatus state = folderState(*stored);
        if (state == Store::FolderStatus::missing || state == Store::FolderStatus::noAccess) {
            refreshFolders();
            return std::nullopt;
        }
    }
    ReadinessInput seen;
    seen.entries = listing.entries;
    seen.arrivals = listing.arrivals;
    seen.keepPhotoSets = keepsPhotoSets();
    seen.handledBefore = input.handledBefore;
    seen.handledNow = handledSet(*stored);
    seen.handledByDevice = handledNumbering(stored->uuid()) == Store::WatchedFolder::FileNumbering::byDevice;
    seen.leftSizes = leftSizesNow();
    seen.seenSizes = m_seenSizes;
    seen.delaySeconds = static_cast<int>(stored->delaySeconds());
    seen.paused = isPaused();
    seen.userAsked = userAsked;
    seen.now = m_clock.now();
    return seen;
}

QFuture<SortEngine::ScanDecision> SortEngine::startDecision(const ReadinessInput& seen)
{
    return detached(WorkPriority::utility, [seen] {
        ScanDecision decided { decideReadiness(seen), {}, {} };
        // Other folders' scans change the remembered sizes while this one is
        // decided: only what this decision changed is applied.
        const QHash<QString, SeenSize>& after = decided.readiness.seenSizes;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const auto before = seen.seenSizes.constFind(it.key());
            if (before == seen.seenSizes.constEnd() || *before != *it)
                decided.seenChanged.insert(it.key(), *it);
        }
        for (auto it = seen.seenSizes.cbegin(); it != seen.seenSizes.cend(); ++it)
            if (!after.contains(it.key()))
                decided.seenDropped.append(it.key());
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

} // namespace

QCoro::Task<> SortEngine::applyDecision(QString path, QSet<QString> userAsked, ReadinessInput seen,
                                        ScanDecision decided)
{
    QPointer<SortEngine> self(this);
    // Each lead with whether its name is unreadable; the rest wait.
    QList<std::pair<FileEntry, bool>> records;
    records.reserve(decided.readiness.unreadable.size() + decided.readiness.waiting.size());
    for (const FileEntry& entry : std::as_const(decided.readiness.unreadable))
        records.append({ entry, true });
    for (const FileEntry& lead : std::as_const(decided.readiness.waiting))
        records.append({ lead, false });
    for (qsizetype start = 0; start < records.size(); start += kRecordsPerTurn) {
        const std::optional<quint64> commit = writeRecordsChunk(path, seen, records.mid(start, kRecordsPerTurn));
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
}

std::optional<quint64> SortEngine::writeRecordsChunk(const QString& path, const ReadinessInput& seen,
                                                     const QList<std::pair<FileEntry, bool>>& chunk)
{
    Store::WatchedFolder* stored = folder(path);
    if (!stored || stored->isPaused())
        return std::nullopt;
    const QSet<quint64> handled = handledSet(*stored);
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
    m_openRows = std::move(rows);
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
    m_openRows.reset();
    // A failed commit leaves the records pending for the next save.
    return m_container.saveInBackground();
}

QCoro::Task<> SortEngine::commitEnded(quint64 number)
{
    if (number == 0 || m_commitsEnded >= number)
        co_await nextTurn();
    else
        co_await CommitWait { *this, number };
}

void SortEngine::commitHasEnded(quint64 number)
{
    // Commits end in order: this one ends every earlier one too. The waiters
    // resume from the event loop, never inside the save that told of it.
    m_commitsEnded = std::max(m_commitsEnded, number);
    std::vector<std::pair<quint64, std::coroutine_handle<>>> waiting;
    for (const auto& waiter : std::exchange(m_commitWaiters, {})) {
        if (waiter.first <= m_commitsEnded)
            QMetaObject::invokeMethod(this, [handle = waiter.second] { handle.resume(); }, Qt::QueuedConnection);
        else
            waiting.push_back(waiter);
    }
    m_commitWaiters = std::move(waiting);
}

void SortEngine::finishDecision(const QString& path, const QSet<QString>& userAsked, const ReadinessInput& seen,
                                const ScanDecision& decided)
{
    Store::WatchedFolder* stored = folder(path);
    if (!stored || stored->isPaused())
        return;
    // Changed in place: a burst remembers thousands of sizes, and a copy to
    // compare would cost the GUI thread all of them.
    bool seenChanged = false;
    for (auto it = decided.seenChanged.cbegin(); it != decided.seenChanged.cend(); ++it) {
        const auto known = m_seenSizes.constFind(it.key());
        if (known != m_seenSizes.constEnd() && *known == *it)
            continue;
        m_seenSizes.insert(it.key(), *it);
        seenChanged = true;
    }
    for (const QString& dropped : decided.seenDropped)
        seenChanged = m_seenSizes.remove(dropped) || seenChanged;
    if (seenChanged)
        Q_EMIT seenSizesChanged();

    // What other work marked or unmarked since the snapshot holds over the
    // decision, as the marks made while the listing ran do.
    const QSet<quint64> handledNow = handledSet(*stored);
    const bool sameHandled = handledNow == seen.handledNow;
    const QSet<quint64> markedSince = sameHandled ? QSet<quint64>() : handledNow - seen.handledNow;
    const QSet<quint64> unmarkedSince = sameHandled ? QSet<quint64>() : seen.handledNow - handledNow;
    QList<Engine::PhotoSet> ready;
    if (markedSince.isEmpty()) {
        ready = decided.readiness.ready;
    } else {
        ready.reserve(decided.readiness.ready.size());
        for (const Engine::PhotoSet& group : decided.readiness.ready) {
            const QList<FileEntry> members = group.all();
            if (std::none_of(members.cbegin(), members.cend(),
                             [&](const FileEntry& e) { return markedSince.contains(e.id); }))
                ready.append(group);
        }
    }
    QSet<quint64> handled = decided.readiness.handled;
    if (!sameHandled) {
        handled.unite(markedSince);
        handled.subtract(unmarkedSince);
    }

    if (!ready.isEmpty()) {
        QSet<quint64>& pending = m_sortPending[stored->uuid()];
        pending.reserve(pending.size() + ready.size());
        for (const Engine::PhotoSet& group : std::as_const(ready)) {
            pending.insert(group.lead.id);
            for (const FileEntry& e : group.followers)
                pending.insert(e.id);
        }
    }
    // Read again by this scan, the set holds present numbers only, and is
    // stored in their form.
    const bool readAgain = m_handledByDevice.remove(stored->uuid());
    if (handled != handledNow || readAgain)
        markHandled(handled, *stored);
    flushHandled();
    saveIfChanged();

    if (!ready.isEmpty()) {
        QList<Engine::RuleSpec> rules;
        for (Store::Rule* rule : stored->sortedRules())
            rules.append(rule->spec());
        linkBatch(ready, rules, stored->uuid());
    }

    cancelRecheck(path);
    if (decided.readiness.recheckIn)
        armRecheck(path, *decided.readiness.recheckIn, userAsked);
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
