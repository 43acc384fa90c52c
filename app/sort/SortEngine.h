#pragma once

// The sort engine: watches every stored folder, decides when a new file is
// ready, plans and carries out every move on one serial chain, records each
// outcome in History and announces sorted files. This class is the face the
// rest of the program calls: it creates its parts, wires them together and
// forwards to them; it keeps only the pause, the saving and the paths of the
// store's files itself.
//
// Threads: every field of the engine and its parts, and every record it
// touches, lives on the GUI thread. Listings, readiness, facts, reviews of
// the store file and file jobs run on worker threads (Detached.h) and hand
// plain values back; the store's context commits on its own writer thread
// and reports each commit back on the GUI thread. The only state workers
// share with the GUI thread is behind a mutex or an atomic: the sizes of the
// files left in place, a planned sort's stop and hold tokens, and a batch's
// channel of outcomes. Every wait goes through the injected clock.
//
// Its parts, each owning its state, and the files they live in:
//   FolderWatch      watched folders, their status, the review of skipped rows
//   ScanScheduler    scans: listing, readiness (Readiness.h), kept listings, re-checks
//   HandledFiles     the file numbers each folder's scans pass by
//   LeftInPlace      the sizes of the files left in place
//   OpenRows         the open History rows that later events of a file reuse
//   SortChain        the serial chain: planning, batches, moves, group commits
//   PlannedSort      a planned sort of the files already in a folder
//   MoveOnce         moving one skipped file into a folder the user chose
//   MoveBookkeeping  the records, group commits and journals of moves
//   Announcer        the flash, the sound and the notification of sorted files
//   SortedCount      the count of sorted files
//   UndoMoves        undo and redo, and why an undo was refused
//   Recovery         recovery at start and date-backup pruning
//   WorkPressure     heat, power saving, memory pressure, waiting for calm
// The engine's own files, by concern:
//   SortEngine.cpp         start, pause, saving, wiring, answering the pressure
//   SortEngineFolders.cpp  a path's folder, destinations, settings, handled files
//   SortEngineLeave.cpp    leaving files in place and sorting them again
//   SortEngineSurvey.cpp   surveying the files already in a folder
// with the store queries in RowQueries.h, survey values in FolderSurvey.h,
// announcements in SortNotifier.h and progress in SortProgress.h.

#include "app/sort/Announcer.h"
#include "app/sort/FolderWatch.h"
#include "app/sort/HandledFiles.h"
#include "app/sort/LeftInPlace.h"
#include "app/sort/MoveBookkeeping.h"
#include "app/sort/MoveOnce.h"
#include "app/sort/OpenRows.h"
#include "app/sort/PlannedSort.h"
#include "app/sort/Recovery.h"
#include "app/sort/ScanScheduler.h"
#include "app/sort/SortChain.h"
#include "app/sort/SortedCount.h"
#include "app/sort/UndoMoves.h"
#include "app/sort/Waits.h"
#include "app/sort/WorkPressure.h"

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/StoredEnums.h"
#include "platform/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Platform {
class LanguageModel;
class MemoryPressureSource;
class PowerProfileSource;
class Settings;
class ThermalSource;
enum class ThermalState;
}

namespace Sort {

using FileEntry = Engine::Sorter::FileEntry;

class SortEngine final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 unsortedGeneration READ unsortedGeneration NOTIFY unsortedGenerationChanged)
    Q_PROPERTY(bool justSorted READ justSorted NOTIFY justSortedChanged)
    Q_PROPERTY(int sortedFiles READ sortedFiles NOTIFY sortedFilesChanged)
    Q_PROPERTY(bool stopRequested READ stopRequested WRITE setStopRequested NOTIFY stopRequestedChanged)

