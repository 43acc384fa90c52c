#pragma once

// A temporary folder for one test, removed afterwards, with small helpers to
// make files in it.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

class TempDir {
public:
    TempDir();
    // Removes the folder with everything in it, names that are not text too.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    QString path() const { return m_dir.path(); }
    // The absolute path of a relative one inside the folder.
    QString filePath(const QString& relative) const;
    // Writes a file (making its folders) and returns its path.
    QString write(const QString& relative, const QByteArray& contents = QByteArray("x"));
    QString makeFolder(const QString& relative);

private:
    QTemporaryDir m_dir;
};

QByteArray readAll(const QString& path);

// Changes a file as a user's program might behind the program's back: one
// byte turned in its middle (its size kept), or one byte added at its end.
// False when the file could not be written.
bool changeOneByte(const QString& path, bool keepSize);

} // namespace TestSupport
