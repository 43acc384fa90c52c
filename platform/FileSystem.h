#pragma once

// Thin, never-throwing wrappers over the Linux file calls the engine needs:
// extended attributes, statx facts (with the birth time) and the file number.
// Any thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace Platform::FileSystem {

struct FileStat {
    bool isFile = false;
    bool isDirectory = false;
    bool isSymlink = false;
    qint64 size = 0;
    quint32 mode = 0;
    quint64 device = 0;
    quint64 inode = 0;
    std::optional<QDateTime> birthTime;
    // Birth time to the nanosecond, as the file system records it.
    std::optional<qint64> birthTimeNs;
    // The inode generation where the file system's file handle carries one,
    // read without opening the file, so that permissions never change it: a
    // new file that reuses a freed inode gets another generation.
    std::optional<quint32> generation;
    QDateTime modified;
    QDateTime changed; // ctime: set when the file was created, moved or renamed into its folder
    QDateTime accessed;
};

// Facts of the item at path; absent when there is none or it cannot be reached.
// Symbolic links are not followed unless asked.
std::optional<FileStat> stat(const QString& path, bool followLinks = false);
// The same for a path given as the bytes the file system holds, for names
// that are not text.
std::optional<FileStat> statEncoded(const QByteArray& path, bool followLinks = false);
bool exists(const QString& path);

// The creation date: the birth time where the file system records one, else
// the modification time.
std::optional<QDateTime> creationDate(const QString& path);

// One 64-bit number for a file: device, inode, birth time and inode generation
// mixed, so that a rename keeps it and a new file that reuses a freed inode
// gets another one, also when both were made within one clock tick.
quint64 fileNumber(const FileStat& stat);
std::optional<quint64> fileNumber(const QString& path);

// Extended attributes (of the item itself, links not followed).
std::optional<QByteArray> readAttribute(const QString& path, const QString& name);
// errno-style result: 0 on success.
int writeAttribute(const QString& path, const QString& name, const QByteArray& value);
int removeAttribute(const QString& path, const QString& name);
QStringList listAttributes(const QString& path);

// The contents of the regular file at path (links followed), when it holds at
// most maxBytes. Anything else is absent without waiting: opening a pipe
// blocks until a writer comes, and a device can have effects of its own.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes = 16 << 20);

// realpath(3); absent when the path does not resolve.
std::optional<QString> realPath(const QString& path);
// Lexical standardisation: makes absolute against the current folder, drops
// "." and empty components and resolves "..", without touching the disk.
QString standardized(const QString& path);

// Makes the folder (with missing parents) and leaves it to its owner alone
// (0700): the program's own folders hold every path the user sorted. False
// when it cannot be made.
bool makePrivateFolder(const QString& path);
// Leaves an existing file to its owner alone (0600).
void makePrivateFile(const QString& path);

// A sentence for an errno value, for notes shown to the user.
QString errorText(int error);

} // namespace Platform::FileSystem
