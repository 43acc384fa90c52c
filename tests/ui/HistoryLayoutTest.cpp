// The History table measured as drawn: rows tall enough for every cell's
// text, and columns wide enough for the texts a user sees most.

#include "app/window/HistoryModel.h"
#include "app/window/HistoryPage.h"
#include "tests/ui/WindowFixture.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(HistoryLayout, RowsHoldTheirTextsDescendersIncluded)
{
    TestSupport::WindowFixture fixture;
    fixture.start();
    auto* record = new Store::MoveRecord(u"DSC_0042.pdf"_s, fixture.dir.filePath(u"Downloads/DSC_0042.pdf"_s),
        fixture.dir.filePath(u"Downloads/Docs/DSC_0042.pdf"_s), u"PDFs"_s);
    record->setDate(QDateTime::currentDateTimeUtc().addSecs(-60));
    fixture.store().insert(record);
    fixture.store().save();
    fixture.model().setSidebar(Store::SidebarItem::history);
    fixture.window->resize(920, 600);
    fixture.window->show();
    auto* page = fixture.window->findChild<Ui::HistoryPage*>();
    ASSERT_NE(page, nullptr);
    QTreeView* tree = page->tree();
    ASSERT_TRUE(TestSupport::settle([&] { return tree->model()->rowCount() > 0; }));
    const QModelIndex section = tree->model()->index(0, 0);
    ASSERT_GT(tree->model()->rowCount(section), 0);
    for (int column = 0; column < tree->model()->columnCount(section); ++column) {
        const QModelIndex cell = tree->model()->index(0, column, section);
        const QVariant font = cell.data(Qt::FontRole);
        const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : tree->font());
        EXPECT_GE(tree->visualRect(cell).height(), metrics.height() + 2) << column;
    }
}

// What a cell shows of its text, as the delegate lays it out and cuts it.
QString shown(QTreeView* tree, const QModelIndex& cell)
{
    QStyle* style = tree->style();
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = tree->visualRect(cell);
    option.widget = tree;
    const int symbol = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(symbol, symbol);
    option.textElideMode = tree->textElideMode();
    auto* delegate = qobject_cast<Ui::HistoryDelegate*>(tree->itemDelegate());
    delegate->initStyleOption(&option, cell);
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, tree) + 1;
    return option.fontMetrics.elidedText(option.text, option.textElideMode, text.width() - 2 * margin);
}

struct Cell {
    QString shown;
    QString full;
};

class HistoryColumnsLayout : public ::testing::Test {
protected:
    void SetUp() override { fixture.start(); }

    // A record of a file from Home/Downloads, moved into `to` below the home.
    // A skipped file is there: the engine's look at the skipped rows, which
    // the start began, drops the row of one that is gone.
    Store::MoveRecord* add(const QString& name, const QString& to, const QString& rule, Store::MoveStatus status,
        int daysAgo)
    {
        auto* record = new Store::MoveRecord(name, fixture.dir.filePath(u"Home/Downloads/"_s + name),
            to.isEmpty() ? QString() : fixture.dir.filePath(u"Home/"_s + to + u"/"_s + name), rule);
        record->setStatus(status);
        if (status == Store::MoveStatus::skipped) {
            record->setSkipReason(Engine::SkipReason::noRule);
            fixture.dir.write(u"Home/Downloads/"_s + name);
        }
        record->setDate(QDateTime::currentDateTimeUtc().addDays(-daysAgo));
        fixture.store().insert(record);
        return record;
    }

    // The window shown at `size`; each row's cells as they show and in full.
    QList<QList<Cell>> rowsAt(QSize size)
    {
        fixture.model().setSidebar(Store::SidebarItem::history);
        fixture.window->resize(size);
        fixture.window->show();
        auto* page = fixture.window->findChild<Ui::HistoryPage*>();
        tree = page ? page->tree() : nullptr;
        if (!tree || !TestSupport::settle([&] { return tree->model()->rowCount() > 0; }))
            return {};
        fixture.window->resize(size);
        QCoreApplication::processEvents();
        QList<QList<Cell>> rows;
        QAbstractItemModel* model = tree->model();
        for (int section = 0; section < model->rowCount(); ++section) {
            const QModelIndex title = model->index(section, 0);
            for (int row = 0; row < model->rowCount(title); ++row) {
                QList<Cell> cells;
                for (int column = 0; column < model->columnCount(title); ++column) {
                    const QModelIndex cell = model->index(row, column, title);
                    cells << Cell { shown(tree, cell), cell.data().toString() };
                }
                rows << cells;
            }
        }
        return rows;
    }

