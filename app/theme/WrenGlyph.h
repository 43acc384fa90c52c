#pragma once

// The program's mark, drawn in code: an outline form (the usual tray icon and
// the empty-state art) and a filled form (shown for a moment after a file was
// sorted). Only the alpha carries the shape; the caller picks the colour,
// since tray hosts do not tint icons for their background. GUI thread.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>

#include <optional>

class QPainter;

namespace Ui::WrenGlyph {

// The glyph's square, in device-independent pixels.
inline constexpr int size = 18;

// The side shapes (first side path, its mirror, second side path, its mirror)
// and the centre shape, placed in the 18 × 18 square (y grows downward).
QList<QPainterPath> sideShapes();
QPainterPath centreShape();

// Draws the glyph into the 18 × 18 square of `painter`, whose device must be a
// transparent image of its own: the gaps are cut by clearing pixels.
void draw(QPainter& painter, bool filled, const QColor& color);

// The glyph as a transparent image `pixels` wide and high.
QImage image(bool filled, const QColor& color, int pixels = size);
// The glyph in `color` with a rim of `halo` around it, for a tray whose
// background cannot be known (a tray over D-Bus draws the item itself): it
// stands out on a dark panel and on a light one.
QImage haloImage(bool filled, const QColor& color, const QColor& halo, int pixels = size);
// `body` drawn over a rim made of `shape` (the same picture in the rim's
// colour), centred in a square `pixels` wide; both are a little smaller than
// the square, so that the rim fits in it. Any tray symbol can be rimmed so.
QImage withRim(const QImage& shape, const QImage& body, int pixels);
// The side of the picture that `withRim` rims to `pixels`.
int rimmedSide(int pixels);
// The glyph at the sizes trays and windows ask for; with `halo`, rimmed.
QIcon icon(bool filled, const QColor& color, const std::optional<QColor>& halo = std::nullopt);

// A colour that stands out on a tray of the given appearance.
QColor trayColor(bool dark);

} // namespace Ui::WrenGlyph
