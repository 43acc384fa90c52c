// A store the user cannot write, as a start with sudo leaves it: the program
// started by the user shows the folders and rules the store holds, says that
// nothing is sorted and what to do, and sorts nothing meanwhile.

#include "app/sort/SortEngine.h"
#include "app/popover/HeaderView.h"
#include "app/window/FolderRow.h"
#include "app/window/FoldersPage.h"
#include "engine/Condition.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TestEnvironment.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QMessageBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Set in the child that runs the test as nobody: the folder the administrator prepared.
const char* const kFolderVariable = "TIDEWREN_TEST_READ_ONLY_STORE_FOLDER";

// As the administrator: Downloads, watched with a rule for PDFs and holding
// one, in a folder of nobody's, with a store that is root's and only readable.
::testing::AssertionResult prepare(const QString& folder)
{
    const QString storePath = folder + s("/Lumkett/Lumkett.store");
    const QString downloads = folder + s("/Downloads");
    if (!QDir().mkpath(downloads))
        return ::testing::AssertionFailure() << "no Downloads";
    {
        auto opened = Store::Context::open(storePath);
        if (!opened)
            return ::testing::AssertionFailure() << opened.error().toStdString();
        Store::Context& store = *opened.value();
        auto* watched = new Store::WatchedFolder(downloads);
        store.insert(watched);
        auto* rule = new Store::Rule(s("PDFs"), watched, downloads + s("/Documents"));
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, s("pdf") } });
        store.insert(rule);
        // A PDF sorted on an earlier day, as History has it.
        auto* moved = new Store::MoveRecord(
            s("letter.pdf"), downloads + s("/letter.pdf"), downloads + s("/Documents/letter.pdf"), s("PDFs"));
        store.insert(moved);
        if (!store.save())
            return ::testing::AssertionFailure() << "the store was not saved";
    }
    QFile file(downloads + s("/statement.pdf"));
    if (!file.open(QIODevice::WriteOnly) || file.write("pdf") != 3)
        return ::testing::AssertionFailure() << "no statement.pdf";
    file.close();
    QFile letter(downloads + s("/Documents/letter.pdf"));
    if (!QDir().mkpath(downloads + s("/Documents")) || !letter.open(QIODevice::WriteOnly) || letter.write("pdf") != 3)
        return ::testing::AssertionFailure() << "no letter.pdf";
    letter.close();
    for (const QString& path : QStringList { folder + s("/Lumkett"), downloads, file.fileName(),
             downloads + s("/Documents"), letter.fileName() })
        if (::chown(QFile::encodeName(path).constData(), TestSupport::nobody, TestSupport::nobody) != 0)
            return ::testing::AssertionFailure() << "cannot give " << path.toStdString() << " to nobody";
    for (const char* suffix : { "-wal", "-shm" })
        (void)::chown(QFile::encodeName(storePath + QLatin1String(suffix)).constData(), TestSupport::nobody,
            TestSupport::nobody);
    if (::chmod(QFile::encodeName(storePath).constData(), 0444) != 0)
        return ::testing::AssertionFailure() << "cannot make the store read-only";
    return ::testing::AssertionSuccess();
}

// Root writes every file: the program must run as another user. Run as
// root, the test prepares the store and runs itself again as nobody.
void runAsNobody()
{
    std::string whyNot;
    const auto temporary = TestSupport::folderOfNobodys(whyNot);
    if (!temporary)
        GTEST_SKIP() << whyNot;
    ASSERT_TRUE(prepare(temporary->path()));
    TestSupport::runAgainAsNobody(temporary->path(), kFolderVariable, temporary->path(), 240000);
}

// The start's alert, active; null when it did not come.
QMessageBox* startAlert(Session::ProgramFixture& p)
{
    QMessageBox* alert = nullptr;
    const bool came = Session::waitUntil([&] {
        alert = p.window()->findChild<QMessageBox*>(s("alertBox"));
        return alert && Session::isActive(alert);
    });
    return came ? alert : nullptr;
}

