#pragma once

// The sort engine: watches every stored folder, decides when a new file is
// ready, plans and carries out every move on one serial chain, records each
// outcome in History and announces sorted files. This class is the face the
// rest of the program calls; it wires its parts together and keeps the sort
// chain and planned sorts itself.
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
// Its parts, each owning its state:
//   FolderWatch      watched folders, their status, the review of skipped rows
//   ScanScheduler    scans: listing, readiness, kept listings, re-checks
//   HandledFiles     the file numbers each folder's scans pass by
//   LeftInPlace      the sizes of the files left in place
//   OpenRows         the open History rows that later events of a file reuse
//   Announcer        the flash, the sound and the notification of sorted files
//   WorkPressure     heat, power saving, memory pressure, waiting for calm
//   MoveBookkeeping  the records, group commits and journals of moves
//   SortedCount      the count of sorted files
//   UndoMoves        undo and redo, and why an undo was refused
//   Recovery         recovery at start and date-backup pruning
// The engine's own files, by concern:
//   SortEngine.cpp          start, pause, saving, small shared helpers
//   SortEngineWatch.cpp     the watch's face, finding a path's folder
//   SortEngineScan.cpp      the scans' face, destinations, photo-set setting
//   SortEngineHandled.cpp   the handled sets' face
//   SortEngineChain.cpp     the sort chain and planning a set's move
//   SortEngineBatch.cpp     carrying out a batch of sets in one worker job
//   SortEngineMove.cpp      carrying out a move and recording it
//   SortEngineCommit.cpp    group commits of records and their journals
//   SortEngineAnnounce.cpp  handing sorted sets to the announcer
//   SortEngineLeave.cpp     leaving files in place and sorting them again
//   SortEngineMoveOnce.cpp  sorting one skipped file now
//   SortEngineSurvey.cpp    surveying the files already in a folder
//   SortEnginePlanned.cpp   running a planned sort
//   SortEnginePressure.cpp  what the engine does as the pressure changes
// with the readiness decision in Readiness.h, the store queries in
// RowQueries.h, the values of one set's sort in SortEngineWork.h, the
// chain's links in ChainLink.h, survey values in FolderSurvey.h,
// announcements in SortNotifier.h and progress in SortProgress.h.

#include "app/sort/Announcer.h"
#include "app/sort/ChainLink.h"
#include "app/sort/FolderSurvey.h"
#include "app/sort/FolderWatch.h"
#include "app/sort/HandledFiles.h"
#include "app/sort/LeftInPlace.h"
#include "app/sort/MoveBookkeeping.h"
#include "app/sort/OpenRows.h"
#include "app/sort/Readiness.h"
#include "app/sort/Recovery.h"
#include "app/sort/ScanScheduler.h"
#include "app/sort/SortedCount.h"
#include "app/sort/UndoMoves.h"
#include "app/sort/SortNotifier.h"
#include "app/sort/SortProgress.h"
#include "app/sort/WorkPressure.h"
#include "app/sort/WorkPriority.h"

#include "app/store/StoredEnums.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/PhotoSets.h"
#include "engine/RuleSpec.h"
#include "engine/SortPlan.h"
#include "engine/SorterFiles.h"
#include "platform/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Engine {
class FolderWatcher;
class OwnChanges;
struct MoveJournal;
}

namespace Platform {
class MemoryPressureSource;
class PowerProfileSource;
class ThermalSource;
enum class ThermalState;
class LanguageModel;
class MountWatcher;
class Settings;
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

    // A file left in place, and whether its record was made for leaving.
    struct LeftFile {
        Store::MoveRecord* record = nullptr;
        bool created = false; // made for leaving; undo deletes it
        bool operator==(const LeftFile&) const = default;
    };

    SortEngine(Store::Context& container, Platform::Clock& clock, Platform::Settings& settings,
               QObject* parent = nullptr);
    ~SortEngine() override;

