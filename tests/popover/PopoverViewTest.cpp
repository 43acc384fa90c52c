#include "app/sort/SortEngine.h"
#include "app/popover/MenuBarLabel.h"
#include "app/popover/MenuBarView.h"
#include "app/theme/Appearance.h"
#include "app/popover/PopoverParts.h"
#include "app/popover/PopoverTabs.h"
#include "app/shell/AppModel.h"
#include "app/shell/Updates.h"
#include "tests/shell/ModelFixture.h"
#include "tests/support/AsNobody.h"
#include "tests/support/Wait.h"
#include "tests/support/RootsStore.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <algorithm>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class PopoverViewTest : public ::testing::Test {
protected:
    // A file sorted from the folder into Docs, as the engine would have recorded it.
    Store::MoveRecord* moved(Store::WatchedFolder* folder, const QString& name, qint64 ageSeconds = 30)
    {
        const QString destination = f.dir.write(s("Docs/") + name, "pdf");
        auto* record = new Store::MoveRecord(name, folder->path() + s("/") + name, destination, s("PDFs"));
        record->setDate(f.clock.now().addSecs(-ageSeconds));
        f.store->insert(record);
        f.store->save();
        return record;
    }

    Store::MoveRecord* skipped(Store::WatchedFolder* folder, const QString& name, const QString& reason)
    {
        auto* record = new Store::MoveRecord(name, f.dir.write(folder->path().mid(f.dir.path().size() + 1) + s("/") + name),
            QString(), QString());
        record->setStatus(Store::MoveStatus::skipped);
        record->setSkipReasonRaw(reason);
        record->setDate(f.clock.now());
        f.store->insert(record);
        f.store->save();
        return record;
    }

    // A paused Downloads holding one file no rule caught, and the model on
    // the popover's Skipped tab.
    Shell::AppModel& skippedTabWith(const char* name)
    {
        skippedFolder = f.addFolder(s("Downloads"));
        skippedFolder->setPaused(true);
        skippedRecord = skipped(skippedFolder, s(name), s("noRule"));
        Shell::AppModel& model = f.makeModel();
        model.setPopoverTab(Shell::PopoverTab::skipped);
        return model;
    }
    Store::WatchedFolder* skippedFolder = nullptr;
    Store::MoveRecord* skippedRecord = nullptr;

    // As the popover shows it: a closed popover refreshes when it opens.
    template <typename T = QWidget>
    T* find(Ui::MenuBarView& view, const char* name)
    {
        QApplication::processEvents();
        view.refreshNow();
        for (T* candidate : view.findChildren<T*>(s(name))) {
            if (candidate->isVisibleTo(&view))
                return candidate;
        }
        return nullptr;
    }

    int visibleCount(Ui::MenuBarView& view, const char* name)
    {
        find(view, name);
        int count = 0;
        for (QWidget* widget : view.findChildren<QWidget*>(s(name)))
            count += widget->isVisibleTo(&view) ? 1 : 0;
        return count;
    }

    TestSupport::ModelFixture f;
};

TEST_F(PopoverViewTest, WithoutFoldersOnlyTheEmptyStateAndTheMenu)
{
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    EXPECT_EQ(view.width(), 340);
    EXPECT_TRUE(find(view, "popoverEmptyState"));
    EXPECT_FALSE(find(view, "popoverHeader"));
    EXPECT_FALSE(find(view, "popoverTabs"));
    EXPECT_FALSE(find(view, "pauseForHourButton"));
    EXPECT_TRUE(find(view, "openTidewrenButton"));
    EXPECT_TRUE(find(view, "quitTidewrenButton"));
}

