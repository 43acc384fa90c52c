#include "app/theme/AccentColorRow.h"

#include "app/theme/Theme.h"
#include "app/theme/ThemeStore.h"

#include <QConicalGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace Ui {

namespace {

// Room on each side of a swatch's circle for its focus ring.
constexpr int kRingRoom = 3;

// The desktop's standard colours around the ring, closing on red: the system
// swatch stands for following the desktop, whatever its accent is.
QBrush systemFill(const QRectF& circle)
{
    QConicalGradient gradient(circle.center(), 0);
    const quint32 colours[] = { 0xFF3B30, 0xFF9500, 0xFFCC00, 0x28CD41, 0x007AFF, 0xAF52DE, 0xFF2D55, 0xFF3B30 };
    for (int index = 0; index < 8; ++index)
        gradient.setColorAt(index / 7.0, colorFromRgb(colours[index]));
    return gradient;
}

} // namespace

AccentSwatch::AccentSwatch(const Theme& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_themeID(theme.id)
{
    setObjectName(theme.id + QStringLiteral("AccentButton"));
    setCheckable(true);
    setToolTip(theme.name);
    setAccessibleName(theme.name);
    setCursor(Qt::PointingHandCursor);
    // The 16-point circle with room around it for the focus ring, which goes
    // outside it: inside, it vanished on the swatch of the accent's own colour.
    setFixedSize(16 + 2 * kRingRoom, 16 + 2 * kRingRoom);
    setFocusPolicy(Qt::TabFocus);
}

bool AccentSwatch::hitButton(const QPoint& pos) const
{
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    return offset.x() * offset.x() + offset.y() * offset.y() <= 64.0;
}

void AccentSwatch::paintEvent(QPaintEvent*)
{
    const Theme& theme = Theme::withID(m_themeID);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(kRingRoom, kRingRoom, 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.isSystem() ? systemFill(circle) : QBrush(colorFromRgb(theme.shades->base)));
    painter.drawEllipse(circle);
    if (isChecked()) {
        painter.setBrush(theme.markColor());
        painter.drawEllipse(QRectF(circle.center() - QPointF(3, 3), QSizeF(6, 6)));
    }
    QColor ring = palette().color(QPalette::WindowText);
    ring.setAlphaF(0.15f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, 1));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawEllipse(circle.adjusted(-2, -2, 2, 2));
    }
}

AccentColorRow::AccentColorRow(ThemeStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_label(new QLabel(tr("Accent color"), this))
{
    setObjectName(QStringLiteral("accentColorRow"));
    setAccessibleName(tr("Accent color"));
    m_label->setObjectName(QStringLiteral("accentColorLabel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The swatches' room for their rings makes up part of the 8 points
    // between circles and of the 20 between the label and the first circle.
    const int spacing = 8 - 2 * kRingRoom;
    layout->setSpacing(spacing);
    layout->addWidget(m_label);
    layout->addSpacing(20 - 2 * spacing - kRingRoom);
    for (const Theme& theme : Theme::all()) {
        auto* swatch = new AccentSwatch(theme, this);
        layout->addWidget(swatch, 0, Qt::AlignVCenter);
        const QString id = theme.id;
        connect(swatch, &QAbstractButton::clicked, this, [this, id] { choose(id); });
        m_swatches << swatch;
    }
    layout->addStretch();
    connect(&m_store, &ThemeStore::themeIDChanged, this, &AccentColorRow::refresh);
    refresh();
}

QString AccentColorRow::helpText(const QString& themeName)
{
    return tr("The color of buttons, switches and selections in Tidewren: ") + themeName;
}

void AccentColorRow::choose(const QString& id)
{
    m_store.setThemeID(id);
    // A click on the chosen swatch would uncheck it; the store's id decides.
    refresh();
}

void AccentColorRow::refresh()
{
    for (AccentSwatch* swatch : std::as_const(m_swatches))
        swatch->setChecked(swatch->themeID() == m_store.themeID());
    setToolTip(helpText(m_store.theme().name));
}

} // namespace Ui
