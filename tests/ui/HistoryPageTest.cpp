// The History page driven as a user would, over a real store in a temporary home.

#include "app/sort/Detached.h"
#include "app/popover/PopoverParts.h"
#include "app/theme/OutlinedIndicators.h"
#include "app/theme/Themed.h"
#include "app/window/ContentView.h"
#include "app/window/HistoryModel.h"
#include "app/window/HistoryPage.h"
#include "app/window/QuickLook.h"
#include "tests/support/HistoryRowsWait.h"
#include "tests/support/Wait.h"
#include "tests/ui/WindowFixture.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTime>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

class HistoryPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page titles its sections by the real clock, and these tests date
        // their records seconds to minutes back: in the first minutes of a day
        // those fall on yesterday, in a section of their own.
        if (QTime::currentTime().msecsSinceStartOfDay() < 10 * 60 * 1000)
            GTEST_SKIP() << "too close to midnight to date the records on one day";
        fixture.start();
    }

    // A skipped file is there: the engine's look at the skipped rows, which
    // the start began, drops the row of one that is gone.
    Store::MoveRecord* add(const QString& name, Store::MoveStatus status = Store::MoveStatus::moved,
        const QString& set = {}, qint64 secondsAgo = 60, std::optional<Engine::SkipReason> reason = std::nullopt)
    {
        auto* record = new Store::MoveRecord(name, fixture.dir.filePath(u"Downloads/"_s + name),
            fixture.dir.filePath(u"Files/"_s + name), u"Files"_s);
        if (status == Store::MoveStatus::skipped)
            fixture.dir.write(u"Downloads/"_s + name);
        record->setStatus(status);
        record->setSetID(set);
        record->setSkipReason(reason);
        record->setDate(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo));
        fixture.store().insert(record);
        return record;
    }
    void save()
    {
        fixture.store().save();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        showSaves();
    }
    // Every page on screen shows the saves: a frame after they came.
    static void showSaves()
    {
        const auto waiting = [] {
            const QList<QWidget*> widgets = QApplication::allWidgets();
            return std::any_of(widgets.cbegin(), widgets.cend(), [](QWidget* widget) {
                const auto* page = qobject_cast<const Ui::HistoryPage*>(widget);
                return page && page->hasSavesToShow();
            });
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return !waiting(); }, 10000));
    }
    // Files a minute or more old, newest first, each with its file in place.
    void addFiles(int count, const std::function<Store::MoveStatus(int)>& statusOf)
    {
        for (int i = 0; i < count; ++i) {
            fixture.dir.write(u"Files/file%1.pdf"_s.arg(i), "x");
            add(u"file%1.pdf"_s.arg(i), statusOf(i), {}, 60 + i);
        }
        save();
    }
    static void showAt900x600(Ui::HistoryPage& page)
    {
        page.resize(900, 600);
        page.show();
        EXPECT_TRUE(TestSupport::historyRowsShown());
    }
    static QStringList titles(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* action : menu->actions())
            out << (action->isSeparator() ? u"-"_s : (action->isEnabled() ? QString() : u"!"_s) + action->text());
        return out;
    }

    // The main window's own History page, the window shown on it at this size.
    Ui::HistoryPage* showWindowOnHistory(QSize size = { 920, 600 })
    {
        fixture.model().setSidebar(Store::SidebarItem::history);
        fixture.window->resize(size);
        fixture.window->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(TestSupport::historyRowsShown());
        return fixture.window->findChild<Ui::HistoryPage*>();
    }
    static QModelIndex firstRow(QTreeView* tree)
    {
        return tree->model()->index(0, 0, tree->model()->index(0, 0));
    }

    TestSupport::WindowFixture fixture;
};

} // namespace

TEST_F(HistoryPageTest, EmptyHistorySaysNoMovesYetAndSearchThatFindsNothingSaysSo)
{
    Ui::HistoryPage page(fixture.model());
    page.resize(900, 500);
    page.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    auto* title = page.findChild<QLabel*>(u"emptyTitleLabel"_s);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), u"No Moves Yet"_s);
    EXPECT_TRUE(title->isVisibleTo(&page));

    add(u"a.pdf"_s);
    save();
    EXPECT_FALSE(title->isVisibleTo(&page));
    QTest::keyClicks(page.findChild<QLineEdit*>(u"searchField"_s), u"zzz"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.model().historySearch(), u"zzz"_s);
    EXPECT_EQ(title->text(), u"No Results for “zzz”"_s);
    EXPECT_TRUE(title->isVisibleTo(&page));
}

TEST_F(HistoryPageTest, SavesRebuildOncePerTurnKeepingSelectionAndOpenSets)
{
    fixture.dir.write(u"Files/a.heic"_s, "x");
    add(u"a.jpg"_s, Store::MoveStatus::moved, u"S"_s, 30);
    Store::MoveRecord* heic = add(u"a.heic"_s, Store::MoveStatus::moved, u"S"_s, 40);
    Store::MoveRecord* single = add(u"b.pdf"_s, Store::MoveStatus::moved, {}, 50);
    save();
    Ui::HistoryPage page(fixture.model());
    page.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    QTreeView* tree = page.tree();
    ASSERT_EQ(tree->model()->rowCount(), 1);
    const QModelIndex today = tree->model()->index(0, 0);
    EXPECT_EQ(today.data().toString(), u"Today"_s);
    ASSERT_EQ(tree->model()->rowCount(today), 2);
    EXPECT_EQ(tree->model()->index(0, 0, today).data().toString(), u"a · HEIC, JPEG"_s);

    page.setOpen(heic->id(), true);
    fixture.model().setSelectedMove(single->id());
    QCoreApplication::processEvents();
    const int before = page.memo().rebuilds();

    // A burst of saves in one turn is one rebuild.
    for (int i = 0; i < 5; ++i) {
        add(u"burst%1.pdf"_s.arg(i), Store::MoveStatus::moved, {}, 100 + i);
        fixture.store().save();
    }
    QCoreApplication::processEvents();
    showSaves();
    EXPECT_EQ(page.memo().rebuilds(), before + 1);
    EXPECT_TRUE(page.isOpen(heic->id()));
    EXPECT_EQ(page.tableModel()->rowAt(tree->currentIndex())->id, single->id());

    // Selecting changes nothing of the memo.
    fixture.model().setSelectedMove(heic->id());
    QCoreApplication::processEvents();
    EXPECT_EQ(page.memo().rebuilds(), before + 1);
    EXPECT_TRUE(page.findChild<QToolButton*>(u"undoButton"_s)->isEnabled());
}

