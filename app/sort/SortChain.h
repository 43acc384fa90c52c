#pragma once

// The serial sort chain: every batch of new files, every planned sort and
// every move once is one link of it and starts only once the links before it
// are done, so that no two of them ever touch the same files. A batch's sets
// are planned here (facts, the second look, the title, the names), carried
// out by one worker job that writes and flushes one journal before the first
// of them moves, and each set's outcome is recorded, counted and announced as
// soon as it is back; the records are committed in groups (MoveBookkeeping.h).
//
// GUI thread: the links, the planning and the recording. Facts, titles and
// the file jobs run on workers (Detached.h) with the plain values of
// SortChainWork.h; a batch's job hands each set's outcome back through a
// channel behind a mutex, and reads a planned sort's stop and hold tokens.
//
// Its files: SortChain.cpp (links, turns, planning a set), SortChainBatch.cpp
// (a batch's job and recording its outcomes), SortChainMove.cpp (a set's file
// job and the outcomes recorded one by one), SortChainCommit.cpp (group commits).

#include "app/sort/ChainLink.h"
#include "app/sort/FolderSurvey.h"
#include "app/sort/MoveBookkeeping.h"
#include "app/sort/QuietWaits.h"
#include "app/sort/WorkPriority.h"

#include "engine/FileFacts.h"
#include "engine/PhotoSets.h"
#include "engine/RuleSpec.h"
#include "engine/SortPlan.h"
#include "engine/SorterFiles.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Engine {
class OwnChanges;
}

namespace Platform {
class LanguageModel;
}

namespace Store {
class MoveRecord;
class WatchedFolder;
}

namespace Sort {

class SortEngine;

class SortChain final : public QObject {
    Q_OBJECT

public:
    using FileEntry = Engine::Sorter::FileEntry;

    explicit SortChain(SortEngine& engine);
    ~SortChain() override;

    // The most sets the chain carries out together, in one worker job.
    static constexpr int kBatchSets = 32;

    // A new link at the chain's end: its work awaits `previous` first and
    // finishes `self` when done.
    struct Link {
        ChainLinkPtr previous;
        ChainLinkPtr self;
    };
    Link join();
    // Hands ready sets of new files in the folder to the chain.
    void linkBatch(QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules, QUuid folderID);
    // Resolves once the newest link (at the time of the call) has finished.
    QCoro::Task<> idle();
    bool isIdle() const { return !m_newest || m_newest->isFinished(); }
    // The program is quitting: no set that has not begun begins, in any
    // batch or planned sort, and none is planned. The set in flight finishes,
    // or is left to its journal; the files of the rest stay where they are,
    // to be sorted at the next start as if they had just come. The sets the
    // jobs have handed back are recorded at once.
    void stopForQuit();
    bool quitting() const { return m_quit->load(); }

    // A planned sort under way lets the batches of new files linked while it
    // runs go first, at its next set: each waits for its turn and hands it
    // back when its sets are done; its link still ends after the sort's.
    struct Turn {
        ChainLinkPtr given = std::make_shared<ChainLink>();
        ChainLinkPtr done = std::make_shared<ChainLink>();
    };
    struct Turns {
        std::deque<Turn> waiting;
    };
    // The turns of a planned sort starting; until closeTurns() new batches wait for them.
    std::shared_ptr<Turns> openTurns();
    void closeTurns(const std::shared_ptr<Turns>& turns);
    // Lets the batches waiting for a turn run, one after the other.
    QCoro::Task<> giveTurns(std::shared_ptr<Turns> turns);
    bool turnsWaiting() const { return m_turns && !m_turns->waiting.empty(); }

    // What a planned sort's batches look at before each set, as the sort
    // has them when asked: a stop, or a hold (heat, memory, new files
    // waiting) after which the sort goes on.
    struct Halt {
        std::function<CancelToken()> stop;
        std::function<CancelToken()> hold;
    };
    // Sorts a few sets (at most kBatchSets) together: their facts are read at
    // once (a survey's are used again for files unchanged since), and the
    // sets that move are carried out in one worker job, with one journal
    // written and flushed once before any of them moves. `done` gets the
    // index of each set handled. New files come without a halt; a planned
    // sort's sets with its own.
    QCoro::Task<> performBatch(QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules, WorkPriority priority,
                               std::function<void(qsizetype)> done, QList<SurveyMemo> memos = {},
                               std::optional<Halt> halt = std::nullopt);
    // Called on the worker before each set of a batch job starts, with the
    // set's index in the batch: tests hold the job there. The program sets none.
    void setBatchGate(std::function<void(qsizetype)> gate) { m_batchGate = std::move(gate); }
    // Sets a batch's job hands back are recorded at most this often: those
    // that land faster are recorded together. Tests stretch it to hold a set
    // back surely; the program keeps the default, a frame.
    static constexpr std::chrono::milliseconds kRecordPace { 16 };
    void setRecordPace(std::chrono::milliseconds pace) { m_recordPace = pace; }

