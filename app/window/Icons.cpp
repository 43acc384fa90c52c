/*
 * Turns a symbol name into an icon of the current icon theme, by way of a fixed table from symbol
 * names to theme names.
 */
#include "app/window/Icons.h"

#include <QHash>

namespace Ui {

QIcon symbolIcon(const QString& symbol)
{
    // Built on the first call and kept for later ones. Several symbols may share one theme name:
    // "pause" and "pause.circle" both give "media-playback-pause".
    static const QHash<QString, QString> names {
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("list.bullet.indent"), QStringLiteral("format-list-unordered") },
        { QStringLiteral("tray.full"), QStringLiteral("mail-folder-inbox") },
        { QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent") },
        { QStringLiteral("gearshape"), QStringLiteral("preferences-system") },
        { QStringLiteral("info.circle"), QStringLiteral("help-about") },
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("eye"), QStringLiteral("view-visible") },
        { QStringLiteral("pause"), QStringLiteral("media-playback-pause") },
        { QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause") },
        { QStringLiteral("play"), QStringLiteral("media-playback-start") },
        { QStringLiteral("lock"), QStringLiteral("changes-prevent") },
        { QStringLiteral("questionmark.folder"), QStringLiteral("folder-important") },
        { QStringLiteral("arrow.down.doc"), QStringLiteral("document-save") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy") },
        { QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic") },
    };
    // A symbol without an entry is looked up under its own name, so a caller may also pass a theme
    // name such as "edit-undo" directly. If the theme has no such icon either, the result is a
    // null QIcon, not an error.
    return QIcon::fromTheme(names.value(symbol, symbol));
}

} // namespace Ui
