#pragma once

// The fixed palette of the popover's warm card look (also onboarding, the
// settings cards, the rules page and the brand parts): sixteen colour roles,
// each with a value for dark and one for light appearances. It does not follow
// the accent theme. Views pick the role and pass the appearance (usually
// `PopoverTheme::color(role, widget)`); they repaint on palette changes.

#include <QColor>

class QPalette;
class QWidget;

namespace Ui::PopoverTheme {

enum class Role {
    label,
    secondaryLabel,
    neutralFill,
    cardFill,
    cardStroke,
    accentText,
    warmFill,
    hairline,
    trackFill,
    raisedFill,
    hintText,
    separatorText,
    dashedRule,
    watchingDot,
    idleDot,
    updateDot,
};

// The role's colour under a dark or light appearance; high-contrast
// appearances take their plain counterpart. `system` gives the desktop's own
// label colours that label and secondaryLabel use under dark.
QColor color(Role role, bool dark, const QPalette& system);
// The same for the appearance the widget is drawn in (its palette's lightness).
QColor color(Role role, const QWidget* widget);

// The dark colour under dark, else the light 0xRRGGBB value.
QColor resolve(bool dark, const QColor& darkColor, quint32 light);

} // namespace Ui::PopoverTheme
