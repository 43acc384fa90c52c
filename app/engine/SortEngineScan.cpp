// Scans: coalesced requests per folder, the listing off the GUI thread, and
// the decision which files are new and ready for the sort chain.

#include "app/engine/Detached.h"
#include "app/engine/SortEngine.h"

#include "engine/Condition.h"
#include "engine/PhotoSets.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <algorithm>

namespace Sort {

namespace {

constexpr std::chrono::seconds kStableFor { 2 };
constexpr std::chrono::seconds kShortestRecheck { 1 };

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
        return listFiles(input.folderPath, input.includesSubfolders, input.excluded, input.delaySeconds);
    });
}

std::optional<SortEngine::ScanInput> SortEngine::beginScan(const QString& path)
{
    Store::WatchedFolder* found = folder(path);
    const QString within = found ? found->path() : path;
    reviewOfflineRows(path, within);
    Store::WatchedFolder* stored = folder(path);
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
    return input;
}

void SortEngine::decide(const QString& path, const QSet<QString>& userAsked, const ScanInput& input,
                        const Listing& listing)
{
    const QSet<quint64>& handledBefore = input.handledBefore;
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

    QSet<QString> listedPaths;
    QSet<quint64> listedIDs;
    for (const FileEntry& entry : listing.entries) {
        listedPaths.insert(entry.path);
        listedIDs.insert(entry.id);
    }
    const QSet<quint64> handledNow = handledSet(*stored);
    // Still listed, plus what other work marked while the listing ran (an undo
    // putting a file back).
    QSet<quint64> known = handledNow & listedIDs;
    known.unite(handledNow - handledBefore);

    const int delay = stored->delaySeconds();
    QList<Engine::RuleSpec> rules;
    for (Store::Rule* rule : stored->sortedRules())
        rules.append(rule->spec());

    // A name that is not text never reaches the chain: no move may mangle it.
    QList<FileEntry> entries;
    QList<FileEntry> unreadable;
    for (const FileEntry& entry : listing.entries)
        (entry.nameIsText ? entries : unreadable).append(entry);
    QList<Engine::PhotoSet> groups;
    if (keepsPhotoSets()) {
        groups = Engine::PhotoSets::group(entries);
    } else {
        for (const FileEntry& entry : std::as_const(entries))
            groups.append(Engine::PhotoSet { entry, {} });
    }
    for (const Engine::PhotoSet& group : std::as_const(groups)) {
        if (!known.contains(group.lead.id))
            continue;
        const auto left = m_leftSizes.constFind(group.lead.path);
        if (left != m_leftSizes.constEnd() && *left != group.lead.size)
            known.remove(group.lead.id);
    }

    m_openRows = openRows(stored->path());
    for (const FileEntry& entry : std::as_const(unreadable)) {
        if (known.contains(entry.id))
            continue;
        recordUnreadableName(entry);
        known.insert(entry.id);
    }

    std::optional<QDateTime> earliestDue;
    bool unstable = false;
    bool seenChanged = false;
    QList<Engine::PhotoSet> ready;
    const QDateTime now = m_clock.now();
    const bool pausedNow = isPaused();
    // Handled before this scan: two names of one file (hard links) share a
    // file number, yet each is an entry of its own that is sorted or skipped.
    const QSet<quint64> knownBefore = known;
    for (const Engine::PhotoSet& group : std::as_const(groups)) {
        if (knownBefore.contains(group.lead.id))
            continue;
        const QList<FileEntry> members = group.all();
        if (pausedNow) {
            const bool asked = std::any_of(members.cbegin(), members.cend(),
                                           [&](const FileEntry& e) { return userAsked.contains(e.path); });
            if (!asked)
                continue;
        }
        const bool writing = std::any_of(members.cbegin(), members.cend(), [&](const FileEntry& e) {
            return Engine::PartialDownload::isPartial(e.name) || e.size == 0
                || listedPaths.contains(e.path + QStringLiteral(".part"));
        });
        if (writing) {
            writeWaitingRecord(group.lead);
            continue;
        }
        if (delay > 0) {
            const QDateTime arrival = listing.arrivals.value(group.lead.path, distantPast());
            const QDateTime due = arrival.addSecs(delay);
            if (due > now) {
                if (!earliestDue || due < *earliestDue)
                    earliestDue = due;
                continue;
            }
        }
        for (const FileEntry& e : members) {
            const auto seen = m_seenSizes.constFind(e.path);
            if (seen == m_seenSizes.constEnd() || seen->size != e.size) {
                m_seenSizes.insert(e.path, SeenSize { e.size, now });
                seenChanged = true;
            }
        }
        const bool settling = std::any_of(members.cbegin(), members.cend(), [&](const FileEntry& e) {
            return m_seenSizes.value(e.path).since.msecsTo(now) < std::chrono::milliseconds(kStableFor).count();
        });
        if (settling) {
            writeWaitingRecord(group.lead);
            unstable = true;
            continue;
        }
        for (const FileEntry& e : members) {
            if (m_seenSizes.remove(e.path) > 0)
                seenChanged = true;
            known.insert(e.id);
        }
        ready.append(group);
    }
    if (seenChanged)
        Q_EMIT seenSizesChanged();

    if (!ready.isEmpty()) {
        QSet<quint64>& pending = m_sortPending[stored->uuid()];
        for (const Engine::PhotoSet& group : std::as_const(ready))
            for (const FileEntry& e : group.all())
                pending.insert(e.id);
    }
    if (known != handledNow)
        markHandled(known, *stored);
    flushHandled();
    saveIfChanged();

    if (!ready.isEmpty()) {
        std::stable_sort(ready.begin(), ready.end(), [](const Engine::PhotoSet& a, const Engine::PhotoSet& b) {
            return Engine::Text::nameLess(a.lead.name, b.lead.name);
        });
        linkBatch(ready, rules, stored->uuid());
    }

    cancelRecheck(path);
    if (unstable) {
        armRecheck(path, kStableFor, userAsked);
    } else if (earliestDue) {
        const qint64 ms = std::max<qint64>(now.msecsTo(*earliestDue),
                                           std::chrono::milliseconds(kShortestRecheck).count());
        armRecheck(path, std::chrono::milliseconds(ms), userAsked);
    }
    m_openRows.reset();
}

void SortEngine::recordUnreadableName(const FileEntry& file)
{
    Store::MoveRecord* record = openOrNewRecord(file);
    record->setFileName(file.name);
    record->setStatusRaw(QStringLiteral("skipped"));
    record->setSkipReason(Engine::SkipReason::moveFailed);
    record->setDestinationPath(QString());
    record->setRuleName(QString());
    record->setNote(QStringLiteral("This file's name can't be read as text, so Tidewren leaves it where it is."));
    record->setDate(m_clock.now());
    record->setSeenSize(file.size);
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
