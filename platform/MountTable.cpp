/*
 * Finds out whether a path lies on a file system that fstab lists but that is not mounted now, by
 * checking the listed mount points against the current mount information. The parsing takes its
 * tables as arguments; the last overload reads the live ones.
 */
#include "platform/MountTable.h"

#include "platform/FileSystem.h"
#include "platform/Volumes.h"

#include <QFile>

namespace Platform::MountTable {

namespace {

bool isAtOrBelow(const QString& path, const QString& folder)
{
    const QString p = FileSystem::standardized(path);
    const QString f = FileSystem::standardized(folder);
    // The added slash keeps "/mnt/data2" from counting as below "/mnt/data".
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

} // namespace

QStringList mountPoints(const QByteArray& fstab)
{
    QStringList points;
    for (const QByteArray& raw : fstab.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Skips entries without a directory, such as swap with "none".
        if (fields.size() < 2 || !fields.at(1).startsWith('/') || fields.at(1) == "/")
            continue;
        QByteArray point = fields.at(1);
        // Undone after the split, or a decoded space would cut the path. The backslash comes last,
        // so "\134040" ends as "\040" and not as a space.
        point.replace("\\040", " ").replace("\\011", "\t").replace("\\134", "\\");
        points.append(QString::fromUtf8(point));
    }
    return points;
}

bool isOnUnmountedMount(const QString& path, const QByteArray& fstab, const QString& mountInfo)
{
    const QStringList points = mountPoints(fstab);
    if (points.isEmpty())
        return false;
    const QStringList mounted = Volumes::mountPoints(mountInfo);
    for (const QString& point : points) {
        // One unmounted point above the path is enough, even when another one above it is mounted.
        if (isAtOrBelow(path, point) && !mounted.contains(point))
            return true;
    }
    return false;
}

bool isOnUnmountedMount(const QString& path)
{
    QFile file(QStringLiteral("/etc/fstab"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return isOnUnmountedMount(path, file.readAll(), Volumes::currentMountInfo());
}

} // namespace Platform::MountTable
