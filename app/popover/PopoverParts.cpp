#include "app/popover/PopoverParts.h"

#include "app/popover/PopoverState.h"
#include "app/theme/Fonts.h"
#include "app/theme/Icons.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>

namespace Ui::Popover {

QFont systemFont(int pixels, QFont::Weight weight)
{
    return Fonts::pixelFont(pixels, weight);
}

QFont pathFont()
{
    return Fonts::monospace(11);
}

namespace {

void laidOut(QLayout* layout, QList<QWidget*>& widgets)
{
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* widget = item->widget())
            widgets << widget;
        else if (QLayout* inner = item->layout())
            laidOut(inner, widgets);
    }
}

void collectTabStops(QWidget* widget, QList<QWidget*>& stops, QSet<QWidget*>& seen)
{
    if (seen.contains(widget))
        return;
    seen.insert(widget);
    if (widget->focusPolicy() & Qt::TabFocus)
        stops << widget;
    QList<QWidget*> children;
    if (QLayout* layout = widget->layout())
        laidOut(layout, children);
    if (auto* area = qobject_cast<QScrollArea*>(widget); area && area->widget())
        children << area->widget();
    // Children outside the layouts follow in the order they were made.
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        children << child;
    for (QWidget* child : std::as_const(children))
        if (!child->isWindow())
            collectTabStops(child, stops, seen);
}

} // namespace

void orderTabStops(QWidget* window)
{
    QList<QWidget*> stops;
    QSet<QWidget*> seen { window };
    QList<QWidget*> top;
    if (QLayout* layout = window->layout())
        laidOut(layout, top);
    for (QWidget* child : std::as_const(top))
        collectTabStops(child, stops, seen);
    for (qsizetype index = 1; index < stops.size(); ++index)
        QWidget::setTabOrder(stops[index - 1], stops[index]);
}

QWidget* padded(QWidget* inner, int left, int top, int right, int bottom)
{
    auto* outer = new QWidget;
    auto* layout = bare(new QVBoxLayout(outer), 0);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(inner);
    return outer;
}

PopoverButton* link(const QString& text, int pixels, QFont::Weight weight)
{
    return new PopoverButton(text, PopoverButton::Style::link, systemFont(pixels, weight));
}

RoleText::RoleText(const QString& text, const QFont& font, Role role, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_role(role)
    , m_elide(elide)
{
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RoleText::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void RoleText::setRole(Role role)
{
    m_role = role;
    update();
}

QSize RoleText::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(m_text) + 1, metrics.height() };
}

QSize RoleText::minimumSizeHint() const
{
    if (m_elide == Qt::ElideNone)
        return sizeHint();
    const QFontMetrics metrics(font());
    return { std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("…")) * 4), metrics.height() };
}

void RoleText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(PopoverTheme::color(m_role, this));
    const QString shown = m_elide == Qt::ElideNone ? m_text : fontMetrics().elidedText(m_text, m_elide, width());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

WrappedText::WrappedText(const QString& text, const QFont& font, Role role, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_role(role)
{
    setFont(font);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedText::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void WrappedText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void WrappedText::setMaxLines(int lines)
{
    m_maxLines = lines;
    updateGeometry();
}

int WrappedText::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    const int height
        = metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap | m_alignment, m_text).height();
    return m_maxLines > 0 ? std::min(height, metrics.lineSpacing() * m_maxLines) : height;
}

QSize WrappedText::sizeHint() const
{
    const int width = std::min(QFontMetrics(font()).horizontalAdvance(m_text) + 1, 300);
    return { width, heightForWidth(width) };
}

QSize WrappedText::minimumSizeHint() const
{
    return { 40, QFontMetrics(font()).height() };
}

void WrappedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(PopoverTheme::color(m_role, this));
    painter.setClipRect(rect());
    painter.drawText(rect(), Qt::TextWordWrap | m_alignment | Qt::AlignTop, m_text);
}