TEST(ReadOnlyStoreSession, TheWindowShowsWhatTheStoreHoldsAndThatNothingIsSorted)
{
    TW_REQUIRE_SESSION();
    if (qEnvironmentVariableIsEmpty(kFolderVariable)) {
        runAsNobody();
        return;
    }

    // As nobody, in a session of its own.
    const QString folder = qEnvironmentVariable(kFolderVariable);
    const QString storePath = folder + s("/Lumkett/Lumkett.store");
    const QString statement = folder + s("/Downloads/statement.pdf");
    Session::ProgramFixture p(false, storePath);
    p.start();
    p.window()->present();

    // The alert names the cause and the remedy.
    QMessageBox* alert = startAlert(p);
    ASSERT_TRUE(alert) << Session::focusReport().toStdString();
    const QString text = alert->text();
    EXPECT_TRUE(text.startsWith(s("Tidewren can't save History, so it sorts nothing. ") + storePath
        + s(" belongs to the user root, and you have no permission to write to it. Give it back to your user, for "
            "example with sudo chown -R nobody: \"")
        + folder + s("/Lumkett\". Then quit Tidewren and start it again.")))
        << text.toStdString();
    Session::picture(s("read-only-store-alert"));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.window()->findChild<QMessageBox*>(s("alertBox")); }));

    // Behind it, the folder the store holds, and why nothing in it is sorted.
    auto* page = p.window()->findChild<Ui::FoldersPage*>(s("foldersPage"));
    ASSERT_TRUE(Session::waitUntil([&] { return page->isVisible() && page->rowCount() == 1; }))
        << "rows: " << page->rowCount();
    EXPECT_FALSE(page->showsEmptyState());
    Ui::FolderRow* row = page->row(0);
    ASSERT_TRUE(row->findChild<QLabel*>(s("problemLabel"))->isVisible());
    EXPECT_EQ(row->findChild<QLabel*>(s("problemLabel"))->text(),
        s("Tidewren can't save History, so nothing here is sorted."));
    EXPECT_EQ(row->findChild<QLabel*>(s("statusLabel"))->text(), s("Paused"));
    EXPECT_FALSE(row->findChild<QToolButton*>(s("sortNowButton"))->isEnabled());
    EXPECT_EQ(p.window()->findChild<QLabel*>(s("sidebarHeaderStatusLabel"))->text(), s("Paused"));
    Session::picture(s("read-only-store-folders"));

    // The rule the store holds.
    p.model().setSidebar(Store::SidebarItem::rules);
    QWidget* rules = p.window()->findChild<QWidget*>(s("rulesPage"));
    ASSERT_TRUE(Session::waitUntil([&] {
        const QList<QLabel*> names = rules->findChildren<QLabel*>(s("ruleNameLabel"));
        return rules->isVisible() && names.size() == 1 && names.first()->isVisible();
    }));
    EXPECT_EQ(rules->findChild<QLabel*>(s("ruleNameLabel"))->text(), s("PDFs"));
    EXPECT_FALSE(rules->findChild<QWidget*>(s("rulesEmptyState"))->isVisible());
    EXPECT_TRUE(rules->findChild<QToolButton*>(s("whichRuleButton"))->isEnabled());
    Session::picture(s("read-only-store-rules"));

    // Nothing watches the folder, and the PDF waits where it is, however long.
    EXPECT_TRUE(p.model().engine().watchers().empty());
    p.clock.advance(std::chrono::hours(1));
    Session::settle();
    EXPECT_TRUE(QFile::exists(statement));
    EXPECT_FALSE(QFile::exists(folder + s("/Downloads/Documents/statement.pdf")));
}

