#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestSupport {

TempDir::TempDir()
    : m_dir(QDir::tempPath() + QStringLiteral("/tidewren-test-XXXXXX"))
{
}

QString TempDir::filePath(const QString& relative) const
{
    return m_dir.filePath(relative);
}

QString TempDir::write(const QString& relative, const QByteArray& contents)
{
    const QString full = filePath(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
    return full;
}

QString TempDir::makeFolder(const QString& relative)
{
    const QString full = filePath(relative);
    QDir().mkpath(full);
    return full;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace TestSupport
