/*
 * Shared look of the rules views: secondary text by palette role, and a small busy bar.
 */
#include "app/rules/RulesLook.h"

#include <QPalette>
#include <QProgressBar>
#include <QWidget>

namespace Ui::RulesLook {

void makeSecondary(QWidget* widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

QProgressBar* busyIndicator(const QString& objectName, const QString& accessibleName, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    bar->setAccessibleName(accessibleName);
    // An equal minimum and maximum put QProgressBar into its busy state.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 8);
    return bar;
}

} // namespace Ui::RulesLook
