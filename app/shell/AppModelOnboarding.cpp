/*
 * Leads the user through the first setup: the choices, a folder, a preview of what would be
 * sorted, and the finish, which sorts just the plan the preview left. Folder and plan are kept in
 * the model between the steps. Stopping a preview raises a run number and sets a shared cancel
 * flag, so a survey that comes back late finds itself replaced and leaves the plan alone.
 */
#include "app/shell/AppModel.h"

#include "app/engine/SortEngine.h"
#include "app/shell/CountService.h"
#include "app/shell/Updates.h"
#include "platform/LoginItem.h"
#include "platform/Settings.h"

namespace Shell {

void AppModel::stopOnboardingPreview()
{
    // A preview still running belongs to a folder or a flow that is gone: it
    // must never set the plan.
    ++m_onboardingPreviewRun;
    // The running survey shares this flag, so it is set before the reset, which only lets go of
    // the model's own hold on it.
    if (m_onboardingPreviewCancel)
        m_onboardingPreviewCancel->store(true);
    m_onboardingPreviewCancel.reset();
    setOnboardingPlanned({});
    setOnboardingPreviewing(false);
}

void AppModel::onboardingContinueFromWelcome()
{
    setOnboardingStep(OnboardingStep::choices);
}

void AppModel::onboardingApplyChoices()
{
    m_updates->setAutomaticChecks(m_onboardingAutoUpdates);
    if (m_count->isLive())
        m_count->setOn(m_onboardingPublicCount);
    setOnboardingStep(OnboardingStep::folder);
}

void AppModel::onboardingUseFolder()
{
    // Added before the earlier folder is removed: a refused choice leaves the earlier folder and
    // the step as they are.
    Store::WatchedFolder* folder = addFolder(m_onboardingPath, m_onboardingStarterRules);
    if (!folder)
        return;
    Store::WatchedFolder* earlier = m_onboardingFolder;
    // Going back and choosing another folder undoes a folder only this flow added.
    if (earlier && earlier != folder && earlier->path() != folder->path()
        && !m_onboardingPreFlowPaths.contains(earlier->path()))
        removeFolder(earlier);
    setOnboardingFolder(folder);
    setOnboardingStep(OnboardingStep::preview);
    stopOnboardingPreview();
    // A wish to sort now belonged to the earlier plan and does not carry over.
    setOnboardingSortNow(false);
}

QCoro::Task<> AppModel::onboardingPreview()
{
    Store::WatchedFolder* folder = m_onboardingFolder;
    if (!folder)
        co_return;
    stopOnboardingPreview();
    // Read after the stop, which raises it: if that made it 5 and a second preview makes it 6, the
    // first comes back with 5 and returns without setting the plan.
    const quint64 run = m_onboardingPreviewRun;
    const Sort::CancelToken cancel = std::make_shared<std::atomic<bool>>(false);
    m_onboardingPreviewCancel = cancel;
    setOnboardingPreviewing(true);

    QList<Engine::RuleSpec> specs;
    for (const Store::Rule* rule : folder->sortedRules())
        specs << rule->spec();
    const bool skipIdentical = m_settings.boolValue(QStringLiteral("skip.identical")).value_or(true);
    QPointer<AppModel> self(this);
    QCoro::Task<Sort::FolderSurvey> surveying = Sort::SortEngine::survey(specs, folder->path(),
        folder->includesSubfolders(), m_engine->destinationPaths(), m_engine->keepsPhotoSets(), false, {},
        skipIdentical, cancel);
    const Sort::FolderSurvey survey = co_await surveying;
    // A newer preview, another folder or the end of the flow replaced this run.
    if (!self || run != m_onboardingPreviewRun || cancel->load())
        co_return;
    m_onboardingPreviewCancel.reset();
    setOnboardingPlanned(survey.matched);
    setOnboardingPreviewing(false);
}

QCoro::Task<> AppModel::onboardingFinish()
{
    if (m_onboardingOpenAtLogin)
        Platform::LoginItem::set(true);
    Store::WatchedFolder* folder = m_onboardingFolder;
    if (m_onboardingSortNow && folder && !m_onboardingPlanned.isEmpty()) {
        setOnboardingSorting(true);
        // The model may be gone once the sort ends, so this is checked before a member is touched
        // again.
        QPointer<AppModel> self(this);
        QCoro::Task<int> sorting = m_engine->sortNow(m_onboardingPlanned, folder);
        co_await sorting;
        if (!self)
            co_return;
        setOnboardingSorting(false);
    }
    endOnboarding();
}

} // namespace Shell
