// The sort-existing sheet on real files: the survey's plan, sorting it into
// History, a folder with nothing to sort, and stopping a sort that waits out
// memory pressure.

#include "app/rules/PlannedMoveList.h"
#include "app/window/SortExistingSheet.h"
#include "tests/ui/WindowFixture.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Shell;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class SortExistingSheetTest : public ::testing::Test {
protected:
    // Goes through the model, as the program does: setting the folder makes the window bring up
    // its sheet. Returns null if the window has no such sheet, so callers check before use.
    // Otherwise it waits for the survey, so the plan can be read straight away; a survey that does
    // not finish is recorded as a failure, yet the sheet is still returned. The fixture must have
    // been started first.
    Ui::SortExistingSheet* open(Store::WatchedFolder* folder)
    {
        f.model().setSortExistingFolder(folder);
        auto* sheet = qobject_cast<Ui::SortExistingSheet*>(f.window->sheet(Ui::MainWindow::Sheet::sortExisting));
        if (sheet) {
            EXPECT_TRUE(TestSupport::settle([&] { return sheet->planned().has_value(); }));
        }
        return sheet;
    }

    // Fetched anew on each call, so a test sees the records left by the sort it has just run.
    QList<Store::MoveRecord*> records() { return f.store().fetch<Store::MoveRecord>({}); }

    TestSupport::WindowFixture f;
};

TEST_F(SortExistingSheetTest, PlanThenSortIntoHistory)
{
    f.start();
    // The files lie there before the folder is watched, as the sheet finds
    // them: arriving later, the watcher would take them up too, and its wait
    // for them to settle (on the test's clock) would hold the sort back.
    f.dir.write(s("Downloads/a.pdf"));
    f.dir.write(s("Downloads/Scans/b.pdf"));
    f.dir.write(s("Downloads/c.txt"));
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Downloads"));
    // b.pdf lies in Scans, so this has to be on before the survey runs; the count of 2 below
    // includes it.
    f.model().setIncludesSubfolders(true, folder);
    Ui::SortExistingSheet* sheet = open(folder);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(f.model().engine().progress().has_value()) << "the survey's progress is cleared";
    EXPECT_EQ(sheet->view().body, Ui::SortExistingView::Body::plan);
    // Two of the three files match: a.pdf and Scans/b.pdf. c.txt has no rule and is left out of
    // the text, the button and the list.
    EXPECT_EQ(sheet->view().text, s("2 files would move. Each move shows up in History and can be undone."));
    auto* sort = sheet->findChild<QPushButton*>(s("sortButton"));
    EXPECT_EQ(sort->text(), s("Sort 2 Files"));
    EXPECT_TRUE(sort->isEnabled());
    // Return below is sent to the sheet itself. A button holding the focus would take that key for
    // its own, as the next test shows.
    EXPECT_FALSE(sheet->focusWidget() == sort) << "no control starts with the focus";

    // Rows show paths below the folder.
    auto* list = sheet->findChild<Ui::PlannedMoveList*>(s("plannedMoveList"));
    QStringList shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
    // Sorting makes the check independent of the row order. Capitals come before small letters, so
    // "Scans/b.pdf" stands ahead of "a.pdf".
    shown.sort();
    EXPECT_EQ(shown, (QStringList { s("Scans/b.pdf"), s("a.pdf") }));

    // Return starts the sort; the sheet closes when the engine is done.
    QTest::keyClick(sheet, Qt::Key_Return);
    // The model's folder goes back to null when the sheet closes, which is the sign that the sort
    // is over.
    ASSERT_TRUE(TestSupport::settle([&] { return f.model().sortExistingFolder() == nullptr; }));
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("Downloads/Documents/a.pdf"))));
    // b.pdf ends up in Documents below the watched folder, not below Scans where it came from.
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("Downloads/Documents/b.pdf"))));
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("Downloads/c.txt"))));
    int moved = 0;
    for (const Store::MoveRecord* record : records())
        moved += record->status() == Store::MoveStatus::moved;
    EXPECT_EQ(moved, 2);
}