// With the tray there, as most users have it: the start's alert comes,
// and nothing moves or goes back from the popover, the Unsorted page or the
// menu, each saying why, while the popover says what the window says.
TEST(ReadOnlyStoreSession, NothingMovesFromThePopoverTheUnsortedPageOrTheMenu)
{
    TW_REQUIRE_SESSION();
    if (qEnvironmentVariableIsEmpty(kFolderVariable)) {
        runAsNobody();
        return;
    }

    const QString folder = qEnvironmentVariable(kFolderVariable);
    const QString downloads = folder + s("/Downloads");
    const QString why = s("Tidewren can't save History, so it sorts nothing.");
    ASSERT_TRUE(Session::startTray()) << "trayer did not start";
    Session::ProgramFixture p(false, folder + s("/Lumkett/Lumkett.store"));
    p.start();
    QMessageBox* alert = startAlert(p);
    ASSERT_TRUE(alert) << "the start's alert did not come: " << Session::mapReport(p.window()).toStdString() << "; "
                       << Session::focusReport().toStdString();
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.window()->findChild<QMessageBox*>(s("alertBox")); }));
    p.window()->hide();
    ASSERT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.window()); }));

    // The popover: paused like the window, and its Undo off with the reason.
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    auto* header = p.popover()->findChild<Ui::Popover::HeaderView*>(s("popoverHeader"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->statusText(), s("Paused"));
    EXPECT_EQ(header->toolTip(), why);
    const QList<QWidget*> rows = p.popover()->findChildren<QWidget*>(s("watchedFolderRow"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first()->accessibleName(), s("Downloads, Paused"));
    QWidget* undo = nullptr;
    for (QWidget* button : p.popover()->findChildren<QWidget*>(s("undoButton")))
        if (button->isVisible())
            undo = button;
    ASSERT_TRUE(undo);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), s("Tidewren can't save History, so it undoes nothing."));
    Session::picture(s("read-only-store-popover"));
    Session::click(undo);
    Session::settle();
    EXPECT_TRUE(QFile::exists(downloads + s("/Documents/letter.pdf")));
    EXPECT_FALSE(QFile::exists(downloads + s("/letter.pdf")));
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.popover()); }));

    // The Unsorted page: the PDF a rule would move, and Sort Now off with the reason.
    p.model().setSidebar(Store::SidebarItem::unsorted);
    p.window()->present();
    QPushButton* sortNow = nullptr;
    ASSERT_TRUE(Session::waitUntil([&] {
        // The page surveys its folders half a second after it shows.
        p.clock.advance(std::chrono::seconds(1));
        auto* matched = p.window()->findChild<QWidget*>(s("matchedHeader"));
        sortNow = matched ? matched->findChild<QPushButton*>(s("sortNowButton")) : nullptr;
        return sortNow && sortNow->isVisible();
    })) << "surveys: " << p.model().unsortedSurveys().size() << ", loading " << p.model().unsortedLoading()
        << ", page " << p.window()->currentPage().toStdString();
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(p.window()); }))
        << Session::focusReport().toStdString();
    EXPECT_FALSE(sortNow->isEnabled());
    EXPECT_EQ(sortNow->toolTip(), why);
    auto* reason = p.window()->findChild<QWidget*>(s("whyNotSortedLabel"));
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->isVisible());
    Session::picture(s("read-only-store-unsorted"));
    Session::click(sortNow);
    Session::settle();
    EXPECT_FALSE(p.window()->findChild<QDialog*>(s("sortExistingSheet")));

    // The menu, with the folder selected on the Folders page.
    p.model().setSidebar(Store::SidebarItem::folders);
    p.model().setSelectedFolder(p.model().folders().first()->id());
    auto* file = p.window()->findChild<QMenu*>(s("fileMenu"));
    ASSERT_TRUE(file);
    Session::click(p.window()->menuBar()->mapToGlobal(
        p.window()->menuBar()->actionGeometry(file->menuAction()).center()));
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(file); }));
    const auto action = [&](const QString& title) -> QAction* {
        for (QAction* each : file->actions())
            if (each->text() == title)
                return each;
        return nullptr;
    };
    ASSERT_TRUE(action(s("Sort Folder Now…")));
    EXPECT_FALSE(action(s("Sort Folder Now…"))->isEnabled());
    ASSERT_TRUE(action(s("Undo Move")));
    EXPECT_FALSE(action(s("Undo Move"))->isEnabled());
    Session::picture(s("read-only-store-menu"));
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !Session::isMapped(file); }));
    // Its keys do nothing either.
    p.program.app().run(Shell::Command::sortFolderNow);
    p.program.app().run(Shell::Command::undoMove);
    Session::settle();
    EXPECT_FALSE(p.window()->findChild<QDialog*>(s("sortExistingSheet")));

    EXPECT_TRUE(QFile::exists(downloads + s("/statement.pdf")));
    EXPECT_TRUE(QFile::exists(downloads + s("/Documents/letter.pdf")));
    EXPECT_FALSE(QFile::exists(downloads + s("/Documents/statement.pdf")));
    Session::stopTray();
}

} // namespace
