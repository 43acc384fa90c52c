#pragma once

// Removable and network volumes: which folder a path's volume is mounted on,
// and whether that volume is attached. A destination on a volume is available
// only while a file system is mounted at or below its mount folder root; an
// empty mount folder on the system disk must never receive files. Any thread.

#include <QString>
#include <QStringList>

#include <optional>

namespace Platform::Volumes {

// The volume folder of a path under /media/USER/LABEL, /run/media/USER/LABEL or
// /mnt/LABEL; absent for every other path (and for those roots themselves).
std::optional<QString> volumeFolder(const QString& path);

// Mount points listed in a mountinfo text (the format of /proc/self/mountinfo).
QStringList mountPoints(const QString& mountInfo);
// The current contents of /proc/self/mountinfo.
QString currentMountInfo();

// Whether the destination's volume is attached: true for paths on no volume,
// else whether the deepest mount point at or above the path is the mount
// folder root (/mnt, /media, /run/media) or lies below it.
bool isDestinationAvailable(const QString& path);
bool isDestinationAvailable(const QString& path, const QString& mountInfo);

} // namespace Platform::Volumes
