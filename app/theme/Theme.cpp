/*
 * Holds the fixed list of accent themes and works out their colours. A theme is found by its id,
 * with the system theme as the fallback; one with shades answers from them, and one without passes
 * the platform's accent through. The choice between dark, light and high contrast is made in
 * appearanceColor().
 */
#include "app/theme/Theme.h"

namespace Ui {

QColor colorFromRgb(quint32 value)
{
    // 0x0A84FF gives red 10, green 132 and blue 255. Bits above the lowest 24 are dropped, and the
    // colour is opaque.
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

const QList<Theme>& Theme::all()
{
    // The system entry must stay first, because system() takes it by position. The list lives
    // until the program ends, so references into it stay valid.
    static const QList<Theme> themes {
        { QStringLiteral("system"), QStringLiteral("System"), std::nullopt, false },
        { QStringLiteral("blue"), QStringLiteral("Blue"), Shades { 0x7CC0FF, 0x0A84FF, 0x0064D2 }, false },
        { QStringLiteral("indigo"), QStringLiteral("Indigo"), Shades { 0xA5ADFF, 0x5E6AD2, 0x4650B8 }, false },
        { QStringLiteral("violet"), QStringLiteral("Violet"), Shades { 0xB9A6FF, 0x7B5CFF, 0x6342E6 }, false },
        { QStringLiteral("pink"), QStringLiteral("Pink"), Shades { 0xFF9CCB, 0xE84A93, 0xC0306F }, false },
        { QStringLiteral("red"), QStringLiteral("Red"), Shades { 0xFF8A9A, 0xE11D48, 0xBE123C }, false },
        { QStringLiteral("orange"), QStringLiteral("Orange"), Shades { 0xFFB87A, 0xF97316, 0xC2410C }, false },
        { QStringLiteral("yellow"), QStringLiteral("Yellow"), Shades { 0xFFE17A, 0xF5B800, 0x946800 }, true },
        { QStringLiteral("mint"), QStringLiteral("Mint"), Shades { 0x8EEBC4, 0x2BC48A, 0x0F7A55 }, true },
        { QStringLiteral("teal"), QStringLiteral("Teal"), Shades { 0x8BE9F5, 0x06B6D4, 0x0E7490 }, true },
        { QStringLiteral("graphite"), QStringLiteral("Graphite"), Shades { 0xC7C7CC, 0x7C7C84, 0x55555C }, false },
    };
    return themes;
}

const Theme& Theme::system()
{
    return all().first();
}

const Theme& Theme::withID(const QString& id)
{
    // The match is exact, case included: "Blue" does not find "blue" and falls back to the system
    // theme.
    for (const Theme& theme : all()) {
        if (theme.id == id)
            return theme;
    }
    return system();
}

QColor Theme::color(const QColor& platformAccent) const
{
    return shades ? colorFromRgb(shades->base) : platformAccent;
}

QColor Theme::adaptiveColor(AppearanceKind appearance, const QColor& platformAccent) const
{
    // The light shade goes in as the dark appearance's value and the deep one as the light
    // appearance's, so the accent stands out from its background.
    return shades ? appearanceColor(appearance, shades->light, shades->deep) : platformAccent;
}

QColor Theme::markColor() const
{
    return darkText ? colorFromRgb(0x16161C) : QColor(Qt::white);
}

// Mind the order: the plain values come dark first, the high-contrast ones light first.
QColor Theme::appearanceColor(AppearanceKind appearance, quint32 dark, quint32 light,
    std::optional<quint32> highContrastLight, std::optional<quint32> highContrastDark)
{
    if (appearance.dark) {
        if (appearance.highContrast && highContrastDark)
            return colorFromRgb(*highContrastDark);
        return colorFromRgb(dark);
    }
    // A high-contrast value that is not given falls back to the plain one of the same appearance,
    // not to the other side's.
    if (appearance.highContrast && highContrastLight)
        return colorFromRgb(*highContrastLight);
    return colorFromRgb(light);
}

} // namespace Ui
