/*
 * Builds small branded widgets from counts and times that the caller hands in.
 * SidebarHeader::setValues() turns them into a status line with headerStatus(), and the same line
 * feeds the label and the accessible name. Its look is kept apart from its values: restyle()
 * derives icon, fonts and dimmed colour, once in the constructor and again when event() sees one
 * of them change. UnsortedCountPill and EmptyWren paint themselves and look their colours up at
 * each paint instead of storing them.
 */
#include "app/theme/BrandParts.h"

#include "app/theme/Appearance.h"
#include "app/theme/Fonts.h"
#include "app/theme/Grid.h"
#include "app/theme/PopoverTheme.h"
#include "app/theme/WrenGlyph.h"
#include "engine/PopoverText.h"
#include "engine/Words.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Ui::BrandParts {

namespace {

// The status dot beside the header's text. It keeps only the flag and picks the colour for it
// while painting.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }
    void setWatching(bool watching)
    {
        m_watching = watching;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            PopoverTheme::color(m_watching ? PopoverTheme::Role::watchingDot : PopoverTheme::Role::idleDot, this));
        painter.drawEllipse(rect());
    }

private:
    bool m_watching = false;
};

} // namespace

QPixmap roundedIcon(const QIcon& icon, int size, qreal ratio)
{
    // The pixmap is allocated in device pixels: size 32 at ratio 2 makes 64 × 64. Once the ratio
    // is set on it, all drawing below uses logical units from 0 to 32.
    QPixmap result(QSize(size, size) * ratio);
    result.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the corners outside the clip are never drawn, so
    // they must be cleared first.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The radius is in logical units and does not scale with `size`: 6 is 12 device pixels at
    // ratio 2.
    clip.addRoundedRect(QRectF(0, 0, size, size), 6, 6);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, size, size), icon.pixmap(QSize(size, size), ratio));
    return result;
}

QString headerStatus(qint64 watching, qint64 total, const std::optional<QDateTime>& pausedUntil, const QLocale& locale)
{
    // A pause end wins over both counts. It is not compared with the clock, so the text stays
    // until the caller passes no end.
    if (!pausedUntil)
        return Engine::PopoverText::watching(watching, total);
    // Only the time of day is shown, without the date, and in local time: 12:30 UTC reads 14:30 in
    // a zone two hours ahead.
    return QCoreApplication::translate("BrandParts", "Paused until ")
        + locale.toString(pausedUntil->toLocalTime().time(), QLocale::ShortFormat);
}

QString headerAccessibleText(const QString& status)
{
    return QCoreApplication::translate("BrandParts", "Tidewren, ") + status;
}

QString pillAccessibleText(qint64 count)
{
    return Engine::Words::files(count) + QCoreApplication::translate("BrandParts", " still unsorted");
}