TEST_F(HistoryPageTest, RowMenuActsThroughTheEngine)
{
    fixture.dir.makeFolder(u"Downloads"_s);
    Store::MoveRecord* skipped = add(u"note.txt"_s, Store::MoveStatus::skipped, {}, 60, Engine::SkipReason::noRule);
    QFile file(fixture.dir.filePath(u"Downloads/note.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    save();
    Ui::HistoryPage page(fixture.model());
    page.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    QMenu* menu = page.menuFor(skipped->id());
    EXPECT_EQ(titles(menu), (QStringList { u"Sort Again"_s, u"Leave It"_s, u"-"_s, u"!Undo Move"_s,
        u"Quick Look"_s, u"Show in File Manager"_s, u"-"_s, u"New Rule from This File…"_s }));
    menu->actions().at(1)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(skipped->statusRaw(), u"leftInPlace"_s);
    delete menu;

    QMenu* none = page.menuFor({ Store::Model::moveRecord, 9999 });
    EXPECT_TRUE(none->actions().isEmpty());
    delete none;
}

TEST_F(HistoryPageTest, SpacePreviewsTheSelectionOrPostsTheNoticeAndPassesWithoutOne)
{
    Store::MoveRecord* gone = add(u"gone.pdf"_s);
    save();
    Ui::HistoryPage page(fixture.model());
    page.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    QTest::keyClick(page.tree(), Qt::Key_Space);
    EXPECT_FALSE(fixture.model().notice());

    fixture.model().setSelectedMove(gone->id());
    QCoreApplication::processEvents();
    QTest::keyClick(page.tree(), Qt::Key_Space);
    ASSERT_TRUE(fixture.model().notice());
    EXPECT_TRUE(fixture.model().notice()->startsWith(u"Tidewren can’t find gone.pdf"_s));
    EXPECT_FALSE(page.quickLook()->isVisible());
}

TEST(HistoryPageTexts, FilterText)
{
    EXPECT_EQ(Ui::HistoryPage::filterText(u"Invoices"_s, std::nullopt), u"Filtered by Invoices"_s);
    EXPECT_EQ(Ui::HistoryPage::filterText(std::nullopt, u"/home/u/Downloads/"_s), u"Filtered by Downloads"_s);
    EXPECT_EQ(Ui::HistoryPage::filterText(u"Invoices"_s, u"/home/u/Downloads"_s),
        u"Filtered by Invoices and Downloads"_s);
    EXPECT_TRUE(Ui::HistoryPage::filterText(std::nullopt, std::nullopt).isEmpty());
}

TEST_F(HistoryPageTest, FilterMenuOffersTheRulesAndSetsAndClearsTheFilter)
{
    for (const QString& rule : { u"Photos"_s, u"Invoices & Bills"_s }) {
        auto* record = new Store::MoveRecord(rule + u".pdf"_s, fixture.dir.filePath(u"Downloads/x.pdf"_s),
            fixture.dir.filePath(u"Files/x.pdf"_s), rule);
        record->setDate(QDateTime::currentDateTimeUtc());
        fixture.store().insert(record);
    }
    save();
    Ui::HistoryPage page(fixture.model());
    page.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    auto* menu = page.findChild<QMenu*>(u"filterMenu"_s);
    ASSERT_TRUE(menu);
    Q_EMIT menu->aboutToShow();
    auto* rules = menu->findChild<QMenu*>(u"ruleFilterMenu"_s);
    ASSERT_TRUE(rules);
    EXPECT_EQ(titles(rules), (QStringList { u"All Rules"_s, u"Invoices && Bills"_s, u"Photos"_s }));
    EXPECT_TRUE(rules->actions().first()->isChecked());

    rules->actions().at(1)->trigger();
    EXPECT_EQ(fixture.model().historyRule(), std::optional(u"Invoices & Bills"_s));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.memo().sections().first().items.size(), 1);

    Q_EMIT menu->aboutToShow();
    ASSERT_EQ(menu->findChildren<QMenu*>(u"ruleFilterMenu"_s).size(), 1) << "the last submenus are gone";
    rules = menu->findChild<QMenu*>(u"ruleFilterMenu"_s);
    EXPECT_TRUE(rules->actions().at(1)->isChecked());
    ASSERT_EQ(titles(menu).last(), u"Show Everything"_s);
    menu->actions().last()->trigger();
    EXPECT_EQ(fixture.model().historyRule(), std::nullopt);
}

TEST_F(HistoryPageTest, ReceiptCardFollowsTheSelectionAndGoesAfterItsUndo)
{
    fixture.dir.makeFolder(u"Downloads"_s);
    const auto movedFile = [this](const QString& name, const QString& set, qint64 secondsAgo) {
        fixture.dir.write(u"Files/"_s + name, "x");
        return add(name, Store::MoveStatus::moved, set, secondsAgo);
    };
    Store::MoveRecord* invoice = movedFile(u"invoice.pdf"_s, {}, 30);
    Store::MoveRecord* jpeg = movedFile(u"IMG_1.jpg"_s, u"S"_s, 40);
    Store::MoveRecord* heic = movedFile(u"IMG_1.heic"_s, u"S"_s, 40);
    Store::MoveRecord* skipped = add(u"note.txt"_s, Store::MoveStatus::skipped, {}, 50, Engine::SkipReason::noRule);
    invoice->setDate(fixture.clock.now().addSecs(-30));
    save();
    Ui::HistoryPage page(fixture.model());
    page.resize(1200, 600);
    page.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    const auto card = [&page]() -> QWidget* {
        QCoreApplication::processEvents();
        for (QWidget* candidate : page.findChildren<QWidget*>(u"receiptCard"_s))
            if (candidate->isVisibleTo(&page))
                return candidate;
        return nullptr;
    };
    const auto select = [this](std::optional<Store::PersistentID> id) {
        fixture.model().setSelectedMove(id);
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(card()) << "nothing selected";

    select(invoice->id());
    ASSERT_TRUE(card());
    // A folder outside the home folder goes by its last three components,
    // however deep the temporary folder lies.
    const QStringList parts = fixture.dir.filePath(u"Files"_s).split(u'/', Qt::SkipEmptyParts);
    const QString to = (parts.size() > 3 ? u"…/"_s : QString()) + parts.mid(std::max<qsizetype>(parts.size() - 3, 0)).join(u'/');
    EXPECT_EQ(card()->accessibleName(), u"Newest move: invoice.pdf, to "_s + to + u", rule Files"_s);
    EXPECT_LE(page.receiptCard()->width(), 640);
    EXPECT_EQ(page.receiptCard()->mapTo(&page, QPoint()).x(), page.tree()->mapTo(&page, QPoint()).x() + 20)
        << "leading, padded";
    const auto sortedLine = [&card] {
        for (const auto* text : card()->findChildren<Ui::Popover::RoleText*>())
            if (text->text().startsWith(u"Sorted "_s))
                return text->text();
        return QString();
    };
    EXPECT_EQ(sortedLine(), u"Sorted just now"_s);
    fixture.clock.advance(std::chrono::minutes(5));
    page.hide();
    page.show();
    EXPECT_EQ(sortedLine(), u"Sorted 5 min ago"_s) << "fresh when the page is shown again";

    // A set member selected: the card speaks for the set, led as in the popover.
    select(jpeg->id());
    ASSERT_TRUE(card());
    EXPECT_TRUE(card()->accessibleName().startsWith(u"Newest move: IMG_1 · HEIC, JPEG, to "_s));
    EXPECT_EQ(page.receiptGroup()->lead, heic);

    select(skipped->id());
    EXPECT_FALSE(card());
    select(Store::PersistentID { Store::Model::moveRecord, 9999 });
    EXPECT_FALSE(card()) << "a record that no longer exists";

    select(invoice->id());
    ASSERT_TRUE(card());
    QAbstractButton* undo = nullptr;
    for (auto* button : card()->findChildren<QAbstractButton*>(u"undoButton"_s))
        undo = button;
    ASSERT_TRUE(undo && undo->isEnabled());
    EXPECT_EQ(page.findChild<QLineEdit*>(u"searchField"_s)->nextInFocusChain(), undo) << "reading order";
    QTest::mouseClick(undo, Qt::LeftButton);
    // The file goes back on a worker, and the record changes once it is back.
    ASSERT_TRUE(TestSupport::settle([&] { return invoice->status() == Store::MoveStatus::undone; }));
    EXPECT_TRUE(QFile::exists(fixture.dir.filePath(u"Downloads/invoice.pdf"_s)));
    EXPECT_EQ(fixture.model().popoverPutBack(), invoice) << "the popover's put-back window is open";
    QCoreApplication::processEvents();
    showSaves();
    EXPECT_FALSE(card()) << "the undone record is no move any more";
    EXPECT_EQ(fixture.model().selectedMove(), std::optional(invoice->id()));
}

// A move whose file was moved on since has nothing to put back: the card
// says it was moved again since (with no link to the History the user is
// on), and no Undo anywhere on the page offers it.
TEST_F(HistoryPageTest, UndoIsOfferedOnlyWhileTheMovedFileIsWhereItWasMoved)
{
    fixture.dir.makeFolder(u"Downloads"_s);
    for (const QString& name : { u"invoice.pdf"_s, u"IMG_2.heic"_s, u"IMG_2.jpg"_s })
        fixture.dir.write(u"Files/"_s + name, "x");
    Store::MoveRecord* invoice = add(u"invoice.pdf"_s, Store::MoveStatus::moved, {}, 30);
    Store::MoveRecord* jpeg = add(u"IMG_2.jpg"_s, Store::MoveStatus::moved, u"S"_s, 40);
    add(u"IMG_2.heic"_s, Store::MoveStatus::moved, u"S"_s, 40);
    save();
    Ui::HistoryPage page(fixture.model());
    page.resize(1200, 600);
    page.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    auto* toolbarUndo = page.findChild<QToolButton*>(u"undoButton"_s, Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(toolbarUndo);
    const auto movedAgainShown = [&page] {
        for (const auto* link : page.findChildren<QAbstractButton*>()) {
            if (link->text().contains(u"History"_s) && link->isVisibleTo(&page))
                ADD_FAILURE() << "the card offers " << link->text().toStdString();
        }
        for (const auto* text : page.findChildren<Ui::Popover::RoleText*>()) {
            if (text->text() == u"Moved again since it was sorted"_s && text->isVisibleTo(&page))
                return true;
        }
        return false;
    };
    const auto menuUndo = [&page](const Store::MoveRecord* record) {
        std::unique_ptr<QMenu> menu(page.menuFor(record->id()));
        for (const QAction* action : menu->actions()) {
            if (action->text() == u"Undo Move"_s)
                return action->isEnabled();
        }
        ADD_FAILURE() << "no Undo Move";
        return false;
    };
    const auto select = [this](const Store::MoveRecord* record) {
        fixture.model().setSelectedMove(std::nullopt);
        fixture.model().setSelectedMove(record->id());
        QCoreApplication::processEvents();
    };

    // `gone` is the file taken away before the record is selected; a set
    // goes by the file its card leads with (the HEIC), as the card does.
    struct Case {
        const char* what;
        Store::MoveRecord* selected;
        QString gone;
        bool undo;
    };
    const QList<Case> cases {
        { "in place", invoice, {}, true },
        { "moved again since", invoice, u"Files/invoice.pdf"_s, false },
        { "a set in place", jpeg, {}, true },
        { "a set member in place, its lead moved on", jpeg, u"Files/IMG_2.heic"_s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.gone.isEmpty()) {
            ASSERT_TRUE(QFile::remove(fixture.dir.filePath(c.gone)));
        }
        select(c.selected);
        ASSERT_TRUE(page.receiptCard());
        EXPECT_EQ(movedAgainShown(), !c.undo);
        EXPECT_EQ(toolbarUndo->isEnabled(), c.undo);
        EXPECT_EQ(menuUndo(c.selected), c.undo);
    }
    QTest::mouseClick(toolbarUndo, Qt::LeftButton);
    EXPECT_EQ(jpeg->status(), Store::MoveStatus::moved) << "a disabled Undo does nothing";
}

// At login the window is closed: the History is not read until the page is
// shown, saves meanwhile only mark it stale, another page in front keeps the
// rows for the way back, and closing the window lets them go.
TEST_F(HistoryPageTest, ReadsNothingUntilShownAndLetsTheRowsGoWhenTheWindowCloses)
{
    add(u"a.pdf"_s);
    save();
    // Made (as a page is when first shown) while the window stays closed.
    auto* page = qobject_cast<Ui::HistoryPage*>(fixture.window->content()->page(u"history"_s));
    ASSERT_TRUE(page);
    add(u"b.pdf"_s);
    save();
    EXPECT_FALSE(page->holdsRows()) << "never shown";

    page = showWindowOnHistory();
    ASSERT_TRUE(page->holdsRows());
    EXPECT_EQ(page->memo().rows().size(), 2);

    fixture.model().setSidebar(Store::SidebarItem::folders);
    QCoreApplication::processEvents();
    add(u"c.pdf"_s);
    save();
    EXPECT_TRUE(page->holdsRows()) << "the window is open";
    EXPECT_EQ(page->memo().rows().size(), 2) << "hidden: stale until shown";
    fixture.model().setSidebar(Store::SidebarItem::history);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->memo().rows().size(), 3);
    EXPECT_EQ(page->tree()->model()->rowCount(page->tree()->model()->index(0, 0)), 3);

    // Closed within the frame after a save: the save only marks it stale.
    add(u"c2.pdf"_s);
    fixture.store().save();
    QCoreApplication::processEvents();
    fixture.window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([page] { return !page->hasSavesToShow(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->holdsRows());
    EXPECT_EQ(page->tree()->model()->rowCount(), 0);
    add(u"d.pdf"_s);
    save();
    EXPECT_FALSE(page->holdsRows());
    fixture.window->show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    EXPECT_EQ(page->memo().rows().size(), 5);
}

// While the page is shown, a save's records go in their places: inserted,
// changed (out of the scope shown, or to another rule) and deleted, as a
// fresh reading would show them.
TEST_F(HistoryPageTest, SavesWhileShownBringTheRowsTheyTouched)
{
    Store::MoveRecord* kept = add(u"kept.pdf"_s, Store::MoveStatus::moved, {}, 300);
    Store::MoveRecord* undone = add(u"undone.pdf"_s, Store::MoveStatus::moved, {}, 200);
    Store::MoveRecord* gone = add(u"gone.pdf"_s, Store::MoveStatus::moved, {}, 100);
    save();
    fixture.model().setHistoryScope(Store::HistoryScope::moved);
    Ui::HistoryPage page(fixture.model());
    page.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    QCoreApplication::processEvents();
    ASSERT_EQ(page.memo().rows().size(), 3);

    add(u"new.pdf"_s, Store::MoveStatus::moved, {}, 10);
    add(u"skipped.pdf"_s, Store::MoveStatus::skipped, {}, 20);
    undone->setStatus(Store::MoveStatus::undone);
    kept->setRuleName(u"Renamed"_s);
    fixture.store().remove(gone);
    save();

    QStringList shown;
    const QModelIndex today = page.tree()->model()->index(0, 0);
    for (int row = 0; row < page.tree()->model()->rowCount(today); ++row)
        shown << page.tree()->model()->index(row, 0, today).data().toString() + u' '
                + page.tree()->model()->index(row, Ui::HistoryModel::ruleColumn, today).data().toString();
    EXPECT_EQ(shown, (QStringList { u"new.pdf Files"_s, u"undone.pdf Files"_s, u"kept.pdf Renamed"_s }));
    EXPECT_EQ(page.memo().rows().size(), 4) << "the skipped one is read, the deleted one gone";
    EXPECT_EQ(page.memo().ruleNames(), (QStringList { u"Files"_s, u"Renamed"_s }));
    fixture.model().setHistoryScope(Store::HistoryScope::skipped);
    QCoreApplication::processEvents();
    ASSERT_EQ(page.tree()->model()->rowCount(), 1);
    EXPECT_EQ(firstRow(page.tree()).data().toString(), u"skipped.pdf"_s);
}

// The file name is in view at every size of the window, and where a file
// went gets room as the window grows; each cell is cut as its text asks.
TEST_F(HistoryPageTest, ColumnsFitTheWindowAndCutEachCellAsItAsks)
{
    const QString longName = u"Quarterly statement for the household account, final version (2).pdf"_s;
    auto* moved = new Store::MoveRecord(longName, fixture.dir.filePath(u"Downloads/"_s + longName),
        fixture.dir.filePath(u"Archive/Finance/Household/Statements/2026/Quarterly/"_s + longName), u"Finance"_s);
    moved->setDate(QDateTime::currentDateTimeUtc());
    fixture.store().insert(moved);
    add(u"note.txt"_s, Store::MoveStatus::skipped, {}, 60, Engine::SkipReason::noRule);
    save();

    int movedToAtDefault = 0;
    for (const QSize size : { QSize(720, 440), QSize(920, 600), QSize(1280, 800) }) {
        SCOPED_TRACE(size.width());
        Ui::HistoryPage* page = showWindowOnHistory(size);
        fixture.window->resize(size);
        QCoreApplication::processEvents();
        QTreeView* tree = page->tree();
        const QRect file = tree->visualRect(firstRow(tree));
        EXPECT_GE(file.left(), 0);
        EXPECT_LE(file.right(), tree->viewport()->width()) << "in view without scrolling";
        EXPECT_GE(file.width(), 140);
        const int movedTo = tree->columnWidth(Ui::HistoryModel::movedToColumn);
        if (size.width() == 920)
            movedToAtDefault = movedTo;
        if (size.width() == 1280) {
            EXPECT_GT(movedTo, movedToAtDefault + 100) << "a wider window shows more of the path";
        }
    }

    // What the delegate draws with: a file name and a path cut in the middle,
    // a skip reason at its end.
    QTreeView* tree = fixture.window->findChild<Ui::HistoryPage*>()->tree();
    auto* delegate = qobject_cast<Ui::HistoryDelegate*>(tree->itemDelegate());
    ASSERT_TRUE(delegate);
    const QModelIndex today = tree->model()->index(0, 0);
    const auto elide = [&](int row, int column) {
        QStyleOptionViewItem option;
        option.textElideMode = Qt::ElideNone;
        delegate->initStyleOption(&option, tree->model()->index(row, column, today));
        return option.textElideMode;
    };
    EXPECT_EQ(elide(0, Ui::HistoryModel::fileColumn), Qt::ElideMiddle);
    EXPECT_EQ(elide(0, Ui::HistoryModel::movedToColumn), Qt::ElideMiddle);
    EXPECT_EQ(elide(1, Ui::HistoryModel::movedToColumn), Qt::ElideRight) << "the skip reason";
}

// The delegate keeps each cell's laid-out text for the next paint: the table
// must look exactly as the style draws it, laying every text out again, with
// texts cut in the middle and at the end, a selected row, a symbol beside a
// text, a set's title over its open members, both directions of writing,
// and after the columns changed width.
TEST_F(HistoryPageTest, KeptTextsPaintExactlyAsTheStyleDraws)
{
    const QString longName = u"Quarterly statement for the household account, final version (2).pdf"_s;
    add(longName);
    Store::MoveRecord* photo = add(u"IMG_0042.heic"_s, Store::MoveStatus::moved, u"set-1"_s, 70);
    add(u"IMG_0042.jpg"_s, Store::MoveStatus::moved, u"set-1"_s, 70);
    Store::MoveRecord* note = add(u"note with a reason that is cut at its end.txt"_s, Store::MoveStatus::skipped,
        {}, 80, Engine::SkipReason::noRule);
    add(u"gone.pdf"_s, Store::MoveStatus::failed, {}, 3 * 86400);
    add(u"naïve – café.pdf"_s, Store::MoveStatus::moved, {}, 40 * 86400);
    save();

    // Every cell drawn as the style draws it.
    class StyleDrawn : public Ui::HistoryDelegate {
    public:
        using HistoryDelegate::HistoryDelegate;
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            paintAsStyle(painter, option, index);
        }
    };
    Ui::HistoryPage* page = showWindowOnHistory({ 920, 600 });
    QTreeView* tree = page->tree();
    const QString style = tree->style()->name().toLower();
    ASSERT_TRUE(style == u"fusion"_s || style == u"windows"_s) << "the texts are kept only with Qt's own styles";
    page->setOpen(photo->id(), true);
    ASSERT_TRUE(page->isOpen(photo->id()));
    auto* kept = tree->itemDelegate();
    StyleDrawn styleDrawn;

    struct Case {
        const char* name;
        int width;
        bool selected;
        Qt::LayoutDirection direction;
    };
    const Case cases[] = {
        { "wide", 1280, false, Qt::LeftToRight },
        { "narrow, texts cut", 720, false, Qt::LeftToRight },
        { "a row selected", 920, true, Qt::LeftToRight },
        { "right to left, cut", 720, true, Qt::RightToLeft },
        { "wide again", 1280, true, Qt::LeftToRight },
    };
    // Qt's style, and the program's own over it, which frames the focused row.
    Ui::OutlinedIndicators programStyle(QStyleFactory::create(style));
    for (QStyle* over : { static_cast<QStyle*>(nullptr), static_cast<QStyle*>(&programStyle) }) {
        SCOPED_TRACE(over ? "the program's style" : "Qt's style");
        tree->setStyle(over);
        fixture.window->activateWindow();
        tree->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->hasFocus(); }, 10000));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            fixture.window->setLayoutDirection(c.direction);
            fixture.window->resize(c.width, 600);
            if (c.selected)
                fixture.model().setSelectedMove(note->id());
            else
                fixture.model().setSelectedMove(std::nullopt);
            QCoreApplication::processEvents();
            // Twice with the kept texts: the second paint draws what the first kept.
            const QImage first = tree->viewport()->grab().toImage();
            const QImage second = tree->viewport()->grab().toImage();
            tree->setItemDelegate(&styleDrawn);
            const QImage drawn = tree->viewport()->grab().toImage();
            tree->setItemDelegate(kept);
            EXPECT_EQ(first, drawn);
            EXPECT_EQ(second, drawn);
        }
    }
    tree->setStyle(nullptr);
}