TEST_F(PopoverViewTest, ReceiptUndoAndPutBack)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    moved(downloads, s("old.pdf"), 600);
    Store::MoveRecord* newest = moved(downloads, s("invoice.pdf"));
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);

    auto* status = find<Ui::Popover::RoleText>(view, "headerStatusLabel");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), s("Watching 1 folder"));
    QWidget* card = find(view, "receiptCard");
    ASSERT_TRUE(card);
    // A folder outside the home folder goes by its last three components,
    // however deep the temporary folder lies.
    const QStringList parts = QString(f.dir.path() + s("/Docs")).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString to = (parts.size() > 3 ? s("…/") : QString()) + parts.mid(std::max<qsizetype>(parts.size() - 3, 0)).join(QLatin1Char('/'));
    EXPECT_EQ(card->accessibleName(), s("Newest move: invoice.pdf, to ") + to + s(", rule PDFs"));
    EXPECT_TRUE(find(view, "moveRow"));
    EXPECT_TRUE(find(view, "watchedFoldersView"));
    EXPECT_TRUE(find(view, "pauseForHourButton"));

    auto* undo = find<QAbstractButton>(view, "undoButton");
    ASSERT_TRUE(undo);
    ASSERT_TRUE(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    // The file goes back on a worker; the row comes once it is back.
    ASSERT_TRUE(TestSupport::settle([&] { return newest->statusRaw() == s("undone"); }));
    EXPECT_TRUE(QFile::exists(downloads->path() + s("/invoice.pdf")));
    ASSERT_TRUE(TestSupport::settle([&] { return find(view, "putBackRow") != nullptr; }));
    QWidget* putBack = find(view, "putBackRow");
    ASSERT_TRUE(putBack);
    EXPECT_EQ(putBack->accessibleName(), s("Put back in Downloads"));

    // Ten seconds later the slot shows the next newest move.
    f.clock.advance(10s);
    EXPECT_FALSE(find(view, "putBackRow"));
    EXPECT_TRUE(find(view, "receiptCard"));
}

// Refused on its way (the folder it came from cannot be made again): the
// receipt stays, and no row offers to put back what never went back.
TEST_F(PopoverViewTest, AnUndoRefusedOnItsWayOffersNoPutBack)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    Store::MoveRecord* record = moved(downloads, s("invoice.pdf"));
    record->setSourcePath(downloads->path() + s("/Bills/invoice.pdf"));
    f.store->save();
    f.dir.write(s("Downloads/Bills"), "a file in the way");
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    auto* undo = find<QAbstractButton>(view, "undoButton");
    ASSERT_TRUE(undo && undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::settle([&] { return model.engine().undoProblems().contains(record->id()); }));
    EXPECT_EQ(record->status(), Store::MoveStatus::moved);
    EXPECT_TRUE(QFile::exists(record->destinationPath()));
    EXPECT_FALSE(find(view, "putBackRow"));
    EXPECT_TRUE(find(view, "receiptCard"));
}

TEST_F(PopoverViewTest, MovedAwayFileCannotBeUndone)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    Store::MoveRecord* record = moved(downloads, s("gone.pdf"));
    QFile::remove(record->destinationPath());
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    auto* undo = find<QAbstractButton>(view, "undoButton");
    ASSERT_TRUE(undo);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(find(view, "openHistoryButton"));
    EXPECT_TRUE(find<QAbstractButton>(view, "showInFileManagerButton")->isEnabled());
}

TEST_F(PopoverViewTest, SkippedTabGroupsByWhatTheUserCanDo)
{
    // A paused folder: no scan changes its skipped records while the test looks.
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    downloads->setPaused(true);
    moved(downloads, s("done.pdf"));
    for (int index = 0; index < 5; ++index)
        skipped(downloads, s("file%1.xyz").arg(index), s("noRule"));
    skipped(downloads, s("big.iso.part"), s("stillWriting"));
    skipped(downloads, s("Makefile"), s("noRule"));
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);

    auto* skippedTab = find<QAbstractButton>(view, "skippedTabButton");
    ASSERT_TRUE(skippedTab);
    EXPECT_EQ(skippedTab->text(), s("Skipped 7"));
    QTest::mouseClick(skippedTab, Qt::LeftButton);
    EXPECT_EQ(model.popoverTab(), Shell::PopoverTab::skipped);
    EXPECT_TRUE(find(view, "compactReceipt"));
    EXPECT_FALSE(find(view, "receiptCard"));
    EXPECT_EQ(visibleCount(view, "skipRow"), 4 + 1);
    EXPECT_TRUE(find(view, "moveOnceButton"));
    EXPECT_TRUE(find(view, "leaveItButton"));
    EXPECT_TRUE(find(view, "showAllSkippedButton"));

    // Show All Skipped opens History on the skipped records.
    bool opened = false;
    QObject::connect(&view, &Ui::MenuBarView::openWindowRequested, &view, [&opened] { opened = true; });
    QTest::mouseClick(find<QAbstractButton>(view, "showAllSkippedButton"), Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_EQ(model.historyScope(), Store::HistoryScope::skipped);
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::history);
}

