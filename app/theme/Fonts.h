#pragma once

// Fonts sized in device-independent pixels (one point of the design is one
// pixel), the text styles the views share, and the monospace face. GUI thread.

#include <QFont>

class QFontMetrics;

namespace Ui::Fonts {

// The text styles of the design, with their sizes in pixels.
enum class TextStyle {
    largeTitle, // 26
    title, // 22
    title2, // 17
    title3, // 15
    headline, // 13, semibold
    body, // 13
    callout, // 12
    subheadline, // 11
    footnote, // 10
    caption, // 10
    caption2, // 10
};

// The application font at `pixels` with `weight`.
QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal);
// The font of a text style.
QFont font(TextStyle style);
// "IBM Plex Mono" when installed, else the system's fixed font, at `pixels`.
QFont monospace(int pixels, QFont::Weight weight = QFont::Normal);

// The height one line of text needs. At small sizes an underscore sits below
// the font's descent (10 px DejaVu Sans draws it a pixel under the last row
// the font claims), so a line only as tall as the font says, and clipped
// there, shows "DSC_0042" as "DSC 0042".
int lineHeight(const QFontMetrics& metrics);

} // namespace Ui::Fonts