// A search as long as it likes never widens the page: the title is cut to
// the room over the table. With a filter on, spelling is not the advice.
TEST_F(HistoryPageTest, NoResultsFitsTheTableAndAdvisesWhatHidesTheRows)
{
    add(u"a.pdf"_s);
    save();
    Ui::HistoryPage* page = showWindowOnHistory({ 720, 440 });
    auto* splitter = fixture.window->findChild<QSplitter*>();
    ASSERT_TRUE(splitter);
    QCoreApplication::processEvents();
    const QList<int> before = splitter->sizes();
    const QString search = QString(u"averyveryverylongsearch"_s).repeated(12);
    fixture.model().setHistorySearch(search);
    QCoreApplication::processEvents();
    auto* title = page->findChild<QLabel*>(u"emptyTitleLabel"_s);
    auto* advice = page->findChild<QLabel*>(u"emptyTextLabel"_s);
    ASSERT_TRUE(title->isVisible());
    EXPECT_EQ(fixture.window->width(), 720);
    EXPECT_EQ(splitter->sizes(), before) << "neither the sidebar nor the page changes width";
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
    EXPECT_TRUE(title->text().startsWith(u"No Results for “averyvery"_s));
    EXPECT_EQ(advice->text(), u"Check the spelling or try a new search."_s);

    fixture.model().setHistorySearch(u"zzz"_s);
    fixture.model().setHistoryRule(u"Invoices"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(title->text(), u"No Results for “zzz”"_s);
    EXPECT_FALSE(advice->text().contains(u"spelling"_s)) << qPrintable(advice->text());
    fixture.model().setHistorySearch({});
    QCoreApplication::processEvents();
    EXPECT_EQ(title->text(), u"No Results"_s);
    EXPECT_FALSE(advice->text().contains(u"spelling"_s));
}

// Selecting a row brings the receipt card above the table: the row the
// pointer selected stays under the pointer.
TEST_F(HistoryPageTest, SelectedRowStaysUnderThePointerWhenTheCardComes)
{
    addFiles(60, [](int) { return Store::MoveStatus::moved; });
    Ui::HistoryPage page(fixture.model());
    showAt900x600(page);
    QTreeView* tree = page.tree();
    tree->verticalScrollBar()->setValue(300);
    QCoreApplication::processEvents();
    const QPoint pointer(100, 200);
    const QModelIndex clicked = tree->indexAt(pointer);
    ASSERT_TRUE(clicked.isValid());
    const int y = tree->viewport()->mapTo(&page, tree->visualRect(clicked).topLeft()).y();
    const QPoint onPage = tree->viewport()->mapTo(&page, pointer);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pointer);
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.receiptCard() && page.receiptCard()->isVisible());
    EXPECT_EQ(tree->indexAt(tree->viewport()->mapFrom(&page, onPage)), clicked);
    EXPECT_EQ(tree->viewport()->mapTo(&page, tree->visualRect(clicked).topLeft()).y(), y);
}