    // ---- Group commits (SortChainCommit.cpp) -----------------------------
    // Takes the set's journal (if any) into the group; commits when the group is full or old.
    void commitLater(const std::optional<QString>& journalID);
    // Writes the handled sets and commits; on success the group's journals
    // go once the store's log is flushed. A failed commit keeps everything
    // for the next try. True when everything is committed.
    bool commitGroup(MoveBookkeeping::Removal removal = MoveBookkeeping::Removal::afterFlush);
    // Takes the journal into the group and commits the group at once.
    bool commitWith(const std::optional<QString>& journalID);
    // Waits until the journals of committed groups are removed.
    QCoro::Task<> journalsRemoved();

    // Titles are asked of this model; unset, of the system's.
    void setLanguageModel(Platform::LanguageModel* model) { m_languageModel = model; }
    Platform::LanguageModel& languageModel() const;

    // Deletes the file's "still being written" row, now that it needs none.
    void deleteRow(const QString& path);
    static bool rulesNeedText(const QList<Engine::RuleSpec>& rules);
    static bool rulesNeedPhotoInfo(const QList<Engine::RuleSpec>& rules);
    // Why a set did not move: its journal could not be written whole into
    // `journalFolder`, said in the user's words with what stands in the way.
    // `triedAgain`: the chain tries the set again, and the sentence says so;
    // a move nothing tries again promises nothing.
    static Engine::Sorter::SortError journalNotWritten(const QString& journalFolder, bool triedAgain = true);

    // Sets whose journal could not be written wait, out of the scans' way
    // and never stored as handled, until the journal folder takes a write
    // again; the problem re-check looks.
    bool holdsForJournal() const { return !m_heldForJournal.isEmpty(); }
    // Lets the held sets go and scans their folders once the journal folder
    // takes a write; nothing while it does not.
    void retryHeldForJournal();

Q_SIGNALS:
    void linked();

private:
    // Values of one set's sort and what the jobs hand back (SortChainWork.h).
    struct DateFillOutcome;
    struct FileJobOutcome;
    struct InPlaceOutcome;
    struct SetWork;
    struct BatchJob;
    struct SetOutcome;
    struct SetChannel;
    struct FactsResult {
        std::optional<Engine::SortPlan> plan;
        Engine::FileFacts facts;
    };
    enum class WorkKind { nothing, inPlace, files };

    // ---- The links (SortChain.cpp) ---------------------------------------
    QCoro::Task<> runLink(ChainLinkPtr previous, ChainLinkPtr self, QList<Engine::PhotoSet> sets,
                          QList<Engine::RuleSpec> rules, QUuid folderID, std::optional<Turn> turn);
    void finishSet(const Engine::PhotoSet& set, const QUuid& folderID);
    // `sets`: how many the link handled.
    void finishBatch(qsizetype sets);

    // ---- Planning a set (SortChain.cpp) ----------------------------------
    // Plans a set; a set that needs no file job is handled here and gives false.
    QCoro::Task<bool> planSet(Engine::PhotoSet set, QList<Engine::RuleSpec> rules, bool isNewArrival,
                              WorkPriority priority, std::optional<FactsResult> found, SetWork* work);
    static FactsResult facts(const FileEntry& entry, const QList<Engine::RuleSpec>& rules, const QDateTime& now);
    static QFuture<FactsResult> startFacts(const FileEntry& lead, const QList<Engine::RuleSpec>& rules, QDateTime now,
                                           WorkPriority priority);
    QFuture<std::optional<QString>> startTitle(const QString& text, WorkPriority priority, WorkLane lane) const;
    static std::optional<QString> askTitle(const QString& text, Platform::LanguageModel* model);
    bool wantsSecondLook(const FactsResult& found, const QList<Engine::RuleSpec>& rules, bool isNewArrival) const;
    bool goesOn(const FileEntry& lead, const FactsResult& found);
    void recordUncaught(const FileEntry& lead);
    void recordNoRule(const FileEntry& lead, const QString& note = {});
    SetWork planWork(const Engine::PhotoSet& set, const FactsResult& found, const std::optional<QString>& title,
                     WorkPriority priority, WorkLane lane) const;
    static WorkKind workKind(const SetWork& work);
    std::shared_ptr<Engine::OwnChanges> ownChanges(const SetWork& work, bool movesFiles);
    // The scope of a job about to start: its frame holds it until the job
    // is back, and the chain ends it if it goes first.
    std::shared_ptr<Engine::OwnChanges> jobScope(const QStringList& paths, const QStringList& departures = {});
    // The set's free names and its journal, which the file job writes first.
    // Within a batch's pass, the volumes and folders are asked once.
    static void planJournal(SetWork& work, const QDateTime& now,
                            Platform::FileSystem::VolumeIdentities* volumes = nullptr);