public:
    using MemoryLevel = Sort::MemoryLevel;
    using SeenSize = Sort::SeenSize;
    using ScanReach = ScanScheduler::ScanReach;

    // A file left in place, and whether its record was made for leaving.
    struct LeftFile {
        Store::MoveRecord* record = nullptr;
        bool created = false; // made for leaving; undo deletes it
        bool operator==(const LeftFile&) const = default;
    };

    SortEngine(Store::Context& container, Platform::Clock& clock, Platform::Settings& settings,
               QObject* parent = nullptr);
    ~SortEngine() override;

    // Collaborators the program sets once after creation; all may stay unset:
    // no announcements, the system's language model and pressure sources.
    void setNotifier(SortNotifier* notifier) { m_announcer.setNotifier(notifier); }
    void setLanguageModel(Platform::LanguageModel* model) { m_chain.setLanguageModel(model); }
    Platform::LanguageModel& languageModel() const { return m_chain.languageModel(); }
    void setPressureSources(Platform::ThermalSource* thermal, Platform::PowerProfileSource* power,
                            Platform::MemoryPressureSource* memory);
    Store::Context& container() const { return m_container; }
    Platform::Clock& clock() const { return m_clock; }

    // ---- Start, pause and saving (SortEngine.cpp) ------------------------
    void start();
    // The program is quitting (its aboutToQuit): termination does not wait
    // for the chain, what the chain already did is recorded and committed.
    void stopForQuit();
    bool isPaused() const;
    std::optional<QDateTime> pausedUntil() const { return m_pausedUntil; }
    void setPausedUntil(std::optional<QDateTime> until);
    void setOnCounted(std::function<void(int)> callback) { m_count.setOnCounted(std::move(callback)); }
    void flushAndSave();
    // The size of the file at path, following links; 0 when it cannot be read.
    static qint64 fileSize(const QString& path);
    // The store's file, and the journal and date-backup folders beside it.
    QString storePath() const;
    QString journalFolder() const;
    QString dateBackupFolder() const;
    static QString appendSentence(const QString& sentence, const QString& note);

    // ---- Folders and scans (SortEngineFolders.cpp) -----------------------
    Store::FolderStatus status(const Store::WatchedFolder& folder) const { return m_watch.status(folder); }
    void watch(Store::WatchedFolder* folder) { m_watch.watch(folder); }
    void unwatch(const QString& path) { m_watch.unwatch(path); }
    void refreshFolders() { m_watch.refreshFolders(); }
    void scheduleProblemRecheck() { m_watch.scheduleProblemRecheck(); }
    // The stored folder at path (found also through links), and the one holding path.
    Store::WatchedFolder* folder(const QString& forPath);
    Store::WatchedFolder* watchedFolder(const QString& containing);
    void scheduleScan(const QString& path, const QSet<QString>& userAsked = {});
    // The destinations of every rule that moves or copies: scans leave them out.
    QStringList destinationPaths();
    bool keepsPhotoSets() const;
    // Whether a file identical to one already at its destination is left
    // where it is ("skip.identical", on by default).
    bool skipIdentical() const;
    // No scan or review of the rows is running, the chain has nothing left to
    // do and no undo is copying files back.
    bool isIdle() const
    {
        return !m_scanner.isScanning() && !m_watch.isReviewing() && m_chain.isIdle() && !m_undo.isBusy();
    }

    // ---- Handled files and open rows (SortEngineFolders.cpp) -------------
    void markExistingHandled(Store::WatchedFolder* folder);
    QSet<quint64> handledSet(const Store::WatchedFolder& folder) { return m_handled.handledSet(folder); }
    Store::WatchedFolder::FileNumbering handledNumbering(const QUuid& f) const { return m_handled.numbering(f); }
    void flushHandled() { m_handled.flush(); }
    // The file at path is now in its watched folder's handled set.
    void noteHandledAt(const QString& path);
    QHash<QString, Store::MoveRecord*> openRows(const QString& folderPath) { return m_rows.openRows(folderPath); }
    Store::MoveRecord* openRow(const QString& path) { return m_rows.openRow(path); }

    // ---- Commits, announcing, undo, recovery -----------------------------
    bool commitGroup() { return m_chain.commitGroup(); }
    int uncommittedJournals() const { return m_books->uncommittedJournals(); }
    // The sentence about a save that failed and waits for its next try.
    const std::optional<QString>& saveProblem() const { return m_books->saveProblem(); }
    void announceSorted(const Store::MoveRecord& record) { m_announcer.announce({ &record }); }
    void announceSorted(const QList<const Store::MoveRecord*>& leads) { m_announcer.announce(leads); }
    bool undo(Store::MoveRecord* record) { return m_undo.undo(record); }
    bool undo(const QString& recordID) { return m_undo.undo(recordID); }
    bool redo(Store::MoveRecord* record) { return m_undo.redo(record); }
    void pruneDateBackups(const QStringList& backups) { m_recovery.pruneDateBackups(backups); }
    void reloadLeftInPlace() { m_left.reload(); }
    void reloadLeftInPlace(const QStringList& paths) { m_left.reload(paths); }
    bool leftSizesLoading() const { return m_left.isLoading(); }

    // ---- Leaving files in place (SortEngineLeave.cpp) --------------------
    // Saves a change of the user's, or takes it back with the function it is
    // given (the records and the sizes left as they were) and says why;
    // whether it was saved.
    using Commit = MoveOnce::Commit;
    // Each saves by `commit` when given, else as any save of the engine (a
    // failed one stays pending for the next). What the store did not keep is
    // taken back whole: the leave gives no files, the others false.
    QList<LeftFile> leaveInPlace(const QList<FileEntry>& files, const Commit& commit = {});
    bool undoLeaveInPlace(const QList<LeftFile>& left, const Commit& commit = {});
    bool leaveInPlace(Store::MoveRecord* record, const Commit& commit = {});
    // True when the file is there and its scan was asked for; a sort again
    // the store did not keep asks for none, the file as it was before.
    bool sortAgain(Store::MoveRecord* record, const Commit& commit = {});
    // What a "Move once…" that moved nothing writes over the file's open
    // row (or a new record), saved by `commit`; taken back whole when the
    // store did not keep it. Whether it was kept.
    bool recordNotMoved(const QString& path, const QString& name, qint64 size, const OpenRows::Skip& skip,
                        const Commit& commit);
    LeftFile leaveInPlace(const FileEntry& file);

    // ---- Surveys, planned sorts and moving once --------------------------
    // Changes nothing, reads no engine state; lists and reads facts on a
    // worker, reports progress here. Dates are judged at `now`; given an
    // earlier survey's memo it reads only what the memo cannot give.
    static QCoro::Task<FolderSurvey> survey(QList<Engine::RuleSpec> rules, QString folderPath,
                                            bool includesSubfolders, QStringList excludedPaths, bool keepPhotoSets,
                                            bool reportsProgress, std::function<void(SortProgress)> progress,
                                            bool skipIdentical, QDateTime now, CancelToken cancel = {},
                                            std::optional<SurveyFactsMemo> memo = std::nullopt);
    // The number of sets done.
    QCoro::Task<int> sortNow(QList<PlannedMove> moves, Store::WatchedFolder* folder);
    void requestStop() { m_planned.requestStop(); }
    void setProgress(const std::optional<SortProgress>& progress) { m_planned.setProgress(progress); }
    // On the chain; true when the files were moved into the folder. Given
    // `commit`, a move that failed is saved by it (see MoveOnce).
    QCoro::Task<bool> sortSkippedNow(Store::MoveRecord* record, QString folder, Commit commit = {});

    // ---- Work priority and memory pressure (SortEngine.cpp) --------------
    void observePressure() { m_pressure.observe(); }
    WorkPriority workPriority() const { return m_pressure.workPriority(); }
    void setMemoryLevel(MemoryLevel level);
    void scheduleRelief(qsizetype sets) { m_pressure.scheduleRelief(sets); }
    // Tells the jobs of planned sorts whether heat or memory is critical
    // now, or new files wait for their turn.
    void notePressure();
    // Resumes at the next resumeCalmWaiters().
    WorkPressure::CalmWait waitForCalm() { return m_pressure.waitForCalm(); }
    void resumeCalmWaiters() { m_pressure.resumeCalmWaiters(); }
    Platform::ThermalState thermalState() const { return m_pressure.thermalState(); }
    bool isLowPower() const { return m_pressure.isLowPower(); }
    int calmWaiterCount() const { return m_pressure.calmWaiterCount(); }

    // ---- Observed state, for the views and tests -------------------------
    const std::map<QString, std::shared_ptr<Engine::FolderWatcher>>& watchers() const { return m_watch.watchers(); }
    QHash<QString, SeenSize> seenSizes() const { return m_scanner.seenSizes(); }
    const QSet<QString>& offlineRescans() const { return m_watch.offlineRescans(); }
    qint64 unsortedGeneration() const { return m_unsortedGeneration; }
    const QHash<QString, Store::FolderStatus>& statuses() const { return m_watch.statuses(); }
    bool justSorted() const { return m_announcer.justSorted(); }
    const QHash<QString, qint64>& leftSizes() { return m_left.sizes(); }
    const QList<SortedNote>& unannounced() const { return m_announcer.unannounced(); }
    const QHash<Store::PersistentID, QString>& undoProblems() const { return m_undo.problems(); }
    const std::optional<SortProgress>& progress() const { return m_planned.progress(); }
    bool stopRequested() const { return m_planned.stopRequested(); }
    void setStopRequested(bool on) { m_planned.setStopRequested(on); }
    int sortedFiles() const { return m_count.sortedFiles(); }
    std::optional<QDateTime> countingSince() const { return m_count.countingSince(); }
    MemoryLevel memoryLevel() const { return m_pressure.memoryLevel(); }
    const QSet<QString>& deferredScans() const { return m_scanner.deferredScans(); }
    bool hasRecheck(const QString& folderPath) const { return m_scanner.hasRecheck(folderPath); }
    const QHash<QString, ScanReach>& scanReaches() const { return m_scanner.scanReaches(); }
    qsizetype keptFiles(const QString& folderPath) const { return m_scanner.keptFiles(folderPath); }
    bool problemRecheckRunning() const { return m_watch.problemRecheckRunning(); }

    // ---- The engine's parts, as they call on one another -----------------
    Waits& waits() { return m_waits; }
    FolderWatch& folderWatch() { return m_watch; }
    ScanScheduler& scans() { return m_scanner; }
    HandledFiles& handled() { return m_handled; }
    LeftInPlace& left() { return m_left; }
    OpenRows& rows() { return m_rows; }
    SortChain& chain() { return m_chain; }
    MoveBookkeeping& bookkeeping() const { return *m_books; }
    SortedCount& sortedCount() { return m_count; }
    UndoMoves& undoing() { return m_undo; }
    Recovery& recovery() { return m_recovery; }
    // Something the unsorted views show changed (a row added or gone).
    void raiseUnsortedGeneration();