    // Collaborators the program sets once after creation; both may stay unset
    // (no announcements; the system language model).
    void setNotifier(SortNotifier* notifier) { m_announcer.setNotifier(notifier); }
    void setLanguageModel(Platform::LanguageModel* model) { m_languageModel = model; }
    // The model set, else the system's.
    Platform::LanguageModel& languageModel() const;
    // Heat, power saving and memory pressure come from these sources; unset
    // before start(), the system's own are made there.
    void setPressureSources(Platform::ThermalSource* thermal, Platform::PowerProfileSource* power,
                            Platform::MemoryPressureSource* memory);
    Store::Context& container() const { return m_container; }
    Platform::Clock& clock() const { return m_clock; }

    // ---- State, start, pause and saving (SortEngine.cpp) -----------------
    void start();
    Store::FolderStatus status(const Store::WatchedFolder& folder) const;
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

    // ---- Watched folders (SortEngineWatch.cpp) ---------------------------
    void watch(Store::WatchedFolder* folder);
    void unwatch(const QString& path);
    void refreshFolders();
    Store::WatchedFolder* folder(const QString& forPath);
    Store::WatchedFolder* watchedFolder(const QString& containing);
    // Deletes the skipped rows (under `within`) whose file has gone, and
    // rescans the folders whose offline destination came back (except the
    // one `scanning`). The rows are looked at on a worker and the outcome
    // applied when it is back; reviews asked for meanwhile are run once after.
    void reviewOfflineRows(const std::optional<QString>& scanning = std::nullopt,
                           const std::optional<QString>& within = std::nullopt);
    void scheduleProblemRecheck();
    Store::FolderStatus folderState(const Store::WatchedFolder& folder) const;
    QList<FileEntry> filesNow(const Store::WatchedFolder& folder);

    // ---- Scans (SortEngineScan.cpp) --------------------------------------
    // The most records a scan writes in one turn of the event loop: a burst
    // of thousands of new files never holds the GUI thread for long.
    static constexpr qsizetype kRecordsPerTurn = 100;
    void scheduleScan(const QString& path, const QSet<QString>& userAsked = {});
    QStringList destinationPaths();
    bool keepsPhotoSets() const;
    // Whether a file identical to one already at its destination is left
    // where it is ("skip.identical", on by default). (SortEngineChain.cpp)
    bool skipIdentical() const;

    // ---- Handled-file sets and open History rows (SortEngineHandled.cpp) --
    void markExistingHandled(Store::WatchedFolder* folder);
    void flushHandled();
    QSet<quint64> handledSet(const Store::WatchedFolder& folder);
    void markHandled(const QSet<quint64>& set, const Store::WatchedFolder& folder);
    // Adds one file number to the folder's handled set in place.
    void addHandled(quint64 number, const Store::WatchedFolder& folder);
    // Takes files out of the folder's handled set by their numbers of both
    // forms, so that the next scan sees them as new.
    void unmarkHandled(const QList<Platform::FileSystem::FileNumbers>& files, const Store::WatchedFolder& folder);
    static QList<Platform::FileSystem::FileNumbers> numbersOf(const Engine::PhotoSet& set)
    {
        return HandledFiles::numbersOf(set);
    }
    Store::WatchedFolder::FileNumbering handledNumbering(const QUuid& folderID) const;
    void clearPending(const QList<quint64>& ids, const QUuid& folderID);
    QHash<QString, Store::MoveRecord*> openRows(const QString& folderPath) { return m_rows.openRows(folderPath); }
    Store::MoveRecord* openRow(const QString& path) { return m_rows.openRow(path); }

    // ---- The sort chain (SortEngineChain.cpp) ----------------------------
    void deleteRow(const QString& path);
    static bool rulesNeedText(const QList<Engine::RuleSpec>& rules);
    static bool rulesNeedPhotoInfo(const QList<Engine::RuleSpec>& rules);
    // Resolves once the newest link of the chain (at the time of the call)
    // has finished: tests and callers that must wait for sorting use it.
    QCoro::Task<> chainIdle();
    bool isChainIdle() const { return !m_sortChain || m_sortChain->isFinished(); }
    // No scan or review of the rows is running and the chain has nothing left to do.
    bool isIdle() const { return !m_scanner.isScanning() && !m_watch.isReviewing() && isChainIdle(); }

    // ---- Counting (SortedCount.h) ----------------------------------------
    void count(int n) { m_count.count(n); }

