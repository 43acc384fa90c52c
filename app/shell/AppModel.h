#pragma once

// The one central state object of the interface. main() creates it once the
// store is open; it owns the sort engine, the update wrapper and the public-count
// service for the whole run, and holds what the pages and windows share: the
// page shown, sheet requests, selections, History filters, the first-run flow
// (OnboardingFlow, its own object), the popover's state and the History generation. GUI thread only.
//
// The operations are spread over several files by concern:
//   AppModel.cpp             start-up, notifications, the observed fields' setters
//   AppModelOperations.cpp   navigation and sheets, pausing, undo
//   AppModelHistory.cpp      History pruning, save observation, the starter-rule pass, counts
//   AppModelCounts.cpp       History counts per rule and folder
//   AppModelFolders.cpp      folder and rule lists, adding folders and starter rules
//   AppModelFolderOps.cpp    relocating, removing and configuring folders, sort offers, drops
//   AppModelRules.cpp        checking, saving and opening rules, drafts from files
//   AppModelSuggestions.cpp  rule suggestions for a folder
//   AppModelPauses.cpp       the one-hour pause and the hourly service loop
//   AppModelPutBack.cpp      the popover's put-back window
//   AppModelUnsorted.cpp     the Unsorted surveys and leaving files in place
//   AppModelReports.cpp      crash reports and problem reports

#include "app/sort/FolderSurvey.h"
#include "app/shell/HistoryCounts.h"
#include "app/shell/OnboardingFlow.h"
#include "app/shell/Requests.h"
#include "app/store/Context.h"
#include "app/store/Held.h"
#include "app/store/Models.h"
#include "app/store/RuleDraft.h"
#include "app/store/StoredEnums.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QUndoStack;

namespace Platform {
class MemoryPressureSource;
class PowerProfileSource;
class Settings;
class ThermalSource;
}

namespace Sort {
class SortEngine;
}

namespace Shell {

class CountService;
class HistoryPruner;
class ProblemReports;
class Dialogs;
class Notifier;
class Updates;

class AppModel final : public QObject {
    Q_OBJECT

public:
    // The collaborators the model works with; all outlive it.
    struct Environment {
        Store::Context& container;
        Platform::Settings& settings;
        Platform::Clock& clock;
        Dialogs& dialogs;
        // ~/.local/state/Tidewren/DiagnosticReports unless a test says otherwise.
        QString crashReportFolder = {};
        // Announces sorted files and brings back undo from a notification;
        // none in tests that do not look at announcements.
        Notifier* notifier = nullptr;
        // Heat, power saving and memory pressure: the system's own unless set.
        // Tests set them, so that they never follow the machine's load.
        Platform::ThermalSource* thermal = nullptr;
        Platform::PowerProfileSource* power = nullptr;
        Platform::MemoryPressureSource* memory = nullptr;
        // The update feed and the public count's endpoint: the build's own
        // (often none) unless a test says otherwise.
        std::optional<QUrl> updateFeed = std::nullopt;
        std::optional<QUrl> countEndpoint = std::nullopt;
    };