    TestSupport::WindowFixture fixture;
    QTreeView* tree = nullptr;
};

// At the window's usual size every status, a destination of common length,
// the sentence of a file no rule fits, a rule's name and the full time show
// whole: the file name's column gives up its extra room for them.
TEST_F(HistoryColumnsLayout, DefaultSizeShowsTheCommonTextsWhole)
{
    add(u"Invoice-ACME-2025-0117.pdf"_s, u"Documents/Invoices"_s, u"Documents"_s, Store::MoveStatus::moved, 3);
    add(u"holiday.jpg"_s, u"Pictures/Holidays"_s, u"Pictures"_s, Store::MoveStatus::undone, 4);
    add(u"notes-from-the-meeting.xyz"_s, QString(), QString(), Store::MoveStatus::skipped, 5);
    add(u"backup.zip"_s, u"Backups/Archives"_s, u"Archives"_s, Store::MoveStatus::failed, 6);
    fixture.store().save();

    const QList<QList<Cell>> rows = rowsAt({ 920, 600 });
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).at(Ui::HistoryModel::movedToColumn).full, u"Documents/Invoices"_s);
    EXPECT_EQ(rows.at(1).at(Ui::HistoryModel::movedToColumn).full, u"Home/Downloads"_s);
    EXPECT_EQ(rows.at(2).at(Ui::HistoryModel::movedToColumn).full, u"No rule fits this file."_s);
    for (const QList<Cell>& row : rows) {
        SCOPED_TRACE(qPrintable(row.at(0).full));
        EXPECT_GE(row.at(Ui::HistoryModel::fileColumn).shown.size(), std::min(row.at(0).full.size(), qsizetype(12)))
            << qPrintable(row.at(0).shown);
        for (int column = Ui::HistoryModel::statusColumn; column <= Ui::HistoryModel::whenColumn; ++column)
            EXPECT_EQ(row.at(column).shown.toStdString(), row.at(column).full.toStdString()) << "column " << column;
    }
}

// At the window's smallest size all columns are in view and each is cut its
// own way: the file name and a path keep both ends, the time of today's rows
// stays whole, a long rule's name and an older row's date keep their start.
TEST_F(HistoryColumnsLayout, SmallestSizeKeepsEveryColumnInViewCutItsOwnWay)
{
    const QString name = u"A rather long name of a downloaded file that goes on and on_final_v2 (1).pdf"_s;
    Store::MoveRecord* today = add(name, u"Documents/Invoices"_s, u"Documents and invoices from the bank"_s,
        Store::MoveStatus::moved, 0);
    today->setDate(QDateTime::currentDateTimeUtc().addSecs(-60));
    add(u"notes-from-the-meeting.xyz"_s, QString(), QString(), Store::MoveStatus::skipped, 20);
    fixture.store().save();

    const QList<QList<Cell>> rows = rowsAt(fixture.window->minimumSize());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_LE(tree->header()->length(), tree->viewport()->width()) << "no column out of view";
    const QList<Cell>& moved = rows.at(0);
    const QString file = moved.at(Ui::HistoryModel::fileColumn).shown;
    EXPECT_TRUE(file.startsWith(u"A rather"_s) && file.endsWith(u"(1).pdf"_s)) << qPrintable(file);
    const QString movedTo = moved.at(Ui::HistoryModel::movedToColumn).shown;
    EXPECT_TRUE(movedTo.startsWith(u"Doc"_s) && movedTo.endsWith(u"ices"_s)) << qPrintable(movedTo);
    const QString rule = moved.at(Ui::HistoryModel::ruleColumn).shown;
    EXPECT_TRUE(rule.startsWith(u"Doc"_s) && rule.endsWith(QChar(0x2026))) << qPrintable(rule);
    const Cell& time = moved.at(Ui::HistoryModel::whenColumn);
    EXPECT_EQ(time.shown.toStdString(), time.full.toStdString());
    for (const QList<Cell>& row : rows) {
        const Cell& status = row.at(Ui::HistoryModel::statusColumn);
        EXPECT_EQ(status.shown.toStdString(), status.full.toStdString());
    }
    const Cell& reason = rows.at(1).at(Ui::HistoryModel::movedToColumn);
    EXPECT_TRUE(reason.shown.startsWith(u"No rule"_s)) << qPrintable(reason.shown);
    const Cell& older = rows.at(1).at(Ui::HistoryModel::whenColumn);
    EXPECT_TRUE(older.full.startsWith(older.shown.chopped(1)) && older.shown.size() >= 4) << qPrintable(older.shown);
}

} // namespace
