#include "app/theme/Icons.h"
#include "app/theme/WrenGlyph.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QPainter>
#include <QPainterPathStroker>
#include <QSvgRenderer>

#include <gtest/gtest.h>

using namespace Ui;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

int coverage(const QImage& image)
{
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return opaque;
}

TEST(WrenGlyphTest, BothFormsAreTransparentSquares)
{
    for (const bool filled : { false, true }) {
        SCOPED_TRACE(filled ? "filled" : "outline");
        const QImage image = WrenGlyph::image(filled, Qt::black);
        EXPECT_EQ(image.size(), QSize(18, 18));
        EXPECT_TRUE(image.hasAlphaChannel());
        for (const QPoint corner : { QPoint(0, 0), QPoint(17, 0), QPoint(0, 17), QPoint(17, 17) })
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0);
        EXPECT_GT(coverage(image), 40);
        const QImage large = WrenGlyph::image(filled, Qt::white, 48);
        EXPECT_EQ(large.size(), QSize(48, 48));
        EXPECT_EQ(qAlpha(large.pixel(0, 0)), 0);
    }
    // The filled form fills the wings that the outline form only rings.
    const QImage filled = WrenGlyph::image(true, Qt::black, 144);
    const QImage outline = WrenGlyph::image(false, Qt::black, 144);
    int onlyFilled = 0;
    for (int y = 0; y < 144; ++y) {
        for (int x = 0; x < 144; ++x)
            onlyFilled += qAlpha(filled.pixel(x, y)) == 255 && qAlpha(outline.pixel(x, y)) == 0 ? 1 : 0;
    }
    EXPECT_GT(onlyFilled, 500);
}

TEST(WrenGlyphTest, ShapesLieInTheirPlaces)
{
    const QList<QPainterPath> sides = WrenGlyph::sideShapes();
    ASSERT_EQ(sides.size(), 4);
    // The design box becomes 16 × 12.354 with 1 pt left and right.
    QRectF all = WrenGlyph::centreShape().boundingRect();
    for (const QPainterPath& side : sides)
        all = all.united(side.boundingRect());
    EXPECT_GE(all.left(), 1.0 - 1e-6);
    EXPECT_LE(all.right(), 17.0 + 1e-6);
    EXPECT_GE(all.top(), 223.0 / 79.0 - 1e-6);
    EXPECT_LE(all.bottom(), 18.0 - 223.0 / 79.0 + 1e-6);
    // Each side path and its mirror meet the middle line from either side.
    for (int index = 0; index < 4; index += 2) {
        EXPECT_LE(sides[index].boundingRect().right(), 9.0);
        EXPECT_GE(sides[index + 1].boundingRect().left(), 9.0);
        EXPECT_NEAR(sides[index].boundingRect().left() + sides[index + 1].boundingRect().right(), 18.0, 1e-6);
    }
    const QRectF centre = WrenGlyph::centreShape().boundingRect();
    EXPECT_NEAR(centre.center().x(), 9.0, 1e-6);
}

TEST(WrenGlyphTest, CentreIsRingedByAGapInBothForms)
{
    // Just outside the centre's edge, where a side shape overlapped it, the
    // picture is cleared; just inside, it is solid.
    const int scale = 8;
    const QPainterPath centre = WrenGlyph::centreShape();
    const QRectF box = centre.boundingRect();
    const QPointF outside((box.left() - 0.35) * scale, box.center().y() * scale);
    const QPointF inside((box.left() + 0.6) * scale, box.center().y() * scale);
    for (const bool filled : { false, true }) {
        SCOPED_TRACE(filled ? "filled" : "outline");
        const QImage image = WrenGlyph::image(filled, Qt::black, 18 * scale);
        EXPECT_EQ(qAlpha(image.pixel(outside.toPoint())), 0);
        EXPECT_EQ(qAlpha(image.pixel(inside.toPoint())), 255);
    }
}

TEST(WrenGlyphTest, IconOffersTraySizes)
{
    const QIcon icon = WrenGlyph::icon(false, Qt::white);
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(22, 22)));
    EXPECT_NE(WrenGlyph::trayColor(true), WrenGlyph::trayColor(false));
}

