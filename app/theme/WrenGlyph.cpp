/*
 * Builds the mark from three closed outlines and renders it as paths, images or an icon. Design
 * coordinates pass through pathOf() and placement() into the 18-unit square, where draw() layers
 * the shapes so that later ones cut gaps into earlier ones. image() scales that square to pixels,
 * and haloImage() stacks two such images through withRim(). The icon engine calls either on demand
 * and keeps the results by size.
 */
#include "app/theme/WrenGlyph.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QTransform>

#include <algorithm>

namespace Ui::WrenGlyph {

namespace {

// A cubic segment: it starts where the previous one ended, so only its control points and its end
// are stored.
struct Curve {
    QPointF c1, c2, end;
};

// One closed outline. The last curve ends on `start` again, so closing the path adds no visible
// edge.
struct Artwork {
    QPointF start;
    QList<Curve> curves;
};

// Design space 1024 units wide; the mark lies within x 196…828, y 320…808.
// The side paths lie left of x = 512 (their mirrors make the right side);
// the centre path is symmetric about x = 512 by itself.
const Artwork upperWing { { 478, 468 },
    { { { 402, 372 }, { 286, 322 }, { 198, 330 } }, { { 214, 438 }, { 306, 532 }, { 430, 566 } },
        { { 460, 548 }, { 478, 512 }, { 478, 468 } } } };
const Artwork lowerWing { { 446, 606 },
    { { { 364, 590 }, { 274, 612 }, { 226, 676 } }, { { 300, 716 }, { 392, 712 }, { 456, 680 } },
        { { 466, 658 }, { 462, 630 }, { 446, 606 } } } };
const Artwork body { { 512, 378 },
    { { { 572, 378 }, { 602, 450 }, { 600, 540 } }, { { 598, 640 }, { 558, 742 }, { 512, 806 } },
        { { 466, 742 }, { 426, 640 }, { 424, 540 } }, { { 422, 450 }, { 452, 378 }, { 512, 378 } } } };

QPainterPath pathOf(const Artwork& artwork)
{
    QPainterPath path(artwork.start);
    for (const Curve& curve : artwork.curves)
        path.cubicTo(curve.c1, curve.c2, curve.end);
    path.closeSubpath();
    return path;
}

// Design box 196…828 × 320…808 to 16 × 12.354 in the 18-unit square.
QTransform placement()
{
    // 632 design units times 2/79 give 16. The offsets centre the result: 1 at each side, and (18
    // − 12.354) / 2 ≈ 2.823 = 223/79 above and below.
    const double scale = 2.0 / 79.0;
    // The left factor applies first: the box moves to the origin while still in design units, and
    // is scaled after that.
    return QTransform::fromTranslate(-196, -320) * QTransform::fromScale(scale, scale)
        * QTransform::fromTranslate(1, 223.0 / 79.0);
}

QTransform mirror()
{
    // x becomes 1024 − x: 478 lands on 546, as far right of 512 as it was left of it.
    return QTransform::fromScale(-1, 1) * QTransform::fromTranslate(1024, 0);
}

} // namespace

QList<QPainterPath> sideShapes()
{
    QList<QPainterPath> shapes;
    for (const Artwork* side : { &upperWing, &lowerWing }) {
        const QPainterPath path = pathOf(*side);
        // The mirror works in design units, so it has to come before the placement.
        shapes << placement().map(path) << (mirror() * placement()).map(path);
    }
    return shapes;
}

QPainterPath centreShape()
{
    return placement().map(pathOf(body));
}

void draw(QPainter& painter, bool filled, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto cut = [&painter](const QPainterPath& shape, bool fillToo) {
        // Clearing a band around the shape parts it from what was drawn before.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // The pen straddles the outline, clearing 0.75 on either side. A fill that follows covers
        // the inner half again, which leaves a gap 0.75 wide. The black has no effect in this
        // mode.
        painter.strokePath(shape, QPen(Qt::black, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        if (fillToo)
            painter.fillPath(shape, Qt::black);
        // Without this the caller's next fill would erase instead of paint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    for (const QPainterPath& shape : sideShapes()) {
        if (filled) {
            cut(shape, false);
            painter.fillPath(shape, color);
        } else {
            painter.strokePath(shape, QPen(color, 1.1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        }
    }
    const QPainterPath centre = centreShape();
    // The upper side shapes reach x = 478, inside the centre shape: its interior is emptied too,
    // or they would show through a translucent colour.
    cut(centre, true);
    painter.fillPath(centre, color);
    painter.restore();
}

QImage image(bool filled, const QColor& color, int pixels)
{
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // The cast keeps the fraction: 24 pixels scale by 1.333, not by 1.
    painter.scale(pixels / double(size), pixels / double(size));
    draw(painter, filled, color);
    return result;
}

namespace {

// Draws the glyph at the size asked for, once per size, when it is first
// asked for: the tray wants one size, yet may ask for any.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(bool filled, const QColor& color, const std::optional<QColor>& halo)
        : m_filled(filled)
        , m_color(color)
        , m_halo(halo)
    {
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_filled, m_color, m_halo); }
    QString key() const override { return QStringLiteral("WrenGlyph"); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The glyph is square, so the shorter side decides: 30 × 18 gives 18 × 18. A negative size
        // counts as 0, for which pixmap() returns a null pixmap.
        const int side = std::max(0, std::min(size.width(), size.height()));
        return { side, side };
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int pixels : { 16, 18, 22, 24, 32, 36, 44, 48, 64, 96, 128 })
            sizes.append(QSize(pixels, pixels));
        return sizes;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = actualSize(size, mode, state).width();
        if (side <= 0)
            return {};
        auto drawn = m_drawn.constFind(side);
        if (drawn == m_drawn.cend())
            drawn = m_drawn.insert(side,
                QPixmap::fromImage(m_halo ? haloImage(m_filled, m_color, *m_halo, side) : image(m_filled, m_color, side)));
        // The cache holds the normal look alone; other modes are derived from it on each call.
        // They need a widget style, so without a QApplication they look normal.
        if (mode == QIcon::Normal || mode == QIcon::Active || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return *drawn;
        // Disabled and selected looks as the style makes them for any icon.
        QStyleOption option(0);
        option.palette = QGuiApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, *drawn, &option);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Asked for in device pixels: 18 units at a ratio of 1.5 fetch 27 pixels, which the ratio
        // set below shows as 18 again. `drawn` is a copy, so the cached pixmap keeps its own
        // ratio.
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        QRect target(QPoint(0, 0), drawn.deviceIndependentSize().toSize());
        target.moveCenter(rect.center());
        painter->drawPixmap(target.topLeft(), drawn);
    }

private:
    bool m_filled;
    QColor m_color;
    std::optional<QColor> m_halo;
    // By side in device pixels. Form and colours stay out of the key because they are fixed for
    // the engine's life.
    QHash<int, QPixmap> m_drawn;
};

} // namespace

int rimmedSide(int pixels)
{
    // The rim is a sixteenth of the side, at least 1, taken off twice: 18 leaves 16, and 48 leaves
    // 42.
    return pixels - 2 * std::max(1, pixels / 16);
}

QImage withRim(const QImage& shape, const QImage& body, int pixels)
{
    // Recovers the rim from the two widths: (48 − 42) / 2 = 3.
    const int rim = (pixels - body.width()) / 2;
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Stamping the shape at every offset up to `rim` thickens it evenly; a rim of 3 takes 49
    // stamps, at positions 0 to 6, so none leaves the square.
    for (int dx = -rim; dx <= rim; ++dx)
        for (int dy = -rim; dy <= rim; ++dy)
            painter.drawImage(rim + dx, rim + dy, shape);
    painter.drawImage(rim, rim, body);
    return result;
}

QImage haloImage(bool filled, const QColor& color, const QColor& halo, int pixels)
{
    const int inner = rimmedSide(pixels);
    // Both pictures share one side, so the body lies exactly over the middle stamp.
    return withRim(image(filled, halo, inner), image(filled, color, inner), pixels);
}

QIcon icon(bool filled, const QColor& color, const std::optional<QColor>& halo)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(filled, color, halo));
}

QColor trayColor(bool dark)
{
    return dark ? QColor(0xF2, 0xF2, 0xF4) : QColor(0x1D, 0x1D, 0x22);
}

} // namespace Ui::WrenGlyph
