/*
 * Makes fonts with sizes in pixels, the proportional ones from the application font as it is at
 * the call. A returned font does not follow later changes of that font, so a view has to ask
 * again.
 */
#include "app/theme/Fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>

namespace Ui::Fonts {

QFont pixelFont(int pixels, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont font(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return pixelFont(26);
    case TextStyle::title:
        return pixelFont(22);
    case TextStyle::title2:
        return pixelFont(17);
    case TextStyle::title3:
        return pixelFont(15);
    case TextStyle::headline:
        return pixelFont(13, QFont::DemiBold);
    case TextStyle::body:
        return pixelFont(13);
    case TextStyle::callout:
        return pixelFont(12);
    case TextStyle::subheadline:
        return pixelFont(11);
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2:
        return pixelFont(10);
    }
    // Reached only by a value outside the enumeration, which gets the body font.
    return pixelFont(13);
}

QFont monospace(int pixels, QFont::Weight weight)
{
    const QString plex = QStringLiteral("IBM Plex Mono");
    // Asked first because QFont accepts an unknown family and silently substitutes another,
    // perhaps a proportional one.
    QFont font = QFontDatabase::hasFamily(plex) ? QFont(plex) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

int lineHeight(const QFontMetrics& metrics)
{
    // bottom() is the last row inside the rectangle, counted from the baseline, hence the 1. With
    // ascent 10, height 12 and an underscore bottom of 2, the line needs 13.
    return std::max(metrics.height(), metrics.ascent() + metrics.boundingRect(QLatin1Char('_')).bottom() + 1);
}

} // namespace Ui::Fonts