// Near the table's top there is no room to keep the row in place when the
// card comes or goes: the row the pointer pressed is the row selected, not
// the one the moving table brings under it.
TEST_F(HistoryPageTest, APressNearTheTopSelectsTheRowPressedWhenTheCardComesAndGoes)
{
    // Moved and skipped files by turns, newest first: a moved row brings the
    // card, a skipped one takes it away.
    addFiles(80, [](int i) { return i % 2 ? Store::MoveStatus::moved : Store::MoveStatus::skipped; });
    Ui::HistoryPage page(fixture.model());
    showAt900x600(page);
    QTreeView* tree = page.tree();
    const QModelIndex section = tree->model()->index(0, 0);
    for (const bool moved : { true, false }) {
        QModelIndex pressed;
        for (int r = moved ? 1 : 0; r < tree->model()->rowCount(section) && !pressed.isValid(); r += 2) {
            const QModelIndex index = tree->model()->index(r, 0, section);
            if (tree->viewport()->rect().contains(tree->visualRect(index)))
                pressed = index;
        }
        ASSERT_TRUE(pressed.isValid()) << moved;
        const QPoint onPage = tree->viewport()->mapTo(&page, tree->visualRect(pressed).center());
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, tree->viewport()->mapFrom(&page, onPage));
        QCoreApplication::processEvents();
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, tree->viewport()->mapFrom(&page, onPage));
        QCoreApplication::processEvents();
        const QModelIndexList selected = tree->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << moved;
        EXPECT_EQ(selected.first(), pressed) << moved;
        EXPECT_EQ(tree->currentIndex().siblingAtColumn(0), pressed) << moved;
        EXPECT_EQ(page.receiptCard() != nullptr && page.receiptCard()->isVisible(), moved);
    }
}