Q_SIGNALS:
    void watchersChanged();
    void seenSizesChanged();
    void offlineRescansChanged();
    void unsortedGenerationChanged();
    void statusesChanged();
    void justSortedChanged();
    void leftSizesChanged();
    void unannouncedChanged();
    void sortChainChanged();
    void undoProblemsChanged();
    void progressChanged();
    void stopRequestedChanged();
    void sortedFilesChanged();
    void countingSinceChanged();
    void pausedUntilChanged();
    void memoryLevelChanged();
    void saveProblemChanged();
    // A scan of the folder path has decided (or ended early).
    void scanFinished(const QString& path);

private:
    // The store was opened for reading only: asked moves are refused, with a line on stderr.
    bool refusesMoves(qsizetype files) const;
    void saveIfChanged();
    QList<Store::WatchedFolder*> allFolders();
    // The mount watcher and the program's quit, once.
    void installObservers();
    void markLeftInPlace(Store::MoveRecord* record);
    // Saves what leaving changed by `commit` (see Commit), or as the engine
    // saves; the sizes left and the records of `before` are put back when
    // the store did not keep it. Whether it was saved.
    // `alsoTakeBack`, when given, puts back what else the change did.
    struct LeaveBefore;
    bool saveLeave(const Commit& commit, const QList<LeaveBefore>& before,
                   const std::function<void()>& alsoTakeBack = {});
    void relieveMemory();
    // What a burst of work grew to and no longer needs goes, once it is over.
    void giveBackAfterWork();

    Store::Context& m_container;
    Platform::Clock& m_clock;
    Platform::Settings& m_settings;

    // The engine's parts, each owning its state; made in this order.
    Announcer m_announcer;
    WorkPressure m_pressure;
    // Goes after the parts whose coroutines wait there, and lets those waits go.
    Waits m_waits;
    LeftInPlace m_left;
    OpenRows m_rows;
    HandledFiles m_handled;
    FolderWatch m_watch;
    ScanScheduler m_scanner;
    SortedCount m_count;
    UndoMoves m_undo;
    Recovery m_recovery;
    SortChain m_chain;
    PlannedSort m_planned;
    MoveOnce m_moveOnce;
    MoveBookkeeping* m_books = nullptr;

    std::optional<QDateTime> m_pausedUntil;
    bool m_pauseInForce = false;
    qint64 m_unsortedGeneration = 0;
    bool m_observersInstalled = false;
};

} // namespace Sort
