/*
 * Builds the settings pages and the first-run view as real widgets over a model from ModelFixture,
 * works their controls, and reads the effect back from the settings store, the model or a
 * neighbouring widget. Controls are looked up by object name, so those names are part of what is
 * tested. The pages share one store and one model within a test, which lets a test change either
 * directly and check that an open page follows. Answers that arrive later need the event loop to
 * run before they are checked. A derived fixture repeats the checks for a model without services.
 */
#include "app/sort/SortEngine.h"
#include "app/settings/AboutSettings.h"
#include "app/settings/GeneralSettings.h"
#include "app/settings/OnboardingView.h"
#include "app/settings/RecognitionSettings.h"
#include "app/settings/SettingsView.h"
#include "app/shell/CountService.h"
#include "app/shell/OnboardingFlow.h"
#include "app/shell/Updates.h"
#include "app/theme/ThemeStore.h"
#include "platform/LoginItem.h"
#include "tests/shell/ModelFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QPushButton>
#include <QSignalSpy>

#include <QCoroTask>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The pages of a build with an update feed and a count endpoint, unless a
// test asks for one without.
class SettingsPagesTest : public ::testing::Test, public TestSupport::ModelFixture {
protected:
    // ModelFixture is a base class, so its settings and its make functions are ready before these
    // members are set up. The model is held by reference only and is not destroyed here.
    explicit SettingsPagesTest(bool services = true)
        : themes(settings)
        , model(services ? makeModelWithServices() : makeModel())
    {
    }

    // Searches all levels below root. A missing child, or one of another type under that name, is
    // recorded as a failure but null is still returned, so a caller that dereferences it at once
    // crashes after the message. ASSERT_TRUE cannot be used here because it needs a function that
    // returns void.
    template <typename T>
    T* find(QWidget& root, const char* name)
    {
        T* child = root.findChild<T*>(s(name));
        EXPECT_TRUE(child) << name;
        return child;
    }

    Ui::ThemeStore themes;
    Shell::AppModel& model;
};

TEST_F(SettingsPagesTest, EachSwitchWritesItsKeyAtOnce)
{
    // The page and LoginItem::current both get this path, so the clicks and the checks at the end
    // look at the same folder.
    const QString autostart = dir.filePath(s("autostart"));
    Ui::GeneralSettings page(model, themes, nullptr, autostart);
    // Defaults are shown but never written.
    EXPECT_FALSE(settings.contains(s("sound.sorted")));
    EXPECT_TRUE(find<QCheckBox>(page, "soundSwitch")->isChecked());
    EXPECT_TRUE(find<QCheckBox>(page, "skipIdenticalSwitch")->isChecked());
    EXPECT_EQ(find<QComboBox>(page, "historyDaysPicker")->currentText(), s("One year"));

    struct Case {
        const char* control;
        const char* key;
    };
    for (const Case& c : { Case { "soundSwitch", "sound.sorted" }, Case { "skipIdenticalSwitch", "skip.identical" },
             Case { "photoSetsSwitch", "photo.sets" } }) {
        QCheckBox* box = find<QCheckBox>(page, c.control);
        const bool before = box->isChecked();
        // The click lands near the left edge, on the box itself. The default is the centre of the
        // widget, which in a stretched check box can lie past the label, where a click does not
        // toggle it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        // The expected value is the opposite of the state before the click: sound starts on, so
        // false must now be stored.
        EXPECT_EQ(settings.boolValue(s(c.key)), std::optional<bool>(!before)) << c.key;
    }
    // Sound off hides the picker and keeps the chosen name.
    settings.setString(s("sound.name"), s("Pop"));
    // The loop has just switched sound off. isHidden() is asked because the page is never shown:
    // isVisible() would be false for every child, hidden on purpose or not.
    EXPECT_TRUE(find<QComboBox>(page, "soundPicker")->parentWidget()->isHidden());
    EXPECT_EQ(settings.stringValue(s("sound.name")), std::optional<QString>(s("Pop")));

    auto* days = find<QComboBox>(page, "historyDaysPicker");
    // Emits the signal a user's choice would send, without moving the current row. The fourth row
    // stands for a stored 0.
    days->activated(3);
    EXPECT_EQ(settings.intValue(s("history.days")), std::optional<qint64>(0));
    // A stored value no row stands for chooses no row, and stays.
    settings.setInt(s("history.days"), 90);
    // The 90 came from the store, not the picker, so the page must follow the store while open,
    // and clearing the row must not write anything back.
    EXPECT_EQ(days->currentIndex(), -1);
    EXPECT_EQ(settings.intValue(s("history.days")), std::optional<qint64>(90));

    QCheckBox* updates = find<QCheckBox>(page, "automaticUpdatesSwitch");
    updates->click();
    // Compared with the switch's state after the click, so the test holds whichever way the switch
    // starts.
    EXPECT_EQ(model.updates().automaticChecks(), updates->isChecked());

    QCheckBox* login = find<QCheckBox>(page, "openAtLoginSwitch");
    login->click();
    // Read back from the folder rather than from the switch, so both clicks must really change the
    // login item: the first creates it, the second removes it.
    EXPECT_TRUE(Platform::LoginItem::current(autostart).isOn);
    login->click();
    EXPECT_FALSE(Platform::LoginItem::current(autostart).isOn);
}