// The preview is the page's: turning to another page closes it.
TEST_F(HistoryPageTest, LeavingThePageClosesThePreview)
{
    fixture.dir.write(u"Files/note.txt"_s, "hello");
    Store::MoveRecord* record = add(u"note.txt"_s);
    save();
    Ui::HistoryPage* page = showWindowOnHistory();
    const int index = page->memo().indexOf(record->id());
    ASSERT_GE(index, 0);
    page->preview(page->memo().row(index));
    ASSERT_TRUE(page->quickLook()->isVisible());
    fixture.model().setSidebar(Store::SidebarItem::rules);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->quickLook()->isVisible());
}

namespace {

// The table as its model shows it, a line per row: a section's title, then
// its rows by record and file cell, each set's records under its lead.
QStringList tableOf(const QAbstractItemModel& model)
{
    QStringList lines;
    for (int s = 0; s < model.rowCount(); ++s) {
        const QModelIndex section = model.index(s, 0);
        lines << section.data().toString();
        for (int g = 0; g < model.rowCount(section); ++g) {
            const QModelIndex lead = model.index(g, 0, section);
            lines << u"  "_s + lead.data().toString() + u" | "_s
                    + model.index(g, Ui::HistoryModel::statusColumn, section).data().toString() + u" | "_s
                    + model.index(g, Ui::HistoryModel::whenColumn, section).data().toString();
            for (int c = 0; c < model.rowCount(lead); ++c)
                lines << u"    "_s + model.index(c, 0, lead).data().toString();
        }
    }
    return lines;
}

} // namespace

