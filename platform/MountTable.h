#pragma once

// The system's table of file systems (/etc/fstab): a folder at or below one
// of its mount points whose file system is not mounted now is the empty mount
// folder, not the folder the user chose. Any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Platform::MountTable {

// The mount points a table names, other than the root, escapes undone.
QStringList mountPoints(const QByteArray& fstab);

bool isOnUnmountedMount(const QString& path, const QByteArray& fstab, const QString& mountInfo);
// Against /etc/fstab and /proc/self/mountinfo now.
bool isOnUnmountedMount(const QString& path);

} // namespace Platform::MountTable