    // ---- Group commits (SortEngineCommit.cpp, MoveBookkeeping.h) ---------
    // The records of finished sets are committed together, at most kGroupSets
    // sets or kGroupSpan after the first, and at the end of every batch; each
    // set's journal stays until its records are committed, so a crash before
    // the commit finds the journal at the next start.
    static constexpr int kGroupSets = MoveBookkeeping::kGroupSets;
    static constexpr std::chrono::milliseconds kGroupSpan = MoveBookkeeping::kGroupSpan;
    static constexpr std::chrono::milliseconds kSaveRetry = MoveBookkeeping::kSaveRetry;
    // The most sets the chain carries out together, in one worker job.
    static constexpr int kBatchSets = 32;
    // Takes the set's journal (if any) into the group; commits when the group is full or old.
    void commitLater(const std::optional<QString>& journalID);
    // Writes the handled sets and commits; on success the group's journals
    // go once the store's log is flushed: by default on the store's writer
    // thread, then on a worker (journalsRemoved() waits for them). A failed
    // commit keeps everything for the next try (one is scheduled) and sets
    // saveProblem(). True when everything is committed.
    bool commitGroup(MoveBookkeeping::Removal removal = MoveBookkeeping::Removal::afterFlush);
    // Takes the journal into the group and commits the group at once.
    bool commitWith(const std::optional<QString>& journalID);
    int uncommittedJournals() const { return m_books->uncommittedJournals(); }
    // The sentence about a save that failed and waits for its next try.
    const std::optional<QString>& saveProblem() const { return m_books->saveProblem(); }
    MoveBookkeeping& bookkeeping() const { return *m_books; }

    // ---- Announcing (SortEngineAnnounce.cpp) -----------------------------
    void announceSorted(const Store::MoveRecord& record);
    // The leads of several sets, with one sound, flash and notification timer.
    void announceSorted(const QList<const Store::MoveRecord*>& leads);

    // ---- Undo and redo (UndoMoves.h) -------------------------------------
    bool undo(Store::MoveRecord* record) { return m_undo.undo(record); }
    bool undo(const QString& recordID) { return m_undo.undo(recordID); }
    bool redo(Store::MoveRecord* record) { return m_undo.redo(record); }

    // ---- Recovery (Recovery.h) and the files left in place (LeftInPlace.h)
    void pruneDateBackups(const QStringList& backups) { m_recovery.pruneDateBackups(backups); }
    void reloadLeftInPlace() { m_left.reload(); }
    void reloadLeftInPlace(const QStringList& paths) { m_left.reload(paths); }
    bool leftSizesLoading() const { return m_left.isLoading(); }

    // ---- Leaving files in place (SortEngineLeave.cpp) --------------------
    QList<LeftFile> leaveInPlace(const QList<FileEntry>& files);
    void undoLeaveInPlace(const QList<LeftFile>& left);
    void leaveInPlace(Store::MoveRecord* record);
    bool sortAgain(Store::MoveRecord* record);
    LeftFile leaveInPlace(const FileEntry& file);
    void markLeftInPlace(Store::MoveRecord* record);

    // ---- Sorting one skipped file now (SortEngineMoveOnce.cpp) -----------
    // On the chain; true when the files were moved into the folder.
    QCoro::Task<bool> sortSkippedNow(Store::MoveRecord* record, QString folder);

    // ---- Surveys (SortEngineSurvey.cpp, FolderSurvey.h) ------------------
    // Changes nothing, reads no engine state; runs the listing and facts on a
    // worker thread and reports progress on the calling thread. Date
    // conditions are judged at `now`, read by the caller from its clock.
    // Given the memo of an earlier survey of the folder, it reads only the
    // facts that memo cannot give and returns its own in `facts`.
    static QCoro::Task<FolderSurvey> survey(QList<Engine::RuleSpec> rules, QString folderPath,
                                            bool includesSubfolders, QStringList excludedPaths, bool keepPhotoSets,
                                            bool reportsProgress, std::function<void(SortProgress)> progress,
                                            bool skipIdentical, QDateTime now, CancelToken cancel = {},
                                            std::optional<SurveyFactsMemo> memo = std::nullopt);

