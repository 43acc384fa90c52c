#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <ftw.h>

namespace TestSupport {

TempDir::TempDir()
    : m_dir(QDir::tempPath() + QStringLiteral("/tidewren-test-XXXXXX"))
{
}

TempDir::~TempDir()
{
    // Qt reads each name as text to remove it: a file whose name is not (a
    // test's own bytes) would stay, and its folders with it.
    if (m_dir.remove() || !QFileInfo::exists(path()))
        return;
    (void)::nftw(QFile::encodeName(path()).constData(),
        [](const char* entry, const struct stat*, int, struct FTW*) {
            // One that cannot go leaves the rest to go all the same.
            (void)std::remove(entry);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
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

bool changeOneByte(const QString& path, bool keepSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.size() == 0)
        return false;
    if (!keepSize)
        return file.seek(file.size()) && file.write("x") == 1;
    if (!file.seek(file.size() / 2))
        return false;
    const char was = file.peek(1).at(0);
    return file.write(QByteArray(1, static_cast<char>(was ^ 0x01))) == 1;
}

} // namespace TestSupport
