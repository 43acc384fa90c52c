/*
 * Lays the header out once; after that only the status text and the accessible name made from it
 * change, through setState().
 */
#include "app/popover/HeaderView.h"

#include "app/theme/BrandParts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>

namespace Ui::Popover {

HeaderView::HeaderView(QWidget* parent)
    : QWidget(parent)
    , m_status(new RoleText(QString(), systemFont(12), Role::secondaryLabel, Qt::ElideNone))
{
    setObjectName(QStringLiteral("popoverHeader"));
    auto* layout = bare(new QHBoxLayout(this), 8);
    layout->setContentsMargins(14, 0, 14, 0);
    auto* icon = new QLabel;
    icon->setFixedSize(22, 22);
    icon->setPixmap(BrandParts::roundedIcon(QApplication::windowIcon(), 22, qApp->devicePixelRatio()));
    layout->addWidget(icon);
    layout->addWidget(new RoleText(QStringLiteral("Tidewren"), systemFont(13, QFont::DemiBold), Role::label, Qt::ElideNone));
    // The stretch takes the spare width and pushes the status to the right edge.
    layout->addStretch(1);
    m_status->setObjectName(QStringLiteral("headerStatusLabel"));
    layout->addWidget(m_status);
}

void HeaderView::setState(qint64 watching, qint64 total, const std::optional<QDateTime>& pausedUntil)
{
    const QString status = BrandParts::headerStatus(watching, total, pausedUntil);
    // The label's own text serves as the last state. The accessible name depends on the status
    // alone, so equal text leaves both right, even when the counts behind it differ.
    if (status == m_status->text())
        return;
    m_status->setText(status);
    setAccessibleName(BrandParts::headerAccessibleText(status));
}

} // namespace Ui::Popover
