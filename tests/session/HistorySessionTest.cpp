// The History page with a real pointer in a real X session: a row's menu
// belongs to the row clicked while the receipt card comes or goes.

#include "app/sort/SortEngine.h"
#include "app/window/HistoryModel.h"
#include "app/window/HistoryPage.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"
#include "tests/support/HistoryRowsWait.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using Session::picture;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class HistorySession : public ::testing::Test {
protected:
    void SetUp() override { TW_REQUIRE_SESSION(); }

    // The window on the History page, its rows shown; null when it never showed them.
    Ui::HistoryPage* showHistory()
    {
        p.model().setSidebar(Store::SidebarItem::history);
        if (!p.startWithWindow())
            return nullptr;
        auto* page = p.window()->findChild<Ui::HistoryPage*>();
        if (!page || !TestSupport::historyRowsShown())
            return nullptr;
        return page;
    }

    // Where a widget's point is on screen, as X has the window.
    static QPoint onScreen(const QWidget* widget, const QPoint& inside)
    {
        const QWidget* window = widget->window();
        const QRect place = Session::placeOnScreen(window);
        return place.isEmpty() ? widget->mapToGlobal(inside) : place.topLeft() + widget->mapTo(window, inside);
    }

    static QMenu* rowMenu()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(widget);
            if (menu && menu->objectName() == s("historyRowMenu") && menu->isVisible())
                return menu;
        }
        return nullptr;
    }

    Session::ProgramFixture p;
};

struct MenuCase {
    const char* name;
    // The row selected first: a moved one shows the card, a skipped one none.
    bool fromMoved;
    // The row right-clicked, and the item then chosen in its menu.
    bool clickMoved;
    // Near the table's foot, scrolled to its end, where the rows cannot make
    // room for the card without moving; else halfway down.
    bool nearFoot;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const MenuCase& c, std::ostream* out)
{
    *out << c.name;
}

class HistoryMenuSession : public HistorySession, public ::testing::WithParamInterface<MenuCase> { };

} // namespace

