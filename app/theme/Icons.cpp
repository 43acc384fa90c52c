/*
 * Turns a symbol name into an icon or a picture. The name table decides which names exist: icon()
 * tries the desktop theme's name from it and falls back on symbolIcon(), whose engine draws the
 * shipped SVG. The engine and the free pixmap() both end in render(), which uses the drawing as a
 * stencil for one colour. The engine picks that colour from the application palette at each draw
 * and keeps the result in the shared QPixmapCache; pixmap() takes the caller's colour and draws
 * anew.
 */
#include "app/theme/Icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace Ui::Icons {

namespace {

// Symbol name → freedesktop icon name; empty where no standard name fits, so
// the shipped picture is always used.
const QHash<QString, QString>& table()
{
    // An empty value still makes a name known: contains() is true and only the theme lookup is
    // skipped. A row with a theme name needs its SVG too, since symbolIcon() does not look at the
    // theme. Symbols may share a theme name, as pause and pause.circle do, so the map cannot be
    // read backwards.
    static const QHash<QString, QString> names {
        { QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh") },
        { QStringLiteral("arrow.down.doc"), QString() },
        { QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo") },
        { QStringLiteral("checkmark.circle"), QString() },
        { QStringLiteral("checkmark.circle.fill"), QString() },
        { QStringLiteral("circle.dashed"), QString() },
        { QStringLiteral("clock"), QString() },
        { QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent") },
        { QStringLiteral("display"), QStringLiteral("video-display") },
        { QStringLiteral("doc"), QStringLiteral("x-office-document") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy") },
        { QStringLiteral("doc.text"), QStringLiteral("text-x-generic") },
        { QStringLiteral("exclamationmark.bubble"), QString() },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning") },
        { QStringLiteral("eye"), QString() },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("gearshape"), QStringLiteral("preferences-system") },
        { QStringLiteral("info.circle"), QStringLiteral("help-about") },
        { QStringLiteral("line.3.horizontal"), QString() },
        { QStringLiteral("line.3.horizontal.decrease.circle"), QString() },
        { QStringLiteral("line.3.horizontal.decrease.circle.fill"), QString() },
        { QStringLiteral("list.bullet.indent"), QStringLiteral("format-indent-more") },
        { QStringLiteral("lock"), QStringLiteral("changes-prevent") },
        { QStringLiteral("minus.circle"), QStringLiteral("list-remove") },
        { QStringLiteral("moon.zzz"), QString() },
        { QStringLiteral("pause"), QStringLiteral("media-playback-pause") },
        { QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause") },
        { QStringLiteral("photo"), QStringLiteral("image-x-generic") },
        { QStringLiteral("pin"), QString() },
        { QStringLiteral("play"), QStringLiteral("media-playback-start") },
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("questionmark.folder"), QString() },
        { QStringLiteral("shippingbox"), QStringLiteral("package-x-generic") },
        { QStringLiteral("sparkles"), QString() },
        { QStringLiteral("text.magnifyingglass"), QStringLiteral("edit-find") },
        { QStringLiteral("tray.full"), QString() },
        { QStringLiteral("xmark.circle"), QString() },
    };
    return names;
}

QString resourcePath(const QString& symbol)
{
    return QStringLiteral(":/tidewren/symbols/") + symbol + QStringLiteral(".svg");
}

QImage render(const QString& symbol, const QSize& pixels, const QColor& color)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the drawing need not cover all of it. The same
    // clear image is the answer when the SVG is absent or cannot be read.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath(symbol));
    if (!renderer.isValid())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is stretched over the whole size, so proportions other than its own distort it.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // The painter has to let go of the image before its pixels are rewritten directly.
    painter.end();
    // The pictures are black shapes with white cut-outs: black keeps its
    // alpha, white becomes transparent, and every pixel takes the colour asked for.
    const QRgb target = color.rgb();
    // rgb() reports full opacity, so the colour's own alpha is carried apart.
    const int targetAlpha = color.alpha();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The grey has to be read from the plain colour: half-clear white is stored
            // premultiplied as 128, 128, 128, which would pass for grey and leave an alpha of 63
            // instead of 0.
            const QRgb pixel = qUnpremultiply(line[x]);
            // Each product is formed before its division, as whole numbers would lose the
            // fraction. Opaque black in a colour of alpha 128 gives 255 * 255 / 255 * 128 / 255 =
            // 128; an opaque grey of 128 in an opaque colour gives 127, so smoothed edges stay
            // smooth.
            const int alpha = qAlpha(pixel) * (255 - qGray(pixel)) / 255 * targetAlpha / 255;
            line[x] = qPremultiply(qRgba(qRed(target), qGreen(target), qBlue(target), alpha));
        }
    }
    return image;
}

// Draws the shipped picture in the application palette's text colour at the
// moment of drawing, so an icon made once follows a switch to dark.
class SymbolEngine : public QIconEngine {
public:
    explicit SymbolEngine(QString symbol)
        : m_symbol(std::move(symbol))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Asked for in device pixels to stay sharp: a 16 by 16 rect at ratio 2 needs a picture of
        // 32 by 32.
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        // Setting the ratio detaches this copy, so the cached picture keeps a ratio of 1.
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QGuiApplication::palette();
        QColor color = palette.color(QPalette::Active, QPalette::WindowText);
        if (mode == QIcon::Disabled)
            color = palette.color(QPalette::Disabled, QPalette::WindowText);
        else if (mode == QIcon::Selected)
            color = palette.color(QPalette::Active, QPalette::HighlightedText);
        // A table paints the same few icons on every row and every repaint:
        // reading and drawing the picture anew each time took longer than
        // the rest of a row.
        const QString cacheKey = QStringLiteral("tidewren-symbol:%1:%2x%3:%4")
                                     .arg(m_symbol)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(color.rgba(), 8, 16, QLatin1Char('0'));
        QPixmap picture;
        // Size and colour are part of the key, so a changed palette misses and draws again without
        // the cache being cleared. A picture the cache has dropped costs only a redraw.
        if (!QPixmapCache::find(cacheKey, &picture)) {
            picture = QPixmap::fromImage(render(m_symbol, size, color));
            QPixmapCache::insert(cacheKey, picture);
        }
        return picture;
    }

