#include "app/theme/OutlinedIndicators.h"

#include <QStyleOption>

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

} // namespace

OutlinedIndicators::OutlinedIndicators(QStyle* base)
    : QProxyStyle(base)
{
}

void OutlinedIndicators::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    if (!option || !isIndicator(element) || option->palette.color(QPalette::Base).lightness() >= 128) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (!drawLifted<QStyleOptionButton>(*this, element, option, painter, widget)
        && !drawLifted<QStyleOptionViewItem>(*this, element, option, painter, widget))
        drawLifted<QStyleOption>(*this, element, option, painter, widget);
}

} // namespace Ui
