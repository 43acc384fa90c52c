// An unticked box on a dark list or card keeps an edge one can see; on a
// light palette nothing is drawn differently from the base style.

#include "app/theme/OutlinedIndicators.h"
#include "app/theme/Themed.h"

#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>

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
int strongestEdge(const QImage& image, QColor background)
{
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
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

} // namespace
