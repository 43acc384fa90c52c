// An unticked box on a dark list or card keeps an edge one can see; on a
// light palette nothing is drawn differently from the base style. The
// keyboard's row in a list shows, selected or not, in light and dark.

#include "app/theme/OutlinedIndicators.h"
#include "app/theme/Themed.h"
#include "tests/support/Wait.h"

#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// An unticked check box drawn by the style on the palette's base colour.
QImage uncheckedBox(QStyle& style, const QPalette& palette)
{
    QCheckBox box;
    box.setPalette(palette);
    QStyleOptionButton option;
    option.initFrom(&box);
    option.state |= QStyle::State_Off;
    option.rect = QRect(0, 0, 20, 20);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(palette.color(QPalette::Base));
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &box);
    return image;
}

// The largest difference of one colour channel from the background.
int strongestEdge(const QImage& image, QColor background, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    int strongest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            strongest = std::max({ strongest, std::abs(pixel.red() - background.red()),
                std::abs(pixel.green() - background.green()), std::abs(pixel.blue() - background.blue()) });
        }
    return strongest;
}

TEST(OutlinedIndicators, AnUncheckedBoxStaysVisibleOnADarkBase)
{
    const QPalette dark = Ui::Themed::darkPalette();
    Ui::OutlinedIndicators style(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_GE(strongestEdge(uncheckedBox(style, dark), dark.color(QPalette::Base)), 24);
}

TEST(OutlinedIndicators, ALightPaletteIsDrawnAsTheBaseStyleDrawsIt)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = fusion->standardPalette();
    Ui::OutlinedIndicators style(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_EQ(uncheckedBox(style, light), uncheckedBox(*fusion, light));
}

// The menu bar's overflow arrows and a search field's clear button are read
// only when drawn, and then draw as the base style's.
TEST(OutlinedIndicators, TheOverflowArrowsAndTheClearButtonAreTheBaseStylesPictures)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    Ui::OutlinedIndicators style(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QStyle::StandardPixmap which : { QStyle::SP_ToolBarHorizontalExtensionButton,
             QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_LineEditClearButton }) {
        const QIcon later = style.standardIcon(which);
        const QIcon now = fusion->standardIcon(which);
        EXPECT_FALSE(later.isNull());
        EXPECT_EQ(later.availableSizes(), now.availableSizes());
        EXPECT_EQ(later.pixmap(QSize(16, 16)).toImage(), now.pixmap(QSize(16, 16)).toImage());
        EXPECT_EQ(later.pixmap(QSize(16, 16), QIcon::Disabled).toImage(),
            now.pixmap(QSize(16, 16), QIcon::Disabled).toImage());
    }
}

struct FocusCase {
    const char* name;
    bool dark;
    bool selected;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const FocusCase& c, std::ostream* out)
{
    *out << c.name;
}

class OutlinedFocus : public ::testing::TestWithParam<FocusCase> { };

// The list as the sidebar has it, icons before the names, the keyboard on
// its second row. The frame goes round the whole row inside its edge, and
// stands out from what fills the row: the highlight when it is selected, the
// base when not. Drawn at the row's very edge, a frame as light as the list
// around it would merge with the list.
TEST_P(OutlinedFocus, TheKeyboardsRowIsFramedVisibly)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette palette = GetParam().dark ? Ui::Themed::darkPalette() : fusion->standardPalette();
    Ui::OutlinedIndicators style(QStyleFactory::create(QStringLiteral("Fusion")));
    QListWidget list;
    list.setStyle(&style);
    list.setPalette(palette);
    QPixmap icon(16, 16);
    icon.fill(Qt::gray);
    for (const QString& name : { QStringLiteral("Folders"), QStringLiteral("Rules"), QStringLiteral("Unsorted") })
        new QListWidgetItem(QIcon(icon), name, &list);
    list.resize(200, 120);
    list.show();
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    list.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.hasFocus(); }, TestSupport::settleTimeoutMs));
    if (GetParam().selected)
        list.setCurrentRow(1);
    else
        list.setCurrentRow(1, QItemSelectionModel::NoUpdate);
    ASSERT_EQ(list.item(1)->isSelected(), GetParam().selected);

    const QImage image = list.viewport()->grab().toImage();
    const QRect row = list.visualItemRect(list.item(1));
    const QColor fill = palette.color(QPalette::Active, GetParam().selected ? QPalette::Highlight : QPalette::Base);
    const int across = row.width() - 16;
    // The row's outermost lines keep its fill; the four lines inside them carry the frame.
    EXPECT_LE(strongestEdge(image, fill, QRect(row.left() + 8, row.top(), across, 1)), 16);
    EXPECT_LE(strongestEdge(image, fill, QRect(row.left() + 8, row.bottom(), across, 1)), 16);
    EXPECT_GE(strongestEdge(image, fill, QRect(row.left() + 8, row.top() + 1, across, 4)), 96);
    EXPECT_GE(strongestEdge(image, fill, QRect(row.left() + 8, row.bottom() - 4, across, 4)), 96);
    // Before the icon too.
    EXPECT_GE(strongestEdge(image, fill, QRect(row.left() + 1, row.center().y(), 4, 1)), 96);
    list.setStyle(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, OutlinedFocus,
    ::testing::Values(FocusCase { "lightSelected", false, true }, FocusCase { "lightUnselected", false, false },
        FocusCase { "darkSelected", true, true }, FocusCase { "darkUnselected", true, false }),
    [](const ::testing::TestParamInfo<FocusCase>& focusCase) { return std::string(focusCase.param.name); });

} // namespace
