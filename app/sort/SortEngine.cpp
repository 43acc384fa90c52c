#include "app/sort/SortEngine.h"

#include "app/sort/Detached.h"
#include "engine/ContentType.h"
#include "engine/FolderNames.h"
#include "engine/FolderWatcher.h"
#include "platform/FileSystem.h"
#include "platform/Observed.h"
#include "platform/Settings.h"
#include "platform/Thermal.h"

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>

namespace Sort {

SortEngine::SortEngine(Store::Context& container, Platform::Clock& clock, Platform::Settings& settings,
                       QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_clock(clock)
    , m_settings(settings)
    , m_announcer(clock)
    , m_pressure(clock)
    , m_left(container, m_waits)
    , m_rows(container, clock, m_left)
    , m_handled([this] { return allFolders(); })
    , m_watch(*this)
    , m_scanner(*this)
    , m_count(container, clock)
    , m_undo(*this)
    , m_recovery(*this)
    , m_chain(*this)
    , m_planned(*this, m_chain)
    , m_moveOnce(*this, m_chain)
{
    m_books = new MoveBookkeeping(m_container, m_clock, journalFolder(), [this] { flushHandled(); }, this);
    connect(m_books, &MoveBookkeeping::saveProblemChanged, this, &SortEngine::saveProblemChanged);
    connect(&m_watch, &FolderWatch::watchersChanged, this, &SortEngine::watchersChanged);
    connect(&m_watch, &FolderWatch::statusesChanged, this, &SortEngine::statusesChanged);
    connect(&m_watch, &FolderWatch::offlineRescansChanged, this, &SortEngine::offlineRescansChanged);
    connect(&m_scanner, &ScanScheduler::seenSizesChanged, this, &SortEngine::seenSizesChanged);
    connect(&m_scanner, &ScanScheduler::scanFinished, this, &SortEngine::scanFinished);
    connect(&m_left, &LeftInPlace::changed, this, &SortEngine::leftSizesChanged);
    connect(&m_announcer, &Announcer::justSortedChanged, this, &SortEngine::justSortedChanged);
    connect(&m_announcer, &Announcer::unannouncedChanged, this, &SortEngine::unannouncedChanged);
    connect(&m_pressure, &WorkPressure::memoryLevelChanged, this, &SortEngine::memoryLevelChanged);
    // A resumed planned sort reads the new state itself.
    connect(&m_pressure, &WorkPressure::heatChanged, this, [this] {
        notePressure();
        resumeCalmWaiters();
    });
    connect(&m_pressure, &WorkPressure::memoryReported, this, [this](MemoryLevel level) { setMemoryLevel(level); });
    connect(&m_pressure, &WorkPressure::workSettled, this, &SortEngine::giveBackAfterWork);
    m_pressure.setWorkUnderWay([this] { return !isIdle(); });
    connect(&m_count, &SortedCount::sortedFilesChanged, this, &SortEngine::sortedFilesChanged);
    connect(&m_count, &SortedCount::countingSinceChanged, this, &SortEngine::countingSinceChanged);
    connect(&m_undo, &UndoMoves::problemsChanged, this, &SortEngine::undoProblemsChanged);
    connect(&m_chain, &SortChain::linked, this, &SortEngine::sortChainChanged);
    connect(&m_planned, &PlannedSort::progressChanged, this, &SortEngine::progressChanged);
    connect(&m_planned, &PlannedSort::stopRequestedChanged, this, &SortEngine::stopRequestedChanged);
}

// Each part cancels its own timers; watchers stop when released.
SortEngine::~SortEngine() = default;

void SortEngine::start()
{
    m_recovery.recoverJournal();
    m_recovery.cleanUpLeftovers();
    reloadLeftInPlace();
    for (Store::WatchedFolder* folder : allFolders())
        watch(folder);
    // A folder scanned now looks at its own skipped rows beside its listing,
    // where a file listed needs no look of its own: the review takes the rest.
    QStringList scanning;
    for (Store::WatchedFolder* folder : allFolders())
        if (m_scanner.isScanning(folder->path()))
            scanning.append(folder->path());
    m_watch.reviewAtStart(scanning);
    // What the first file after a start would wait for, read now while
    // nothing does: the open records a sort asks the store for, and the
    // type database its facts look extensions up in. The database is read on
    // the application's pool, which the application waits for as it ends,
    // before the database itself goes.
    m_container.readOpenRowsAhead();
    QThreadPool::globalInstance()->start([] { (void)Engine::ContentType::forExtension(QStringLiteral("pdf")); });
    installObservers();
    observePressure();
    scheduleProblemRecheck();
}

void SortEngine::installObservers()
{
    if (m_observersInstalled)
        return;
    m_observersInstalled = true;
    m_watch.installMountWatcher();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &SortEngine::stopForQuit);
    }
}

