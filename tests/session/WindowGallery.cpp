// Pictures of the main window in the test's X session, for looking at them:
// every page at the window's smallest, default and maximised sizes with a
// long file name, a long folder path and a selected row that the keyboard
// reached, each sheet, and the first-run steps, in light and in dark. Set
// TW_SESSION_SCREENSHOTS to a folder and run
//     build/tests/session/tw_session_tests --gtest_filter='WindowPictures*'
// Without it the test is skipped.

#include "app/rules/RuleEditor.h"
#include "app/rules/RuleSheets.h"
#include "app/rules/WhichRuleSheet.h"
#include "app/window/HistoryPage.h"
#include "app/window/UnsortedPage.h"
#include "app/window/UnsortedState.h"
#include "app/theme/Themed.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QPointer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Two parameterised tests drive a real program window through its pages, sheets and first-run
// steps and write a PNG of each state. Each test fills the store and folders through a
// ProgramFixture, starts the program, waits until the window is mapped and active, then asks the
// model for one view after another. sizes() and sheet() bring a view into the state to be shown
// and hand it to save(), which builds the file name from the view and the look. The window has to
// be active before keys are pressed or focus is checked, and a sheet has to be closed before the
// next one is opened.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QString longFolder = s("Projects/Client Work 2026/Scans and Receipts from the Scanner in the Hall");
const QString longFile = s("A rather long name of a downloaded file that goes on and on_final_v2 (1).pdf");

class WindowPictures : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // A skip in SetUp() keeps the test body from running, so the tests can rely on m_folder
        // being set.
        TW_REQUIRE_SESSION();
        m_folder = qEnvironmentVariable("TW_SESSION_SCREENSHOTS");
        if (m_folder.isEmpty())
            GTEST_SKIP() << "set TW_SESSION_SCREENSHOTS to a folder for the pictures";
        QDir().mkpath(m_folder);
    }

    QString look() const { return GetParam() ? s("dark") : s("light"); }

    // Once the views are made: the palette they begin with is the platform's.
    void darken(Session::ProgramFixture& p)
    {
        if (GetParam())
            p.appearance()->setPlatformPalette(Ui::Themed::darkPalette());
    }

    void save(QWidget* widget, const QString& name)
    {
        Session::settle();
        // The name, the look and the ending are joined: the folders page at its smallest size in
        // dark becomes folders-min-dark.png. A picture that can't be written fails the test but
        // doesn't stop the ones after it.
        EXPECT_TRUE(widget->grab().save(m_folder + s("/") + name + s("-") + look() + s(".png"))) << qPrintable(name);
    }

    // The page at the three sizes; `focus` gets the keyboard first, as a Tab would.
    void sizes(Ui::MainWindow& window, const QString& name, QWidget* focus)
    {
        // A default-made QSize is -1 by -1 and so not valid, which the loop below takes as the
        // sign to maximise.
        const QList<std::pair<QString, QSize>> all { { s("min"), window.minimumSize() },
            { s("default"), QSize(920, 600) }, { s("max"), QSize() } };
        for (const auto& [size, extent] : all) {
            if (extent.isValid()) {
                window.showNormal();
                window.resize(extent);
                Session::waitUntil([&] { return window.size() == extent; }, 5000);
            } else {
                window.showMaximized();
                Session::waitUntil([&] { return window.isMaximized(); }, 5000);
            }
            // The focus is set anew at each size, after the window has changed, so that every
            // picture shows it.
            if (focus)
                focus->setFocus(Qt::TabFocusReason);
            Session::settle();
            EXPECT_TRUE(!focus || focus->hasFocus()) << qPrintable(name);
            save(&window, name + s("-") + size);
        }
        // The next view starts from a normal window again, not from the maximised one that the
        // last size left.
        window.showNormal();
        window.resize(920, 600);
    }

    // The sheet the model opened, once shown, with the keyboard on its first
    // control. Escape closes it, and a closed sheet is deleted.
    void sheet(QPointer<QWidget> sheet, const QString& name)
    {
        // The QPointer turns null when the sheet is deleted, which lets the wait at the end look
        // at it after Escape. A failed ASSERT here leaves only this helper; the calling test goes
        // on with its next step.
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(sheet) && sheet->isActiveWindow(); }));
        Session::settle();
        save(sheet, name);
        Session::pressKey("Tab");
        Session::settle();
        save(sheet, name + s("-tab"));
        Session::pressKey("Escape");
        ASSERT_TRUE(Session::waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    }

    QString m_folder;
};