// The rimmed glyph, for a tray whose panel colour is unknown, stands out on a
// dark panel and on a light one, whichever appearance picked its colour.
TEST(WrenGlyphTest, RimmedGlyphStandsOutOnEveryPanel)
{
    // The most lightness any pixel of the glyph differs from the panel by.
    const auto standsOut = [](const QImage& glyph, const QColor& panel) {
        QImage shown(glyph.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(panel);
        QPainter painter(&shown);
        painter.drawImage(0, 0, glyph);
        painter.end();
        int most = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                most = std::max(most, std::abs(shown.pixelColor(x, y).lightness() - panel.lightness()));
        return most;
    };
    const QColor panels[] = { QColor(0x20, 0x20, 0x24), QColor(0xF0, 0xF0, 0xF0) };
    for (const bool desktopDark : { false, true }) {
        const QImage rimmed = WrenGlyph::haloImage(
            false, WrenGlyph::trayColor(desktopDark), WrenGlyph::trayColor(!desktopDark), 22);
        for (const QColor& panel : panels) {
            SCOPED_TRACE(std::string(desktopDark ? "dark desktop, " : "light desktop, ") + panel.name().toStdString());
            EXPECT_GT(standsOut(rimmed, panel), 150);
        }
    }
    // Without the rim the glyph vanishes on a panel of its own colour.
    EXPECT_LT(standsOut(WrenGlyph::image(false, WrenGlyph::trayColor(false), 22), panels[0]), 30);
}

TEST(IconsTest, EverySymbolHasAShippedPicture)
{
    const QStringList symbols = Icons::symbols();
    EXPECT_GE(symbols.size(), 30);
    for (const QString& symbol : symbols) {
        SCOPED_TRACE(symbol.toStdString());
        QSvgRenderer renderer(s(":/tidewren/symbols/") + symbol + s(".svg"));
        EXPECT_TRUE(renderer.isValid());
        EXPECT_FALSE(Icons::icon(symbol).isNull());
        EXPECT_GT(coverage(Icons::pixmap(symbol, 16, Qt::red).toImage()), 10);
    }
    for (const char* used : { "folder", "list.bullet.indent", "tray.full", "clock.arrow.circlepath", "gearshape",
             "info.circle", "exclamationmark.triangle", "pause.circle", "lock", "questionmark.folder", "display", "doc",
             "photo", "doc.text", "shippingbox", "clock" })
        EXPECT_TRUE(symbols.contains(s(used))) << used;
    EXPECT_TRUE(Icons::icon(s("no.such.symbol")).isNull());
    EXPECT_EQ(Icons::themeName(s("folder")), s("folder"));
}

TEST(IconsTest, PicturesTakeTheColourAskedFor)
{
    const QImage image = Icons::pixmap(s("lock"), 32, QColor(0x8A, 0x4F, 0x00), 2.0).toImage();
    EXPECT_EQ(image.size(), QSize(64, 64));
    bool found = false;
    for (int y = 0; y < image.height() && !found; ++y) {
        for (int x = 0; x < image.width() && !found; ++x) {
            if (qAlpha(image.pixel(x, y)) == 255) {
                EXPECT_EQ(QColor(image.pixel(x, y)), QColor(0x8A, 0x4F, 0x00));
                found = true;
            }
        }
    }
    EXPECT_TRUE(found);
    // The shipped picture follows the palette's text colour when drawn.
    const QImage drawn = Icons::symbolIcon(s("plus")).pixmap(16, 16).toImage();
    EXPECT_GT(coverage(drawn), 10);
}

// The drawn pictures are kept for the next paint; a switch of appearance
// must still draw in the new text colour, at every size asked.
TEST(IconsTest, KeptPicturesFollowThePalette)
{
    const QPalette before = QGuiApplication::palette();
    const QIcon icon = Icons::symbolIcon(s("plus"));
    const auto opaqueColour = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 255)
                    return QColor(image.pixel(x, y));
            }
        }
        return QColor();
    };
    for (const QColor& text : { QColor(Qt::black), QColor(0xEE, 0xEE, 0xEE), QColor(Qt::black) }) {
        QPalette palette = before;
        palette.setColor(QPalette::Active, QPalette::WindowText, text);
        QGuiApplication::setPalette(palette);
        EXPECT_EQ(opaqueColour(icon.pixmap(16, 16).toImage()), text);
        EXPECT_EQ(opaqueColour(icon.pixmap(24, 24).toImage()), text);
        EXPECT_EQ(icon.pixmap(24, 24).size(), QSize(24, 24));
    }
    QGuiApplication::setPalette(before);
}

} // namespace