// A few skipped files stack at the top of the steady height, one row after
// the other, and the room left stays below them.
TEST_F(PopoverViewTest, SkippedRowsStackAtTheTop)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    downloads->setPaused(true);
    for (int index = 0; index < 4; ++index)
        moved(downloads, s("done%1.pdf").arg(index), 60 * (index + 1));
    skipped(downloads, s("a.xyz"), s("noRule"));
    skipped(downloads, s("b.xyz"), s("noRule"));
    Shell::AppModel& model = f.makeModel();
    model.setPopoverTab(Shell::PopoverTab::skipped);
    Ui::MenuBarView view(model);
    view.refreshNow();
    view.show();
    QApplication::processEvents();
    QList<QWidget*> rows;
    for (QWidget* row : view.findChildren<QWidget*>(s("skipRow")))
        if (row->isVisibleTo(&view))
            rows << row;
    ASSERT_EQ(rows.size(), 2);
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    const QWidget* list = rows.first()->parentWidget();
    EXPECT_LE(rows.at(1)->y() - rows.at(0)->geometry().bottom(), 4) << "the rows spread apart";
    EXPECT_LE(rows.at(0)->height(), rows.at(0)->sizeHint().height()) << "the rows grew to fill the list";
    EXPECT_GT(list->height() - rows.at(1)->geometry().bottom(), 60) << "the list has no room left below";
}

// The tabs split the track in two while both labels fit; a year of skipped
// files (thousands, with as many needing the user) still shows whole.
TEST_F(PopoverViewTest, TabLabelsStayWholeWithLargeCounts)
{
    Shell::AppModel& model = f.makeModel();
    Ui::Popover::PopoverTabs tabs(model);
    tabs.resize(340, tabs.sizeHint().height());
    tabs.show();
    auto* moved = tabs.findChild<QAbstractButton*>(s("movedTabButton"));
    auto* skipped = tabs.findChild<QAbstractButton*>(s("skippedTabButton"));
    ASSERT_TRUE(moved && skipped);

    tabs.setState(12, 3, 1, Shell::PopoverTab::moved);
    QCoreApplication::processEvents();
    EXPECT_EQ(moved->width(), skipped->width());

    for (const auto& [movedCount, skippedCount] : { std::pair { 1051, 5000 }, std::pair { 25000, 12000 } }) {
        tabs.setState(movedCount, skippedCount, skippedCount, Shell::PopoverTab::skipped);
        QCoreApplication::processEvents();
        EXPECT_GE(moved->width(), moved->sizeHint().width()) << movedCount;
        EXPECT_GE(skipped->width(), skipped->sizeHint().width()) << skippedCount;
    }
}

TEST_F(PopoverViewTest, RuleCardSavesARuleAndSortsTheFileAgain)
{
    Shell::AppModel& model = skippedTabWith("poster.psd");
    Store::MoveRecord* record = skippedRecord;
    Ui::MenuBarView view(model);

    QTest::mouseClick(find<QAbstractButton>(view, "makeRuleButton"), Qt::LeftButton);
    EXPECT_EQ(model.popoverDraftRow(), record->id());
    ASSERT_TRUE(find(view, "ruleDraftCard"));
    EXPECT_FALSE(find(view, "watchedFoldersView"));
    EXPECT_FALSE(find(view, "makeRuleButton"));
    auto* name = find<QLineEdit>(view, "ruleNameField");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), s("Design Files"));

    // Renamed: the rule narrows to the extension, the folder follows the name;
    // a rebuild of the popover keeps what was typed.
    name->selectAll();
    QTest::keyClicks(name, s("Posters"));
    EXPECT_EQ(find<Ui::Popover::WrappedText>(view, "ruleCardNoteLabel")->text(),
        s("Also sorts the next psd file that lands in Downloads."));
    view.refreshNow();
    name = find<QLineEdit>(view, "ruleNameField");
    EXPECT_EQ(name->text(), s("Posters"));

    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(model.popoverDraftRow(), std::nullopt);
    EXPECT_FALSE(find(view, "ruleDraftCard"));
    Store::Rule* saved = nullptr;
    for (Store::Rule* rule : f.store->fetch<Store::Rule>()) {
        if (rule->name() == s("Posters"))
            saved = rule;
    }
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->destinationPath(), skippedFolder->path() + s("/Posters"));
}

