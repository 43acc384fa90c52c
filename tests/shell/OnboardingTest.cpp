/*
 * Plays a user's way through the first-run setup as calls on the model's onboarding object, then
 * checks the step, the watched folders, the settings and real files in a temporary folder. The
 * path runs from welcome through choices, folder and preview to finish. useFolder() sets up the
 * folder with its rules and moves to the preview step, while preview() runs the survey that fills
 * planned(). Both preview() and finish() are coroutines, so their results can be relied on only
 * once the task has been waited for.
 */
#include "tests/shell/ModelFixture.h"

#include "app/shell/CountService.h"
#include "app/shell/Updates.h"
#include "platform/LoginItem.h"

#include <QSignalSpy>

#include <QCoroTask>

#include <gtest/gtest.h>

using Shell::OnboardingStep;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Copies the names in plan order, so a test can compare the plan with a plain list. It reads
// planned() as it stands: call it after waiting for preview().
QStringList plannedNames(Shell::AppModel& model)
{
    QStringList names;
    for (const Sort::PlannedMove& move : model.onboarding().planned())
        names << move.file.name;
    return names;
}

class Onboarding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored before a test makes its model, so the model finds the flag set from its very
        // start.
        f.settings.setBool(s("defaultRules.addedToExistingFolders"), true);
        f.dir.write(s("A/report.pdf"), "pdf");
        f.dir.write(s("B/photos.zip"), "zip");
    }
    TestSupport::ModelFixture f;
};

} // namespace

TEST_F(Onboarding, ChoosingAThenBackThenBKeepsOnlyBAndItsPreview)
{
    Shell::AppModel& model = f.makeModel();
    ASSERT_EQ(model.onboarding().step(), OnboardingStep::welcome);
    model.onboarding().continueFromWelcome();
    // Applying the choices also moves the flow on to the folder step.
    model.onboarding().applyChoices();
    ASSERT_EQ(model.onboarding().step(), OnboardingStep::folder);

    model.onboarding().setPath(f.dir.filePath(s("A")));
    model.onboarding().useFolder();
    ASSERT_EQ(model.onboarding().step(), OnboardingStep::preview);
    Store::WatchedFolder* a = model.onboarding().folder();
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->rules().isEmpty()); // the starter rules
    // A's preview may still be running when the user goes back and picks B
    // (a survey this small can also end at once).
    QCoro::Task<> previewA = model.onboarding().preview();

    model.onboarding().setStep(OnboardingStep::folder);
    model.onboarding().setPath(f.dir.filePath(s("B")));
    model.onboarding().useFolder();
    // Choosing B removes the folder that this same flow had made for A, so one remains, not two.
    // The pointer a is not used from here on.
    ASSERT_EQ(model.folders().size(), 1);
    EXPECT_EQ(model.folders()[0]->path(), f.dir.filePath(s("B")));
    // Four is one set of starter rules, those of B; had A's been left behind there would be eight.
    EXPECT_EQ(f.store->fetch<Store::Rule>().size(), 4); // A's rules went with it

    QCoro::waitFor(previewA);
    EXPECT_TRUE(model.onboarding().planned().isEmpty()); // A's files never become B's plan
    EXPECT_FALSE(model.onboarding().previewing());

    // Only this call surveys B: until now the plan was empty and no preview was running.
    QCoro::waitFor(model.onboarding().preview());
    EXPECT_EQ(plannedNames(model), QStringList { s("photos.zip") });
    EXPECT_FALSE(model.onboarding().previewing());

    // Finishing without "sort now" sorts nothing and ends the flow; B stays watched.
    QCoro::waitFor(model.onboarding().finish());
    EXPECT_EQ(model.onboarding().step(), std::nullopt);
    EXPECT_TRUE(model.onboarding().planned().isEmpty());
    EXPECT_EQ(f.settings.boolValue(s("onboarding.done")), true);
    EXPECT_EQ(model.folders().size(), 1);
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("B/photos.zip"))));
}

TEST_F(Onboarding, AFolderWatchedBeforeTheFlowIsNeverRemoved)
{
    Shell::AppModel& model = f.makeModel();
    // Added outside the flow, so the flow must not treat it as its own to remove, even once it has
    // been chosen there.
    Store::WatchedFolder* before = f.addFolder(s("Before"));
    model.onboarding().restart();
    model.onboarding().setPath(before->path());
    model.onboarding().useFolder();
    EXPECT_EQ(model.onboarding().folder(), before);
    model.onboarding().useFolder(); // the same folder again: kept
    EXPECT_EQ(model.onboarding().folder(), before);
    model.onboarding().setPath(f.dir.filePath(s("A")));
    model.onboarding().useFolder();
    // Before and A. Moving on from a folder the flow did not make leaves it watched.
    EXPECT_EQ(model.folders().size(), 2);
    EXPECT_FALSE(before->isDeleted());
}