TEST_P(WindowPictures, EveryPageAndSheet)
{
    Session::ProgramFixture p;
    Store::WatchedFolder* downloads = p.addFolder(s("Downloads"), false);
    Store::WatchedFolder* scans = p.addFolder(longFolder, true);
    // This is the third folder, and the wait for the folder list below counts on exactly three.
    p.store().insert(new Store::WatchedFolder(p.dir.filePath(s("Old Projects"))));
    for (Store::WatchedFolder* folder : { downloads, scans }) {
        auto* rule = new Store::Rule(s("Documents and invoices from the bank"), folder, folder->path() + s("/Documents"));
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, s("pdf") } });
        p.store().insert(rule);
    }
    p.store().save();
    p.moved(downloads, longFile, 40);
    p.moved(downloads, s("Invoice-ACME-2025-0117.pdf"), 300);
    p.moved(scans, s("DSC_0042.pdf"), 86400 * 2);
    p.skipped(downloads, s("notes-from-meeting.xyz"));
    // Neither rule matches these names, since both ask for pdf. Three of them end in .txt, so the
    // txt group opened below has several rows, one with a long name.
    for (const char* name : { "notes.txt", "todo.txt", "DSC_0042.JPG", "archive.tar.gz",
             "A rather long name of a downloaded text that goes on and on_final_v2 (1).txt" })
        p.dir.write(s("Downloads/") + s(name));
    p.start();
    darken(p);
    Ui::MainWindow& window = *p.window();
    window.present();
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(&window) && window.isActiveWindow(); }));
    p.model().loadUnsortedSurveys();
    Session::waitUntil([&] { return !p.model().unsortedLoading(); });

    p.model().setSidebar(Store::SidebarItem::folders);
    auto* folders = window.findChild<QListWidget*>(s("folderList"));
    ASSERT_TRUE(Session::waitUntil([&] { return folders->count() == 3; }));
    folders->setCurrentRow(1);
    sizes(window, s("folders"), folders);
    // This is still the folders page, now with the keyboard in the sidebar.
    sizes(window, s("sidebar"), window.findChild<QWidget*>(s("sidebarList")));

    p.model().setSidebar(Store::SidebarItem::rules);
    auto* rules = window.findChild<QTreeWidget*>(s("rulesList"));
    ASSERT_TRUE(rules);
    Session::waitUntil([&] { return rules->topLevelItemCount() > 0; });
    // The rules are children of the top-level items, so the first rule is child 0 of item 0.
    // Without one, the page is pictured with no row chosen here.
    if (rules->topLevelItemCount() > 0 && rules->topLevelItem(0)->childCount() > 0)
        rules->setCurrentItem(rules->topLevelItem(0)->child(0));
    sizes(window, s("rules"), rules);

    p.model().setSidebar(Store::SidebarItem::unsorted);
    auto* unsorted = window.findChild<Ui::UnsortedPage*>(s("unsortedPage"));
    const QString txt = Ui::UnsortedState::groupKey(downloads->uuid(), s("txt"));
    // The group must be in the tree before it can be expanded and its first file, row 0 under the
    // group's index, made current.
    Session::waitUntil([&] { return unsorted->groupHeader(txt) != nullptr; });
    unsorted->setExpanded(txt, true);
    unsorted->tree()->setCurrentIndex(unsorted->tree()->model()->index(0, 0, unsorted->groupIndex(txt)));
    sizes(window, s("unsorted"), unsorted->tree());

    p.model().setSidebar(Store::SidebarItem::history);
    auto* history = window.findChild<Ui::HistoryPage*>();
    ASSERT_TRUE(history);
    Session::waitUntil([&] { return history->tree()->model()->rowCount() > 0; });
    // The long name's row, under its day's title.
    QAbstractItemModel* rows = history->tree()->model();
    // The model has two levels, titles and the records under them, so each title's rows are
    // searched for the long name.
    for (int section = 0; section < rows->rowCount(); ++section) {
        const QModelIndex title = rows->index(section, 0);
        for (int row = 0; row < rows->rowCount(title); ++row)
            if (rows->index(row, 0, title).data().toString() == longFile)
                history->tree()->setCurrentIndex(rows->index(row, 0, title));
    }
    sizes(window, s("history"), history->tree());

    p.model().setSidebar(Store::SidebarItem::general);
    sizes(window, s("general"), nullptr);
    p.model().setSidebar(Store::SidebarItem::about);
    sizes(window, s("about"), nullptr);

    auto* ruleSheets = window.findChild<Ui::RuleSheets*>();
    p.model().newRule();
    // The pointer is read right after the request, so the model's call must have made the sheet by
    // the time it returns. With two pictures for each of four sheets and three for each of seven
    // views, a full run of this test writes 29 files per look.
    sheet(ruleSheets->editor(), s("sheet-rule-editor"));
    p.model().showWhichRule(p.dir.write(s("Downloads/") + longFile));
    sheet(ruleSheets->tester(), s("sheet-rule-tester"));
    p.model().openMagicRules(downloads);
    sheet(window.sheet(Ui::MainWindow::Sheet::magicRules), s("sheet-magic-rules"));
    p.model().setSortExistingFolder(downloads);
    sheet(window.sheet(Ui::MainWindow::Sheet::sortExisting), s("sheet-sort-existing"));
}

TEST_P(WindowPictures, FirstRunSteps)
{
    Session::ProgramFixture p(true);
    p.dir.makeFolder(s("Downloads"));
    p.start();
    darken(p);
    Ui::MainWindow& window = *p.window();
    window.present();
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(&window) && window.isActiveWindow(); }));
    for (Shell::OnboardingStep step : Shell::allOnboardingSteps()) {
        p.model().onboarding().setStep(step);
        // sizes() gets no widget here, so the focus this Tab moves is left where it lands for all
        // three pictures of the step.
        Session::pressKey("Tab");
        sizes(window, s("onboarding-") + QString::number(Shell::rawValue(step)), nullptr);
    }
}

// The generator names the two runs light and dark in place of gtest's default numbers 0 and 1.
INSTANTIATE_TEST_SUITE_P(Looks, WindowPictures, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& look) { return look.param ? std::string("dark") : std::string("light"); });

} // namespace