    // ---- Planned sorts (SortEnginePlanned.cpp) ---------------------------
    // The number of sets done.
    QCoro::Task<int> sortNow(QList<PlannedMove> moves, Store::WatchedFolder* folder);
    // The Stop button of a planned sort.
    void requestStop();
    // Called on the worker before each set of a batch job starts, with the
    // set's index in the batch: tests hold the job there. The program sets none.
    void setBatchGate(std::function<void(qsizetype)> gate) { m_batchGate = std::move(gate); }
    // The sort-existing sheet publishes its survey's progress here and clears it.
    void setProgress(const std::optional<SortProgress>& progress);

    // ---- Work priority and memory pressure (SortEnginePressure.cpp) ------
    void observePressure();
    WorkPriority workPriority() const { return m_pressure.workPriority(); }
    void setMemoryLevel(MemoryLevel level);
    void relieveMemory();
    void scheduleRelief();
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
    const QHash<QString, SeenSize>& seenSizes() const { return m_scanner.seenSizes(); }
    const QSet<QString>& offlineRescans() const { return m_watch.offlineRescans(); }
    qint64 unsortedGeneration() const { return m_unsortedGeneration; }
    const QHash<QString, Store::FolderStatus>& statuses() const { return m_watch.statuses(); }
    bool justSorted() const { return m_announcer.justSorted(); }
    const QHash<QString, qint64>& leftSizes() { return m_left.sizes(); }
    const QList<SortedNote>& unannounced() const { return m_announcer.unannounced(); }
    const QHash<Store::PersistentID, QString>& undoProblems() const { return m_undo.problems(); }
    const std::optional<SortProgress>& progress() const { return m_progress; }
    bool stopRequested() const { return m_stopRequested; }
    void setStopRequested(bool on);
    int sortedFiles() const { return m_count.sortedFiles(); }
    std::optional<QDateTime> countingSince() const { return m_count.countingSince(); }
    MemoryLevel memoryLevel() const { return m_pressure.memoryLevel(); }
    const QSet<QString>& deferredScans() const { return m_scanner.deferredScans(); }
    bool hasRecheck(const QString& folderPath) const { return m_scanner.hasRecheck(folderPath); }
    using ScanReach = ScanScheduler::ScanReach;
    const QHash<QString, ScanReach>& scanReaches() const { return m_scanner.scanReaches(); }
    bool problemRecheckRunning() const { return m_watch.problemRecheckRunning(); }

    // ---- The engine's parts, as they call on one another -----------------
    FolderWatch& folderWatch() { return m_watch; }
    ScanScheduler& scans() { return m_scanner; }
    HandledFiles& handled() { return m_handled; }
    LeftInPlace& left() { return m_left; }
    OpenRows& rows() { return m_rows; }
    SortedCount& sortedCount() { return m_count; }
    UndoMoves& undoing() { return m_undo; }
    Recovery& recovery() { return m_recovery; }
    // The file at path is now in its watched folder's handled set.
    void noteHandledAt(const QString& path);
    // Something the unsorted views show changed (a row added or gone).
    void raiseUnsortedGeneration();
    // Hands ready sets of the folder to the sort chain.
    void linkBatch(QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules, QUuid folderID);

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
    // Values of one set's sort and what the file jobs hand back (SortEngineWork.h).
    struct DateFillOutcome;
    struct FileJobOutcome;
    struct InPlaceOutcome;
    struct SetWork;
    struct MoveOnce;
    struct BatchJob;
    struct SetOutcome;
    struct SetChannel;

    // ---- Small helpers (SortEngine.cpp) ----------------------------------
    void saveIfChanged();
    QList<Store::WatchedFolder*> allFolders();

    // The mount watcher and the program's quit, once.
    void installObservers();

    // ---- Records (SortEngineMove.cpp) ------------------------------------
    Store::MoveRecord* recordSkipped(const QString& path, const QString& name, qint64 size,
                                     const OpenRows::Skip& skip, bool* created = nullptr)
    {
        return m_rows.recordSkipped(path, name, size, skip, created);
    }