TEST_F(Onboarding, ChoicesGoToTheUpdaterAndTheLiveCount)
{
    Shell::AppModel& model = f.makeModelWithServices();
    model.onboarding().setAutoUpdates(false);
    model.onboarding().setPublicCount(true);
    // The setters only hold the values in the flow; this call passes them on.
    model.onboarding().applyChoices();
    EXPECT_FALSE(model.updates().automaticChecks());
    EXPECT_TRUE(model.count().isOn());
    EXPECT_EQ(f.settings.boolValue(s("publicCount.on")), true);
}

TEST_F(Onboarding, BackStepsAndSkipLeavesTheChoicesUnapplied)
{
    Shell::AppModel& model = f.makeModelWithServices();
    Shell::OnboardingFlow& flow = model.onboarding();
    flow.back(); // nothing before the welcome
    EXPECT_EQ(flow.step(), OnboardingStep::welcome);
    flow.continueFromWelcome();
    flow.setAutoUpdates(false);
    // Ends the flow without applyChoices(), so the updater never hears of the false set above.
    flow.end(); // "Skip setup" on the choices step
    EXPECT_TRUE(model.updates().automaticChecks());
    EXPECT_EQ(flow.step(), std::nullopt);
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::folders);
    EXPECT_FALSE(model.firstRunWindow());
}

TEST_F(Onboarding, FinishingSortsThePlanAndWritesTheLoginItem)
{
    Shell::AppModel& model = f.makeModel();
    Shell::OnboardingFlow& flow = model.onboarding();
    // A folder can be used straight from the first step, without walking through welcome and
    // choices.
    flow.setPath(f.dir.filePath(s("A")));
    flow.useFolder();
    QCoro::waitFor(flow.preview());
    ASSERT_EQ(plannedNames(model), QStringList { s("report.pdf") });
    flow.setSortNow(true);
    // Made before finish(), or the signal for the start of the sort would be missed.
    QSignalSpy sorting(&flow, &Shell::OnboardingFlow::sortingChanged);
    QCoro::waitFor(flow.finish());
    EXPECT_EQ(sorting.count(), 2); // on while the engine sorts, then off
    EXPECT_FALSE(QFile::exists(f.dir.filePath(s("A/report.pdf"))));
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("A/Documents/report.pdf"))));
    // The login item goes to the desktop's autostart folder of the test home.
    EXPECT_TRUE(Platform::LoginItem::current().isOn);
    EXPECT_EQ(flow.step(), std::nullopt);
}

TEST_F(Onboarding, ShowWelcomeDuringTheFinishingSortKeepsTheNewFlow)
{
    Shell::AppModel& model = f.makeModel();
    Shell::OnboardingFlow& flow = model.onboarding();
    flow.setPath(f.dir.filePath(s("A")));
    flow.useFolder();
    QCoro::waitFor(flow.preview());
    ASSERT_FALSE(flow.planned().isEmpty());
    flow.setSortNow(true);
    flow.setOpenAtLogin(false);
    // The task runs at once up to its first suspension, so sorting() is already true on the next
    // line. It is kept to be waited for after the restart.
    QCoro::Task<> finishing = flow.finish();
    ASSERT_TRUE(flow.sorting());
    flow.restart(); // "Show Welcome…" while the engine sorts
    QCoro::waitFor(finishing);
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("A/Documents/report.pdf"))));
    // The old finish must not end the flow that began meanwhile: the step would then be empty and
    // the window closed.
    EXPECT_EQ(flow.step(), OnboardingStep::welcome);
    EXPECT_FALSE(flow.sorting());
    EXPECT_TRUE(model.firstRunWindow());
}

TEST_F(Onboarding, StarterRulesFollowTheChoice)
{
    Shell::AppModel& model = f.makeModel();
    Shell::OnboardingFlow& flow = model.onboarding();
    flow.setStarterRules(false);
    flow.setPath(f.dir.filePath(s("A")));
    flow.useFolder();
    ASSERT_TRUE(flow.folder());
    EXPECT_TRUE(flow.folder()->rules().isEmpty());
    QCoro::waitFor(flow.preview());
    EXPECT_TRUE(flow.planned().isEmpty()); // no rule, nothing would move

    // From the preview back to the folder step. Picking B then replaces A, and the new choice
    // about starter rules applies to B.
    flow.back();
    flow.setStarterRules(true);
    flow.setPath(f.dir.filePath(s("B")));
    flow.useFolder();
    ASSERT_EQ(model.folders().size(), 1);
    QStringList names;
    for (const Store::Rule* rule : flow.folder()->sortedRules())
        names << rule->name();
    EXPECT_EQ(names, (QStringList { s("Archives"), s("Movies"), s("Pictures"), s("Documents") }));
}
