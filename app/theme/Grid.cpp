/*
 * Converts recorded layout frames to and from JSON and paints them over an 8-point grid.
 * GridOverlay reads the frames from a Store that it does not own, at each paint, and takes its
 * line positions from gridLines(). toJson() and fromJson() share the same keys, so a key changed
 * in one must change in the other.
 */
#include "app/theme/Grid.h"

#include "app/theme/Fonts.h"

#include <QPainter>
#include <QPainterPath>

namespace Ui::GridProbes {

QString rawValue(Kind kind)
{
    return kind == Kind::area ? QStringLiteral("area") : QStringLiteral("probe");
}

std::optional<Kind> kindFromRaw(const QString& raw)
{
    if (raw == QStringLiteral("area"))
        return Kind::area;
    if (raw == QStringLiteral("probe"))
        return Kind::probe;
    return std::nullopt;
}

QJsonObject Probe::toJson() const
{
    QJsonObject object {
        { QStringLiteral("kind"), rawValue(kind) },
        { QStringLiteral("name"), name },
        { QStringLiteral("area"), area },
        { QStringLiteral("inset"), inset },
        { QStringLiteral("x"), x },
        { QStringLiteral("y"), y },
        { QStringLiteral("width"), width },
        { QStringLiteral("height"), height },
    };
    // Left out when unset, so that fromJson() can tell no edge from an empty one.
    if (edge)
        object.insert(QStringLiteral("edge"), *edge);
    return object;
}

std::optional<Probe> Probe::fromJson(const QJsonObject& object)
{
    // A missing kind, or one that is not a string, matches neither name and is refused like an
    // unknown one.
    const auto kind = kindFromRaw(object.value(QStringLiteral("kind")).toString());
    if (!kind)
        return std::nullopt;
    for (const char* key : { "name", "area" }) {
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    for (const char* key : { "inset", "x", "y", "width", "height" }) {
        if (!object.value(QLatin1String(key)).isDouble())
            return std::nullopt;
    }
    Probe probe;
    probe.kind = *kind;
    probe.name = object.value(QStringLiteral("name")).toString();
    probe.area = object.value(QStringLiteral("area")).toString();
    // The edge may be absent, but when the key is there it must hold a string; a JSON null refuses
    // the whole probe.
    if (object.contains(QStringLiteral("edge"))) {
        if (!object.value(QStringLiteral("edge")).isString())
            return std::nullopt;
        probe.edge = object.value(QStringLiteral("edge")).toString();
    }
    probe.inset = object.value(QStringLiteral("inset")).toDouble();
    probe.x = object.value(QStringLiteral("x")).toDouble();
    probe.y = object.value(QStringLiteral("y")).toDouble();
    probe.width = object.value(QStringLiteral("width")).toDouble();
    probe.height = object.value(QStringLiteral("height")).toDouble();
    return probe;
}

void gridArea(QWidget*, const QString&, double)
{
}

void gridProbe(QWidget*, const QString&, const QString&, const std::optional<QString>&)
{
}

QList<double> gridLines(double length)
{
    // A length of 20 gives 0, 8 and 16; 16 gives the same three; 0 gives one line and a negative
    // length none. Multiples of 8 are exact in a double, so the end comparison does not drift.
    QList<double> lines;
    for (double at = 0; at <= length; at += 8)
        lines << at;
    return lines;
}

GridOverlay::GridOverlay(const Store& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The overlay holds only a reference to the store. Hiding it when the store goes away stops
    // the paints that would read from it.
    connect(&store, &QObject::destroyed, this, &QWidget::hide);
}

void GridOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double w = width();
    const double h = height();
    QPainterPath grid;
    for (const double x : gridLines(w))
        grid.addRect(x, 0, 0.5, h);
    for (const double y : gridLines(h))
        grid.addRect(0, y, w, 0.5);
    QColor cyan(Qt::cyan);
    cyan.setAlphaF(0.12f);
    painter.fillPath(grid, cyan);

    // Subtracting the overlay's position on the screen moves a frame into its own coordinates:
    // with the overlay at x 100, a probe at 110 is drawn at 10.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    painter.setFont(Fonts::pixelFont(9, QFont::Medium));
    // The probes come from a hash, so frames that overlap are painted in no fixed order.
    for (const Probe& probe : m_store.probes()) {
        const QRectF frame(probe.x - origin.x(), probe.y - origin.y(), probe.width, probe.height);
        if (probe.kind == Kind::probe) {
            QColor pink(0xFF, 0x2D, 0x55);
            pink.setAlphaF(0.8f);
            painter.setPen(QPen(pink, 1));
            painter.drawRect(frame);
            painter.setPen(QColor(0xFF, 0x2D, 0x55));
            // The point is the text's baseline. With the frame's top at 100 and an ascent of 8 it
            // is 98, which centres the letters 6 above the edge.
            painter.drawText(QPointF(frame.left() + 2, frame.top() - 6 + painter.fontMetrics().ascent() / 2.0),
                probe.name);
        } else {
            QColor blue(0x00, 0x7A, 0xFF);
            blue.setAlphaF(0.6f);
            painter.setPen(QPen(blue, 1));
            painter.drawRect(frame);
            blue.setAlphaF(0.35f);
            QPen dashed(blue, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            // Dash lengths count in pen widths; at width 1 that is 4 drawn and 4 skipped.
            dashed.setDashPattern({ 4, 4 });
            painter.setPen(dashed);
            // The dashed frame shows the content box: an area 200 wide with an inset of 12 gets
            // one 176 wide.
            painter.drawRect(frame.adjusted(probe.inset, probe.inset, -probe.inset, -probe.inset));
        }
    }
}

} // namespace Ui::GridProbes
