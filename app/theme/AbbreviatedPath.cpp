#include "app/theme/AbbreviatedPath.h"

#include <QDir>

namespace Ui {

QString abbreviatedPath(const QString& path)
{
    return abbreviatedPath(path, QDir::homePath());
}

QString abbreviatedPath(const QString& path, const QString& home)
{
    // Without a home folder every absolute path would read as "~…".
    if (home.isEmpty())
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace Ui
