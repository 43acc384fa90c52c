#include "app/shell/AppModel.h"

#include "app/sort/SortEngine.h"
#include "app/shell/CountService.h"
#include "app/shell/HistoryPruner.h"
#include "app/shell/Notifier.h"
#include "app/shell/ProblemReports.h"
#include "app/shell/RuleOperations.h"
#include "app/shell/Updates.h"
#include "app/store/WriteProblem.h"
#include "engine/ProblemReport.h"
#include "engine/RuleLine.h"
#include "platform/Observed.h"
#include "platform/Reveal.h"
#include "platform/Settings.h"
#include "platform/UpdateFeed.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace Shell {

namespace {

const QString kSettingsTab = QStringLiteral("settings.tab");

Store::SidebarItem restoredSettingsPage(const Platform::Settings& settings)
{
    const QString general = Engine::rawValue(Store::SidebarItem::general);
    const QString raw = Engine::SidebarMemory::restore(settings.stringValue(kSettingsTab), { general }, general);
    return Engine::fromRaw<Store::SidebarItem>(raw).value_or(Store::SidebarItem::general);
}

// The first sentence of what the user is told about such a store, and all of
// what a control it keeps off says.
const QString kNothingSorts = QStringLiteral("Tidewren can't save History, so it sorts nothing.");

// A store SQLite could open for reading only: no move could be recorded or
// undone, so nothing is sorted until the program opens it again. What the
// user can do, in the words of a save that fails.
std::optional<QString> readOnlyStoreRemedy(const Store::Context& store)
{
    if (!store.isReadOnly())
        return std::nullopt;
    const QString path = store.filePath();
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    QString why;
    if (const auto problem
        = Store::writeProblem(folder, { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") }))
        why = problem->cause() + QLatin1Char(' ') + problem->remedy();
    else
        why = QStringLiteral("It could only open ") + path
            + QStringLiteral(" for reading. Make the file yours to write.");
    return why
        + QStringLiteral(" Then quit Tidewren and start it again. Your History, folders and rules are kept as they "
                         "are.");
}

} // namespace

AppModel::AppModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_container(environment.container)
    , m_settings(environment.settings)
    , m_clock(environment.clock)
    , m_dialogs(environment.dialogs)
    , m_crashReportFolder(environment.crashReportFolder.isEmpty() ? defaultCrashReportFolder()
                                                                  : environment.crashReportFolder)
    , m_sidebar(Store::SidebarItem::folders)
    // Assigned directly: reading the remembered page writes nothing.
    , m_lastSettingsPage(restoredSettingsPage(environment.settings))
    , m_historyScope(Store::HistoryScope::all)
{
    m_engine = std::make_unique<Sort::SortEngine>(m_container, m_clock, m_settings);
    m_engine->setPressureSources(environment.thermal, environment.power, environment.memory);
    Updates::Options updateOptions;
    if (environment.updateFeed)
        updateOptions.feed = *environment.updateFeed;
    m_updates = std::make_unique<Updates>(m_settings, m_clock, true, std::move(updateOptions));
    // A build without an endpoint never sends a count: its service is not
    // live, so nothing offers, keeps or claims a public count.
    CountService::Options countOptions;
    if (environment.countEndpoint)
        countOptions.endpoint = *environment.countEndpoint;
    countOptions.live = Platform::isSecureServiceUrl(countOptions.endpoint);
    m_count = std::make_unique<CountService>(m_settings, std::move(countOptions));
    m_onboarding = std::make_unique<OnboardingFlow>(*this);
    // A folder that nothing opens (no file manager is installed) is named
    // rather than left to a click that does nothing.
    Platform::Reveal::setUnanswered([model = QPointer<AppModel>(this)](const QString& folder) {
        if (model)
            model->setNotice(RuleOps::noFileManagerNotice(folder));
    });

    // On a store that cannot be written, what it holds is shown as it is:
    // anything written would stay pending, and every later read of the store
    // would stumble on it.
    if (const std::optional<QString> remedy = readOnlyStoreRemedy(m_container)) {
        m_storeRemedy = *remedy;
        m_storeProblem = kNothingSorts + QLatin1Char(' ') + m_storeRemedy;
    }
    if (!m_storeProblem)
        pruneHistory(std::nullopt, m_clock.now());
    observeSaves();
    if (!m_storeProblem)
        addStarterRulesToExistingFoldersOnce();
    setUpNotifications(environment.notifier);
    restoreBreak();
    // The engine's count reaches the count service before the engine starts:
    // moves that recovery finishes at start count as finished ones.
    QPointer<AppModel> model(this);
    m_engine->setOnCounted([model](int sorted) {
        if (model)
            model->m_count->add(sorted);
    });
    // A move that could not be recorded could not be undone, nor told from
    // the user's own at the next start: the engine neither watches nor
    // finishes what an earlier run left in its journals until it can record.
    if (!m_storeProblem)
        m_engine->start();
    startHourlyServiceLoop();

    // The public count goes out at launch when it is due; detached on purpose.
    QTimer::singleShot(0, this, [this] { m_count->sendIfDue(m_clock.now()); });
    checkForCrashReport();
    if (m_storeProblem)
        setNotice(*m_storeProblem);
    else
        m_onboarding->startIfNeeded();
}

AppModel::~AppModel()
{
    if (m_serviceTimer)
        m_clock.cancel(*m_serviceTimer);
    if (m_breakEnd)
        m_clock.cancel(*m_breakEnd);
    if (m_putBackTask)
        m_clock.cancel(*m_putBackTask);
    if (m_letGo)
        m_clock.cancel(*m_letGo);
    disconnect(m_saveObserver);
}

QString AppModel::defaultCrashReportFolder()
{
    return Engine::ProblemReport::reportsFolder();
}

void AppModel::setUpNotifications(Notifier* notifier)
{
    m_notifier = notifier;
    if (!notifier)
        return;
    m_engine->setNotifier(notifier);
    // The "Undo Move" of a notification names the History record by its uuid.
    notifier->setUndoHandler(this, [this](const QString& recordID) {
        if (!refusedForStore(whyNothingIsUndone()))
            m_engine->undo(recordID);
    });
}

void AppModel::saveIgnoringFailure()
{
    // A failed save keeps the changes pending for the next one.
    [[maybe_unused]] const bool saved = m_container.save();
}

// ---- Setters ---------------------------------------------------------------

void AppModel::setSidebar(std::optional<Store::SidebarItem> item)
{
    Platform::setObserved(this, m_sidebar, item, &AppModel::sidebarChanged);
    if (item && Store::isSettingsPage(*item))
        setLastSettingsPage(*item);
}

void AppModel::setLastSettingsPage(Store::SidebarItem item)
{
    Platform::setObserved(this, m_lastSettingsPage, item, &AppModel::lastSettingsPageChanged);
    m_settings.setString(kSettingsTab, Engine::rawValue(item));
}

void AppModel::setRuleEditor(std::optional<RuleEditorRequest> request)
{
    m_ruleEditor = std::move(request);
    Q_EMIT ruleEditorChanged();
}

void AppModel::setMagicRules(std::optional<MagicRulesRequest> request)
{
    m_magicRules = std::move(request);
    Q_EMIT magicRulesChanged();
}

void AppModel::setWhichRule(std::optional<WhichRuleRequest> request)
{
    m_whichRule = std::move(request);
    Q_EMIT whichRuleChanged();
}

std::optional<QString> AppModel::whyNothingSorts() const
{
    if (!m_storeProblem)
        return std::nullopt;
    return kNothingSorts;
}

std::optional<QString> AppModel::whyNothingIsUndone() const
{
    if (!m_storeProblem)
        return std::nullopt;
    return QStringLiteral("Tidewren can't save History, so it undoes nothing.");
}

Store::FolderStatus AppModel::shownStatus(const Store::WatchedFolder& folder) const
{
    const Store::FolderStatus status = m_engine->status(folder);
    return m_storeProblem && status == Store::FolderStatus::watching ? Store::FolderStatus::paused : status;
}

std::optional<QString> AppModel::whyNoRuleChanges() const
{
    if (!m_storeProblem)
        return std::nullopt;
    return QStringLiteral("Tidewren can't save History, so it changes no rule.");
}

std::optional<QString> AppModel::whyNoFolderChanges() const
{
    if (!m_storeProblem)
        return std::nullopt;
    return QStringLiteral("Tidewren can't save History, so it changes no folder.");
}

std::optional<QString> AppModel::whyNothingIsLeft() const
{
    if (!m_storeProblem)
        return std::nullopt;
    return QStringLiteral("Tidewren can't save History, so it can't remember to leave a file.");
}

bool AppModel::refusedForStore(const std::optional<QString>& why)
{
    if (!m_storeProblem)
        return false;
    setNotice(why ? *why + QLatin1Char(' ') + m_storeRemedy : *m_storeProblem);
    return true;
}

bool AppModel::saveOrTakeBack(const QString& notKept, const std::function<void()>& takeBack)
{
    if (m_container.save())
        return true;
    // Kept pending, the change would show as made and be written by some
    // later save the user never sees: it goes, and the records hold what
    // the store does.
    takeBack();
    saveIgnoringFailure();
    const QString path = m_container.filePath();
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    QString text = QStringLiteral("Tidewren couldn't save History, so ") + notKept;
    if (const auto problem
        = Store::writeProblem(folder, { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") }))
        text += QLatin1Char(' ') + problem->cause() + QLatin1Char(' ') + problem->remedy();
    else
        text += QStringLiteral(" Try again in a moment.");
    setNotice(text);
    return false;
}

void AppModel::setSortExistingFolder(Store::WatchedFolder* folder)
{
    // Every way to the sheet is off while nothing can be recorded; one that
    // still gets here is told why instead of offered moves.
    if (folder && refusedForStore())
        return;
    Platform::setObserved(this, m_sortExistingFolder, folder, &AppModel::sortExistingFolderChanged);
}

void AppModel::setFolderToRemove(Store::WatchedFolder* folder)
{
    // Asked about only when the removal could be kept.
    if (folder && refusedForStore(whyNoFolderChanges()))
        return;
    Platform::setObserved(this, m_folderToRemove, folder, &AppModel::folderToRemoveChanged);
}

void AppModel::setRuleToRemove(Store::Rule* rule)
{
    if (rule && refusedForStore(whyNoRuleChanges()))
        return;
    Platform::setObserved(this, m_ruleToRemove, rule, &AppModel::ruleToRemoveChanged);
}

void AppModel::setRefusedFolder(std::optional<QString> sentence)
{
    Platform::setObserved(this, m_refusedFolder, sentence, &AppModel::refusedFolderChanged);
}

void AppModel::setNotice(std::optional<QString> message)
{
    Platform::setObserved(this, m_notice, message, &AppModel::noticeChanged);
}

void AppModel::takeBackNotice(const QString& message)
{
    if (m_notice == message)
        setNotice(std::nullopt);
    Q_EMIT noticeTakenBack(message);
}

void AppModel::setSelectedFolder(std::optional<Store::PersistentID> id)
{
    Platform::setObserved(this, m_selectedFolder, id, &AppModel::selectedFolderChanged);
}

void AppModel::setSelectedRule(std::optional<Store::PersistentID> id)
{
    Platform::setObserved(this, m_selectedRule, id, &AppModel::selectedRuleChanged);
}

void AppModel::setSelectedMove(std::optional<Store::PersistentID> id)
{
    Platform::setObserved(this, m_selectedMove, id, &AppModel::selectedMoveChanged);
}

void AppModel::setHistorySearch(const QString& text)
{
    Platform::setObserved(this, m_historySearch, text, &AppModel::historySearchChanged);
}

void AppModel::setHistoryScope(Store::HistoryScope scope)
{
    Platform::setObserved(this, m_historyScope, scope, &AppModel::historyScopeChanged);
}

void AppModel::setHistoryRule(std::optional<QString> ruleName)
{
    Platform::setObserved(this, m_historyRule, ruleName, &AppModel::historyRuleChanged);
}

void AppModel::setHistoryFolder(std::optional<QString> folderPath)
{
    Platform::setObserved(this, m_historyFolder, folderPath, &AppModel::historyFolderChanged);
}

void AppModel::setPendingCrash(std::optional<QString> path)
{
    Platform::setObserved(this, m_pendingCrash, path, &AppModel::pendingCrashChanged);
}

void AppModel::setUnsortedLoading(bool on)
{
    Platform::setObserved(this, m_unsortedLoading, on, &AppModel::unsortedLoadingChanged);
}

void AppModel::setPopoverTab(PopoverTab tab)
{
    Platform::setObserved(this, m_popoverTab, tab, &AppModel::popoverTabChanged);
}

void AppModel::setPopoverDraftRow(std::optional<Store::PersistentID> id)
{
    Platform::setObserved(this, m_popoverDraftRow, id, &AppModel::popoverDraftRowChanged);
}

void AppModel::setPopoverPutBack(Store::MoveRecord* record)
{
    Platform::setObserved(this, m_popoverPutBack, Store::Held<Store::MoveRecord>(record),
        &AppModel::popoverPutBackChanged);
}

void AppModel::setFirstRunWindow(bool on)
{
    Platform::setObserved(this, m_firstRunWindow, on, &AppModel::firstRunWindowChanged);
}

} // namespace Shell
