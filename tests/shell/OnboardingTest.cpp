#include "tests/shell/ModelFixture.h"

#include "app/shell/CountService.h"
#include "app/shell/Updates.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using Shell::OnboardingStep;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList plannedNames(const Shell::AppModel& model)
{
    QStringList names;
    for (const Sort::PlannedMove& move : model.onboardingPlanned())
        names << move.file.name;
    return names;
}

class Onboarding : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    ASSERT_EQ(model.onboardingStep(), OnboardingStep::welcome);
    model.onboardingContinueFromWelcome();
    model.onboardingApplyChoices();
    ASSERT_EQ(model.onboardingStep(), OnboardingStep::folder);

    model.setOnboardingPath(f.dir.filePath(s("A")));
    model.onboardingUseFolder();
    ASSERT_EQ(model.onboardingStep(), OnboardingStep::preview);
    Store::WatchedFolder* a = model.onboardingFolder();
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->rules().isEmpty()); // the starter rules
    // A's preview is still running when the user goes back and picks B.
    QCoro::Task<> previewA = model.onboardingPreview();
    EXPECT_TRUE(model.onboardingPreviewing());

    model.setOnboardingStep(OnboardingStep::folder);
    model.setOnboardingPath(f.dir.filePath(s("B")));
    model.onboardingUseFolder();
    ASSERT_EQ(model.folders().size(), 1);
    EXPECT_EQ(model.folders()[0]->path(), f.dir.filePath(s("B")));
    EXPECT_EQ(f.store->fetch<Store::Rule>().size(), 4); // A's rules went with it

    QCoro::waitFor(previewA);
    EXPECT_TRUE(model.onboardingPlanned().isEmpty()); // A's files never become B's plan
    EXPECT_FALSE(model.onboardingPreviewing());

    QCoro::waitFor(model.onboardingPreview());
    EXPECT_EQ(plannedNames(model), QStringList { s("photos.zip") });
    EXPECT_FALSE(model.onboardingPreviewing());

    // Finishing without "sort now" sorts nothing and ends the flow; B stays watched.
    QCoro::waitFor(model.onboardingFinish());
    EXPECT_EQ(model.onboardingStep(), std::nullopt);
    EXPECT_TRUE(model.onboardingPlanned().isEmpty());
    EXPECT_EQ(f.settings.boolValue(s("onboarding.done")), true);
    EXPECT_EQ(model.folders().size(), 1);
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("B/photos.zip"))));
}

TEST_F(Onboarding, AFolderWatchedBeforeTheFlowIsNeverRemoved)
{
    Shell::AppModel& model = f.makeModel();
    Store::WatchedFolder* before = f.addFolder(s("Before"));
    model.restartOnboarding();
    model.setOnboardingPath(before->path());
    model.onboardingUseFolder();
    EXPECT_EQ(model.onboardingFolder(), before);
    model.onboardingUseFolder(); // the same folder again: kept
    EXPECT_EQ(model.onboardingFolder(), before);
    model.setOnboardingPath(f.dir.filePath(s("A")));
    model.onboardingUseFolder();
    EXPECT_EQ(model.folders().size(), 2);
    EXPECT_FALSE(before->isDeleted());
}

TEST_F(Onboarding, ChoicesGoToTheUpdaterAndTheLiveCount)
{
    Shell::AppModel& model = f.makeModel();
    model.setOnboardingAutoUpdates(false);
    model.setOnboardingPublicCount(true);
    model.onboardingApplyChoices();
    EXPECT_FALSE(model.updates().automaticChecks());
    EXPECT_TRUE(model.count().isOn());
    EXPECT_EQ(f.settings.boolValue(s("publicCount.on")), true);
}
