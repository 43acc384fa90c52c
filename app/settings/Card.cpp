/*
 * Paints a rounded rectangle whose colours are looked up at every paint, so a changed appearance
 * needs no stored colour to be renewed.
 */
#include "app/settings/Card.h"

#include <QPainter>

namespace Ui {

Card::Card(PopoverTheme::Role fill, std::optional<PopoverTheme::Role> stroke, qreal radius, QWidget* parent)
    : QFrame(parent)
    , m_fill(fill)
    , m_stroke(stroke)
    , m_radius(radius)
{
}

Card* Card::outline(PopoverTheme::Role stroke, qreal radius, QWidget* parent)
{
    // The constructor demands a fill, so the stroke stands in until the reset below.
    auto* card = new Card(stroke, stroke, radius, parent);
    card->m_fill.reset();
    return card;
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_fill ? QBrush(PopoverTheme::color(*m_fill, this)) : QBrush(Qt::NoBrush));
    painter.setPen(m_stroke ? QPen(PopoverTheme::color(*m_stroke, this), 1) : QPen(Qt::NoPen));
    // Half a pixel inwards keeps the 1-pixel line whole: at width 100 it runs from 0.5 to 99.5 and
    // covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

} // namespace Ui
