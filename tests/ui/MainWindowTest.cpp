/*
 * Drives the main window through a fixture that supplies its model, store, engine, dialogs,
 * temporary folder and clock. Tests change the model and look at the widgets, or work the widgets
 * and look at the model, so both directions of the link are covered. Work that ends in the
 * background is awaited with settle(), while delays pass when a test advances the fixture's clock,
 * which lets exact moments such as 499 ms be checked. The window has to be started first, and
 * shown where pages, figures or survey reloads are concerned. A plain table test covers the rule
 * that decides whether surveys survive a file move.
 */
#include "app/sort/Detached.h"
#include "app/theme/BrandParts.h"
#include "app/theme/Themed.h"
#include "app/window/FoldersPage.h"
#include "app/window/SortExistingSheet.h"
#include "app/window/SurveyRefresh.h"
#include "tests/ui/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QUndoCommand>

#include <gtest/gtest.h>

#include <cmath>

using namespace Shell;
using namespace std::chrono_literals;

namespace {

// Decodes as UTF-8, which the curly quotes, apostrophes and ellipses in the expected texts need to
// compare equal.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// GoogleTest builds a new instance for each test, so no window, model or clock position carries
// over from one test to the next.
class MainWindowTest : public ::testing::Test {
protected:
    // Names the page by the object name of the stack's current widget. It dereferences the window
    // and the page, so call it after f.start() and once a page exists.
    QString shownPage() const
    {
        return f.window->findChild<QStackedWidget*>(s("pageStack"))->currentWidget()->objectName();
    }