PopoverButton::PopoverButton(const QString& text, Style style, const QFont& font, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(text);
    setFont(font);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(style == Style::menuRow ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PopoverButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    switch (m_style) {
    case Style::link:
        return { textWidth + 2, metrics.height() + 2 };
    case Style::prominent:
        return { textWidth + 20, metrics.height() + 8 };
    case Style::warm:
        return { textWidth + 24, metrics.height() + 12 };
    case Style::menuRow:
        return { textWidth + 12 + (m_hint.isEmpty() ? 0 : metrics.horizontalAdvance(m_hint) + 16),
            metrics.height() + 8 };
    }
    return {};
}

void PopoverButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PopoverButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PopoverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPalette& colours = palette();
    QColor textColour;
    switch (m_style) {
    case Style::link: {
        textColour = isEnabled() ? colours.color(QPalette::Link) : colours.color(QPalette::Disabled, QPalette::Text);
        QFont drawn = font();
        drawn.setUnderline(m_hovered && isEnabled());
        painter.setFont(drawn);
        break;
    }
    case Style::prominent: {
        QColor fill = isEnabled() ? colours.color(QPalette::Highlight) : PopoverTheme::color(Role::neutralFill, this);
        if (isDown())
            fill = fill.darker(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 6, 6);
        textColour = isEnabled() ? colours.color(QPalette::HighlightedText)
                                 : colours.color(QPalette::Disabled, QPalette::Text);
        break;
    }
    case Style::warm:
        painter.setPen(QPen(PopoverTheme::color(Role::cardStroke, this), 1));
        painter.setBrush(isDown() ? PopoverTheme::color(Role::cardFill, this) : PopoverTheme::color(Role::warmFill, this));
        painter.drawRoundedRect(box, 6, 6);
        textColour = PopoverTheme::color(Role::label, this);
        break;
    case Style::menuRow:
        if (m_hovered || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PopoverTheme::color(Role::trackFill, this));
            painter.drawRoundedRect(box, 5, 5);
        }
        textColour = PopoverTheme::color(Role::label, this);
        break;
    }
    if (m_style != Style::link)
        painter.setFont(font());
    if (hasFocus() && m_style != Style::menuRow) {
        // On the accent fill the ring is drawn inside it, in the fill's text colour.
        const bool filled = m_style == Style::prominent && isEnabled();
        painter.setPen(QPen(colours.color(filled ? QPalette::HighlightedText : QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = filled ? 2 : 0.5;
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), 5 - inset + 0.5, 5 - inset + 0.5);
    }
    painter.setPen(textColour);
    if (m_style == Style::menuRow) {
        const QRect inner = rect().adjusted(6, 0, -6, 0);
        painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text());
        if (!m_hint.isEmpty()) {
            painter.setPen(PopoverTheme::color(Role::hintText, this));
            painter.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, m_hint);
        }
        return;
    }
    painter.drawText(rect(), Qt::AlignCenter, text());
}

Card::Card(Role fill, std::optional<Role> stroke, qreal radius, QWidget* parent)
    : QFrame(parent)
    , m_fill(fill)
    , m_stroke(stroke)
    , m_radius(radius)
{
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(PopoverTheme::color(m_fill, this));
    if (m_stroke)
        painter.setPen(QPen(PopoverTheme::color(*m_stroke, this), 1));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

FileIconTile::FileIconTile(const QString& fileName, bool waiting, bool onWash, QWidget* parent)
    : QWidget(parent)
    , m_symbol(waiting ? QStringLiteral("clock") : tileSymbol(fileName))
    , m_onWash(onWash)
{
    setObjectName(QStringLiteral("fileIconTile"));
    setFixedSize(28, 28);
}

void FileIconTile::setFile(const QString& fileName, bool waiting)
{
    const QString symbol = waiting ? QStringLiteral("clock") : tileSymbol(fileName);
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void FileIconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(PopoverTheme::color(m_onWash ? Role::warmFill : Role::neutralFill, this));
    if (m_onWash)
        painter.setPen(QPen(PopoverTheme::color(Role::cardStroke, this), 1));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 27, 27), 6, 6);
    const QColor colour = PopoverTheme::color(m_onWash ? Role::accentText : Role::secondaryLabel, this);
    const QPixmap symbol = Icons::pixmap(m_symbol, 16, colour, devicePixelRatioF());
    painter.drawPixmap(QPointF(6, 6), symbol);
}

Dot::Dot(Role role, int size, bool ring, QWidget* parent)
    : QWidget(parent)
    , m_role(role)
    , m_ring(ring)
{
    setFixedSize(size, size);
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = PopoverTheme::color(m_role, this);
    if (m_ring) {
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(rect());
}

Symbol::Symbol(const QString& name, int size, Role role, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_role(role)
{
    setFixedSize(size, size);
}

void Symbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, Icons::pixmap(m_name, width(), PopoverTheme::color(m_role, this), devicePixelRatioF()));
}

Hairline::Hairline(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PopoverTheme::color(Role::hairline, this));
}

} // namespace Ui::Popover