// A save while the page is shown is told to the table row by row: one new
// record is one row inserted at the top, with nothing reset, and the row
// the user selected, the set they opened and the rows they look at stay.
TEST_F(HistoryPageTest, SaveWhileShownInsertsTheNewRowAndKeepsWhatTheUserLooksAt)
{
    // All of it today, or the new record opens a section of its own: within
    // the hour after midnight the records are dated closer together.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 sinceMidnight = now.time().msecsSinceStartOfDay();
    if (sinceMidnight < 5'000)
        GTEST_SKIP() << "too close to midnight to date the records on one day";
    const double scale = std::min(1.0, double(sinceMidnight - 2'000) / 3'300'000.0);
    const auto dated = [&](Store::MoveRecord* record, qint64 secondsAgo) {
        record->setDate(now.toUTC().addMSecs(-qint64(double(secondsAgo * 1000) * scale)));
        return record;
    };
    dated(add(u"a.jpg"_s, Store::MoveStatus::moved, u"S"_s), 3000);
    Store::MoveRecord* heic = dated(add(u"a.heic"_s, Store::MoveStatus::moved, u"S"_s), 3010);
    for (int i = 0; i < 60; ++i)
        dated(add(u"file%1.pdf"_s.arg(i), Store::MoveStatus::moved), 3100 + i);
    Store::MoveRecord* selected = dated(add(u"chosen.pdf"_s, Store::MoveStatus::moved), 3200);
    save();
    Ui::HistoryPage page(fixture.model());
    page.resize(900, 500);
    page.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    QCoreApplication::processEvents();
    QTreeView* tree = page.tree();
    QAbstractItemModel* model = tree->model();
    page.setOpen(heic->id(), true);
    fixture.model().setSelectedMove(selected->id());
    QCoreApplication::processEvents();
    tree->verticalScrollBar()->setValue(200);
    QCoreApplication::processEvents();
    const QModelIndex looked = tree->indexAt(QPoint(5, 40));
    const Ui::HistoryRow* lookedRow = page.tableModel()->rowAt(looked);
    ASSERT_TRUE(lookedRow);
    const Store::PersistentID lookedId = lookedRow->id;
    const int lookedY = tree->visualRect(looked).top();

    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    dated(add(u"new.pdf"_s, Store::MoveStatus::moved), 10);
    save();

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(layouts.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    const QModelIndex today = model->index(0, 0);
    EXPECT_EQ(inserted.first().at(0).value<QModelIndex>(), today);
    EXPECT_EQ(inserted.first().at(1).toInt(), 0);
    EXPECT_EQ(inserted.first().at(2).toInt(), 0);
    EXPECT_EQ(firstRow(tree).data().toString(), u"new.pdf"_s);

    EXPECT_TRUE(page.isOpen(heic->id()));
    EXPECT_EQ(fixture.model().selectedMove(), selected->id());
    ASSERT_TRUE(page.tableModel()->rowAt(tree->currentIndex()));
    EXPECT_EQ(page.tableModel()->rowAt(tree->currentIndex())->id, selected->id());
    const QModelIndex lookedNow = page.tableModel()->indexOf(lookedId);
    EXPECT_EQ(tree->visualRect(lookedNow).top(), lookedY) << "the rows in view stay where they were";

    // At the top, the new rows are what shows, in one paint of the table.
    tree->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } count;
    tree->viewport()->installEventFilter(&count);
    dated(add(u"newer.pdf"_s, Store::MoveStatus::moved), 5);
    fixture.store().save();
    QCoreApplication::sendPostedEvents();
    // Brought up to date and painted before any timer runs: the tree has
    // laid the new row out before its paint, not within it.
    page.rebuildNow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    tree->viewport()->removeEventFilter(&count);
    EXPECT_EQ(count.paints, 1);
    EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
    EXPECT_EQ(tree->indexAt(QPoint(5, tree->visualRect(firstRow(tree)).center().y())), firstRow(tree));
    EXPECT_EQ(firstRow(tree).data().toString(), u"newer.pdf"_s);
    EXPECT_EQ(resets.count(), 0);

    // A record that changes in place is a change of its row, not a new row.
    inserted.clear();
    removed.clear();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    selected->setStatus(Store::MoveStatus::undone);
    save();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model->index(page.tableModel()->indexOf(selected->id()).row(), Ui::HistoryModel::statusColumn,
                  page.tableModel()->indexOf(selected->id()).parent())
                  .data()
                  .toString(),
        u"Undone"_s);
    EXPECT_EQ(page.tableModel()->rowAt(tree->currentIndex())->id, selected->id());
}

// Whatever a run of saves does (records added to the top and in between,
// sets that gain and lose records and change their lead, records undone,
// sorted again or deleted, a section that empties), the table told row by
// row shows what a table made afresh from the same rows shows.
TEST_F(HistoryPageTest, RowByRowTableMatchesOneMadeAfresh)
{
    QList<Store::MoveRecord*> records;
    for (int i = 0; i < 30; ++i) {
        const QString set = i % 4 == 0 ? u"S%1"_s.arg(i / 8) : QString();
        const QString name = (i % 3 == 0 ? u"IMG_%1.jpg"_s : u"doc_%1.pdf"_s).arg(i);
        records << add(name, Store::MoveStatus::moved, set, 3600 * 7 * i + 60);
    }
    save();
    // Told to a table that holds every row, and to one that holds the newest
    // few (as the table of a long History does), with what it holds then.
    const std::array<std::pair<Store::HistoryScope, int>, 2> runs { { { Store::HistoryScope::all, 0 },
        { Store::HistoryScope::moved, 3 } } };
    for (const auto& [scope, rowsAtOnce] : runs) {
        SCOPED_TRACE(qPrintable(Engine::rawValue(scope) + u" "_s + QString::number(rowsAtOnce)));
        fixture.model().setHistoryScope(scope);
        Ui::HistoryPage page(fixture.model());
        if (rowsAtOnce > 0)
            page.tableModel()->setRowsAtOnce(rowsAtOnce);
        page.resize(900, 500);
        page.show();
        ASSERT_TRUE(TestSupport::historyRowsShown());
        QCoreApplication::processEvents();
        // Every insert and remove told agrees with the rows the model then has.
        QAbstractItemModelTester tester(page.tree()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy resets(page.tree()->model(), &QAbstractItemModel::modelReset);
        const auto check = [&](const char* step) {
            SCOPED_TRACE(step);
            Ui::HistoryModel afresh;
            afresh.setRowsAtOnce(rowsAtOnce > 0 ? page.tableModel()->rowsHeld() : Ui::HistoryModel::kRowsAtOnce);
            auto memo = std::make_shared<Ui::HistoryMemo>(page.memo());
            afresh.setMemo(memo, nullptr);
            EXPECT_EQ(tableOf(*page.tree()->model()), tableOf(afresh));
            EXPECT_EQ(page.tableModel()->holdsEverything(), rowsAtOnce == 0);
            EXPECT_GE(page.tableModel()->rowsHeld(), std::min(rowsAtOnce, 1));
            EXPECT_EQ(resets.count(), 0);
        };
        add(u"top.pdf"_s, Store::MoveStatus::moved, {}, 5);
        add(u"IMG_0.heic"_s, Store::MoveStatus::moved, u"S0"_s, 30);
        add(u"between.pdf"_s, Store::MoveStatus::moved, {}, 3600 * 7 * 5);
        // Under its set's lead, beside the others.
        add(u"a.txt"_s, Store::MoveStatus::moved, u"S1"_s, 3600 * 7 * 13);
        save();
        check("added");
        // Sorted again among the newest, a set's member among them: only
        // the head of the list moves.
        Store::MoveRecord* first = add(u"IMG_9.heic"_s, Store::MoveStatus::moved, u"N"_s, 4);
        add(u"second.pdf"_s, Store::MoveStatus::moved, {}, 3);
        add(u"IMG_9.jpg"_s, Store::MoveStatus::moved, u"N"_s, 2);
        save();
        check("three on top");
        first->setDate(QDateTime::currentDateTimeUtc());
        save();
        check("sorted again among the newest");
        // A burst notes its files as waiting, then sorts them again a few at
        // a time: each goes to the top, and the rows between keep theirs.
        QList<Store::MoveRecord*> waiting;
        for (int i = 0; i < 6; ++i)
            waiting << add(u"wait_%1.pdf"_s.arg(i), Store::MoveStatus::skipped, {}, 1, Engine::SkipReason::noRule);
        save();
        check("noted as waiting");
        for (const QList<int>& sorted : QList<QList<int>> { { 4, 1 }, { 0 }, { 5, 2 } }) {
            for (int i : sorted) {
                waiting.at(i)->setStatus(Store::MoveStatus::moved);
                waiting.at(i)->setSkipReason(std::nullopt);
                waiting.at(i)->setDate(QDateTime::currentDateTimeUtc());
            }
            save();
            check("sorted again to the top");
        }
        EXPECT_TRUE(std::any_of(page.memo().rows().cbegin(), page.memo().rows().cend(), Ui::HistoryMemo::isHole))
            << "the rows between kept their indices";
        records.at(4)->setStatus(Store::MoveStatus::undone);
        records.at(20)->setStatus(Store::MoveStatus::skipped);
        records.at(8)->setDate(QDateTime::currentDateTimeUtc().addSecs(-1));
        records.at(8)->setStatus(Store::MoveStatus::skipped);
        fixture.store().remove(records.at(12));
        records.removeAt(12);
        save();
        check("changed and deleted");
        // The oldest records go (the oldest day with them), and the newest.
        for (int n = 0; n < 4; ++n)
            fixture.store().remove(records.takeLast());
        fixture.store().remove(records.takeFirst());
        save();
        check("pruned");
    }
}

// The table holds the newest rows and more as the user scrolls down to them,
// or as a record further down is chosen elsewhere; new rows come on top of
// those it holds.
TEST_F(HistoryPageTest, TableHoldsTheNewestRowsAndMoreAsTheUserScrollsDown)
{
    QList<Store::MoveRecord*> records;
    for (int i = 0; i < 300; ++i)
        records << add(u"file%1.pdf"_s.arg(i), Store::MoveStatus::moved, {}, 60 + i);
    save();
    Ui::HistoryPage page(fixture.model());
    page.tableModel()->setRowsAtOnce(100);
    showAt900x600(page);
    QCoreApplication::processEvents();
    QTreeView* tree = page.tree();
    const QModelIndex today = tree->model()->index(0, 0);
    ASSERT_EQ(tree->model()->rowCount(), 1);
    EXPECT_EQ(tree->model()->rowCount(today), 100);
    EXPECT_FALSE(page.tableModel()->holdsEverything());

    add(u"new.pdf"_s, Store::MoveStatus::moved, {}, 5);
    save();
    EXPECT_EQ(tree->model()->rowCount(today), 101);
    EXPECT_EQ(firstRow(tree).data().toString(), u"new.pdf"_s);
    EXPECT_EQ(tree->model()->index(100, 0, today).data().toString(), u"file99.pdf"_s);

    // Scrolled to the last row held: the next rows come below it.
    tree->scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(today) == 201; }, 5000));
    EXPECT_EQ(tree->model()->index(200, 0, today).data().toString(), u"file199.pdf"_s);

    // Rows a save removes are made up from below: the table still holds as
    // many as the user scrolled down to.
    for (int i = 0; i < 50; ++i)
        fixture.store().remove(records.at(i));
    save();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tree->model()->index(1, 0, today).data().toString() == u"file50.pdf"_s; }, 5000));
    EXPECT_EQ(tree->model()->rowCount(today), 201);
    EXPECT_EQ(tree->model()->index(200, 0, today).data().toString(), u"file249.pdf"_s);

    // The oldest record chosen from elsewhere: held and selected.
    fixture.model().setSelectedMove(records.last()->id());
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.tableModel()->holdsEverything());
    ASSERT_TRUE(page.tableModel()->rowAt(tree->currentIndex()));
    EXPECT_EQ(page.tableModel()->rowAt(tree->currentIndex())->id, records.last()->id());
}

