#include "app/window/PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Ui {

PlaceholderPage::PlaceholderPage(const QString& page, const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(page + QStringLiteral("Page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("titleLabel"));
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPixelSize(22);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addStretch(1);
}

} // namespace Ui
