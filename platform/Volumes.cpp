#include "platform/Volumes.h"

#include "platform/FileSystem.h"

#include <QFile>

namespace Platform::Volumes {

namespace {

// mountinfo escapes space, tab, newline and backslash as octal.
QString unescapeMountPath(const QString& field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(QChar(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

bool isAtOrBelow(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(folder);
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The folder under which removable volumes get their mount folders.
QString mountRootOf(const QString& volume)
{
    for (const char* root : { "/run/media", "/media", "/mnt" }) {
        const QString r = QString::fromLatin1(root);
        if (volume.startsWith(r + QLatin1Char('/')))
            return r;
    }
    return volume;
}

} // namespace

std::optional<QString> volumeFolder(const QString& path)
{
    const QString standard = FileSystem::standardized(path);
    const QStringList parts = standard.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() >= 3 && parts.at(0) == QLatin1String("media"))
        return QStringLiteral("/media/") + parts.at(1) + QLatin1Char('/') + parts.at(2);
    if (parts.size() >= 4 && parts.at(0) == QLatin1String("run") && parts.at(1) == QLatin1String("media"))
        return QStringLiteral("/run/media/") + parts.at(2) + QLatin1Char('/') + parts.at(3);
    if (parts.size() >= 2 && parts.at(0) == QLatin1String("mnt"))
        return QStringLiteral("/mnt/") + parts.at(1);
    return std::nullopt;
}

QStringList mountPoints(const QString& mountInfo)
{
    QStringList points;
    for (const QString& line : mountInfo.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() > 4)
            points.append(unescapeMountPath(fields.at(4)));
    }
    return points;
}

QString currentMountInfo()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // procfs reports a size of zero: read until the end.
    return QString::fromUtf8(file.readAll());
}

bool isDestinationAvailable(const QString& path, const QString& mountInfo)
{
    const auto volume = volumeFolder(path);
    if (!volume)
        return true;
    // The file system that holds the path is the one of the deepest mount
    // point at or above it. A disk mounted on the mount folder itself (/mnt
    // on a server) holds it as well as one mounted on /mnt/LABEL; only when
    // that mount point lies above the mount folders is the path an empty
    // folder on the system disk.
    const QString standard = FileSystem::standardized(path);
    QString deepest;
    for (const QString& point : mountPoints(mountInfo)) {
        if (point.size() > deepest.size() && isAtOrBelow(standard, point))
            deepest = point;
    }
    if (!isAtOrBelow(deepest, mountRootOf(*volume)))
        return false;
    // A mount listed on the volume folder whose folder is gone is stale.
    return !isAtOrBelow(deepest, *volume) || FileSystem::exists(*volume);
}

bool isDestinationAvailable(const QString& path)
{
    if (!volumeFolder(path))
        return true;
    return isDestinationAvailable(path, currentMountInfo());
}

} // namespace Platform::Volumes
