// The History table's rows measured as drawn: tall enough for every cell's text.

#include "app/window/HistoryPage.h"
#include "tests/ui/WindowFixture.h"

#include <QFontMetrics>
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

} // namespace
