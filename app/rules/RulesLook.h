#pragma once

// The secondary text style of the rules views. GUI thread.

class QProgressBar;
class QString;
class QWidget;

namespace Ui::RulesLook {

// Draws the widget's text in the secondary foreground level; it follows the
// palette, so a change between light and dark carries over.
void makeSecondary(QWidget* widget);

// A small indeterminate activity indicator.
QProgressBar* busyIndicator(const QString& objectName, const QString& accessibleName, QWidget* parent);

} // namespace Ui::RulesLook
