#include "app/settings/OnboardingText.h"
#include "app/settings/OnboardingView.h"
#include "app/sort/Detached.h"
#include "app/shell/OnboardingFlow.h"
#include "tests/shell/ModelFixture.h"
#include "tests/support/Wait.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

using Shell::OnboardingStep;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The flow's frame as its own active window, the way the main window shows it.
class OnboardingViewTest : public ::testing::Test, public TestSupport::ModelFixture {
protected:
    void SetUp() override
    {
        settings.setBool(s("defaultRules.addedToExistingFolders"), true);
        model = &makeModelWithServices();
        ASSERT_EQ(flow().step(), OnboardingStep::welcome);
        view = std::make_unique<Ui::OnboardingView>(flow(), model->dialogs());
        view->resize(920, 600);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    Shell::OnboardingFlow& flow() { return model->onboarding(); }

    template <typename T>
    T* find(const char* name)
    {
        T* child = view->findChild<T*>(s(name));
        EXPECT_TRUE(child) << name;
        return child;
    }

    QPushButton* mainButton() { return find<QPushButton>("continueButton"); }

    // Return as the keyboard sends it to the window: to the focused widget,
    // else to the window itself.
    void pressReturn()
    {
        // A window left by an earlier test may have taken the activation.
        if (QApplication::activeWindow() != view.get()) {
            view->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        }
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : view.get(), Qt::Key_Return);
    }

    // Shows the preview of a folder holding `files` PDFs and waits for its plan.
    void previewFolderWith(int files)
    {
        const QString folder = dir.makeFolder(s("Plan") + QString::number(files));
        for (int i = 0; i < files; ++i)
            dir.write(s("Plan") + QString::number(files) + s("/scan ") + QString::number(i) + s(".pdf"), "pdf");
        flow().setStep(OnboardingStep::folder);
        flow().setPath(folder);
        flow().useFolder();
        ASSERT_TRUE(TestSupport::settle([&] { return !flow().previewing(); }));
    }

    Shell::AppModel* model = nullptr;
    std::unique_ptr<Ui::OnboardingView> view;
};

} // namespace

TEST_F(OnboardingViewTest, ReturnPressesEachStepsMainButton)
{
    // Nothing focused yet, as when the window first opens.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    pressReturn();
    EXPECT_EQ(flow().step(), OnboardingStep::choices);

    // On a switch, Return still continues and leaves the switch as it was.
    auto* updates = find<QCheckBox>("autoUpdatesSwitch");
    updates->setFocus();
    const bool before = updates->isChecked();
    pressReturn();
    EXPECT_EQ(flow().step(), OnboardingStep::folder);
    EXPECT_EQ(updates->isChecked(), before);

    // Space presses the focused button; Return stays the main button's, so
    // a stray Tab never makes it "Back" or "Skip setup".
    auto* back = find<QPushButton>("backButton");
    back->setFocus();
    QTest::keyClick(back, Qt::Key_Space);
    EXPECT_EQ(flow().step(), OnboardingStep::choices);
    find<QPushButton>("skipSetupButton")->setFocus();
    pressReturn();
    ASSERT_EQ(flow().step(), OnboardingStep::folder);

    flow().setPath(dir.makeFolder(s("Empty")));
    // The survey's workers are kept busy meanwhile: a survey of an empty
    // folder that ends before it is awaited would go on at once, in the press
    // that started it, which a loaded machine makes happen now and then.
    QThreadPool& workers = Sort::workPool(Sort::WorkPriority::utility, Sort::WorkLane::lengthy);
    QSemaphore started;
    QSemaphore released;
    for (int i = 0; i < workers.maxThreadCount(); ++i)
        workers.start([&] {
            started.release();
            released.acquire();
        });
    started.acquire(workers.maxThreadCount());
    pressReturn();
    const bool previewing = flow().previewing();
    const bool enabled = mainButton()->isEnabled();
    pressReturn();
    released.release(workers.maxThreadCount());
    ASSERT_EQ(flow().step(), OnboardingStep::preview);
    // Start waits for the preview: Return does nothing until it is done.
    ASSERT_TRUE(previewing);
    EXPECT_FALSE(enabled);
    ASSERT_TRUE(TestSupport::settle([&] { return !flow().previewing(); }));
    EXPECT_TRUE(mainButton()->isEnabled());
    flow().setOpenAtLogin(false);
    pressReturn();
    EXPECT_TRUE(TestSupport::settle([&] { return !flow().step(); }));
}