TEST_F(PopoverViewTest, RuleCardExplainsARefusalAndCancels)
{
    Shell::AppModel& model = skippedTabWith("poster.psd");
    Ui::MenuBarView view(model);
    const auto rulesBefore = f.store->fetch<Store::Rule>().size();
    QTest::mouseClick(find<QAbstractButton>(view, "makeRuleButton"), Qt::LeftButton);
    auto* name = find<QLineEdit>(view, "ruleNameField");
    ASSERT_TRUE(name);
    name->clear();
    QTest::keyClicks(name, s(" "));
    QTest::mouseClick(find<QAbstractButton>(view, "saveRuleButton"), Qt::LeftButton);
    EXPECT_EQ(find<Ui::Popover::WrappedText>(view, "ruleCardNoteLabel")->text(), s("Give the rule a name."));
    EXPECT_EQ(f.store->fetch<Store::Rule>().size(), rulesBefore);
    QTest::mouseClick(find<QAbstractButton>(view, "cancelRuleButton"), Qt::LeftButton);
    EXPECT_EQ(model.popoverDraftRow(), std::nullopt);
    EXPECT_FALSE(find(view, "ruleDraftCard"));
}

// Newer files push the card's file out of the "Needs you" rows: the card
// closes for good, the popover is whole again (the folders show, the height
// holds across the tabs) and the keys do not fall to Undo.
TEST_F(PopoverViewTest, RuleCardPushedOutClosesCleanly)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    downloads->setPaused(true);
    moved(downloads, s("invoice.pdf"));
    skipped(downloads, s("poster.psd"), s("noRule"));
    Shell::AppModel& model = f.makeModel();
    model.setPopoverTab(Shell::PopoverTab::skipped);
    Ui::MenuBarView view(model);
    view.show();
    view.activateWindow();
    QTest::mouseClick(find<QAbstractButton>(view, "makeRuleButton"), Qt::LeftButton);
    ASSERT_TRUE(find(view, "ruleDraftCard"));
    find<QLineEdit>(view, "ruleNameField")->setFocus();
    EXPECT_FALSE(find(view, "watchedFoldersView"));

    for (int index = 0; index < 4; ++index) {
        f.clock.advance(std::chrono::seconds(1));
        skipped(downloads, s("newer%1.xyz").arg(index), s("noRule"));
    }
    EXPECT_FALSE(find(view, "ruleDraftCard"));
    ASSERT_TRUE(TestSupport::settle([&] { return !model.popoverDraftRow(); }));
    EXPECT_TRUE(find(view, "watchedFoldersView"));
    const QWidget* focus = view.focusWidget();
    EXPECT_FALSE(focus && focus->objectName() == s("undoButton")) << "the keys fell to Undo";

    // The steady height holds again: switching tabs does not move the popover.
    QCoreApplication::processEvents();
    const int skippedHeight = view.sizeHint().height();
    model.setPopoverTab(Shell::PopoverTab::moved);
    find(view, "popoverTabs");
    QCoreApplication::processEvents();
    EXPECT_EQ(view.sizeHint().height(), skippedHeight);
}

// The card's folder chooser is open when the card goes (its file was pushed
// out meanwhile): the answer goes nowhere, and nothing touches the card.
TEST_F(PopoverViewTest, RuleCardGoneWhileItsChooserIsOpen)
{
    Shell::AppModel& model = skippedTabWith("poster.psd");
    Ui::MenuBarView view(model);
    QTest::mouseClick(find<QAbstractButton>(view, "makeRuleButton"), Qt::LeftButton);
    auto* choose = find<QAbstractButton>(view, "destinationButton");
    ASSERT_TRUE(choose);
    QPointer<QWidget> card = find(view, "ruleDraftCard");
    f.dialogs.folderAnswer = f.dir.makeFolder(s("Posters"));
    f.dialogs.whileOpen = [&] {
        model.setPopoverDraftRow(std::nullopt);
        view.refreshNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    QTest::mouseClick(choose, Qt::LeftButton);
    f.dialogs.whileOpen = {};
    EXPECT_FALSE(card);
    EXPECT_FALSE(find(view, "ruleDraftCard"));
}

// The popover keeps the height of the Moved tab with a full receipt, whichever
// tab is chosen.
TEST_F(PopoverViewTest, TabsKeepTheHeightSteady)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    downloads->setPaused(true);
    for (int index = 0; index < 4; ++index)
        moved(downloads, s("done%1.pdf").arg(index), 60 * (index + 1));
    skipped(downloads, s("a.xyz"), s("noRule"));
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    view.show();
    find(view, "popoverTabs");
    QCoreApplication::processEvents();
    const int movedHeight = view.height();
    for (const Shell::PopoverTab tab : { Shell::PopoverTab::skipped, Shell::PopoverTab::moved }) {
        model.setPopoverTab(tab);
        find(view, "popoverTabs");
        QCoreApplication::processEvents();
        EXPECT_EQ(view.height(), movedHeight) << (tab == Shell::PopoverTab::skipped ? "skipped" : "moved");
    }
}

