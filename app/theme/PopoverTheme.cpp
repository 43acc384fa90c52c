/*
 * Maps each colour role to a colour for a dark or a light appearance. The widget overload works
 * out the appearance from the widget's palette and hands both to the main switch, which goes
 * through pick() where both sides are fixed numbers and through resolve() where the dark side is a
 * ready-made colour. Nothing is stored, so a caller has to ask again after a palette change.
 */
#include "app/theme/PopoverTheme.h"

#include "app/theme/Appearance.h"
#include "app/theme/Theme.h"

#include <QPalette>
#include <QWidget>

namespace Ui::PopoverTheme {

namespace {

QColor withAlpha(QColor color, double alpha)
{
    // Replaces the alpha the colour had rather than scaling it; the colour is a copy, so the
    // caller's stays as it was.
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor pick(bool dark, quint32 darkValue, quint32 lightValue)
{
    return colorFromRgb(dark ? darkValue : lightValue);
}

} // namespace

QColor resolve(bool dark, const QColor& darkColor, quint32 light)
{
    return dark ? darkColor : colorFromRgb(light);
}

QColor color(Role role, bool dark, const QPalette& system)
{
    switch (role) {
    case Role::label:
        // Only the dark side reads the desktop's palette; under light the label is fixed.
        return resolve(dark, system.color(QPalette::Active, QPalette::WindowText), 0x15171C);
    case Role::secondaryLabel:
        // The desktop's secondary label is its label colour, dimmed.
        return resolve(dark, withAlpha(system.color(QPalette::Active, QPalette::WindowText), 0.55), 0x4A5160);
    case Role::neutralFill:
        // Translucent under dark, so it shows what lies beneath; opaque under light.
        return resolve(dark, withAlpha(Qt::white, 0.10), 0xEEF0F4);
    case Role::cardFill:
        return pick(dark, 0x3A2A10, 0xFFF4E0);
    case Role::cardStroke:
        return pick(dark, 0x5A4220, 0xF0D9B0);
    case Role::accentText:
        return pick(dark, 0xF2C27A, 0x8A4F00);
    case Role::warmFill:
        return pick(dark, 0x4A3512, 0xFFFFFF);
    case Role::hairline:
        return withAlpha(pick(dark, 0xFFFFFF, 0x15171C), 0.10);
    case Role::trackFill:
        return withAlpha(pick(dark, 0xFFFFFF, 0x15171C), 0.07);
    case Role::raisedFill:
        return resolve(dark, withAlpha(Qt::white, 0.14), 0xFFFFFF);
    case Role::hintText:
        return pick(dark, 0x9CA3AF, 0x6B7280);
    case Role::separatorText:
        return pick(dark, 0x6B7280, 0xA8AFBD);
    case Role::dashedRule:
        return colorFromRgb(0x6B7280);
    case Role::watchingDot:
        return pick(dark, 0x33B15E, 0x2F9E57);
    case Role::idleDot:
        return colorFromRgb(0x8A93A3);
    case Role::updateDot:
        return colorFromRgb(0xF2A93B);
    }
    // The switch has no default, so a compiler can warn about a role without a case. A value
    // outside the enum gets an invalid colour.
    return {};
}

QColor color(Role role, const QWidget* widget)
{
    const QPalette& palette = widget->palette();
    return color(role, Appearance::paletteIsDark(palette), palette);
}

} // namespace Ui::PopoverTheme