    TestSupport::WindowFixture f;
};

TEST_F(MainWindowTest, FrameSidebarAndPages)
{
    Ui::MainWindow& window = f.start();
    EXPECT_EQ(window.objectName(), s("main"));
    EXPECT_EQ(window.windowTitle(), s("Tidewren"));
    EXPECT_EQ(window.minimumSize(), QSize(720, 440));
    EXPECT_EQ(window.size(), QSize(920, 600));
    // Pages are made when first on screen.
    window.show();

    auto* sidebar = window.findChild<QListWidget*>(s("sidebarList"));
    QStringList titles;
    // Rows are counted with the section header among them: it takes row 4, so General is row 5 and
    // not row 4.
    for (int row = 0; row < sidebar->count(); ++row)
        titles << sidebar->item(row)->text();
    EXPECT_EQ(titles, (QStringList { s("Folders"), s("Rules"), s("Unsorted"), s("History"), s("Settings"), s("General") }));
    EXPECT_FALSE(sidebar->item(4)->flags() & Qt::ItemIsSelectable) << "the section header";
    EXPECT_EQ(shownPage(), s("foldersPage")) << "no page chosen shows the Folders page";

    // The page follows the model, and a click on the sidebar goes to the model.
    f.model().setSidebar(Store::SidebarItem::history);
    EXPECT_EQ(shownPage(), s("historyPage"));
    EXPECT_EQ(sidebar->currentRow(), 3);
    // Changing the current row stands in for the click; the model and then the page have to follow
    // from it.
    sidebar->setCurrentRow(1);
    EXPECT_EQ(f.model().sidebar(), Store::SidebarItem::rules);
    EXPECT_EQ(shownPage(), s("rulesPage"));

    // About sits below the list: no row stays selected while it is shown.
    auto* about = window.findChild<QPushButton*>(s("aboutButton"));
    about->click();
    EXPECT_EQ(f.model().sidebar(), Store::SidebarItem::about);
    EXPECT_EQ(shownPage(), s("aboutPage"));
    // The selection is checked on its own because a list can keep a current row with nothing
    // selected.
    EXPECT_TRUE(sidebar->selectedItems().isEmpty());
    EXPECT_TRUE(about->isChecked());
    // Row 5 is the first page below the header. Choosing it has to release the About button as
    // well as change the page.
    sidebar->setCurrentRow(5);
    EXPECT_EQ(f.model().sidebar(), Store::SidebarItem::general);
    EXPECT_FALSE(about->isChecked());
}

// How far apart two colours are to the eye: 1 (the same) to 21 (black on white).
double contrast(QColor a, QColor b)
{
    // Each channel is made linear before it is weighted. The weights add up to 1, so black gives 0
    // and white gives 1.
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give (1 + 0.05) / (0 + 0.05) = 21; two equal colours give 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The sidebar's "Settings" title, as drawn in light and in dark: readable
// against the list, and set off from the page rows above it.
TEST_F(MainWindowTest, SidebarSectionTitleIsReadableAndSetOff)
{
    Ui::MainWindow& window = f.start();
    window.show();
    auto* sidebar = window.findChild<QListWidget*>(s("sidebarList"));
    // The palette belongs to the application and outlives this test, so the one found here is put
    // back at the end.
    const QPalette light = QApplication::palette();
    for (const QPalette& palette : { light, Ui::Themed::darkPalette() }) {
        QApplication::setPalette(palette);
        // Lets the widgets take in the new palette before their geometry and pixels are read.
        QCoreApplication::processEvents();
        const QRect title = sidebar->visualItemRect(sidebar->item(4));
        const QRect above = sidebar->visualItemRect(sidebar->item(3));
        // The row must be at least 8 pixels taller than its text, which is the space that sets the
        // title off.
        EXPECT_GE(title.height(), QFontMetrics(sidebar->item(4)->font()).height() + 8);
        // QRect::bottom() is the last pixel row inside the rectangle, so a title directly below
        // the row above it passes with a difference of 1.
        EXPECT_GE(title.top(), above.bottom());
        const QImage image = sidebar->viewport()->grab(title).toImage();
        // Sampled two pixels in from the right edge at half height, a spot taken to be clear of
        // the title's letters.
        const QColor background = image.pixelColor(image.width() - 2, image.height() / 2);
        // Smoothed letter edges blend into the background and have low contrast, so the strongest
        // pixel stands for the text's colour. The search starts at 1, the lowest ratio there is.
        double strongest = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                strongest = std::max(strongest, contrast(image.pixelColor(x, y), background));
        EXPECT_GE(strongest, 3.0) << "on " << qPrintable(background.name());
    }
    QApplication::setPalette(light);
}

TEST_F(MainWindowTest, HeaderCountsWatchedFoldersAndPillCountsUnsortedFiles)
{
    Ui::MainWindow& window = f.start();
    // The sidebar's figures follow the store while the window is open.
    window.show();
    Store::WatchedFolder* a = f.folderWithPdfRule(s("A"));
    Store::WatchedFolder* b = f.folderWithPdfRule(s("B"));
    f.dir.write(s("A/one.pdf"));
    f.dir.write(s("A/two.txt"));
    auto* header = window.findChild<Ui::BrandParts::SidebarHeader*>(s("sidebarHeader"));
    EXPECT_TRUE(TestSupport::settle([&] { return header->statusText() == s("Watching 2 folders"); }));
    // Pausing one of the two folders changes the form of the text too: the total is named once not
    // all are watched.
    f.model().setPaused(true, b);
    EXPECT_TRUE(TestSupport::settle([&] { return header->statusText() == s("Watching 1 of 2"); }));
    (void)a;

    // Asked for directly, so this test does not depend on the delay that precedes an automatic
    // reload.
    f.model().loadUnsortedSurveys();
    ASSERT_TRUE(TestSupport::settle([&] { return !f.model().unsortedLoading(); }));
    auto* sidebar = window.findChild<QListWidget*>(s("sidebarList"));
    // Both files in A make up the 2: a PDF that is still in the folder counts although the folder
    // has a PDF rule. The figure is kept under an item role of its own, apart from the title.
    EXPECT_EQ(sidebar->item(2)->data(Qt::UserRole + 2).toLongLong(), 2);
    EXPECT_EQ(sidebar->item(2)->data(Qt::AccessibleTextRole).toString(), s("Unsorted, 2 files still unsorted"));
    auto* pill = window.findChild<Ui::BrandParts::UnsortedCountPill*>(s("unsortedCountPill"));
    EXPECT_EQ(pill->count(), 2);
    // Asks whether the pill would show whenever the sidebar does, so the answer does not hang on
    // the state of the window itself.
    EXPECT_TRUE(pill->isVisibleTo(sidebar));
}

// A watched folder deleted while the window is open takes its files off the
// Unsorted badge; brought back, it shows them again.
TEST_F(MainWindowTest, AFolderThatWentLeavesTheUnsortedCount)
{
    Ui::MainWindow& window = f.start();
    window.present();
    Store::WatchedFolder* a = f.folderWithPdfRule(s("A"));
    f.dir.write(s("A/one.xyz"));
    f.dir.write(s("A/two.txt"));
    auto* pill = window.findChild<Ui::BrandParts::UnsortedCountPill*>(s("unsortedCountPill"));
    // Within seconds of the change: the page and the badge follow the
    // folder, not the next minute's look at folders with a problem.
    auto counted = [&](int expected) {
        // Each round waits for a running load, compares, then moves the clock half a second.
        // Twenty rounds come to 10 s, well short of the minute after which folders with a problem
        // are looked at, so a pass shows that the change itself brought the new count.
        for (int step = 0; step < 20; ++step) {
            TestSupport::settle([&] { return !f.model().unsortedLoading(); }, 1000);
            // Loading is checked again because the wait above may have run out; a count read in
            // the middle of a load does not qualify.
            if (!f.model().unsortedLoading() && pill->count() == expected)
                return true;
            f.clock.advance(500ms);
        }
        return false;
    };
    ASSERT_TRUE(counted(2));

    ASSERT_TRUE(QDir(a->path()).removeRecursively());
    // The engine looks at a changed folder a second after the change.
    ASSERT_TRUE(TestSupport::settle([&] {
        // The clock moves inside the condition, so every poll brings the engine's delayed look 100
        // ms nearer.
        f.clock.advance(100ms);
        return f.model().engine().status(*a) == Store::FolderStatus::missing;
    }));
    EXPECT_TRUE(counted(0)) << "still counts " << pill->count();

    // The folder itself is gone by now, so these writes also bring A back under its old path.
    f.dir.write(s("A/one.xyz"));
    f.dir.write(s("A/two.txt"));
    ASSERT_TRUE(TestSupport::settle([&] {
        // A missing folder is looked at once a minute, so each poll moves the clock by a whole
        // minute.
        f.clock.advance(60000ms);
        return f.model().engine().status(*a) == Store::FolderStatus::watching;
    }));
    EXPECT_TRUE(counted(2)) << "counts " << pill->count() << " loading " << f.model().unsortedLoading();
}

TEST_F(MainWindowTest, FindInHistoryShowsHistoryWithTheFocusInItsSearch)
{
    Ui::MainWindow& window = f.start();
    window.present();
    EXPECT_EQ(window.centralWidget()->metaObject()->className(), std::string("Ui::ContentView"));
    QAction* find = window.commandAction(Shell::Command::findInHistory);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_F));
    // Set before the command runs, so there is an earlier search for the field to select.
    f.model().setHistorySearch(s("invoice"));
    find->trigger();
    EXPECT_EQ(shownPage(), s("historyPage"));
    auto* search = window.findChild<QLineEdit*>(s("searchField"));
    ASSERT_NE(search, nullptr);
    // This is the window's own focus widget, which does not require the window to be the active
    // one on the desktop.
    EXPECT_EQ(window.focusWidget(), search);
    EXPECT_EQ(search->selectedText(), s("invoice")) << "typing replaces the last search";
}