TEST_F(PopoverViewTest, TrayLabelFollowsTheFolders)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    Store::WatchedFolder* scans = f.addFolder(s("Scans"));
    Ui::Appearance appearance(QDBusConnection(s("none")));
    {
        Shell::AppModel& model = f.makeModel();
        Ui::MenuBarView view(model);
        Ui::MenuBarLabel label(model, appearance, view);
        EXPECT_EQ(label.state().kind, Ui::Popover::LabelState::Kind::glyph);
        EXPECT_EQ(label.state().accessibleText, s("Tidewren, watching 2 folders"));

        downloads->setPaused(true);
        scans->setPaused(true);
        f.store->save();
        EXPECT_EQ(label.state().kind, Ui::Popover::LabelState::Kind::paused);
    }
    // A folder that vanished needs attention, which wins over the pause.
    f.store->insert(new Store::WatchedFolder(f.dir.filePath(s("Gone"))));
    f.store->save();
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    Ui::MenuBarLabel label(model, appearance, view);
    EXPECT_EQ(label.state().kind, Ui::Popover::LabelState::Kind::attention);
    EXPECT_EQ(label.state().accessibleText, s("Tidewren, 1 folder needs attention"));
}

TEST_F(PopoverViewTest, WithoutATrayTheFileMenuOpensThePanel)
{
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    QWidget window;
    QMenu file;
    file.addAction(s("Add Folder…"));
    view.addToMenu(&file, &window);
    ASSERT_EQ(file.actions().size(), 3);
    QAction* show = file.actions().first();
    EXPECT_EQ(show->objectName(), s("showPanelAction"));
    EXPECT_TRUE(file.actions().at(1)->isSeparator());
    show->trigger();
    EXPECT_TRUE(view.isVisible());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
}

// The click on the tray icon that takes the activation away closes the
// popover first; that same click must not open it again, a later one does.
TEST_F(PopoverViewTest, TrayClickThatClosedThePopoverDoesNotReopenIt)
{
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    const QRect icon(200, 0, 24, 24);
    const auto loseActivation = [&view] {
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(&view, &deactivate);
    };

    view.toggle(icon);
    ASSERT_TRUE(view.isVisible());
    loseActivation();
    EXPECT_FALSE(view.isVisible());
    f.clock.advance(Ui::MenuBarView::clickAfterClose - 1ms);
    view.toggle(icon);
    EXPECT_FALSE(view.isVisible()) << "the click that closed it";
    f.clock.advance(1ms);
    view.toggle(icon);
    EXPECT_TRUE(view.isVisible());
    view.toggle(icon);
    EXPECT_FALSE(view.isVisible());

    // Closed with Escape, or closed long ago: the next click opens it at once.
    view.toggle(icon);
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_FALSE(view.isVisible());
    view.toggle(icon);
    EXPECT_TRUE(view.isVisible());
}

// The window manager hands the focus on from a closed chooser in its own time
// and may take it from the popover that asked for it first: the popover asks
// again, once, instead of closing; later, losing the activation closes it.
TEST_F(PopoverViewTest, AnActivationLostJustAfterAChooserIsAskedBackOnce)
{
    Shell::AppModel& model = skippedTabWith("notes.xyz");
    Ui::MenuBarView view(model);
    const QRect icon(200, 0, 24, 24);
    const auto loseActivation = [&view] {
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(&view, &deactivate);
    };
    const auto chooseAndCancel = [&] {
        f.dialogs.folderAnswer = std::nullopt;
        QTest::mouseClick(find<QAbstractButton>(view, "moveOnceButton"), Qt::LeftButton);
    };

    view.toggle(icon);
    chooseAndCancel();
    loseActivation();
    EXPECT_TRUE(view.isVisible()) << "closed as the focus came back from the chooser";
    loseActivation();
    EXPECT_FALSE(view.isVisible()) << "asked back more than once";

    f.clock.advance(Ui::MenuBarView::clickAfterClose);
    view.toggle(icon);
    ASSERT_TRUE(view.isVisible());
    chooseAndCancel();
    f.clock.advance(Ui::MenuBarView::settleAfterChooser);
    loseActivation();
    EXPECT_FALSE(view.isVisible()) << "kept open long after the chooser";
}