// Moved and skipped files by turns: a right-click on a moved row brings the
// card, on a skipped one takes it away, and either moves the rows. The menu
// stands at the pointer and acts on the record clicked, never on the one
// the moving rows bring there.
TEST_P(HistoryMenuSession, RightClickActsOnTheRecordClicked)
{
    const MenuCase c = GetParam();
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"));
    QList<Store::MoveRecord*> records;
    for (int i = 0; i < 60; ++i) {
        Store::MoveRecord* record = i % 2 ? p.skipped(folder, s("left-%1.gif").arg(i, 2, 10, QLatin1Char('0')))
                                          : p.moved(folder, s("undo-me-%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
        // Newest first by name: each a minute older than the one before.
        record->setDate(p.clock.now().addSecs(-60 * (i + 1)));
        records << record;
    }
    p.store().save();
    Ui::HistoryPage* page = showHistory();
    ASSERT_TRUE(page);
    QTreeView* tree = page->tree();
    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(c.nearFoot ? bar->maximum() : bar->maximum() / 2);
    Session::settle();

    const auto statusOf = [&](const QModelIndex& index) {
        const Ui::HistoryRow* row = page->tableModel()->rowAt(index);
        return row ? std::optional(row->status) : std::nullopt;
    };
    // The rows wholly in view with that status, top to bottom.
    const auto rowsInView = [&](bool moved) {
        QList<QModelIndex> rows;
        const QModelIndex section = tree->model()->index(0, 0);
        for (int r = 0; r < tree->model()->rowCount(section); ++r) {
            const QModelIndex index = tree->model()->index(r, 0, section);
            const auto status = statusOf(index);
            if (status && (*status == Store::MoveStatus::moved) == moved
                && tree->viewport()->rect().contains(tree->visualRect(index)))
                rows << index;
        }
        return rows;
    };

    // The row chosen first, with a left click, and its card (or none).
    const QList<QModelIndex> firsts = rowsInView(c.fromMoved);
    ASSERT_FALSE(firsts.isEmpty());
    const QModelIndex first = c.nearFoot ? firsts.first() : firsts.last();
    Session::click(onScreen(tree->viewport(), tree->visualRect(first).center()));
    ASSERT_TRUE(Session::waitUntil([&] { return (page->receiptCard() != nullptr) == c.fromMoved; }));
    Session::settle();

    // The row right-clicked: halfway down the view, or its last row.
    const QList<QModelIndex> targets = rowsInView(c.clickMoved);
    ASSERT_FALSE(targets.isEmpty());
    const QModelIndex target = c.nearFoot ? targets.last() : targets.at(targets.size() / 2);
    const Store::PersistentID clicked = page->tableModel()->rowAt(target)->id;
    const QPoint point = onScreen(tree->viewport(), tree->visualRect(target).center());
    Session::rightClick(point);
    QMenu* menu = nullptr;
    ASSERT_TRUE(Session::waitUntil([&] { return (menu = rowMenu()) != nullptr && Session::isMapped(menu); }, 10000))
        << "no menu came for the row clicked";
    const QRect menuPlace = Session::placeOnScreen(menu);
    EXPECT_TRUE(menuPlace.adjusted(-4, -4, 4, 4).contains(point))
        << "the menu stands at " << menuPlace.x() << "," << menuPlace.y() << ", the click was at " << point.x()
        << "," << point.y();

    picture(s("history-menu-") + s(c.name));
    const QString item = c.clickMoved ? s("Undo Move") : s("Leave It");
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == item)
            chosen = action;
    }
    ASSERT_TRUE(chosen) << item.toStdString();
    ASSERT_TRUE(chosen->isEnabled());
    Session::click(menuPlace.topLeft() + menu->actionGeometry(chosen).center());

    const Store::MoveStatus expected = c.clickMoved ? Store::MoveStatus::undone : Store::MoveStatus::leftInPlace;
    Store::MoveRecord* record = p.store().record<Store::MoveRecord>(clicked);
    ASSERT_TRUE(record);
    EXPECT_TRUE(Session::waitUntil([&] { return record->status() == expected; }, 10000))
        << record->fileName().toStdString() << " is " << Engine::rawValue(record->status()).toStdString();
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i)->id() != clicked) {
            EXPECT_EQ(records.at(i)->status(), i % 2 ? Store::MoveStatus::skipped : Store::MoveStatus::moved)
                << records.at(i)->fileName().toStdString();
        }
    }
    // The right-click chose the row too; its card follows once the menu is gone.
    EXPECT_EQ(p.model().selectedMove(), std::optional(clicked));
    Session::settle();
    picture(s("history-after-menu-") + s(c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryMenuSession,
    ::testing::Values(MenuCase { "cardComes", false, true, false }, MenuCase { "cardGoes", true, false, false },
        MenuCase { "cardComesNearTheFoot", false, true, true }, MenuCase { "cardGoesNearTheFoot", true, false, true }),
    [](const ::testing::TestParamInfo<MenuCase>& param) { return std::string(param.param.name); });

// A long History: the table holds its newest rows and takes more as the user
// goes down, but the bar beside it is as long as the whole History, and End,
// Control+End and the thumb dragged to the bottom all reach the oldest record.
TEST_F(HistorySession, EndAndTheThumbReachTheOldestOfALongHistory)
{
    constexpr int count = 100000;
    Store::MoveRecord* oldest = nullptr;
    for (int i = 0; i < count; ++i) {
        const QString name = s("file-%1.pdf").arg(i, 6, 10, QLatin1Char('0'));
        auto* record = new Store::MoveRecord(name, s("/home/user/Downloads/") + name,
            s("/home/user/Documents/") + name, s("PDFs"));
        // Some ten months, a record every four minutes.
        record->setDate(p.clock.now().addSecs(-qint64(i) * 250));
        p.store().insert(record);
        oldest = record;
    }
    p.store().save();
    Ui::HistoryPage* page = showHistory();
    ASSERT_TRUE(page);
    QTreeView* tree = page->tree();
    Ui::HistoryModel* model = page->tableModel();
    QScrollBar* bar = page->scrollBar();
    ASSERT_TRUE(bar);

    const auto oldestInView = [&] {
        const QModelIndex index = model->indexOf(oldest->id());
        return index.isValid() && tree->viewport()->rect().contains(tree->visualRect(index));
    };
    // Back to the newest rows, the table holding only them again (as after a
    // search; a selected record would be held).
    const auto startOver = [&] {
        p.model().setSelectedMove(std::nullopt);
        p.model().setHistorySearch(s("file-00000"));
        EXPECT_TRUE(Session::waitUntil([&] { return model->rowsHeld() < 100; }));
        p.model().setHistorySearch({});
        EXPECT_TRUE(Session::waitUntil([&] { return model->rowsHeld() >= 100; }));
        tree->scrollToTop();
        Session::settle();
        return !model->holdsEverything();
    };

    // The bar says how long History is, whatever the table holds so far.
    ASSERT_FALSE(model->holdsEverything());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(tree->verticalScrollBar()->isVisible());
    const int rowHeight = tree->visualRect(model->index(0, 0)).height();
    ASSERT_GT(rowHeight, 0);
    const qint64 length = qint64(bar->maximum()) + bar->pageStep();
    EXPECT_GE(length, qint64(count) * rowHeight);
    EXPECT_LE(length, qint64(count + 400) * rowHeight);
    picture(s("history-long-top"));

    // The thumb dragged to the bar's foot.
    {
        SCOPED_TRACE("thumb");
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        ASSERT_TRUE(thumb.isValid());
        const QPoint from = onScreen(bar, thumb.center());
        Session::drag(from, onScreen(bar, QPoint(thumb.center().x(), bar->height() + 40)));
        EXPECT_TRUE(Session::waitUntil([&] { return oldestInView(); }, 20000))
            << bar->value() << " of " << bar->maximum();
        EXPECT_EQ(bar->value(), bar->maximum());
        picture(s("history-long-thumb-at-foot"));
    }

    // End and Control+End from the newest row.
    for (const bool control : { false, true }) {
        SCOPED_TRACE(control ? "Control+End" : "End");
        ASSERT_TRUE(startOver());
        Session::click(onScreen(tree->viewport(), tree->visualRect(model->index(0, 0, model->index(0, 0))).center()));
        // The click is over (its card came) before the key.
        ASSERT_TRUE(Session::waitUntil([&] { return tree->hasFocus() && page->receiptCard(); }));
        Session::pressKey("End", false, control);
        EXPECT_TRUE(Session::waitUntil([&] { return oldestInView(); }, 20000));
        EXPECT_EQ(p.model().selectedMove(), std::optional(oldest->id()));
        EXPECT_EQ(bar->value(), bar->maximum());
    }
}