void SortEngine::stopForQuit()
{
    // Termination does not wait for the chain, and no set begins after it.
    // A new file whose set had not begun stays where it is, not stored as
    // handled, and is sorted by its whole rule at the next start; a planned
    // sort stops as its Stop button stops it, and an undo between its
    // pieces, for its journal to finish at the next start.
    m_chain.stopForQuit();
    m_planned.requestStop();
    m_undo.stopForQuit();
    // No later flush would take the journals: the log is flushed here.
    m_chain.commitGroup(MoveBookkeeping::Removal::now);
}

// A pause set for the future runs until its owner clears it, on a timer that
// counts real time; the wall clock is read only when it is set, so a step of
// the wall clock neither ends nor stretches it. An end already past is no
// pause, and keeps its value until cleared.
bool SortEngine::isPaused() const
{
    return m_pauseInForce;
}

void SortEngine::setPausedUntil(std::optional<QDateTime> until)
{
    m_pauseInForce = until && *until > m_clock.now();
    Platform::setObserved(this, m_pausedUntil, until, &SortEngine::pausedUntilChanged);
}

void SortEngine::flushAndSave()
{
    flushHandled();
    saveIfChanged();
}

void SortEngine::saveIfChanged()
{
    if (m_container.hasChanges())
        (void)m_container.save(); // a failed save stays pending for the next one
}

qint64 SortEngine::fileSize(const QString& path)
{
    const auto s = Platform::FileSystem::stat(path, true);
    return s ? s->size : 0;
}

QString SortEngine::storePath() const
{
    const QString path = m_container.filePath();
    if (!path.isEmpty())
        return path;
    return QDir::temp().filePath(QStringLiteral("Tidewren.store"));
}

QString SortEngine::journalFolder() const
{
    return storePath() + QStringLiteral("-pending");
}

QString SortEngine::dateBackupFolder() const
{
    return storePath() + QStringLiteral("-dates");
}

QString SortEngine::appendSentence(const QString& sentence, const QString& note)
{
    if (sentence.isEmpty())
        return note;
    if (note.isEmpty())
        return sentence;
    return note + QLatin1Char(' ') + sentence;
}

void SortEngine::raiseUnsortedGeneration()
{
    ++m_unsortedGeneration;
    Q_EMIT unsortedGenerationChanged();
}

QList<Store::WatchedFolder*> SortEngine::allFolders()
{
    return m_books->folders();
}

QCoro::Task<int> SortEngine::sortNow(QList<PlannedMove> moves, Store::WatchedFolder* folder)
{
    // Nothing moves that the store could not record: the sort ends at once
    // with none of its files sorted.
    if (refusesMoves(moves.size()))
        return []() -> QCoro::Task<int> { co_return 0; }();
    return m_planned.sortNow(std::move(moves), folder);
}

QCoro::Task<bool> SortEngine::sortSkippedNow(Store::MoveRecord* record, QString folder, Commit commit)
{
    if (refusesMoves(1))
        return []() -> QCoro::Task<bool> { co_return false; }();
    return m_moveOnce.sortSkippedNow(record, std::move(folder), std::move(commit));
}

bool SortEngine::refusesMoves(qsizetype files) const
{
    if (!m_container.isReadOnly())
        return false;
    qWarning("Sort: %lld files left where they are: the store %s can only be read, so no move could be recorded",
             static_cast<long long>(files), qPrintable(m_container.filePath()));
    return true;
}

// ---- What the engine does as the pressure changes -------------------------
// WorkPressure holds the sources, the level and the calm waiters. Memory
// turned critical holds scans and planned sorts back and gives memory back;
// memory calm again lets the scans held back run; the jobs of planned sorts
// are told through their hold token.

void SortEngine::setPressureSources(Platform::ThermalSource* thermal, Platform::PowerProfileSource* power,
                                    Platform::MemoryPressureSource* memory)
{
    m_pressure.setSources(thermal, power, memory);
}

void SortEngine::setMemoryLevel(MemoryLevel level)
{
    m_pressure.setMemoryLevel(level);
    notePressure();
    if (level == MemoryLevel::critical) {
        relieveMemory();
        resumeCalmWaiters();
        return;
    }
    m_scanner.resumeDeferred();
    if (level == MemoryLevel::warning)
        relieveMemory();
    resumeCalmWaiters();
}

void SortEngine::notePressure()
{
    // Read by the workers of planned sorts before each set they start.
    m_planned.hold(thermalState() == Platform::ThermalState::critical || memoryLevel() == MemoryLevel::critical
                   || m_chain.turnsWaiting());
}

void SortEngine::relieveMemory()
{
    m_chain.commitGroup();
    m_handled.forgetSets();
    m_scanner.releaseListings();
    Engine::FolderNames::forgetAll();
    WorkPressure::relieveAllocatorAside();
}

void SortEngine::giveBackAfterWork()
{
    m_scanner.giveBackListings();
    // Thread-safe, and after a burst thousands of scopes long: off the GUI thread.
    (void)detached(WorkPriority::background, WorkLane::lengthy,
        [now = m_clock.now()] { Engine::OwnChanges::forgetEnded(now); });
    m_handled.layOut();
}

} // namespace Sort