// The table holds some of the rows, but its bar is as long as all of them,
// and the bar taken to its end or End shows the oldest row.
TEST_F(HistoryPageTest, ScrollBarIsAsLongAsTheWholeHistory)
{
    QList<Store::MoveRecord*> records;
    for (int i = 0; i < 300; ++i)
        records << add(u"file%1.pdf"_s.arg(i), Store::MoveStatus::moved, {}, 60 + i);
    save();
    Ui::HistoryPage page(fixture.model());
    page.tableModel()->setRowsAtOnce(100);
    showAt900x600(page);
    QCoreApplication::processEvents();
    QTreeView* tree = page.tree();
    Ui::HistoryModel* model = page.tableModel();
    QScrollBar* bar = page.scrollBar();
    ASSERT_FALSE(model->holdsEverything());
    EXPECT_EQ(model->rowsNotHeld(), 200);
    EXPECT_TRUE(bar->isVisibleTo(&page));
    EXPECT_FALSE(tree->verticalScrollBar()->isVisibleTo(&page));
    const int rowHeight = tree->visualRect(firstRow(tree)).height();
    // A day heading and 300 rows.
    EXPECT_EQ(bar->maximum() + bar->pageStep(), 301 * rowHeight);
    EXPECT_EQ(bar->pageStep(), tree->viewport()->height());
    const auto lastInView = [&](const Store::MoveRecord* record) {
        const QModelIndex index = model->indexOf(record->id());
        return index.isValid() && tree->viewport()->rect().contains(tree->visualRect(index));
    };

    // The wheel over the rows scrolls them, and the bar with them.
    QWheelEvent wheel(QPointF(10, 10), tree->viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
        Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(tree->viewport(), &wheel);
    EXPECT_GT(tree->verticalScrollBar()->value(), 0);
    EXPECT_EQ(bar->value(), tree->verticalScrollBar()->value());

    // The bar a third of the way down: the rows down to there, no more than a page beyond.
    bar->setValue(bar->maximum() / 3);
    EXPECT_EQ(tree->verticalScrollBar()->value(), bar->value());
    EXPECT_FALSE(model->holdsEverything());
    // At its end: every row, the oldest in view.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->holdsEverything());
    EXPECT_TRUE(lastInView(records.last()));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(tree->verticalScrollBar()->value(), tree->verticalScrollBar()->maximum());

    // End from the top of a table that holds its first rows again.
    fixture.model().setHistorySearch(u"file"_s);
    QCoreApplication::processEvents();
    fixture.model().setHistorySearch({});
    QCoreApplication::processEvents();
    ASSERT_FALSE(model->holdsEverything());
    tree->setFocus();
    tree->setCurrentIndex(firstRow(tree));
    QTest::keyClick(tree, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(lastInView(records.last()));
    EXPECT_EQ(fixture.model().selectedMove(), std::optional(records.last()->id()));
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The whole History is read on a worker: the page returns to the event loop
// before it holds a row, shows its table's header (not the empty History's
// art) meanwhile, and then shows the rows with what changed in the meantime.
TEST_F(HistoryPageTest, FirstReadingIsOffTheGuiThreadAndShowsNoEmptyStateMeanwhile)
{
    for (int i = 0; i < 20; ++i)
        add(u"file%1.pdf"_s.arg(i), Store::MoveStatus::moved, {}, 60 + i);
    add(u"bill.pdf"_s, Store::MoveStatus::moved, {}, 30);
    save();
    Ui::HistoryPage page(fixture.model());
    page.resize(900, 500);
    page.show();
    EXPECT_TRUE(page.isReading());
    EXPECT_FALSE(page.holdsRows()) << "read on the GUI thread";
    EXPECT_FALSE(page.findChild<QWidget*>(u"emptyState"_s)->isVisibleTo(&page)) << "the empty History flashes";
    EXPECT_TRUE(page.tree()->header()->isVisibleTo(&page));
    EXPECT_TRUE(page.loadingSign()->isVisibleTo(&page)) << "nothing says the rows are coming";
    EXPECT_TRUE(page.findChild<QToolButton*>(u"allScopeButton"_s)->isChecked()) << "the toolbar changes when the rows come";
    // A search typed before the rows come is what they show.
    fixture.model().setHistorySearch(u"bill"_s);

    ASSERT_TRUE(TestSupport::historyRowsShown());
    EXPECT_EQ(page.memo().rows().size(), 21);
    ASSERT_EQ(page.tree()->model()->rowCount(), 1);
    EXPECT_EQ(page.tree()->model()->rowCount(page.tree()->model()->index(0, 0)), 1);
    EXPECT_EQ(firstRow(page.tree()).data().toString(), u"bill.pdf"_s);
    EXPECT_EQ(page.findChild<QLineEdit*>(u"searchField"_s)->text(), u"bill"_s);
    EXPECT_FALSE(page.findChild<QWidget*>(u"emptyState"_s)->isVisibleTo(&page));
    EXPECT_FALSE(page.loadingSign()->isVisibleTo(&page));
}

// The newest rows are read on a worker of their own and shown while every
// row is read: what the table shows meanwhile (with the search as it
// stands) is the top of what it shows at the end, with the sign that more
// are coming.
TEST_F(HistoryPageTest, NewestRowsShowFirstAsTheTopOfTheWholeTable)
{
    constexpr int count = 4 * int(Ui::HistoryPage::kFirstRows);
    for (int i = 0; i < count; ++i)
        add((i % 3 == 0 ? u"bill%1.pdf"_s : u"file%1.pdf"_s).arg(i), Store::MoveStatus::moved, {}, 60 + i);
    save();
    fixture.model().setHistorySearch(u"bill"_s);
    Ui::HistoryPage page(fixture.model());
    page.resize(900, 500);
    page.show();
    ASSERT_TRUE(page.isReading());
    QList<QStringList> meanwhile;
    QList<bool> signShown;
    while (page.isReading()) {
        if (page.tree()->model()->rowCount() > 0) {
            meanwhile << tableOf(*page.tree()->model());
            signShown << page.loadingSign()->isVisibleTo(&page);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    ASSERT_TRUE(TestSupport::historyRowsShown());
    const QStringList whole = tableOf(*page.tree()->model());
    EXPECT_FALSE(page.loadingSign()->isVisibleTo(&page));
    EXPECT_EQ(page.memo().rows().size(), count);
    EXPECT_EQ(whole.filter(u"  bill"_s).size(), (count + 2) / 3);
    for (qsizetype i = 0; i < meanwhile.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(signShown.at(i));
        ASSERT_LT(meanwhile.at(i).size(), whole.size());
        EXPECT_EQ(meanwhile.at(i), whole.mid(0, meanwhile.at(i).size()));
    }
}

// Saves while the rows are read: those the reading holds already (their
// news came after it began) and those it missed each show once, as a page
// made afresh shows them, whichever came first.
TEST_F(HistoryPageTest, SavesWhileTheRowsAreReadShowOnce)
{
    QList<Store::MoveRecord*> records;
    for (int i = 0; i < 3000; ++i)
        records << add(u"file%1.pdf"_s.arg(i), Store::MoveStatus::moved, {}, 600 + i);
    save();
    // Saved in the turn the page is shown: read by the worker, and told to the page after it began.
    add(u"early.pdf"_s, Store::MoveStatus::moved, {}, 10);
    records.at(5)->setStatus(Store::MoveStatus::undone);
    fixture.store().remove(records.at(7));
    fixture.store().save();
    Ui::HistoryPage page(fixture.model());
    page.resize(900, 500);
    page.show();
    ASSERT_TRUE(page.isReading());
    // Saved turn by turn while the worker reads (some may land after it took the rows).
    for (int i = 0; i < 5; ++i) {
        add(u"late%1.pdf"_s.arg(i), Store::MoveStatus::moved, {}, 5 - i);
        records.at(100 + i)->setRuleName(u"Renamed"_s);
        fixture.store().save();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(TestSupport::historyRowsShown());
    showSaves();

    Ui::HistoryPage afresh(fixture.model());
    afresh.resize(900, 500);
    afresh.show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    const QStringList shown = tableOf(*page.tree()->model());
    EXPECT_EQ(shown, tableOf(*afresh.tree()->model()));
    for (const QString& name : { u"early.pdf"_s, u"late0.pdf"_s, u"late4.pdf"_s, u"file5.pdf"_s })
        EXPECT_EQ(shown.filter(u"  "_s + name + u" | "_s).size(), 1) << qPrintable(name);
    EXPECT_EQ(page.memo().rows().size(), 3000 + 1 + 5 - 1);
    EXPECT_EQ(page.memo().rows().size(), afresh.memo().rows().size());
}

// The window closed while its page reads: the reading is let go (nothing
// held, nothing shown), opening again reads anew, and a page destroyed
// while it reads leaves its worker to finish on its own.
TEST_F(HistoryPageTest, ClosingTheWindowWhileReadingLeavesNothingBehind)
{
    for (int i = 0; i < 50; ++i)
        add(u"file%1.pdf"_s.arg(i), Store::MoveStatus::moved, {}, 60 + i);
    save();
    fixture.model().setSidebar(Store::SidebarItem::history);
    fixture.window->resize(920, 600);
    fixture.window->show();
    auto* page = fixture.window->findChild<Ui::HistoryPage*>();
    ASSERT_TRUE(page && page->isReading());
    fixture.window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->isReading());
    // Whatever the worker made meanwhile is not taken.
    Sort::workPool(Sort::WorkPriority::userInitiated).waitForDone();
    TestSupport::settle([] { return false; }, 100);
    EXPECT_FALSE(page->holdsRows());
    EXPECT_EQ(page->tree()->model()->rowCount(), 0);

    add(u"new.pdf"_s, Store::MoveStatus::moved, {}, 10);
    save();
    fixture.window->show();
    ASSERT_TRUE(TestSupport::historyRowsShown());
    EXPECT_EQ(page->memo().rows().size(), 51);
    EXPECT_EQ(firstRow(page->tree()).data().toString(), u"new.pdf"_s);

    auto gone = std::make_unique<Ui::HistoryPage>(fixture.model());
    gone->show();
    ASSERT_TRUE(gone->isReading());
    gone.reset();
    Sort::workPool(Sort::WorkPriority::userInitiated).waitForDone();
    TestSupport::settle([] { return false; }, 100);
}

// A right-click chooses the row it falls on: the card shows that move at
// once, while the menu (which takes the button's release) is open, and not
// the move chosen before with its Undo.
TEST_F(HistoryPageTest, RightClickBringsTheCardOfTheRowClicked)
{
    addFiles(4, [](int) { return Store::MoveStatus::moved; });
    Ui::HistoryPage page(fixture.model());
    showAt900x600(page);
    QTreeView* tree = page.tree();
    const QModelIndex section = tree->model()->index(0, 0);
    const QModelIndex first = tree->model()->index(0, 0, section);
    const QModelIndex third = tree->model()->index(2, 0, section);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(first).center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.receiptGroup());
    EXPECT_EQ(page.receiptGroup()->lead->fileName(), u"file0.pdf"_s);

    // As a desktop sends it: the press, then the menu's request; the release goes to the menu.
    const QPoint at = tree->visualRect(tree->model()->index(2, 0, section)).center();
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(tree->viewport(), &request);
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->currentIndex().siblingAtColumn(0), third);
    ASSERT_TRUE(page.receiptGroup());
    EXPECT_EQ(page.receiptGroup()->lead->fileName(), u"file2.pdf"_s);
    // The rows keep still under the menu: the card follows once it is gone.
    const auto cardOf = [&page](const QString& name) {
        return page.receiptCard() && page.receiptCard()->accessibleName().startsWith(u"Newest move: "_s + name);
    };
    EXPECT_TRUE(cardOf(u"file0.pdf"_s));
    for (QMenu* menu : page.findChildren<QMenu*>(u"historyRowMenu"_s))
        menu->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cardOf(u"file2.pdf"_s); }, 5000));
}