    // Runs the whole start-up: settings page, engine, services, History upkeep,
    // a pause left running, the engine's start, the hourly loop and the
    // decision on the first-run flow. Never fails.
    explicit AppModel(Environment environment, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- Fixed for the run ----------------------------------------------
    Store::Context& container() const { return m_container; }
    Sort::SortEngine& engine() const { return *m_engine; }
    Updates& updates() const { return *m_updates; }
    CountService& count() const { return *m_count; }
    // The first-run flow, which its views bind to.
    OnboardingFlow& onboarding() const { return *m_onboarding; }
    Platform::Settings& settings() const { return m_settings; }
    Platform::Clock& clock() const { return m_clock; }
    // Why nothing is sorted in this run, and what the user can do: the store
    // could only be opened for reading, so no move could be recorded (nor
    // undone). None when the store can be written. Fixed at start: SQLite
    // keeps a store it opened for reading so until it is opened again.
    const std::optional<QString>& storeProblem() const { return m_storeProblem; }
    // While the store cannot be written no file is moved, copied, renamed or
    // put back: the sentence a control that would do so gives for being off,
    // in the words the window uses. None when the store can be written.
    std::optional<QString> whyNothingSorts() const;
    std::optional<QString> whyNothingIsUndone() const;
    // The same for what would change a rule, a folder, or leave a file where
    // it is: while the store cannot be written none is kept, so none is taken.
    std::optional<QString> whyNoRuleChanges() const;
    std::optional<QString> whyNoFolderChanges() const;
    std::optional<QString> whyNothingIsLeft() const;
    // While the store cannot be written: the alert says why (opening with
    // `why`, one of the sentences above, when given), and true. For what
    // would change the store all the same (a shortcut, a notification, a drop).
    bool refusedForStore(const std::optional<QString>& why = std::nullopt);
    // Saves the user's change. When the save fails (a full disk, say) the
    // change is taken back by `takeBack`, so that the records hold what the
    // store does, and the alert says why with `notKept` ("the rule is not
    // saved."). Whether it was saved.
    bool saveOrTakeBack(const QString& notKept, const std::function<void()>& takeBack);
    // A folder's status as the views show it: watched by the engine, but
    // paused while nothing could be recorded.
    Store::FolderStatus shownStatus(const Store::WatchedFolder& folder) const;
    Dialogs& dialogs() const { return m_dialogs; }
    // The sounds and the notification permission, for the settings; none in
    // tests that do not announce.
    Notifier* notifier() const { return m_notifier; }

    // ---- Pages, sheets and selections (AppModelOperations.cpp) ----------
    std::optional<Store::SidebarItem> sidebar() const { return m_sidebar; }
    // Also remembers a settings page as the last one shown.
    void setSidebar(std::optional<Store::SidebarItem> item);
    Store::SidebarItem lastSettingsPage() const { return m_lastSettingsPage; }
    // Also writes "settings.tab".
    void setLastSettingsPage(Store::SidebarItem item);

    // The three requests announce every assignment: each opens its sheet afresh.
    const std::optional<RuleEditorRequest>& ruleEditor() const { return m_ruleEditor; }
    void setRuleEditor(std::optional<RuleEditorRequest> request);
    const std::optional<MagicRulesRequest>& magicRules() const { return m_magicRules; }
    void setMagicRules(std::optional<MagicRulesRequest> request);
    const std::optional<WhichRuleRequest>& whichRule() const { return m_whichRule; }
    void setWhichRule(std::optional<WhichRuleRequest> request);

    Store::WatchedFolder* sortExistingFolder() const { return m_sortExistingFolder; }
    void setSortExistingFolder(Store::WatchedFolder* folder);
    Store::WatchedFolder* folderToRemove() const { return m_folderToRemove; }
    void setFolderToRemove(Store::WatchedFolder* folder);
    Store::Rule* ruleToRemove() const { return m_ruleToRemove; }
    void setRuleToRemove(Store::Rule* rule);
    std::optional<QString> refusedFolder() const { return m_refusedFolder; }
    void setRefusedFolder(std::optional<QString> sentence);
    std::optional<QString> notice() const { return m_notice; }
    void setNotice(std::optional<QString> message);
    // A notice proved wrong: the window closes it if it is on screen and
    // drops it if it is waiting, so the correction is not read after it.
    void takeBackNotice(const QString& message);

    std::optional<Store::PersistentID> selectedFolder() const { return m_selectedFolder; }
    void setSelectedFolder(std::optional<Store::PersistentID> id);
    std::optional<Store::PersistentID> selectedRule() const { return m_selectedRule; }
    void setSelectedRule(std::optional<Store::PersistentID> id);
    std::optional<Store::PersistentID> selectedMove() const { return m_selectedMove; }
    void setSelectedMove(std::optional<Store::PersistentID> id);
    Store::WatchedFolder* selectedFolderModel();

    void chooseFolderToWatch();
    void newRule();
    void openMagicRules(Store::WatchedFolder* folder);
    void moveSelectedRule(int by);
    void chooseFileForWhichRule();
    void showWhichRule(const QString& filePath);

    // ---- History (AppModelHistory.cpp, AppModelCounts.cpp) --------------
    QString historySearch() const { return m_historySearch; }
    void setHistorySearch(const QString& text);
    Store::HistoryScope historyScope() const { return m_historyScope; }
    void setHistoryScope(Store::HistoryScope scope);
    std::optional<QString> historyRule() const { return m_historyRule; }
    void setHistoryRule(std::optional<QString> ruleName);
    std::optional<QString> historyFolder() const { return m_historyFolder; }
    void setHistoryFolder(std::optional<QString> folderPath);
    // Grows by one after each turn of the event loop in which the store was
    // saved (a burst of saves is one change for the views); changesSaved()
    // says what those saves wrote, just before historyGenerationChanged().
    qint64 historyGeneration() const { return m_historyGeneration; }

    // Deletes History records older than "history.days" (365 by default; below
    // 1 keeps them) and "skipped" records older than 30 days, in steps after
    // this returns (HistoryPruner); historyPruned() tells how many once done.
    void pruneHistory(std::optional<qint64> days, const QDateTime& now);
    bool isPruningHistory() const;
    void observeSaves();
    // Some seconds after the last save, once the engine is idle, the store
    // lets go of the History records that work loaded or wrote and nothing
    // holds (Store::Held), and the allocator hands the room back: memory
    // after a burst returns to what it was before. Called by every save.
    void letGoOfRecordsLater();
    // The History counts, each counted on its first read and then kept
    // current by every save.
    const HistoryCounts& counts();
    // Single fields of counts(), for the views.
    qint64 sortedThisWeek();
    Store::MoveRecord* latestUndoable();
    QList<Store::MoveRecord*> skipped();
    qint64 skippedCount();
    qint64 needsYou();
    // Counted on first demand, then kept current by every save.
    RuleStats ruleStats(const Store::Rule& rule);
    // The same when kept; else none, and the rule's use is counted off the
    // GUI thread: ruleStatsCounted() tells when it is kept.
    std::optional<RuleStats> ruleStatsIfCounted(const Store::Rule& rule);
    // Files of the folder sorted in the last 7 × 24 hours; counted on first
    // demand, then kept current by every save and taken on as moves leave
    // the week.
    qint64 sortedThisWeek(const Store::WatchedFolder& folder);
    // Undoes the selected move when it is still moved, else the newest move
    // (AppModelOperations.cpp).
    void undoLatest();

    // ---- Folders (AppModelFolders.cpp, AppModelFolderOps.cpp) -----------
    // Every watched folder, oldest first; empty when the fetch fails. Fetched
    // again only once a folder came or went: views ask on every save and paint.
    QList<Store::WatchedFolder*> folders();
    // The watched folder for the path, existing or new with the starter rules;
    // none when refused (the reason goes to refusedFolder).
    Store::WatchedFolder* addFolder(const QString& path, bool starterRules);
    // Adds the starter rules the folder lacks (or only those named); returns how many.
    int addStarterRules(Store::WatchedFolder* folder, const QString& path,
        const std::optional<QSet<QString>>& only = std::nullopt);
    // Once per store: the starter rules each existing folder lacks
    // (AppModelHistory.cpp).
    void addStarterRulesToExistingFoldersOnce();
    // Adds a folder the user picked, then offers to sort what it holds already.
    QCoro::Task<> addPickedFolder(QString path);
    void rescanAllFolders();
    // Adds a folder with the starter rules and, when its rules would move some
    // of the files already there, offers to sort them.
    QCoro::Task<> addFolderAndOfferSort(QString path);
    // Takes the dropped folders (false when the drop holds none) and adds them
    // one after another, in drop order.
    bool addDroppedFolders(const QList<QUrl>& urls);
    // Asks where a missing folder is now and moves it there.
    void relocateFolder(Store::WatchedFolder* folder);
    // Points the folder at a new place, unless that place is refused as a new
    // folder would be (the reason goes to refusedFolder).
    void moveFolder(Store::WatchedFolder* folder, const QString& path);
    // Stops watching the folder and deletes it with its rules; kept and
    // watched again when the store does not take that (the alert says why).
    void removeFolder(Store::WatchedFolder* folder);
    void setDelay(qint64 seconds, Store::WatchedFolder* folder);
    void setIncludesSubfolders(bool on, Store::WatchedFolder* folder);
    // Offers the sort-existing sheet for a folder once no sheet is open and no
    // planned sort runs; offers wait their turn in order.
    void offerSortExisting(Store::WatchedFolder* folder);

    // ---- Rules (AppModelRules.cpp, AppModelSuggestions.cpp) -------------
    // Every rule by ascending order; empty when the fetch fails.
    QList<Store::Rule*> rules();
    void moveRules(Store::WatchedFolder* folder, const QList<int>& offsets, int toOffset);
    Store::WatchedFolder* folderFor(const Store::RuleDraft& draft);
    Store::RuleProblems validate(const Store::RuleDraft& draft);
    // The stored rule, selected; none when the draft has a problem or the
    // store did not take it (the alert says why, and nothing of it is kept).
    Store::Rule* saveRule(const Store::RuleDraft& draft, const std::optional<QUuid>& ruleID);
    void editRule(const Store::Rule& rule);
    void newRuleFromFile(const Store::MoveRecord& record);
    void newRule(const QString& forExtension, const Store::WatchedFolder& in);
    void setEnabled(bool on, Store::Rule* rule);
    // Deletes the rule; kept when the store does not take that (the alert says why).
    void removeRule(Store::Rule* rule);
    void revealMovedFile(const Store::MoveRecord& record);
    std::optional<Store::RuleDraft> ruleDraft(const Store::MoveRecord& forSkipped);
    // Checked suggestions for a folder, from the wish or, without one, from
    // the files in it; and the chosen ones added above every rule of that
    // folder (watched first when it is not).
    QCoro::Task<QList<RuleSuggestion>> suggestRules(QString folderPath, QString wish, QString base);
    QList<Store::Rule*> addSuggestions(const QList<RuleSuggestion>& suggestions, const QString& folderPath,
        const QString& base);

    // ---- Pausing (AppModelOperations.cpp, AppModelPauses.cpp) -----------
    bool allPaused();
    void togglePauseAll();
    void setPaused(bool paused, Store::WatchedFolder* folder);
    void startBreak(const QDateTime& until);
    void restoreBreak();
    void endBreak();

    // ---- The popover (AppModelPutBack.cpp) ------------------------------
    PopoverTab popoverTab() const { return m_popoverTab; }
    void setPopoverTab(PopoverTab tab);
    std::optional<Store::PersistentID> popoverDraftRow() const { return m_popoverDraftRow; }
    void setPopoverDraftRow(std::optional<Store::PersistentID> id);
    Store::MoveRecord* popoverPutBack() const { return m_popoverPutBack; }
    void setPopoverPutBack(Store::MoveRecord* record);
    // The popover's ten seconds after an undo; none closes it.
    void armPutBack(Store::MoveRecord* record);
    // The popover's Redo: true when the engine took the file back for sorting,
    // which closes the window.
    bool redoPutBack(Store::MoveRecord* record);

    // ---- Unsorted (AppModelUnsorted.cpp) --------------------------------
    // What lies in each usable watched folder now and what no rule catches
    // there, by folder uuid, from the last run that ended.
    const QHash<QUuid, Sort::FolderSurvey>& unsortedSurveys() const { return m_unsortedSurveys; }
    // True until the first computation of the surveys ends.
    bool unsortedLoading() const { return m_unsortedLoading; }
    void setUnsortedLoading(bool on);
    // Surveys every folder that is watched or paused, one after another. A new
    // run stops the one under way; only the newest run that was not cancelled
    // stores its results and clears unsortedLoading. Each folder's facts are
    // read again only for files new or changed since the run before.
    QCoro::Task<> loadUnsortedSurveys();
    // Stops the run under way, which stores nothing, and forgets the facts
    // kept for the next run. Loading ends unless no run has ended yet.
    void cancelUnsortedSurveys();
    // The newest run, under way or ended.
    quint64 unsortedRun() const { return m_unsortedRun; }
    // Stops `run` if it is the newest, for a run to follow: it stores
    // nothing, and the facts kept for the next run stay, as does the loading.
    void stopUnsortedRun(quint64 run);
    // What the last stored run read of a folder's files.
    Sort::SurveyFactsMemo unsortedFacts(const QUuid& folder) const { return m_unsortedFacts.value(folder); }
    // One file left in place, by its History record's uuid.
    struct LeftRow {
        QUuid recordID;
        // The record was made for the leave (undo deletes it).
        bool created = false;
        bool operator==(const LeftRow&) const = default;
    };
    // Leaves unmatched files where they are; undoable ("Leave File(s)") on the
    // stack. None left when the store does not keep that (the alert says why).
    QList<LeftRow> leaveFiles(const QList<Engine::Sorter::FileEntry>& files, QUndoStack* undoStack);
    // Leaves a skipped file where it is, not to be asked about again; kept
    // skipped when the store does not keep that (the alert says why).
    void leaveInPlace(Store::MoveRecord* record);
    // Takes a leave back for the records that still exist and are still left
    // in place; a file sorted since keeps its record. False when the store
    // does not keep that: the files stay left (the alert says why).
    bool unleaveFiles(const QList<LeftRow>& rows);
    // Sorts a skipped or left file again; the file stays as it was when the
    // store does not keep that (the alert says why). True when its scan was
    // asked for.
    bool sortAgain(Store::MoveRecord* record);
    // "Move once…": the file (with its photo set) moved into `folder` on the
    // chain; true when it moved. A move that failed and that the store does
    // not keep leaves the file's record as it was (the alert says why).
    QCoro::Task<bool> sortSkippedNow(Store::MoveRecord* record, QString folder);

    // ---- The first-run window -------------------------------------------
    // The main window is shown because this is a first run; cleared when that
    // window closes or the flow ends, and then stays false for the run.
    bool firstRunWindow() const { return m_firstRunWindow; }
    void setFirstRunWindow(bool on);

    // ---- Crash and problem reports (AppModelReports.cpp) ----------------
    // (AppModel.cpp)
    static QString defaultCrashReportFolder();
    // A crash report of the program newer than the last one offered.
    std::optional<QString> pendingCrash() const { return m_pendingCrash; }
    void setPendingCrash(std::optional<QString> path);
    void checkForCrashReport();
    void sendProblemReport();
    // "Not Now" on the crash notice, and the end of every send.
    void markCrashReportSeen();
    ProblemReports& problemReports();

Q_SIGNALS:
    // Pages, sheets and selections
    void sidebarChanged();
    void lastSettingsPageChanged();
    void ruleEditorChanged();
    void magicRulesChanged();
    void whichRuleChanged();
    void sortExistingFolderChanged();
    void folderToRemoveChanged();
    void ruleToRemoveChanged();
    void refusedFolderChanged();
    void noticeChanged();
    void noticeTakenBack(const QString& message);
    void selectedFolderChanged();
    void selectedRuleChanged();
    void selectedMoveChanged();
    // History
    void historySearchChanged();
    void historyScopeChanged();
    void historyRuleChanged();
    void historyFolderChanged();
    void historyGenerationChanged();
    void historyPruned(int records);
    // Once per turn of the event loop in which the store was saved: what all
    // of that turn's saves wrote, merged. Views update by this difference
    // (or, while hidden, only note that they are stale).
    void changesSaved(const Store::SavedChanges& changes);
    // The use of a rule asked for through ruleStatsIfCounted() is kept now.
    void ruleStatsCounted();
    // Pausing
    void breakEndChanged();
    // The popover
    void popoverTabChanged();
    void popoverDraftRowChanged();
    void popoverPutBackChanged();
    // Unsorted
    void unsortedLoadingChanged();
    void unsortedSurveysChanged();
    // The first-run window
    void firstRunWindowChanged();
    // Crash reports
    void pendingCrashChanged();

private:
    // ---- Start-up and the hourly loop -----------------------------------
    void setUpNotifications(Notifier* notifier);
    void startHourlyServiceLoop();
    void hourlyServiceTick();
    void saveIgnoringFailure();
    const HistoryCounts& countsWith(unsigned fields);
    Store::Rule* findSelectedRule();
    void offerNextSort();
    QCoro::Task<> addDroppedInTurn();
    // What a stopped run of the Unsorted surveys read, for the run to follow.
    void handOnFacts(quint64 run, QHash<QUuid, Sort::SurveyFactsMemo> facts);

    // ---- Collaborators and services -------------------------------------
    Store::Context& m_container;
    Platform::Settings& m_settings;
    Platform::Clock& m_clock;
    Dialogs& m_dialogs;
    Notifier* m_notifier = nullptr;
    QString m_crashReportFolder;
    std::unique_ptr<Sort::SortEngine> m_engine;
    std::unique_ptr<Updates> m_updates;
    std::unique_ptr<CountService> m_count;
    std::unique_ptr<OnboardingFlow> m_onboarding;
    std::optional<QString> m_storeProblem;
    // What the user can do about such a store, after the sentence of what it
    // keeps from happening.
    QString m_storeRemedy;
    // Made on first use.
    std::unique_ptr<ProblemReports> m_problemReports;
    // The hourly service timer; rearmed after every tick.
    std::optional<Platform::Clock::TimerId> m_serviceTimer;

    // ---- Pages, sheets and selections -----------------------------------
    std::optional<Store::SidebarItem> m_sidebar;
    Store::SidebarItem m_lastSettingsPage;
    std::optional<RuleEditorRequest> m_ruleEditor;
    std::optional<MagicRulesRequest> m_magicRules;
    std::optional<WhichRuleRequest> m_whichRule;
    Store::WatchedFolder* m_sortExistingFolder = nullptr;
    Store::WatchedFolder* m_folderToRemove = nullptr;
    Store::Rule* m_ruleToRemove = nullptr;
    std::optional<QString> m_refusedFolder;
    std::optional<QString> m_notice;
    std::optional<Store::PersistentID> m_selectedFolder;
    std::optional<Store::PersistentID> m_selectedRule;
    std::optional<Store::PersistentID> m_selectedMove;

    // ---- History --------------------------------------------------------
    QString m_historySearch;
    Store::HistoryScope m_historyScope;
    std::optional<QString> m_historyRule;
    std::optional<QString> m_historyFolder;
    qint64 m_historyGeneration = 0;
    QMetaObject::Connection m_saveObserver;
    // Whether the generation's rise is already queued: a burst of saves is
    // announced once per turn of the event loop.
    bool m_historyRiseQueued = false;
    // What the saves of this turn wrote, until changesSaved() hands it on.
    Store::SavedChanges m_turnChanges;
    // The counts and the rule and folder figures, kept current by every save.
    HistoryFigures m_figures;
    void countRuleStats(const HistoryFigures::RuleCount& rule, int tries);
    // The rules whose use is being counted off the GUI thread, by key.
    QSet<QString> m_ruleCounts;
    std::unique_ptr<HistoryPruner> m_pruner;

    // ---- Folders: sort offers and dropped folders -----------------------
    // folders() as fetched at the store's folder membership, none after a
    // failed fetch. A folder's addedAt is set once, when it is made, so the
    // order holds while the membership does.
    QList<Store::WatchedFolder*> m_folders;
    std::optional<qint64> m_foldersAt;
    // Folders waiting for the sort-existing sheet, oldest offer first.
    QList<QPointer<Store::WatchedFolder>> m_sortOffers;
    bool m_sortOffersConnected = false;
    QList<QString> m_droppedPaths;
    bool m_addingDropped = false;

    // ---- Pausing --------------------------------------------------------
    // The timer that ends a running one-hour pause.
    std::optional<Platform::Clock::TimerId> m_breakEnd;

    // ---- The popover ----------------------------------------------------
    PopoverTab m_popoverTab = PopoverTab::moved;
    std::optional<Store::PersistentID> m_popoverDraftRow;
    Store::Held<Store::MoveRecord> m_popoverPutBack;
    // The timer that clears popoverPutBack.
    std::optional<Platform::Clock::TimerId> m_putBackTask;

    // ---- Memory ---------------------------------------------------------
    void letGoOfRecords();
    std::optional<Platform::Clock::TimerId> m_letGo;
    // History records let go of since the store's statements last went.
    int m_recordsLetGo = 0;

    // ---- Unsorted -------------------------------------------------------
    QHash<QUuid, Sort::FolderSurvey> m_unsortedSurveys;
    // What the last surveys read, by folder, for the next ones.
    QHash<QUuid, Sort::SurveyFactsMemo> m_unsortedFacts;
    bool m_unsortedLoading = true;
    // A run has stored its results.
    bool m_unsortedStored = false;
    // The newest run of the Unsorted surveys and the stop of the one under way.
    quint64 m_unsortedRun = 0;
    Sort::CancelToken m_unsortedCancel;
    // The run whose facts are kept, and the newest run when they were last
    // forgotten: a stopped run hands on what it read only if it is newer.
    quint64 m_unsortedFactsRun = 0;
    quint64 m_unsortedForgotten = 0;

    // ---- The first-run window -------------------------------------------
    bool m_firstRunWindow = false;

    // ---- Crash reports --------------------------------------------------
    std::optional<QString> m_pendingCrash;
};

} // namespace Shell