    // ---- Carrying out a batch (SortChainBatch.cpp) -----------------------
    QCoro::Task<> moveSets(QList<SetWork> works, QList<qsizetype> indexes, WorkPriority priority,
                           std::function<void(qsizetype)> done, std::optional<Halt> halt);
    // The facts of the sets' leads, on workers; a survey's facts and plan
    // serve while the file is unchanged and the rules are the same.
    static QList<QFuture<QList<FactsResult>>> startBatchFacts(QList<FileEntry> leads,
                                                              QList<Engine::RuleSpec> rules,
                                                              QList<SurveyMemo> memos, QDateTime now,
                                                              WorkPriority priority, WorkLane lane);
    // Hands each set's outcome to the job's channel as the set is done.
    static void carryOut(BatchJob job);
    // Called by a batch's job before it touches anything.
    static void claimChanges(const QList<SetWork>& works, Engine::OwnChanges& own);
    // `numbers`: the placed files' numbers, one per placed path, 0 where unread.
    static QList<RecordRow> rowsFor(const SetWork& work, const FileJobOutcome& outcome,
                                    const QList<quint64>& numbers);
    // Records the outcomes of sets a batch's job handed back, together.
    void afterSets(const QList<SetWork>& works, const QList<qsizetype>& indexes, const QList<SetOutcome>& sets,
                   const std::function<void(qsizetype)>& done);
    // The watched folder holding a batch's destination folder (its real
    // path read by the batch's job), looked up once per batch in `known`.
    Store::WatchedFolder* folderHoldingPlaced(const QString& folder, const QString& realFolder,
                                              QHash<QString, Store::WatchedFolder*>& known);

    // ---- Moving and recording one set (SortChainMove.cpp) ----------------
    static FileJobOutcome fileJob(const SetWork& work, Engine::Sorter::Pass* pass = nullptr);
    static InPlaceOutcome inPlaceJob(const SetWork& work);
    static QFuture<InPlaceOutcome> startInPlaceJob(const SetWork& work);
    // Each fill's note, once written, is added to notes: it goes with the
    // set's journal once the outcome is recorded.
    static QList<std::optional<DateFillOutcome>> fillDates(const SetWork& work, const QStringList& paths,
                                                          QStringList* notes);
    void afterInPlaceJob(const SetWork& work, const InPlaceOutcome& outcome);
    void afterFileJob(const SetWork& work, const FileJobOutcome& outcome);
    void recordDateFills(const QList<std::optional<DateFillOutcome>>& fills,
                         const QList<Store::MoveRecord*>& records, const QStringList& paths,
                         const Engine::FileFacts& facts);
    void waitForWriter(const SetWork& work, const std::optional<QString>& journalID);
    void holdForJournal(const SetWork& work, const FileJobOutcome& outcome);
    bool isHeldForJournal(const Engine::PhotoSet& set, const QUuid& folderID) const;
    // A writer of another user may have a file of the set open: the set
    // waits until its files have kept their state for long enough.
    void waitForQuiet(const SetWork& work, const std::optional<QString>& journalID);

    SortEngine& m_engine;
    Platform::LanguageModel* m_languageModel = nullptr;
    ChainLinkPtr m_newest;
    // The turns of the planned sort under way; none when none runs.
    std::shared_ptr<Turns> m_turns;
    std::function<void(qsizetype)> m_batchGate;
    std::chrono::milliseconds m_recordPace = kRecordPace;
    // Read by the batches' jobs before each set.
    CancelToken m_quit = std::make_shared<std::atomic<bool>>(false);
    // Of each batch under way: records at once what its job has handed back.
    std::vector<std::weak_ptr<std::function<void()>>> m_recordHandedBack;
    QuietWaits m_quiet;
    // The scopes of the jobs under way (jobScope()).
    std::vector<std::weak_ptr<Engine::OwnChanges>> m_scopes;
    // By the folder whose scan handed them over.
    QHash<QUuid, QList<Engine::PhotoSet>> m_heldForJournal;
};

} // namespace Sort