// Keys in the table and the search field do what they show: a day heading
// has no disclosure, so nothing folds it away; Escape empties the search.
TEST_F(HistoryPageTest, DayHeadingsStayOpenAndEscapeEmptiesTheSearch)
{
    addFiles(3, [](int) { return Store::MoveStatus::moved; });
    Ui::HistoryPage page(fixture.model());
    showAt900x600(page);
    QTreeView* tree = page.tree();
    const QModelIndex section = tree->model()->index(0, 0);
    tree->setCurrentIndex(section);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Left);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tree->isExpanded(section)) << "Left folded the day";
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(section).center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(tree->isExpanded(section)) << "a double-click folded the day";
    EXPECT_EQ(tree->model()->rowCount(section), 3);

    auto* search = page.findChild<QLineEdit*>(u"searchField"_s);
    ASSERT_TRUE(search);
    search->setFocus();
    QTest::keyClicks(search, u"file1"_s);
    EXPECT_EQ(fixture.model().historySearch(), u"file1"_s);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(fixture.model().historySearch().isEmpty());
}

namespace {

// The contrast of two colours as the accessibility guidelines count it.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

} // namespace

// The chosen one of All / Moved / Skipped is told apart from the others at a
// glance, on a light palette and on a dark one.
TEST_F(HistoryPageTest, TheChosenScopeStandsOut)
{
    Ui::HistoryPage page(fixture.model());
    showAt900x600(page);
    auto* all = page.findChild<QToolButton*>(u"allScopeButton"_s);
    auto* moved = page.findChild<QToolButton*>(u"movedScopeButton"_s);
    ASSERT_TRUE(all && moved);
    ASSERT_TRUE(all->isChecked());
    const QPalette light = QApplication::palette();
    for (const bool isDark : { false, true }) {
        SCOPED_TRACE(isDark ? "dark" : "light");
        if (isDark)
            QApplication::setPalette(Ui::Themed::darkPalette());
        QCoreApplication::processEvents();
        // The fill beside the label, inside the button's frame.
        const auto fill = [](QToolButton* button) {
            const QImage image = button->grab().toImage();
            return image.pixelColor(4, image.height() / 2);
        };
        // Told apart at a glance (the shade of a checked tool button gave 1.2:1).
        EXPECT_GE(contrast(fill(all), fill(moved)), 2.0);
    }
    QApplication::setPalette(light);
}

// At the window's usual size the Moved To column shows the starter rules'
// usual destination whole, "Downloads/Documents", while the When column
// keeps no more than it needs.
TEST_F(HistoryPageTest, MovedToShowsTheUsualDestinationWholeAtTheDefaultSize)
{
    fixture.dir.write(u"Downloads/Documents/statement.pdf"_s, "x");
    auto* moved = new Store::MoveRecord(u"statement.pdf"_s, fixture.dir.filePath(u"Downloads/statement.pdf"_s),
        fixture.dir.filePath(u"Downloads/Documents/statement.pdf"_s), u"Documents"_s);
    moved->setDate(QDateTime::currentDateTimeUtc().addSecs(-60));
    fixture.store().insert(moved);
    save();
    Ui::HistoryPage* page = showWindowOnHistory({ 920, 600 });
    QTreeView* tree = page->tree();
    auto* delegate = qobject_cast<Ui::HistoryDelegate*>(tree->itemDelegate());
    ASSERT_TRUE(delegate);
    QStyleOptionViewItem option;
    delegate->initStyleOption(&option, firstRow(tree).siblingAtColumn(Ui::HistoryModel::movedToColumn));
    ASSERT_TRUE(option.text.endsWith(u"Downloads/Documents"_s)) << option.text.toStdString();
    // The text and the style's margins on either side of it.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    const int needed = QFontMetrics(option.font).horizontalAdvance(option.text) + 2 * margin + 2;
    EXPECT_GE(tree->columnWidth(Ui::HistoryModel::movedToColumn), needed);
}