TEST_F(MainWindowTest, MenuItemsFollowTheCommands)
{
    Ui::MainWindow& window = f.start();
    // The menus follow the commands while the window is open.
    window.show();
    QAction* addFolder = window.commandAction(Command::addFolder);
    QAction* addRule = window.commandAction(Command::addRule);
    ASSERT_TRUE(addFolder && addRule);
    EXPECT_EQ(addFolder->text(), s("Add Folder…"));
    EXPECT_TRUE(addFolder->isEnabled());
    // A rule belongs to a folder, and there is none yet.
    EXPECT_FALSE(addRule->isEnabled());
    EXPECT_EQ(addFolder->shortcut(), QKeySequence(s("Ctrl+N")));

    // The fixture's dialogs return this path in place of a folder picker, so triggering the action
    // runs through without anyone to answer it.
    f.dialogs.folderAnswer = f.dir.makeFolder(s("Downloads"));
    addFolder->trigger();
    // The folder arrives some time after the trigger; the events run next let the menu catch up
    // with the model.
    ASSERT_TRUE(TestSupport::settle([&] { return !f.model().folders().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(addRule->isEnabled());

    // Ctrl+N goes to whatever the shown page adds. Both shortcuts must change together: Qt
    // triggers neither action when two enabled ones share a key sequence.
    f.model().setSidebar(Store::SidebarItem::rules);
    EXPECT_EQ(addRule->shortcut(), QKeySequence(s("Ctrl+N")));
    EXPECT_EQ(addFolder->shortcut(), QKeySequence(s("Ctrl+Shift+N")));
}

TEST_F(MainWindowTest, EditUndoAndRedoFollowTheWindowsStack)
{
    Ui::MainWindow& window = f.start();
    auto* undo = window.findChild<QAction*>(s("undoAction"));
    auto* redo = window.findChild<QAction*>(s("redoAction"));
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
    EXPECT_FALSE(undo->isEnabled());
    int undone = 0;
    // Counts undo() alone. Pushing a command makes the stack call redo(), which is left to the
    // base class here, so the count is still 0 after the push.
    struct Counted : QUndoCommand {
        int& count;
        Counted(int& c)
            : QUndoCommand(s("Leave Files"))
            , count(c)
        {
        }
        void undo() override { ++count; }
    };
    // The stack takes ownership of the command, and the command holds a reference to the local
    // counter.
    window.undoStack().push(new Counted(undone));
    EXPECT_TRUE(undo->isEnabled());
    // The menu text is the word Undo followed by the command's own text.
    EXPECT_EQ(undo->text(), s("Undo Leave Files"));
    undo->trigger();
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(redo->isEnabled());
}

TEST_F(MainWindowTest, AlertsShowTheModelsTextsAsTheyStandAndClearThem)
{
    Ui::MainWindow& window = f.start();
    // The tags are there on purpose: a label left to detect its format would draw them as bold
    // type instead of showing the name as the user wrote it.
    const QString reason = s("It is inside the destination of the rule “<b>Docs</b>”. Files moved there would be sorted again.");
    f.model().setRefusedFolder(reason);
    // Looked up with no events run in between, so the alert has to open within the setter's call.
    auto* alert = window.findChild<QMessageBox*>(s("alertBox"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), s("Tidewren can’t watch this folder"));
    EXPECT_EQ(alert->informativeText(), reason);
    int reasonLabels = 0;
    // The reason sits in a label inside the box, so the format is checked there as well as on the
    // box. Exactly one label must match; otherwise the loop could pass without having checked
    // anything.
    for (const QLabel* label : alert->findChildren<QLabel*>()) {
        if (label->text() == reason) {
            ++reasonLabels;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(reasonLabels, 1);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);

    // A notice that comes meanwhile waits for the first alert to close.
    f.model().setNotice(s("Tidewren can’t find a.pdf. It was moved or renamed after sorting."));
    // Closing the alert is what clears its text in the model; the next alert is looked for after
    // events have run.
    alert->accept();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.model().refusedFolder().has_value());
    auto* notice = window.findChild<QMessageBox*>(s("alertBox"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), s("Tidewren can’t find a.pdf. It was moved or renamed after sorting."));

    // A second notice and a second refusal that come while an alert is open
    // each get their turn, in the order they came; none is cleared unseen.
    f.model().setNotice(s("Tidewren can’t find b.pdf."));
    f.model().setRefusedFolder(s("It is the Trash."));
    QStringList seen;
    // Three rounds: the notice for a.pdf that is already open, the one for b.pdf, then the
    // refusal. Each is closed before the next is looked up.
    for (int shown = 0; shown < 3; ++shown) {
        auto* open = window.findChild<QMessageBox*>(s("alertBox"));
        ASSERT_NE(open, nullptr);
        // Title and detail are joined with a bar, so a notice, which has no detail, ends in the
        // bar.
        seen << open->text() + s("|") + open->informativeText();
        open->accept();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(seen, (QStringList { s("Tidewren can’t find a.pdf. It was moved or renamed after sorting.|"),
                        s("Tidewren can’t find b.pdf.|"), s("Tidewren can’t watch this folder|It is the Trash.") }));
    EXPECT_EQ(window.findChild<QMessageBox*>(s("alertBox")), nullptr);
    EXPECT_FALSE(f.model().notice().has_value());
    EXPECT_FALSE(f.model().refusedFolder().has_value());
}

TEST_F(MainWindowTest, SortRequestOpensItsSheetANewOneReplacesItAndClosingClearsIt)
{
    Ui::MainWindow& window = f.start();
    Store::WatchedFolder* a = f.folderWithPdfRule(s("A"));
    Store::WatchedFolder* b = f.folderWithPdfRule(s("B"));
    using Sheet = Ui::MainWindow::Sheet;
    EXPECT_EQ(window.sheet(Sheet::sortExisting), nullptr);

    f.model().setSortExistingFolder(a);
    // The cast gives null both for no sheet and for a sheet of another type, so the assertion
    // below covers both.
    auto* first = qobject_cast<Ui::SortExistingSheet*>(window.sheet(Sheet::sortExisting));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->view().title, s("Sort A Now"));

    f.model().setSortExistingFolder(b);
    auto* second = qobject_cast<Ui::SortExistingSheet*>(window.sheet(Sheet::sortExisting));
    ASSERT_NE(second, nullptr);
    // Only the addresses are compared. The first sheet has been replaced and must not be
    // dereferenced from here on.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->view().title, s("Sort B Now"));
    EXPECT_EQ(f.model().sortExistingFolder(), b) << "the replaced sheet does not clear the new request";

    // The plan is awaited so that the sheet is closed in its finished state.
    ASSERT_TRUE(TestSupport::settle([&] { return second->planned().has_value(); }));
    second->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.model().sortExistingFolder(), nullptr);
    EXPECT_EQ(window.sheet(Sheet::sortExisting), nullptr);
}

TEST_F(MainWindowTest, DroppedFoldersAreAddedAndFilesRefused)
{
    Ui::MainWindow& window = f.start();
    f.model().setSidebar(Store::SidebarItem::history);
    const QString folder = f.dir.makeFolder(s("Dropped"));
    const QString file = f.dir.write(s("note.txt"));
    // Plays a drag into the window and the drop that follows, and returns whether the drop was
    // accepted. The enter event must be accepted for any list of local paths, even files alone:
    // the refusal comes at the drop. The events point to the mime data without owning it, so it
    // has to live until both are sent.
    auto drop = [&](const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        EXPECT_TRUE(enter.isAccepted());
        // A child of a hidden window does not count as visible, hence the second half of the
        // condition.
        EXPECT_TRUE(window.findChild<QWidget*>(s("dropHighlight"))->isVisible() || !window.isVisible());
        QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &dropped);
        return dropped.isAccepted();
    };
    window.present();
    // A refused drop must leave the page as it was and still take the highlight away.
    EXPECT_FALSE(drop({ file }));
    EXPECT_EQ(f.model().sidebar(), Store::SidebarItem::history);
    EXPECT_FALSE(window.findChild<QWidget*>(s("dropHighlight"))->isVisible());

    // One folder among the paths is enough for acceptance. The file beside it is passed over, so
    // the model ends up with one folder.
    EXPECT_TRUE(drop({ file, folder }));
    EXPECT_EQ(f.model().sidebar(), Store::SidebarItem::folders);
    ASSERT_TRUE(TestSupport::settle([&] { return f.model().folders().size() == 1; }));
    EXPECT_EQ(f.model().folders().constFirst()->path(), folder);
}

TEST_F(MainWindowTest, SurveysReloadHalfASecondAfterTheLastChange)
{
    Ui::MainWindow& window = f.start();
    auto* refresh = window.findChild<Ui::SurveyRefresh*>();
    ASSERT_NE(refresh, nullptr);
    // The count runs on through the whole test, so each expected figure includes the reloads
    // before it.
    QSignalSpy reloads(refresh, &Ui::SurveyRefresh::reloadStarted);
    Store::WatchedFolder* a = f.folderWithPdfRule(s("A"));
    Store::WatchedFolder* b = f.folderWithPdfRule(s("B"));
    // Events are run before the clock moves, so a change that travels through the event loop has
    // taken effect when the delay is measured.
    QCoreApplication::processEvents();
    f.clock.advance(1000ms);
    EXPECT_EQ(reloads.count(), 0) << "nobody sees the surveys while the window is closed";
    window.present();
    QCoreApplication::processEvents();

    // The first load comes half a second after the columns are shown.
    f.clock.advance(499ms);
    EXPECT_EQ(reloads.count(), 0);
    f.clock.advance(1ms);
    EXPECT_EQ(reloads.count(), 1);

    // Two changes 0.3 s apart: one reload, 0.5 s after the second.
    f.model().setPaused(true, a);
    QCoreApplication::processEvents();
    f.clock.advance(300ms);
    f.model().setIncludesSubfolders(true, b);
    QCoreApplication::processEvents();
    // This is 700 ms after the first change and 400 ms after the second. A delay counted from the
    // first would have ended at 500 ms, so no reload here shows that the second change started it
    // anew.
    f.clock.advance(400ms);
    EXPECT_EQ(reloads.count(), 1);
    f.clock.advance(100ms);
    EXPECT_EQ(reloads.count(), 2);

    // A folder's delay is not part of the key.
    f.model().setDelay(300, a);
    QCoreApplication::processEvents();
    f.clock.advance(1000ms);
    EXPECT_EQ(reloads.count(), 2);

    // The first-run flow stops the refresh; its end starts it again.
    f.model().onboarding().setStep(OnboardingStep::welcome);
    EXPECT_EQ(window.windowTitle(), QString());
    // This change falls into the stopped time. It must cause no reload now, and after the flow
    // ends it shares the single reload that comes then.
    f.model().setPaused(false, a);
    QCoreApplication::processEvents();
    f.clock.advance(1000ms);
    EXPECT_EQ(reloads.count(), 2);
    f.model().onboarding().setStep(std::nullopt);
    EXPECT_EQ(window.windowTitle(), s("Tidewren"));
    // No events are run first, so the end of the flow has to start the half second by itself. The
    // same holds for present() further down.
    f.clock.advance(500ms);
    EXPECT_EQ(reloads.count(), 3);

    // Closing the window stops the refresh, changes meanwhile included;
    // reopening it runs the refresh again.
    window.close();
    f.model().setPaused(true, a);
    QCoreApplication::processEvents();
    f.clock.advance(1000ms);
    EXPECT_EQ(reloads.count(), 3);
    window.present();
    f.clock.advance(500ms);
    EXPECT_EQ(reloads.count(), 4);
}

// Starts from one move that leaves the surveys valid and varies it case by case, so a result of
// false can be traced to the one thing that differs.
TEST(SurveyRefreshTest, WhatASaveDidDecidesWhetherTheSurveysStillHold)
{
    using Move = Ui::SurveyRefresh::TouchedMove;
    using Store::MoveStatus;
    // A file sorted out of /w/Downloads by "Invoices"; the surveys hold a
    // waiting text file, and a planned move of "Photos" into /d/Photos.
    const Move sorted { true, MoveStatus::moved, s("/w/Downloads/a.pdf"), s("/d/Invoices/a.pdf"), s("Invoices"), false };
    Sort::FolderSurvey survey;
    survey.unmatched = { Engine::Sorter::FileEntry { s("notes.txt"), s("/w/Downloads/notes.txt") } };
    Sort::PlannedMove photo;
    photo.file = Engine::Sorter::FileEntry { s("p.jpg"), s("/w/Downloads/p.jpg") };
    // A follower travels with the planned file, so touching it spoils the plan just as touching
    // the photo would.
    photo.followers = { Engine::Sorter::FileEntry { s("p.arw"), s("/w/Downloads/p.arw") } };
    photo.ruleName = s("Photos");
    photo.folder = s("/d/Photos");
    survey.matched = { photo };
    // One folder under two paths, as it is watched and as it resolves. The survey knows its files
    // by the first, while a move may name either.
    const QStringList watched { s("/w/Downloads"), s("/real/Downloads") };

    // Works on a copy, so the base move stays unchanged for the other cases.
    const auto with = [&sorted](const std::function<void(Move&)>& change) {
        Move move = sorted;
        change(move);
        return move;
    };
    // A burst: many names at once.
    QList<Move> burst;
    // Makes 0.pdf to 19.pdf, none of them in the survey. The second list adds notes.txt, which is,
    // and that one entry must outweigh the other twenty.
    for (int i = 0; i < 20; ++i)
        burst << with([i](Move& m) { m.sourcePath = s("/w/Downloads/%1.pdf").arg(i); });
    QList<Move> burstWithHeld = burst;
    burstWithHeld << with([](Move& m) { m.sourcePath = s("/w/Downloads/notes.txt"); });
    // An empty list gives false, because without a known move nothing shows that the surveys are
    // still right. /w/Downloads2 starts with the same characters as /w/Downloads but is another
    // folder, so a path counts as inside only where the folder's name ends at a separator. In a
    // list of several moves, one that breaks the rule decides for all.
    const struct {
        const char* what;
        QList<Move> touched;
        bool holds;
    } cases[] = {
        { "a new file sorted away", { sorted }, true },
        { "none known", {}, false },
        { "a record deleted", { with([](Move& m) { m.exists = false; }) }, false },
        { "a file still at its source (copied, kept in place)", { with([](Move& m) { m.sourceThere = true; }) }, false },
        { "a file that waits", { with([](Move& m) { m.status = MoveStatus::skipped; }) }, false },
        { "a file left in place", { with([](Move& m) { m.status = MoveStatus::leftInPlace; }) }, false },
        { "a move undone", { with([](Move& m) { m.status = MoveStatus::undone; }) }, false },
        { "a move that failed", { with([](Move& m) { m.status = MoveStatus::failed; }) }, false },
        { "a file a survey holds", { with([](Move& m) { m.sourcePath = s("/w/Downloads/notes.txt"); }) }, false },
        { "held under a link's path", { with([](Move& m) { m.sourcePath = s("/real/Downloads/notes.txt"); }) }, false },
        { "the follower of a planned set", { with([](Move& m) { m.sourcePath = s("/w/Downloads/p.arw"); }) }, false },
        { "by the rule of a planned move", { with([](Move& m) { m.ruleName = s("Photos"); }) }, false },
        { "into the folder of a planned move", { with([](Move& m) { m.destinationPath = s("/d/Photos/a.pdf"); }) }, false },
        { "into a watched folder", { with([](Move& m) { m.destinationPath = s("/w/Downloads/Invoices/a.pdf"); }) }, false },
        { "into it as resolved", { with([](Move& m) { m.destinationPath = s("/real/Downloads/a.pdf"); }) }, false },
        { "beside it, by a longer name", { with([](Move& m) { m.destinationPath = s("/w/Downloads2/a.pdf"); }) }, true },
        { "one of two that changes more", { sorted, with([](Move& m) { m.status = MoveStatus::undone; }) }, false },
        { "a burst sorted away", burst, true },
        { "a burst with a file a survey holds", burstWithHeld, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ui::SurveyRefresh::surveysStillHold(c.touched, { survey }, watched), c.holds) << c.what;
}

// A reload takes its time on a folder of thousands of waiting files; a
// change meanwhile makes what it reads out of date before it is shown.
TEST_F(MainWindowTest, AChangeStopsTheReloadUnderWayAndTheNextReadsTheFolderAfresh)
{
    Ui::MainWindow& window = f.start();
    QSignalSpy reloads(window.findChild<Ui::SurveyRefresh*>(), &Ui::SurveyRefresh::reloadStarted);
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Downloads"));
    // A paused folder is surveyed as well: its waiting files are counted at the end of the test.
    f.model().setPaused(true, folder);
    f.dir.write(s("Downloads/notes.txt"));
    window.present();
    QCoreApplication::processEvents();
    // Separate from the reload count: one spy sees a reload begin, this one sees its result reach
    // the model.
    QSignalSpy stored(&f.model(), &Shell::AppModel::unsortedSurveysChanged);
    f.clock.advance(500ms);
    ASSERT_EQ(reloads.count(), 1);

    // Before the reload's survey is back, a file waits no longer.
    f.model().engine().raiseUnsortedGeneration();
    // Waits for the workers that read the surveys, then runs events twice so that work posted
    // during the first pass is handled too. Without this, a count of 0 could just mean that the
    // result was late.
    Sort::workPool(Sort::WorkPriority::utility, Sort::WorkLane::lengthy).waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(stored.count(), 0) << "the stopped reload stored what it read";
    EXPECT_TRUE(f.model().unsortedLoading());

    // Written after the first reload was stopped. The final 2 can come only from a reading made
    // since then; the stopped one could have seen notes.txt alone.
    f.dir.write(s("Downloads/later.txt"));
    f.clock.advance(500ms);
    EXPECT_EQ(reloads.count(), 2);
    ASSERT_TRUE(TestSupport::settle([&] { return !f.model().unsortedLoading(); }));
    EXPECT_EQ(stored.count(), 1);
    EXPECT_EQ(f.model().unsortedSurveys().value(folder->uuid()).unmatched.size(), 2);
}

TEST_F(MainWindowTest, AFileSortedAtOnceLeavesTheSurveysAsTheyAre)
{
    Ui::MainWindow& window = f.start();
    QSignalSpy reloads(window.findChild<Ui::SurveyRefresh*>(), &Ui::SurveyRefresh::reloadStarted);
    // PDFs go out of Downloads; a text file waits there.
    auto* folder = new Store::WatchedFolder(f.dir.makeFolder(s("Downloads")));
    f.store().insert(folder);
    auto* rule = new Store::Rule(s("Invoices"), folder, f.dir.filePath(s("Invoices")));
    rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
        Engine::Condition::Comparison::equals, s("pdf") } });
    f.store().insert(rule);
    ASSERT_TRUE(f.store().save());
    f.model().engine().watch(folder);
    window.present();
    // The order matters. The engine must be done and the store saved, then the clock passes the
    // half second so that a reload that is due has begun, and only then is its end awaited. A
    // failed assertion in here leaves the lambda, not the test.
    const auto settled = [&] {
        ASSERT_TRUE(TestSupport::settle([&] { return f.model().engine().isIdle() && !f.store().hasChanges(); }));
        f.clock.advance(1000ms);
        ASSERT_TRUE(TestSupport::settle([&] { return !f.model().unsortedLoading(); }));
    };
    // Dropped and waited for until the engine has recorded what became of it.
    const auto drop = [&](const QString& name) {
        f.dir.write(s("Downloads/") + name, QByteArray(64, 'x'));
        f.model().engine().scheduleScan(folder->path());
        const auto recorded = [&] {
            const auto found = f.store().fetch<Store::MoveRecord>({ Store::Predicate::equals(s("fileName"), name) });
            // A record that says the file is still being written is provisional, so it does not
            // end the wait.
            return f.model().engine().isIdle() && !found.isEmpty()
                && found.constFirst()->skipReason() != Engine::SkipReason::stillWriting;
        };
        // Each step gives the engine a second of clock time to see that the file has stopped
        // changing, for 20 steps at most.
        for (int step = 0; step < 20 && !recorded(); ++step) {
            TestSupport::settle([&] { return f.model().engine().isIdle(); });
            f.clock.advance(1s);
        }
        settled();
    };
    drop(s("notes.txt"));
    auto* pill = window.findChild<Ui::BrandParts::UnsortedCountPill*>(s("unsortedCountPill"));
    // Later figures are relative to this one, since the number of reloads during setup is not
    // fixed beyond being at least one.
    const int before = int(reloads.count());
    EXPECT_GE(before, 1);
    EXPECT_EQ(pill->count(), 1);

    // Waited for and moved out: nothing of it is left to survey.
    drop(s("a.pdf"));
    ASSERT_TRUE(QFile::exists(f.dir.filePath(s("Invoices/a.pdf"))));
    EXPECT_EQ(reloads.count(), before) << "the surveys were read again for a file they never held";
    EXPECT_EQ(pill->count(), 1);

    // A file no rule takes stays: the surveys are read again and count it.
    drop(s("b.txt"));
    EXPECT_EQ(reloads.count(), before + 1);
    EXPECT_EQ(pill->count(), 2);

    // Undone, the PDF is back and waits.
    Store::MoveRecord* moved = nullptr;
    // The PDF is the one file that was moved; the records of the two text files have another
    // status and are passed over.
    for (Store::MoveRecord* record : f.store().fetch<Store::MoveRecord>())
        if (record->status() == Store::MoveStatus::moved)
            moved = record;
    ASSERT_NE(moved, nullptr);
    f.model().engine().undo(moved);
    settled();
    EXPECT_TRUE(QFile::exists(f.dir.filePath(s("Downloads/a.pdf"))));
    // Undoing changes the record and puts back a file that the surveys lack, so they are read once
    // more: notes.txt, b.txt and a.pdf make 3.
    EXPECT_EQ(reloads.count(), before + 2);
    EXPECT_EQ(pill->count(), 3);
}

// Uses a fixture of its own instead of the shared class, because the first run has to be asked for
// when the fixture is built.
TEST(MainWindowFirstRun, ClosingEndsTheFirstRunWindowAndNeverQuits)
{
    TestSupport::WindowFixture f(true);
    Ui::MainWindow& window = f.start();
    ASSERT_TRUE(f.model().firstRunWindow());
    EXPECT_EQ(window.findChild<QStackedWidget*>(s("rootStack"))->currentWidget()->objectName(), s("onboardingPage"));
    // Qt can end an application when its last window closes, so the spy is in place before the
    // window is shown and closed.
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    window.present();
    window.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(f.model().firstRunWindow());
    EXPECT_EQ(quitting.count(), 0);

    // Showing it again later keeps the flag off.
    window.present();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(f.model().firstRunWindow());
}

} // namespace
