#include "app/rules/RulesLook.h"

#include <QDir>
#include <QPalette>
#include <QWidget>

namespace Ui::RulesLook {

QIcon symbol(const QString& name)
{
    static const QHash<QString, QString> themeNames {
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("minus.circle"), QStringLiteral("list-remove") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning") },
        { QStringLiteral("sparkles"), QStringLiteral("starred") },
    };
    return QIcon::fromTheme(themeNames.value(name, name));
}

QFont callout(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

QFont caption(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(10);
    return font;
}

void makeSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    widget->setPalette(palette);
}

QString abbreviatedPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace Ui::RulesLook