SidebarHeader::SidebarHeader(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(tr("Tidewren"), this))
    , m_dot(new Dot(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("sidebarHeader"));
    m_icon->setObjectName(QStringLiteral("sidebarHeaderIconLabel"));
    m_name->setObjectName(QStringLiteral("sidebarHeaderNameLabel"));
    m_status->setObjectName(QStringLiteral("sidebarHeaderStatusLabel"));
    // Keeps QLabel from guessing the format, so a status that looks like markup is shown
    // literally.
    m_status->setTextFormat(Qt::PlainText);
    m_icon->setFixedSize(32, 32);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(m_name);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(4);
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    // The stretch gives the label all remaining width and keeps the dot at its left edge.
    statusRow->addWidget(m_status, 1);
    column->addLayout(statusRow);
    row->addLayout(column, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    GridProbes::gridArea(this, QStringLiteral("sidebar-header"), 4);
    GridProbes::gridProbe(m_icon, QStringLiteral("sidebar-header-icon"), QStringLiteral("sidebar-header"));
    GridProbes::gridProbe(m_name, QStringLiteral("sidebar-header-name"), QStringLiteral("sidebar-header"),
        QStringLiteral("lead"));
    GridProbes::gridProbe(m_status, QStringLiteral("sidebar-header-watching"), QStringLiteral("sidebar-header"),
        QStringLiteral("lead"));
    // Both calls use the labels and the dot, so they come after those are made. The zero values
    // give the header a text and an accessible name before the caller's first setValues().
    restyle();
    setValues(0, 0, std::nullopt);
}

void SidebarHeader::setValues(qint64 watching, qint64 total, const std::optional<QDateTime>& pausedUntil)
{
    m_watching = watching;
    m_status->setText(headerStatus(watching, total, pausedUntil));
    // The header declares m_dot as a plain QWidget because Dot is local to this file. The cast
    // holds as long as the constructor puts a Dot there.
    static_cast<Dot*>(m_dot)->setWatching(watching >= 1);
    // Read back from the label, so the spoken text cannot differ from the shown one.
    setAccessibleName(headerAccessibleText(m_status->text()));
}

QString SidebarHeader::statusText() const
{
    return m_status->text();
}

bool SidebarHeader::event(QEvent* event)
{
    const auto type = event->type();
    // The icon comes from windowIcon(), hence the icon event. restyle() changes only the child
    // labels, so it does not send these events back to this widget and cannot loop.
    if (type == QEvent::PaletteChange || type == QEvent::FontChange || type == QEvent::WindowIconChange)
        restyle();
    return QWidget::event(event);
}

void SidebarHeader::restyle()
{
    m_icon->setPixmap(roundedIcon(windowIcon(), 32, devicePixelRatioF()));
    m_name->setFont(Fonts::font(Fonts::TextStyle::headline));
    m_status->setFont(Fonts::font(Fonts::TextStyle::caption));
    // Starts from the header's own palette, not the label's. The label's text colour is already
    // dimmed after the first call, and the other roles should follow the header.
    QPalette statusPalette = palette();
    statusPalette.setColor(QPalette::WindowText, Appearance::secondaryText(palette()));
    m_status->setPalette(statusPalette);
}

UnsortedCountPill::UnsortedCountPill(qint64 count, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("unsortedCountPill"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCount(count);
}

QString UnsortedCountPill::text() const
{
    return QString::number(m_count);
}

void UnsortedCountPill::setCount(qint64 count)
{
    m_count = count;
    setAccessibleName(pillAccessibleText(count));
    // The width depends on the digits, so going from 9 to 10 needs a new layout. The repaint is
    // asked for separately because 10 to 11 may leave the size as it was.
    updateGeometry();
    update();
}

QSize UnsortedCountPill::sizeHint() const
{
    // Must be the font paintEvent() uses, or the number would not fit its box. The extra 8 and 4
    // leave 4 pixels at each side and 2 above and below.
    const QFontMetrics metrics(Fonts::pixelFont(11, QFont::DemiBold));
    return { metrics.horizontalAdvance(text()) + 8, metrics.height() + 4 };
}

void UnsortedCountPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on the outline, so the box is moved in by half a pixel: in a width
    // of 30 it runs from 0.5 to 29.5 and the stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(PopoverTheme::color(PopoverTheme::Role::cardStroke, this), 1, Qt::SolidLine, Qt::FlatCap,
        Qt::MiterJoin));
    painter.setBrush(PopoverTheme::color(PopoverTheme::Role::cardFill, this));
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(Fonts::pixelFont(11, QFont::DemiBold));
    painter.setPen(PopoverTheme::color(PopoverTheme::Role::accentText, this));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

EmptyWren::EmptyWren(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyWrenImage"));
    setFixedSize(48, 48);
    // Clicks on the picture go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EmptyWren::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The glyph is rendered at device resolution to stay sharp: 48 at ratio 1.5 asks for 72
    // pixels.
    const int pixels = qRound(std::min(width(), height()) * ratio);
    QImage image = WrenGlyph::image(false, Appearance::secondaryText(palette()), pixels);
    image.setDevicePixelRatio(ratio);
    QPainter painter(this);
    // Back to logical units for centring: 72 pixels at ratio 1.5 are 48, which fills the widget
    // with offsets of 0.
    const QSizeF shown = QSizeF(image.size()) / ratio;
    painter.drawImage(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), image);
}

} // namespace Ui::BrandParts