TEST_F(SettingsPagesTest, ALoginItemThatCannotBeWrittenShowsItsNote)
{
    // A regular file named "blocked" makes the path "blocked/autostart" impossible to create,
    // whatever rights the test runs with.
    dir.write(s("blocked"), "a file where the folder should be");
    Ui::GeneralSettings page(model, themes, nullptr, dir.filePath(s("blocked/autostart")));
    // Without this the note could never count as visible, since isVisible() also needs every
    // parent to be shown.
    page.show();
    QCheckBox* login = find<QCheckBox>(page, "openAtLoginSwitch");
    login->click();
    EXPECT_FALSE(login->isChecked());
    QLabel* note = find<QLabel>(page, "loginNoteLabel");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith(s("Tidewren couldn\u2019t change the login item: ")));
}

TEST_F(SettingsPagesTest, NotificationsRefusedWithoutAService)
{
    // No notifier: nothing can show a notification, so the switch turns itself off.
    Ui::GeneralSettings page(model, themes);
    page.show();
    QCheckBox* notify = find<QCheckBox>(page, "notifySwitch");
    notify->click();
    // The two checks stand on either side of processEvents(): the click stores true at once, and
    // the refusal arrives through the event loop and puts false back.
    EXPECT_EQ(settings.boolValue(s("notify.sorted")), std::optional<bool>(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.boolValue(s("notify.sorted")), std::optional<bool>(false));
    EXPECT_FALSE(notify->isChecked());
    EXPECT_TRUE(find<QLabel>(page, "notifyRefusedLabel")->isVisible());
    // Changing the switch again hides the warning until the next refusal.
    notify->click();
    // Checked before events run again, because this click asks once more and a second refusal
    // would bring the label back.
    EXPECT_FALSE(find<QLabel>(page, "notifyRefusedLabel")->isVisible());
}

TEST_F(SettingsPagesTest, RecognitionMenuStoresTheEffectiveList)
{
    // The desktop's en-GB matches the supported "en". The rows follow the supported list after the
    // switch and the divider: de at 2, en at 3, fr at 4.
    Ui::RecognitionSettings section(settings, { s("en-GB") }, { s("de"), s("en"), s("fr") });
    QPushButton* button = find<QPushButton>(section, "languagesMenuButton");
    EXPECT_EQ(button->text(), s("Same as This Computer"));
    QList<QAction*> actions = button->menu()->actions();
    ASSERT_EQ(actions.size(), 5); // the switch, a divider, three languages
    EXPECT_TRUE(actions.at(0)->isChecked());
    EXPECT_TRUE(actions.at(3)->isChecked()); // English, from the desktop
    actions.at(4)->trigger(); // French on
    // The whole effective list is stored, not just the change: with nothing stored it starts as
    // the desktop's "en", and French is added behind it. Storing "fr" alone would lose English.
    EXPECT_EQ(settings.stringListValue(s("recognition.languages")), std::optional<QStringList>({ s("en"), s("fr") }));
    EXPECT_FALSE(actions.at(0)->isChecked());
    actions.at(0)->trigger(); // back to the desktop's
    // Following the desktop again is stored as an empty list; the key is not removed, so the value
    // read is an empty list and not nullopt.
    EXPECT_EQ(settings.stringListValue(s("recognition.languages")), std::optional<QStringList>(QStringList {}));
    EXPECT_EQ(button->text(), s("Same as This Computer"));
}

TEST_F(SettingsPagesTest, AboutFollowsTheCountSwitch)
{
    Ui::AboutSettings about(model);
    EXPECT_EQ(find<QLabel>(about, "sortedCountLabel")->text(), s("No files yet"));
    QLabel* line = find<QLabel>(about, "publicCountLabel");
    EXPECT_EQ(line->text(), s("This computer is not counted in the public total."));
    // Changed in the model while the page is open, so the line must update without being rebuilt.
    model.count().setOn(true);
    EXPECT_EQ(line->text(), s("This computer is counted in the public total."));
    EXPECT_TRUE(find<QLabel>(about, "countCaptionLabel")->text().endsWith(s("Counted on this computer.")));
}

TEST_F(SettingsPagesTest, BackAndSkipWaitForTheFinishingSort)
{
    // Removing the folder or ending the flow mid-sort would pull the folder
    // from under the engine: both buttons rest until the sort is done.
    dir.write(s("A/report.pdf"), "pdf");
    Shell::OnboardingFlow& flow = model.onboarding();
    Ui::OnboardingView view(flow, model.dialogs());
    flow.setPath(dir.filePath(s("A")));
    flow.useFolder();
    // Runs the event loop until the preview coroutine is done; the planned moves are read right
    // after.
    QCoro::waitFor(flow.preview());
    ASSERT_EQ(flow.planned().size(), 1);
    flow.setSortNow(true);
    flow.setOpenAtLogin(false);
    auto* back = find<QPushButton>(view, "backButton");
    auto* skip = find<QPushButton>(view, "skipSetupButton");
    auto* start = find<QPushButton>(view, "continueButton");
    EXPECT_TRUE(back->isEnabled());
    EXPECT_TRUE(skip->isEnabled());
    QList<QList<bool>> whileSorting; // back, skip, start shown
    // The buttons are sampled inside the signal because the sort may be over before the click or
    // the wait returns. Qt calls slots in the order they were connected, so one the view connected
    // in its constructor has already run here. isVisibleTo() is used because the view itself is
    // never shown.
    QObject::connect(&flow, &Shell::OnboardingFlow::sortingChanged, &view, [&] {
        if (flow.sorting())
            whileSorting << QList<bool> { back->isEnabled(), skip->isEnabled(), start->isVisibleTo(&view) };
    });
    QSignalSpy stepped(&flow, &Shell::OnboardingFlow::stepChanged);
    start->click();
    // The flow may already have ended during the click. The spy waits only for a new signal, so
    // waiting then would run into the timeout.
    if (flow.step()) {
        ASSERT_TRUE(stepped.wait(5000));
    }
    // Exactly one sample is expected: one signal while sorting, with both buttons disabled and the
    // start button gone.
    EXPECT_EQ(whileSorting, QList<QList<bool>>({ { false, false, false } }));
    EXPECT_EQ(flow.step(), std::nullopt);
    EXPECT_TRUE(QFile::exists(dir.filePath(s("A/Documents/report.pdf"))));
}

TEST_F(SettingsPagesTest, PagesCarryTheirTitles)
{
    for (const Store::SidebarItem item : { Store::SidebarItem::general, Store::SidebarItem::about,
             Store::SidebarItem::history }) {
        Ui::SettingsView page(item, model, themes);
        EXPECT_EQ(page.title(), Store::title(item));
    }
}

// Passes false to the base, which then uses makeModel(); the rest of the fixture is the same.
class SettingsWithoutServices : public SettingsPagesTest {
protected:
    SettingsWithoutServices()
        : SettingsPagesTest(false)
    {
    }
};

TEST_F(SettingsWithoutServices, NothingIsOfferedThatTheBuildCannotDo)
{
    // Neither General nor the first run asks for update checks or a public
    // count; each says what the program does instead.
    Ui::GeneralSettings page(model, themes);
    // findChild() is called directly because find() would record a failure for a control that is
    // meant to be absent.
    EXPECT_FALSE(page.findChild<QCheckBox*>(s("automaticUpdatesSwitch")));
    EXPECT_FALSE(page.findChild<QPushButton*>(s("checkNowButton")));
    EXPECT_FALSE(page.findChild<QCheckBox*>(s("publicCountSwitch")));
    EXPECT_TRUE(find<QLabel>(page, "updatesByPackagesLabel")->text().contains(s("packages")));
    EXPECT_FALSE(find<QLabel>(page, "noPublicCountLabel")->text().isEmpty());

    Ui::OnboardingView view(model.onboarding(), model.dialogs());
    model.onboarding().continueFromWelcome();
    EXPECT_FALSE(view.findChild<QCheckBox*>(s("autoUpdatesSwitch")));
    EXPECT_FALSE(view.findChild<QCheckBox*>(s("publicCountSwitch")));
    EXPECT_TRUE(view.findChild<QWidget*>(s("updatesStatement")));
    EXPECT_TRUE(view.findChild<QWidget*>(s("countStatement")));
    // Nothing to apply either.
    model.onboarding().setPublicCount(true);
    // The choice is set on the flow although no switch offers it; applying it must still leave the
    // count off.
    model.onboarding().applyChoices();
    EXPECT_FALSE(model.count().isOn());

    Ui::AboutSettings about(model);
    // On a page that was never shown the next check would pass for any label, hidden or not.
    about.show();
    EXPECT_FALSE(find<QLabel>(about, "publicCountLabel")->isVisible());
    EXPECT_TRUE(find<QLabel>(about, "countCaptionLabel")->text().endsWith(s("the number is not sent anywhere.")));
}

TEST_F(SettingsPagesTest, CheckNowAlwaysAnswers)
{
    // The build's feed is a local address where nothing listens: the answer
    // says why no check could be made.
    Ui::GeneralSettings page(model, themes);
    page.show();
    QLabel* answer = find<QLabel>(page, "updateAnswerLabel");
    EXPECT_TRUE(answer->text().isEmpty());
    // The spy is in place before the click. The "Checking" text is checked before the event loop
    // runs, the final answer after it.
    QSignalSpy answered(&model.updates(), &Shell::Updates::answerChanged);
    find<QPushButton>(page, "checkNowButton")->click();
    EXPECT_EQ(answer->text(), s("Checking for updates\u2026"));
    ASSERT_TRUE(answered.wait(10000));
    EXPECT_TRUE(answer->text().startsWith(s("Tidewren couldn\u2019t check for updates: "))) << qPrintable(answer->text());
    // The text compared with is the message with an empty reason, so a longer answer must name
    // one.
    EXPECT_GT(answer->text().size(), s("Tidewren couldn\u2019t check for updates: .").size());
    EXPECT_FALSE(find<QPushButton>(page, "releasePageButton")->isVisible());
}

} // namespace