    QIconEngine* clone() const override { return new SymbolEngine(m_symbol); }
    QString key() const override { return QStringLiteral("TidewrenSymbol"); }
    QString iconName() override { return m_symbol; }

private:
    QString m_symbol;
};

} // namespace

QString themeName(const QString& symbol)
{
    // Empty both for an unknown symbol and for one without a theme name; callers that must tell
    // them apart ask the table, as icon() does.
    return table().value(symbol);
}

QStringList symbols()
{
    // QHash keeps no order, so the names are sorted to come out the same each time.
    QStringList names = table().keys();
    names.sort();
    return names;
}

QIcon symbolIcon(const QString& symbol)
{
    if (!table().contains(symbol))
        return {};
    // The icon takes ownership of the engine.
    return QIcon(new SymbolEngine(symbol));
}

QIcon icon(const QString& symbol)
{
    if (!table().contains(symbol))
        return {};
    const QString name = themeName(symbol);
    // Without this check, a name the theme lacks could end as a null icon instead of the shipped
    // picture.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return symbolIcon(symbol);
}

QPixmap pixmap(const QString& symbol, int pixels, const QColor& color, qreal devicePixelRatio)
{
    // Rounded to whole device pixels: 15 at a ratio of 1.25 is 18.75 and becomes 19. The table is
    // not asked here, so a name without a picture yields a clear square, not a null pixmap.
    const int device = qRound(pixels * devicePixelRatio);
    QPixmap result = QPixmap::fromImage(render(symbol, QSize(device, device), color));
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace Ui::Icons
