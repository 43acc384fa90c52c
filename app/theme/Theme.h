#pragma once

// The accent themes the user picks from, and the colour rules that turn a theme
// into colours for light, dark and high-contrast appearances. Plain values;
// any thread.

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace Ui {

// A colour written 0xRRGGBB as sRGB with alpha 1; the top byte is ignored.
QColor colorFromRgb(quint32 value);

// The appearance a colour is drawn for.
struct AppearanceKind {
    bool dark = false;
    bool highContrast = false;
};

struct Theme {
    struct Shades {
        quint32 light = 0; // the theme's form for dark appearances
        quint32 base = 0; // the theme's colour
        quint32 deep = 0; // its form for light appearances
        bool operator==(const Shades&) const = default;
    };

    QString id;
    QString name;
    // Absent for the system theme, which follows the desktop's own accent colour.
    std::optional<Shades> shades;
    // Marks drawn on the base shade are dark, not white.
    bool darkText = false;

    bool operator==(const Theme&) const = default;

    // The built-in table in display order; the first row is the system theme.
    static const QList<Theme>& all();
    static const Theme& system();
    // The row with `id`, else the system theme.
    static const Theme& withID(const QString& id);

    bool isSystem() const { return !shades.has_value(); }
    // The base shade, or `platformAccent` for the system theme.
    QColor color(const QColor& platformAccent) const;
    // The light shade under dark appearances and the deep shade otherwise, or
    // `platformAccent` for the system theme.
    QColor adaptiveColor(AppearanceKind appearance, const QColor& platformAccent) const;
    // Marks drawn on the base shade: white, or 16161C when `darkText`.
    QColor markColor() const;

    // The dark or light colour for `appearance`; a high-contrast colour, when
    // given, wins under its own high-contrast appearance.
    static QColor appearanceColor(AppearanceKind appearance, quint32 dark, quint32 light,
        std::optional<quint32> highContrastLight = std::nullopt,
        std::optional<quint32> highContrastDark = std::nullopt);
};

} // namespace Ui