// Just after a chooser closed, a click on the program's main window is the
// user going there: the popover neither asks the activation back nor keeps
// it, whether the click comes before or after the window manager's hand-over.
TEST_F(PopoverViewTest, AClickOnTheMainWindowJustAfterAChooserIsTheUsers)
{
    Shell::AppModel& model = skippedTabWith("notes.xyz");
    Ui::MenuBarView view(model);
    QWidget mainWindow;
    mainWindow.resize(300, 200);
    mainWindow.show();
    const QRect icon(200, 0, 24, 24);
    const auto loseActivation = [&view] {
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(&view, &deactivate);
    };
    const auto chooseAndCancel = [&] {
        f.dialogs.folderAnswer = std::nullopt;
        QTest::mouseClick(find<QAbstractButton>(view, "moveOnceButton"), Qt::LeftButton);
    };
    for (const bool clickFirst : { true, false }) {
        SCOPED_TRACE(clickFirst ? "click, then the hand-over" : "hand-over, then the click");
        f.clock.advance(Ui::MenuBarView::clickAfterClose);
        view.toggle(icon);
        ASSERT_TRUE(view.isVisible());
        chooseAndCancel();
        if (!clickFirst)
            loseActivation();
        QTest::mousePress(&mainWindow, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QTest::mouseRelease(&mainWindow, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QApplication::processEvents();
        EXPECT_NE(QApplication::activeWindow(), &view) << "took the activation back";
        loseActivation();
        EXPECT_FALSE(view.isVisible()) << "took the click on the main window back";
    }
}

TEST_F(PopoverViewTest, PauseRowFollowsTheBreak)
{
    f.addFolder(s("Downloads"));
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    auto* row = find(view, "watchedFolderRow");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->accessibleName(), s("Downloads, Watching"));
    QTest::mouseClick(find<QAbstractButton>(view, "pauseForHourButton"), Qt::LeftButton);
    EXPECT_TRUE(model.engine().isPaused());
    auto* resume = find<QAbstractButton>(view, "resumeSortingButton");
    ASSERT_TRUE(resume);
    auto* status = find<Ui::Popover::RoleText>(view, "headerStatusLabel");
    EXPECT_TRUE(status->text().startsWith(s("Paused until ")));
    // Nothing is watched during the break: the folder's row says so too.
    EXPECT_EQ(find(view, "watchedFolderRow")->accessibleName(), s("Downloads, Paused"));
    QTest::mouseClick(resume, Qt::LeftButton);
    EXPECT_FALSE(model.engine().isPaused());
    EXPECT_TRUE(find(view, "pauseForHourButton"));
    EXPECT_EQ(find(view, "watchedFolderRow")->accessibleName(), s("Downloads, Watching"));
}

TEST_F(PopoverViewTest, MovedListShowsTheSecondToTheFourthSet)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    // Moves arrive one by one while the popover stays open; the rows follow in place.
    const struct {
        int moves;
        int rows;
    } cases[] = { { 1, 0 }, { 2, 1 }, { 4, 3 }, { 6, 3 } };
    int made = 0;
    for (const auto& item : cases) {
        for (; made < item.moves; ++made)
            moved(downloads, s("file%1.pdf").arg(made), 600 - made);
        EXPECT_EQ(visibleCount(view, "moveRow"), item.rows) << item.moves << " moves";
        EXPECT_TRUE(find(view, "showAllInHistoryButton"));
    }
    QStringList names;
    for (QWidget* row : view.findChildren<QWidget*>(s("moveRow"))) {
        if (row->isVisibleTo(&view))
            names << row->accessibleName().section(s(","), 0, 0);
    }
    EXPECT_EQ(names, (QStringList { s("file4.pdf"), s("file3.pdf"), s("file2.pdf") }));
    EXPECT_TRUE(find<QWidget>(view, "receiptCard")->accessibleName().contains(s("file5.pdf")));
}