    // ---- The chain -------------------------------------------------------
    struct FactsResult {
        std::optional<Engine::SortPlan> plan;
        Engine::FileFacts facts;
    };
    enum class WorkKind { nothing, inPlace, files };
    // A planned sort under way lets the batches of new files linked while it
    // runs go first, at its next set: each waits for its turn and hands it
    // back when its sets are done; its link still ends after the sort's.
    struct Turn {
        ChainLinkPtr given = std::make_shared<ChainLink>();
        ChainLinkPtr done = std::make_shared<ChainLink>();
    };
    struct PlannedTurns {
        std::deque<Turn> waiting;
    };
    QCoro::Task<> runChain(ChainLinkPtr previous, ChainLinkPtr self, QList<Engine::PhotoSet> sets,
                           QList<Engine::RuleSpec> rules, QUuid folderID, std::optional<Turn> turn);
    // Lets the batches waiting for a turn run, one after the other.
    QCoro::Task<> giveTurns(std::shared_ptr<PlannedTurns> turns);
    void finishSet(const Engine::PhotoSet& set, const QUuid& folderID);
    void finishBatch();
    // Sorts a few sets (at most kBatchSets) together: their facts are read at
    // once (a survey's are used again for files unchanged since), and the
    // sets that move are carried out in one worker job, with one journal
    // written and flushed once before any of them moves. `done` gets the
    // index of each set handled.
    QCoro::Task<> performBatch(QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules, bool isNewArrival,
                               WorkPriority priority, std::function<void(qsizetype)> done,
                               QList<SurveyMemo> memos = {});
    // Plans a set; a set that needs no file job is handled here and gives false.
    QCoro::Task<bool> planSet(Engine::PhotoSet set, QList<Engine::RuleSpec> rules, bool isNewArrival,
                              WorkPriority priority, std::optional<FactsResult> found, SetWork* work);
    QCoro::Task<> moveSets(QList<SetWork> works, QList<qsizetype> indexes, bool isNewArrival, WorkPriority priority,
                           std::function<void(qsizetype)> done);
    // The facts of the sets' leads, on workers; a survey's facts and plan
    // serve while the file is unchanged and the rules are the same.
    static QList<QFuture<QList<FactsResult>>> startBatchFacts(QList<FileEntry> leads,
                                                              QList<Engine::RuleSpec> rules,
                                                              QList<SurveyMemo> memos, QDateTime now,
                                                              WorkPriority priority, WorkLane lane);
    // Hands each set's outcome to the job's channel as the set is done.
    static void carryOut(BatchJob job);
    // `numbers`: the placed files' numbers, one per placed path, 0 where unread.
    static QList<RecordRow> rowsFor(const SetWork& work, const FileJobOutcome& outcome,
                                    const QList<quint64>& numbers);
    // Records the outcomes of sets a batch's job handed back, together.
    void afterSets(const QList<SetWork>& works, const QList<qsizetype>& indexes, const QList<SetOutcome>& sets,
                   const std::function<void(qsizetype)>& done);
    // Waits until the journals of committed groups are removed.
    QCoro::Task<> journalsRemoved();
    // Takes a journal into the group: a batch journal's file goes only after
    // the commit that follows its last set.
    void takeJournal(const QString& id);
    static FactsResult facts(const FileEntry& entry, const QList<Engine::RuleSpec>& rules, const QDateTime& now);
    static QFuture<FactsResult> startFacts(const FileEntry& lead, const QList<Engine::RuleSpec>& rules, QDateTime now,
                                           WorkPriority priority);
    QFuture<std::optional<QString>> startTitle(const QString& text, WorkPriority priority, WorkLane lane) const;
    static QFuture<InPlaceOutcome> startInPlaceJob(const SetWork& work);
    void recordUncaught(const FileEntry& lead);
    bool wantsSecondLook(const FactsResult& found, const QList<Engine::RuleSpec>& rules, bool isNewArrival) const;
    bool goesOn(const FileEntry& lead, const FactsResult& found);
    static std::optional<QString> askTitle(const QString& text, Platform::LanguageModel* model);
    SetWork planWork(const Engine::PhotoSet& set, const FactsResult& found, const std::optional<QString>& title,
                     WorkPriority priority, WorkLane lane) const;
    static WorkKind workKind(const SetWork& work);
    // The set's free names and its journal, which the file job writes first.
    static void planJournal(SetWork& work, const QDateTime& now);
    std::unique_ptr<Engine::OwnChanges> ownChanges(const SetWork& work, bool movesFiles) const;
    // Called by a batch's job before it touches anything.
    static void claimChanges(const QList<SetWork>& works, Engine::OwnChanges& own);
    bool leftUnchanged(const QString& path, qint64 size);
    void recordNoRule(const FileEntry& lead, const QString& note = {});

