#pragma once

// The one icon map: each system symbol name the views use ("folder",
// "exclamationmark.triangle", ...) leads to the desktop's icon theme, with a
// small monochrome picture shipped with the program where the theme has none,
// so the program looks right under any icon theme, including none. The shipped
// pictures take the text colour of the palette they are drawn with, so they
// follow light and dark appearance. GUI thread.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace Ui::Icons {

// The icon for a symbol name: the theme's icon when the theme has one, else
// the shipped picture; a null icon for a name the map does not know.
QIcon icon(const QString& symbol);

// The shipped picture only, in the palette's text colour (never the theme's
// coloured icon): for places that must look the same under every theme.
QIcon symbolIcon(const QString& symbol);

// The shipped picture in one colour, `pixels` square at the given pixel ratio:
// for symbols drawn in a colour of their own (amber, secondary text).
QPixmap pixmap(const QString& symbol, int pixels, const QColor& color, qreal devicePixelRatio = 1.0);

// The freedesktop icon name tried for a symbol (empty when none fits).
QString themeName(const QString& symbol);
// Every symbol name in the map.
QStringList symbols();

} // namespace Ui::Icons
