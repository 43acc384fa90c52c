#pragma once

// The few looks the rules views share: symbols, the callout and caption
// sizes, the secondary text colour and home-relative paths. GUI thread.

#include <QFont>
#include <QIcon>
#include <QString>

class QWidget;

namespace Ui::RulesLook {

QIcon symbol(const QString& name);
// Callout text (12 px) and captions (10 px) from the widget's own font.
QFont callout(const QFont& base);
QFont caption(const QFont& base);
// Paints the widget's text in the secondary foreground level.
void makeSecondary(QWidget* widget);
QString abbreviatedPath(const QString& path);

} // namespace Ui::RulesLook