TEST_F(OnboardingViewTest, PlanCardShowsFourMovesAndCountsTheRest)
{
    struct Case {
        int files;
        int rows;
        const char* more; // empty: no line for further moves
        const char* sortTitle;
    };
    for (const Case& c : { Case { 1, 1, "", "Sort this file now" }, Case { 4, 4, "", "Sort these 4 files now" },
             Case { 5, 4, "and 1 more", "Sort these 5 files now" },
             Case { 12, 4, "and 8 more", "Sort these 12 files now" } }) {
        previewFolderWith(c.files);
        ASSERT_EQ(flow().planned().size(), c.files);
        auto* card = find<QWidget>("planCard");
        EXPECT_TRUE(card->isVisible());
        const QList<QWidget*> rows = card->findChildren<QWidget*>(s("planRow"), Qt::FindDirectChildrenOnly);
        EXPECT_EQ(rows.size(), c.rows) << c.files;
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_TRUE(rows.at(i)->accessibleName().startsWith(flow().planned().at(i).file.name)) << c.files;
        auto* more = card->findChild<QLabel*>(s("moreLabel"));
        EXPECT_EQ(more ? more->text() : QString(), s(c.more)) << c.files;
        EXPECT_EQ(find<QRadioButton>("sortNowRadioButton")->text(), s(c.sortTitle));
        EXPECT_TRUE(view->findChild<QLabel*>(s("previewSummaryLabel"))
                        ->text()
                        .startsWith(QString::number(c.files) + (c.files == 1 ? s(" file in ") : s(" files in "))));
    }
}

TEST_F(OnboardingViewTest, SortChoiceOpensOnLeaveEachTimeTheStepIsReached)
{
    previewFolderWith(2);
    auto* leave = find<QRadioButton>("leaveThemRadioButton");
    auto* sort = find<QRadioButton>("sortNowRadioButton");
    EXPECT_TRUE(leave->isChecked());
    sort->click();
    EXPECT_TRUE(flow().sortNow());
    find<QPushButton>("backButton")->click();
    ASSERT_EQ(flow().step(), OnboardingStep::folder);
    mainButton()->click(); // the same folder again
    ASSERT_EQ(flow().step(), OnboardingStep::preview);
    ASSERT_TRUE(TestSupport::settle([&] { return !flow().previewing(); }));
    EXPECT_FALSE(flow().sortNow());
    EXPECT_TRUE(leave->isChecked());
    EXPECT_FALSE(sort->isChecked());
}

TEST_F(OnboardingViewTest, StarterRulesCheckBoxDecidesTheNewFoldersRules)
{
    flow().setStep(OnboardingStep::folder);
    auto* starters = find<QCheckBox>("starterRulesCheckBox");
    EXPECT_TRUE(starters->isChecked());
    starters->click();
    EXPECT_FALSE(flow().starterRules());
    flow().setPath(dir.makeFolder(s("Plain")));
    mainButton()->click();
    ASSERT_TRUE(flow().folder());
    EXPECT_TRUE(flow().folder()->rules().isEmpty());
}

TEST_F(OnboardingViewTest, TheHintSaysWhereTidewrenLivesOnThisDesktop)
{
    previewFolderWith(0);
    // The offscreen desktop has no tray: the hint must not send anyone to one.
    EXPECT_EQ(find<QLabel>("trayHintLabel")->text(), Ui::OnboardingText::whereItLives(false));
    EXPECT_NE(Ui::OnboardingText::whereItLives(true), Ui::OnboardingText::whereItLives(false));
}

TEST_F(OnboardingViewTest, NoStepPromisesWhatThisDesktopDoesNot)
{
    // No permission prompt, no menu bar, no Mac: every text of every step.
    const QStringList promises { s("Mac"), s("menu bar"), s("System Settings"), s("will ask"), s("allow Tidewren"),
        s("needs permission") };
    for (const OnboardingStep step : Shell::allOnboardingSteps()) {
        flow().setStep(step);
        for (const QLabel* label : view->findChildren<QLabel*>()) {
            if (!label->isVisible())
                continue;
            for (const QString& promise : promises)
                EXPECT_FALSE(label->text().contains(promise)) << qPrintable(label->text());
        }
    }
}
