#include "app/rules/RulesLook.h"

#include <QPalette>
#include <QWidget>

namespace Ui::RulesLook {

void makeSecondary(QWidget* widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

} // namespace Ui::RulesLook