TEST_F(SortExistingSheetTest, ReturnPressesTheFocusedButtonAlone)
{
    f.start();
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Downloads"));
    f.dir.write(s("Downloads/a.pdf"));
    Ui::SortExistingSheet* sheet = open(folder);
    ASSERT_NE(sheet, nullptr);
    auto* cancel = sheet->findChild<QPushButton*>(s("cancelButton"));
    cancel->setFocus(Qt::TabFocusReason);
    // The key goes to the focused button, which closes the sheet. If the sheet also took Return as
    // its own, a.pdf would be sorted as well.
    QTest::keyClick(cancel, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.model().sortExistingFolder(), nullptr) << "Cancel closed the sheet";
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("Downloads/a.pdf")))) << "and nothing was sorted";
    // Looks at the status instead of expecting no records at all, since only a completed move
    // would be wrong here.
    for (const Store::MoveRecord* record : records())
        EXPECT_NE(record->status(), Store::MoveStatus::moved);
}

TEST_F(SortExistingSheetTest, NothingToSortOnlyCloses)
{
    f.start();
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Downloads"));
    f.dir.write(s("Downloads/c.txt"));
    Ui::SortExistingSheet* sheet = open(folder);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->view().body, Ui::SortExistingView::Body::nothingToSort);
    EXPECT_EQ(sheet->view().text, s("No file in Downloads matches a rule."));
    auto* sort = sheet->findChild<QPushButton*>(s("sortButton"));
    EXPECT_EQ(sort->text(), s("Sort 0 Files"));
    // The button stays in place with a count of 0 but is disabled, and Return must respect that as
    // a click would.
    EXPECT_FALSE(sort->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Return);
    // The folder is still set in the model, so the sheet is still open; Escape then clears it.
    EXPECT_EQ(f.model().sortExistingFolder(), folder) << "Return does nothing";
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.model().sortExistingFolder(), nullptr);
    for (const Store::MoveRecord* record : records())
        EXPECT_NE(record->status(), Store::MoveStatus::moved);
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("Downloads/c.txt"))));
}

TEST_F(SortExistingSheetTest, StopEndsASortWaitingOutMemoryPressure)
{
    f.start();
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Downloads"));
    f.dir.write(s("Downloads/a.pdf"));
    f.dir.write(s("Downloads/b.pdf"));
    Ui::SortExistingSheet* sheet = open(folder);
    ASSERT_NE(sheet, nullptr);
    Sort::SortEngine& engine = f.model().engine();
    // Set only after open() has waited for the survey, so it is the sort that is held up and not
    // the plan.
    engine.setMemoryLevel(Sort::SortEngine::MemoryLevel::critical);
    sheet->findChild<QPushButton*>(s("sortButton"))->click();
    // A waiter shows that the sort has reached its pause. Reading the text before that would
    // depend on timing.
    ASSERT_TRUE(TestSupport::settle([&] { return engine.calmWaiterCount() > 0; }));
    EXPECT_EQ(sheet->view().text, s("Paused while the computer is short of memory"));
    EXPECT_EQ(sheet->view().firstButton, s("Stop"));
    // Escape does not close a running sort.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(f.model().sortExistingFolder(), folder);

    // The level is still critical here and goes back to normal only after the last check, so
    // nothing but the stop can have ended the sort.
    sheet->findChild<QPushButton*>(s("stopButton"))->click();
    ASSERT_TRUE(TestSupport::settle([&] { return f.model().sortExistingFolder() == nullptr; }));
    EXPECT_FALSE(engine.progress().has_value());
    // The request is cleared along with the sort it ended, so it does not carry over into the next
    // one.
    EXPECT_FALSE(engine.stopRequested());
    // Both files are still in place: the pause came before the first move, and stopping did not
    // let any through.
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("Downloads/a.pdf"))));
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("Downloads/b.pdf"))));
    engine.setMemoryLevel(Sort::SortEngine::MemoryLevel::normal);
}

} // namespace