    // ---- Moving and recording --------------------------------------------
    static FileJobOutcome fileJob(const SetWork& work);
    // Why a set did not move: its journal could not be written whole.
    static Engine::Sorter::SortError journalNotWritten(const QString& why);
    static InPlaceOutcome inPlaceJob(const SetWork& work);
    static QList<std::optional<DateFillOutcome>> fillDates(const QStringList& paths, const QDateTime& date,
                                                          const QString& backupFolder);
    void afterInPlaceJob(const SetWork& work, const InPlaceOutcome& outcome);
    void afterFileJob(const SetWork& work, const FileJobOutcome& outcome);
    void recordDateFills(const QList<std::optional<DateFillOutcome>>& fills,
                         const QList<Store::MoveRecord*>& records, const QStringList& paths,
                         const Engine::FileFacts& facts);
    // The watched folder holding a batch's destination folder (its real
    // path read by the batch's job), looked up once per batch in `known`.
    Store::WatchedFolder* folderHoldingPlaced(const QString& folder, const QString& realFolder,
                                              QHash<QString, Store::WatchedFolder*>& known);
    void waitForWriter(const SetWork& work, const std::optional<QString>& journalID);

    // ---- Sorting one file now --------------------------------------------
    QCoro::Task<bool> sortFileNow(Store::MoveRecord* record, QString folder);
    MoveOnce prepareMoveOnce(const Store::MoveRecord& record, const QString& folder);
    bool finishMoveOnce(const MoveOnce& work, Store::MoveRecord* record,
                        const Engine::Sorter::SortResult<QStringList>& result);

    // ---- Planned sorts ---------------------------------------------------
    QCoro::Task<> plannedLoop(ChainLinkPtr previous, ChainLinkPtr self, QList<Engine::PhotoSet> sets,
                              QList<Engine::RuleSpec> rules, QList<SurveyMemo> memos);

    // ---- Collaborators ---------------------------------------------------
    Store::Context& m_container;
    Platform::Clock& m_clock;
    Platform::Settings& m_settings;
    Platform::LanguageModel* m_languageModel = nullptr;

    // ---- The engine's parts, each owning its state -----------------------
    Announcer m_announcer;
    WorkPressure m_pressure;
    LeftInPlace m_left;
    OpenRows m_rows;
    HandledFiles m_handled;
    FolderWatch m_watch;
    ScanScheduler m_scanner;
    SortedCount m_count;
    UndoMoves m_undo;
    Recovery m_recovery;

    // ---- State, pause and counting ---------------------------------------
    std::optional<QDateTime> m_pausedUntil;
    bool m_pauseInForce = false;
    qint64 m_unsortedGeneration = 0;

    bool m_observersInstalled = false;
    std::function<void(qsizetype)> m_batchGate;

    // ---- Records and group commits ---------------------------------------
    MoveBookkeeping* m_books = nullptr;
    // ---- The chain and announcing ----------------------------------------
    ChainLinkPtr m_sortChain;

    // ---- Planned sorts ---------------------------------------------------
    std::optional<SortProgress> m_progress;
    bool m_stopRequested = false;
    // What the workers of a planned sort see of a stop request.
    CancelToken m_stopToken = std::make_shared<std::atomic<bool>>(false);
    // What the workers of a planned sort see of heat or memory turned
    // critical, or of new files waiting for their turn: no further set of
    // the batch in hand starts.
    CancelToken m_holdToken = std::make_shared<std::atomic<bool>>(false);
    // The turns of the planned sort under way; none when none runs.
    std::shared_ptr<PlannedTurns> m_plannedTurns;
};

} // namespace Sort
