// The program as main() makes it, started as after login with the window
// closed: no page, no first-run flow and no popover section is made at start
// or by a save while nobody can see them; each is made when first shown.

#include "app/Program.h"
#include "app/sort/SortEngine.h"
#include "app/popover/MenuBarView.h"
#include "app/rules/RulesPage.h"
#include "app/settings/OnboardingView.h"
#include "app/settings/SettingsView.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/window/ContentView.h"
#include "app/window/FoldersPage.h"
#include "app/window/HistoryPage.h"
#include "app/window/MainWindow.h"
#include "app/window/Sidebar.h"
#include "app/window/UnsortedPage.h"
#include "platform/Settings.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePressure.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QMenu>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The class names of the views made inside `root`, of those made on demand.
QStringList madeViews(const QObject& root)
{
    QStringList made;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        for (const char* name : { "Ui::FoldersPage", "Ui::RulesPage", "Ui::UnsortedPage", "Ui::HistoryPage",
                 "Ui::SettingsView", "Ui::OnboardingView" })
            if (widget->inherits(name))
                made << QString::fromLatin1(name);
    }
    made.sort();
    return made;
}

class HiddenViewsTest : public ::testing::Test {
protected:
    HiddenViewsTest()
        : program({ dir.filePath(s("settings.json")), dir.filePath(s("lumkett.json")),
                      dir.filePath(s("Lumkett/Lumkett.store")) },
              clock)
    {
        program.app().setPressureSources(&thermal, &power, &memory);
        program.settings().setBool(s("onboarding.done"), true);
        program.settings().setBool(s("defaultRules.addedToExistingFolders"), true);
    }

    // As main() does with a tray: the window stays closed.
    void start()
    {
        ASSERT_FALSE(program.start().has_value());
        program.makeViews();
        program.showAtStart(true);
    }

    Shell::AppModel& model() { return *program.app().model(); }

    // A watched Downloads whose PDFs go into its "Documents" subfolder.
    Store::WatchedFolder* downloads()
    {
        auto* folder = new Store::WatchedFolder(dir.makeFolder(s("Downloads")));
        model().container().insert(folder);
        auto* rule = new Store::Rule(s("Documents"), folder, folder->path() + s("/Documents"));
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, s("pdf") } });
        model().container().insert(rule);
        model().container().save();
        model().engine().watch(folder);
        return folder;
    }

    // Drops a PDF into the folder and moves the clock on until it is sorted.
    bool sortOne(Store::WatchedFolder* folder, const QString& name)
    {
        const int before = model().engine().sortedFiles();
        dir.write(s("Downloads/") + name, QByteArray(64, 'x'));
        model().engine().scheduleScan(folder->path());
        for (int step = 0; step < 20 && model().engine().sortedFiles() == before; ++step) {
            TestSupport::settle([&] { return model().engine().isIdle(); });
            clock.advance(std::chrono::seconds(1));
        }
        return TestSupport::settle([&] {
            return model().engine().sortedFiles() > before && model().engine().isIdle()
                && !model().container().hasChanges();
        });
    }

    TestSupport::TempDir dir;
    TestSupport::FakeClock clock { QDateTime::currentDateTimeUtc() };
    TestSupport::FakeThermal thermal;
    TestSupport::FakePowerProfile power;
    TestSupport::FakeMemoryPressure memory;
    Ui::Program program;
};

TEST_F(HiddenViewsTest, NothingHiddenIsMadeAtStartOrByASaveAndEachViewIsMadeWhenFirstShown)
{
    start();
    Ui::MainWindow& window = *program.window();
    Ui::MenuBarView& popover = *program.popover();
    ASSERT_FALSE(window.isVisible());
    EXPECT_EQ(madeViews(window), QStringList());
    EXPECT_EQ(window.findChild<Ui::Sidebar*>(), nullptr);
    EXPECT_FALSE(popover.isBuilt());
    EXPECT_EQ(popover.findChild<QWidget*>(s("popoverHeader")), nullptr);
    // The menus and the page names are there from the start, before any page.
    EXPECT_NE(window.findChild<QMenu*>(s("fileMenu")), nullptr);
    EXPECT_EQ(window.currentPage(), s("folders"));

    Store::WatchedFolder* folder = downloads();
    ASSERT_TRUE(sortOne(folder, s("a.pdf")));
    ASSERT_TRUE(QFile::exists(dir.filePath(s("Downloads/Documents/a.pdf"))));
    QCoreApplication::processEvents();
    EXPECT_EQ(madeViews(window), QStringList()) << "a save made a hidden view";
    EXPECT_EQ(window.findChild<Ui::Sidebar*>(), nullptr);
    EXPECT_FALSE(popover.isBuilt()) << "a save filled the closed popover";

    // Opened, the window makes the page it shows, and only that one.
    window.present();
    QCoreApplication::processEvents();
    EXPECT_EQ(madeViews(window), QStringList { s("Ui::FoldersPage") });
    EXPECT_TRUE(window.content()->isBuilt(s("folders")));
    EXPECT_FALSE(window.content()->isBuilt(s("history")));
    model().setSidebar(Store::SidebarItem::history);
    EXPECT_EQ(madeViews(window), (QStringList { s("Ui::FoldersPage"), s("Ui::HistoryPage") }));
    EXPECT_EQ(window.findChild<QStackedWidget*>(s("pageStack"))->currentWidget()->objectName(), s("historyPage"));

    // Closed again, a page chosen meanwhile waits for the window to open.
    window.close();
    model().setSidebar(Store::SidebarItem::general);
    ASSERT_TRUE(sortOne(folder, s("b.pdf")));
    EXPECT_EQ(madeViews(window), (QStringList { s("Ui::FoldersPage"), s("Ui::HistoryPage") }));
    window.present();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<QStackedWidget*>(s("pageStack"))->currentWidget()->objectName(), s("generalPage"));

    // The popover fills itself when it first opens, with what the saves left.
    popover.popUp(QRect());
    EXPECT_TRUE(popover.isBuilt());
    EXPECT_NE(popover.findChild<QWidget*>(s("popoverHeader")), nullptr);
    int moveRows = 0;
    for (const QWidget* row : popover.findChildren<QWidget*>(s("moveRow")))
        moveRows += row->isVisibleTo(&popover) ? 1 : 0;
    EXPECT_GE(moveRows, 1);
    popover.hide();
}

// The first-run flow is made when it begins, and the window opens on it.
TEST_F(HiddenViewsTest, TheFirstRunFlowIsMadeWhenItBegins)
{
    program.settings().setBool(s("onboarding.done"), false);
    start();
    Ui::MainWindow& window = *program.window();
    EXPECT_TRUE(window.content()->showsOnboarding());
    EXPECT_EQ(madeViews(window), QStringList { s("Ui::OnboardingView") });
}

} // namespace
