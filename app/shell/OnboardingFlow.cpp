/*
 * Leads the user from the welcome to a first watched folder and an optional first sort. Each move
 * forward hands the choices of its step to the app model and only then sets the next step. The
 * preview and the finish are coroutines that wait for the engine, and meanwhile the user may go
 * back, restart or skip. Two run counters, raised by stopPreview() and restart(), let a resumed
 * coroutine notice that it has been replaced and leave without changing the flow. Ending the flow
 * stores a setting that keeps it from starting by itself again.
 */
#include "app/shell/OnboardingFlow.h"

#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/shell/CountService.h"
#include "app/shell/Updates.h"
#include "app/store/Models.h"
#include "platform/FileSystem.h"
#include "platform/LoginItem.h"
#include "platform/Observed.h"
#include "platform/Settings.h"

#include <QDir>
#include <QStandardPaths>

namespace Shell {

namespace {

// Set by end() and read by startIfNeeded(); restart() neither reads nor clears it.
const QString kOnboardingDone = QStringLiteral("onboarding.done");

} // namespace

OnboardingFlow::OnboardingFlow(AppModel& model, QString autostartFolder, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_autostartFolder(autostartFolder.isEmpty() ? Platform::LoginItem::defaultFolder() : std::move(autostartFolder))
    , m_path(downloadsPath())
{
}

OnboardingFlow::~OnboardingFlow()
{
    // This sets the cancel flag of a survey still running. The preview coroutine holds its own
    // share of the flag, so it can still read it after this object is gone.
    stopPreview();
}

QString OnboardingFlow::downloadsPath()
{
    const QStringList downloads = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && !downloads.constFirst().isEmpty())
        return downloads.constFirst();
    return QDir::homePath() + QStringLiteral("/Downloads");
}

void OnboardingFlow::setStep(std::optional<OnboardingStep> step) { Platform::setObserved(this, m_step, step, &OnboardingFlow::stepChanged); }
void OnboardingFlow::setPath(const QString& path) { Platform::setObserved(this, m_path, path, &OnboardingFlow::pathChanged); }
void OnboardingFlow::setAutoUpdates(bool on) { Platform::setObserved(this, m_autoUpdates, on, &OnboardingFlow::autoUpdatesChanged); }
void OnboardingFlow::setPublicCount(bool on) { Platform::setObserved(this, m_publicCount, on, &OnboardingFlow::publicCountChanged); }
void OnboardingFlow::setStarterRules(bool on) { Platform::setObserved(this, m_starterRules, on, &OnboardingFlow::starterRulesChanged); }
void OnboardingFlow::setSortNow(bool on) { Platform::setObserved(this, m_sortNow, on, &OnboardingFlow::sortNowChanged); }
void OnboardingFlow::setOpenAtLogin(bool on) { Platform::setObserved(this, m_openAtLogin, on, &OnboardingFlow::openAtLoginChanged); }
void OnboardingFlow::setPreFlowPaths(const QSet<QString>& paths) { Platform::setObserved(this, m_preFlowPaths, paths, &OnboardingFlow::preFlowPathsChanged); }
void OnboardingFlow::setPlanned(const QList<Sort::PlannedMove>& planned) { Platform::setObserved(this, m_planned, planned, &OnboardingFlow::plannedChanged); }
void OnboardingFlow::setPreviewing(bool on) { Platform::setObserved(this, m_previewing, on, &OnboardingFlow::previewingChanged); }
void OnboardingFlow::setSorting(bool on) { Platform::setObserved(this, m_sorting, on, &OnboardingFlow::sortingChanged); }

void OnboardingFlow::setFolder(Store::WatchedFolder* folder)
{
    if (m_folder == folder)
        return;
    m_folder = folder;
    Q_EMIT folderChanged();
}

bool OnboardingFlow::asksAboutUpdates() const
{
    return m_model.updates().hasController();
}

bool OnboardingFlow::asksAboutCount() const
{
    return m_model.count().isLive();
}

QSet<QString> OnboardingFlow::watchedPaths() const
{
    QSet<QString> paths;
    for (const Store::WatchedFolder* folder : m_model.folders())
        paths.insert(folder->path());
    return paths;
}

std::optional<QString> OnboardingFlow::whyFolderNotAdded() const
{
    const std::optional<QString> why = m_model.whyNoFolderChanges();
    // A folder that is already watched needs no adding, so no reason is given for it even while
    // changes are refused.
    if (!why || watchedPaths().contains(Platform::FileSystem::standardized(m_path)))
        return std::nullopt;
    return why;
}

std::optional<QString> OnboardingFlow::whyNoStarterRules() const
{
    return m_model.whyNoRuleChanges();
}

std::optional<QString> OnboardingFlow::whyNotSorted() const
{
    return m_model.whyNothingSorts();
}

void OnboardingFlow::startIfNeeded()
{
    // A run with a folder never starts the flow, finished or not; nor does a
    // finished flow with no folder left.
    if (m_model.settings().boolValue(kOnboardingDone).value_or(false) || !m_model.folders().isEmpty())
        return;
    setAutoUpdates(m_model.updates().automaticChecks());
    setPublicCount(m_model.count().isOn());
    // No folder is watched at this point, so whichever one the flow adds counts as its own and may
    // be removed again by useFolder().
    setPreFlowPaths({});
    m_model.setFirstRunWindow(true);
    setStep(OnboardingStep::welcome);
}

void OnboardingFlow::restart()
{
    // A finishing sort still running belongs to the flow this one replaces.
    ++m_flowRun;
    // This only lets go of the folder; it stays watched.
    setFolder(nullptr);
    stopPreview();
    setSorting(false);
    setSortNow(false);
    setOpenAtLogin(true);
    setStarterRules(true);
    setPath(downloadsPath());
    // Taken afresh, so a folder added by an earlier pass through the flow now counts as there
    // before and is not removed when another is chosen.
    setPreFlowPaths(watchedPaths());
    setAutoUpdates(m_model.updates().automaticChecks());
    setPublicCount(m_model.count().isOn());
    setStep(OnboardingStep::welcome);
}

void OnboardingFlow::continueFromWelcome()
{
    setStep(OnboardingStep::choices);
}

void OnboardingFlow::applyChoices()
{
    m_model.updates().setAutomaticChecks(m_autoUpdates);
    // The count gets the choice only when it is live, the same test that asksAboutCount() uses.
    if (m_model.count().isLive())
        m_model.count().setOn(m_publicCount);
    setStep(OnboardingStep::folder);
}

void OnboardingFlow::useFolder()
{
    Store::WatchedFolder* folder = m_model.addFolder(m_path, m_starterRules);
    // When no folder comes back, the flow stays on this step and keeps its earlier folder, because
    // the new one is added before the old one is removed.
    if (!folder)
        return;
    // Read before setFolder() replaces it. If the flow added A and the user goes back and picks B,
    // A is removed; had A been watched before the flow, it would stay.
    Store::WatchedFolder* earlier = m_folder;
    // Going back and choosing another folder undoes a folder only this flow added.
    if (earlier && earlier != folder && earlier->path() != folder->path()
        && !m_preFlowPaths.contains(earlier->path()))
        m_model.removeFolder(earlier);
    setFolder(folder);
    stopPreview();
    // A sort chosen for the previous folder's plan must not carry over to this one.
    setSortNow(false);
    // Last: showing the preview step starts its preview at once.
    setStep(OnboardingStep::preview);
}

void OnboardingFlow::back()
{
    // Without this check the welcome step, 0, would become -1, which is no step. From the preview,
    // 3, the flow goes back to the folder step, 2.
    if (!m_step || *m_step == OnboardingStep::welcome)
        return;
    setStep(static_cast<OnboardingStep>(rawValue(*m_step) - 1));
}

void OnboardingFlow::stopPreview()
{
    // A preview still running belongs to a folder or a flow that is gone: it
    // must never set the plan.
    ++m_previewRun;
    // The flag is shared with the survey, so setting it reaches the running work; the reset below
    // gives up only this object's share.
    if (m_previewCancel)
        m_previewCancel->store(true);
    m_previewCancel.reset();
    // An empty plan also keeps finish() from sorting by the old one.
    setPlanned({});
    setPreviewing(false);
}

QCoro::Task<> OnboardingFlow::preview()
{
    Store::WatchedFolder* folder = m_folder;
    if (!folder)
        co_return;
    // This comes before the counter is read, because it raises it. If it goes from 4 to 5, this
    // run is 5; a second preview makes it 6, and the first finds the mismatch when it resumes.
    stopPreview();
    const quint64 run = m_previewRun;
    const Sort::CancelToken cancel = std::make_shared<std::atomic<bool>>(false);
    m_previewCancel = cancel;
    setPreviewing(true);

    // The rules are turned into specs before the wait, and the folder is not read after it, since
    // it may be removed while the survey runs.
    QList<Engine::RuleSpec> specs;
    for (const Store::Rule* rule : folder->sortedRules())
        specs << rule->spec();
    const bool skipIdentical = m_model.engine().skipIdentical();
    Sort::SortEngine& engine = m_model.engine();
    QPointer<OnboardingFlow> self(this);
    QCoro::Task<Sort::FolderSurvey> surveying = Sort::SortEngine::survey(specs, folder->path(),
        folder->includesSubfolders(), engine.destinationPaths(), engine.keepsPhotoSets(), false, {}, skipIdentical,
        m_model.clock().now(), cancel);
    const Sort::FolderSurvey survey = co_await surveying;
    // A newer preview, another folder or the end of the flow replaced this run.
    if (!self || run != m_previewRun || cancel->load())
        co_return;
    // Only the current run gets this far, so it cannot drop the token or clear the busy state of a
    // newer one.
    m_previewCancel.reset();
    setPlanned(survey.matched);
    setPreviewing(false);
}

QCoro::Task<> OnboardingFlow::finish()
{
    // When the choice is off, the login item is left as it is. This runs before the refusal below,
    // so finishing again after a refusal sets it again.
    if (m_openAtLogin)
        Platform::LoginItem::set(true, m_autostartFolder);
    Store::WatchedFolder* folder = m_folder;
    // The choice is off while nothing could be recorded; one made all the
    // same is refused out loud, and the flow stays.
    if (m_sortNow && folder && !m_planned.isEmpty() && m_model.refusedForStore())
        co_return;
    // Without the choice, a folder or a planned move, the flow ends at once with no sort.
    if (m_sortNow && folder && !m_planned.isEmpty()) {
        // Remembered before the wait, so that a restart() in the meantime shows as a different
        // number.
        const quint64 run = m_flowRun;
        setSorting(true);
        QPointer<OnboardingFlow> self(this);
        QCoro::Task<int> sorting = m_model.engine().sortNow(m_planned, folder);
        co_await sorting;
        // "Show Welcome…" while the engine sorted started a new flow: the end
        // of this one must not close it.
        if (!self || run != m_flowRun)
            co_return;
        setSorting(false);
    }
    end();
}

void OnboardingFlow::end()
{
    setStep(std::nullopt);
    setFolder(nullptr);
    // A survey still running when the user skips is cancelled here, and its result is dropped.
    stopPreview();
    setSorting(false);
    m_model.setSidebar(Store::SidebarItem::folders);
    // Skipping counts as finished too, so the flow does not come back at the next start.
    m_model.settings().setBool(kOnboardingDone, true);
    m_model.setFirstRunWindow(false);
}

} // namespace Shell
