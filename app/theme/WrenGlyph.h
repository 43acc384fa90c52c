#pragma once

// The program's mark, drawn in code: an outline form (the usual tray icon and
// the empty-state art) and a filled form (shown for a moment after a file was
// sorted). Only the alpha carries the shape; the caller picks the colour,
// since tray hosts do not tint icons for their background. GUI thread.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>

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
// The glyph at the sizes trays and windows ask for.
QIcon icon(bool filled, const QColor& color);

// A colour that stands out on a tray of the given appearance.
QColor trayColor(bool dark);

} // namespace Ui::WrenGlyph