TEST_F(PopoverViewTest, WatchedFoldersListFollowsEachFolder)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    Store::WatchedFolder* scans = f.addFolder(s("Scans"));
    scans->setPaused(true);
    f.store->insert(new Store::WatchedFolder(f.dir.filePath(s("Gone"))));
    f.store->save();
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    const auto rows = [&] {
        find(view, "watchedFolderRow");
        QStringList names;
        for (QWidget* row : view.findChildren<QWidget*>(s("watchedFolderRow"))) {
            if (row->isVisibleTo(&view))
                names << row->accessibleName();
        }
        return names;
    };
    EXPECT_EQ(rows(), (QStringList { s("Downloads, Watching"), s("Scans, Paused"), s("Gone, Folder Missing") }));
    // A missing folder is not one to fix the access of.
    EXPECT_FALSE(find(view, "fixAccessButton"));

    model.setPaused(true, downloads);
    EXPECT_EQ(rows().value(0), s("Downloads, Paused"));
    f.store->remove(scans);
    f.store->save();
    EXPECT_EQ(rows(), (QStringList { s("Downloads, Paused"), s("Gone, Folder Missing") }));
}

TEST_F(PopoverViewTest, UpdateRowOpensTheReleasePage)
{
    f.addFolder(s("Downloads"));
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    EXPECT_FALSE(find(view, "updateRow"));
    model.updates().updateFound(s("2.1"), QUrl(s("https://example.invalid/releases/2.1")));
    QWidget* row = find(view, "updateRow");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->accessibleName(), s("Tidewren 2.1 is ready"));
    auto* button = find<QAbstractButton>(view, "installUpdateButton");
    ASSERT_TRUE(button);
    // Nothing restarts on Linux: the button says what it does.
    EXPECT_EQ(button->text(), s("Open Release Page"));
    model.updates().updateAborted();
    EXPECT_FALSE(find(view, "updateRow"));
}

// Beside the longer button the sentence keeps every word: it wraps.
TEST_F(PopoverViewTest, UpdateRowKeepsItsWholeSentence)
{
    f.addFolder(s("Downloads"));
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    view.show();
    model.updates().updateFound(s("2.5.0"), QUrl(s("https://example.invalid/releases/2.5.0")));
    QWidget* label = find(view, "updateVersionLabel");
    ASSERT_TRUE(label);
    const QString text = s("Tidewren 2.5.0 is ready");
    const auto fits = [label, &text] {
        const QFontMetrics metrics(label->font());
        return label->width() >= metrics.horizontalAdvance(s("Tidewren"))
            && label->height()
            >= metrics.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, text).height();
    };
    EXPECT_TRUE(QTest::qWaitFor(fits, TestSupport::settleTimeoutMs)) << label->width() << " × " << label->height();
}

} // namespace

// On a store the user can't write, nothing sorted is said as the window says
// it: nothing will be, and why, rather than an invitation to drop a file.
TEST_F(PopoverViewTest, OnAStoreThatCannotBeWrittenTheEmptyReceiptSaysNothingIsSorted)
{
    const char* const variable = "TIDEWREN_TEST_READ_ONLY_POPOVER_STORE";
    if (qEnvironmentVariableIsEmpty(variable)) {
        std::string whyNot;
        const auto temporary = TestSupport::folderOfNobodys(whyNot);
        if (!temporary)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(TestSupport::leaveRootsStore(temporary->path(), [&](Store::Context& store) {
            store.insert(new Store::WatchedFolder(temporary->filePath(s("Downloads"))));
        }));
        TestSupport::runAgainAsNobody(temporary->path(), variable, temporary->filePath(s("Lumkett/Lumkett.store")), 60000);
        return;
    }

    // As nobody.
    auto opened = Store::Context::open(qEnvironmentVariable(variable));
    ASSERT_TRUE(opened) << opened.error().toStdString();
    f.store = std::move(opened.value());
    ASSERT_TRUE(f.store->isReadOnly());
    Shell::AppModel& model = f.makeModel();
    Ui::MenuBarView view(model);
    auto* empty = find<Ui::Popover::WrappedText>(view, "nothingSortedLabel");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), s("Tidewren can't save History, so it sorts nothing."));
}
