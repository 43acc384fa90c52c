#include "app/theme/OutlinedIndicators.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

#include <algorithm>
#include <cstdlib>

namespace Ui {

namespace {

bool isIndicator(QStyle::PrimitiveElement element)
{
    return element == QStyle::PE_IndicatorCheckBox || element == QStyle::PE_IndicatorRadioButton
        || element == QStyle::PE_IndicatorItemViewItemCheck;
}

// The outline is drawn from the window colour: lifting it well above the
// base gives the box an edge on the base and on the window alike.
void liftWindow(QPalette& palette)
{
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Base).lighter(300));
}

// The base style reads the option as its own type, so the copy keeps it.
template <typename Option>
bool drawLifted(const QProxyStyle& style, QStyle::PrimitiveElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget)
{
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (!typed)
        return false;
    Option lifted(*typed);
    liftWindow(lifted.palette);
    style.baseStyle()->drawPrimitive(element, &lifted, painter, widget);
    return true;
}

// How far apart two colours look, roughly: the largest channel difference.
int distance(const QColor& a, const QColor& b)
{
    return std::max({ std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()) });
}

// The base style's picture, read the first time it is drawn or measured.
class IconWhenDrawn final : public QIconEngine {
public:
    IconWhenDrawn(QStyle* base, QStyle::StandardPixmap which)
        : m_base(base)
        , m_which(which)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("IconWhenDrawn"); }
    QIconEngine* clone() const override { return new IconWhenDrawn(*this); }

private:
    const QIcon& icon()
    {
        if (!m_read) {
            m_read = true;
            if (m_base)
                m_icon = m_base->standardIcon(m_which);
        }
        return m_icon;
    }

    QPointer<QStyle> m_base;
    QStyle::StandardPixmap m_which;
    bool m_read = false;
    QIcon m_icon;
};

} // namespace

QColor OutlinedIndicators::focusColor(const QPalette& palette, const QColor& background)
{
    const QColor highlight = palette.color(QPalette::Highlight);
    if (!background.isValid())
        return highlight;
    const QColor onHighlight = palette.color(QPalette::HighlightedText);
    return distance(onHighlight, background) > distance(highlight, background) ? onHighlight : highlight;
}

OutlinedIndicators::OutlinedIndicators(QStyle* base)
    : QProxyStyle(base)
{
}

QIcon OutlinedIndicators::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    // The clear button of a search field is drawn only once something is
    // typed: read when the page is made, its picture cost the first opening
    // of the History page Qt's look through its image plugins.
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton
        || icon == SP_LineEditClearButton)
        return QIcon(new IconWhenDrawn(baseStyle(), icon));
    return QProxyStyle::standardIcon(icon, option, widget);
}

void OutlinedIndicators::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (element != CE_ItemViewItem || !item || !(item->state & State_HasFocus)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The base style frames the text beside the icon only: the whole row is framed instead.
    QStyleOptionViewItem plain(*item);
    plain.state &= ~State_HasFocus;
    QProxyStyle::drawControl(element, &plain, painter, widget);
    QStyleOptionFocusRect frame;
    frame.QStyleOption::operator=(*item);
    frame.state |= State_KeyboardFocusChange | State_Item;
    frame.backgroundColor = item->palette.color((item->state & State_Selected) ? QPalette::Highlight : QPalette::Base);
    proxy()->drawPrimitive(PE_FrameFocusRect, &frame, painter, widget);
}

void OutlinedIndicators::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    if (element == PE_FrameFocusRect && option) {
        // As the base style: only once the keyboard has moved in the window
        // (item views always ask), never for a click.
        if (!(option->state & State_KeyboardFocusChange))
            return;
        const auto* frame = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        // A selected row is filled with the highlight; the view says so
        // through the frame's background or the option's selected state.
        QColor background = frame ? frame->backgroundColor : QColor();
        if (option->state & State_Selected)
            background = option->palette.color(QPalette::Highlight);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(focusColor(option->palette, background), 2));
        // A row's frame lies inside its fill, so that it shows against the
        // fill on both sides: at the row's edge a light frame would merge
        // with a light list around it.
        if (option->state & State_Item)
            painter->drawRect(QRectF(option->rect).adjusted(3, 3, -3, -3));
        else
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 3, 3);
        painter->restore();
        return;
    }
    if (!option || !isIndicator(element) || option->palette.color(QPalette::Base).lightness() >= 128) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (!drawLifted<QStyleOptionButton>(*this, element, option, painter, widget)
        && !drawLifted<QStyleOptionViewItem>(*this, element, option, painter, widget))
        drawLifted<QStyleOption>(*this, element, option, painter, widget);
}

} // namespace Ui
