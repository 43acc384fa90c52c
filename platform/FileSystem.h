#pragma once

// Thin, never-throwing wrappers over the Linux file calls the engine needs:
// extended attributes, statx facts (with the birth time) and the file number.
// Any thread.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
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
// The same without the inode generation, for callers that make no file
// number of the facts: it costs a call of its own.
std::optional<FileStat> statWithoutGeneration(const QString& path, bool followLinks = false);
// The same for a path given as the bytes the file system holds, for names
// that are not text.
std::optional<FileStat> statEncoded(const QByteArray& path, bool followLinks = false);
// The facts of the item named `name` in the open folder folderFd, as a
// listing of the folder reads them: one call per item, no walk of the whole
// path, links not followed, and no inode generation (it costs a call of its
// own); readGeneration() adds it where a file number is made of the facts.
std::optional<FileStat> statListed(int folderFd, const QByteArray& name);
// Adds the inode generation of the item at path (links not followed).
void readGeneration(FileStat& stat, const QByteArray& encodedPath);
// The facts of the open file fd, inode generation included: of a file that
// has no name yet too.
std::optional<FileStat> statDescriptor(int fd);
bool exists(const QString& path);

// The creation date: the birth time where the file system records one, else
// the modification time.
std::optional<QDateTime> creationDate(const QString& path);

// The identity of the file system that holds the item at path, where the
// file system gives one that stays the same when it is mounted again
// (statfs's f_fsid): a USB disk or a share that comes back under another
// device number keeps its files' numbers. Absent where it gives none; the
// device number then stands for the volume.
std::optional<quint64> volumeIdentity(const QString& path);
std::optional<quint64> volumeIdentityEncoded(const QByteArray& path);

// The volume identities met within one pass over a folder: the file system
// is asked once per device, not once per file (on a share each question is a
// round trip). Keep one only for the pass: a device number freed by an
// unmount is handed to the next disk.
class VolumeIdentities {
public:
    // The identity of the volume of the item at path whose facts are stat.
    std::optional<quint64> of(const FileStat& stat, const QByteArray& encodedPath);

private:
    QHash<quint64, std::optional<quint64>> m_byDevice;
};

// One 64-bit number for a file: its volume (as above, else the device
// number), inode, birth time and inode generation mixed, so that a rename
// keeps it and a new file that reuses a freed inode gets another one, also
// when both were made within one clock tick.
quint64 fileNumber(const FileStat& stat, const std::optional<quint64>& volume);
std::optional<quint64> fileNumber(const QString& path);
// The same within one pass: the volume's identity asked once per device.
std::optional<quint64> fileNumber(const QString& path, VolumeIdentities& volumes);
// The number of the open file fd, the one it has under any name it gets.
std::optional<quint64> descriptorFileNumber(int fd);
// The number earlier versions gave the file, with the device number for the
// volume: handled sets, History and journals may still hold it. Equal to
// fileNumber() where the volume has no identity of its own.
quint64 earlierFileNumber(const FileStat& stat);

// Both numbers of one file.
struct FileNumbers {
    quint64 number = 0;
    quint64 earlier = 0;
    // Whether a stored number, of either form, is this file's.
    bool match(quint64 stored) const { return stored != 0 && (stored == number || stored == earlier); }
};
std::optional<FileNumbers> fileNumbers(const QString& path);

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

// Makes the folder (with missing parents, made 0700 too) and leaves it to
// its owner alone (0700): the program's own folders hold every path the user
// sorted. False when it cannot be made.
bool makePrivateFolder(const QString& path);
// Leaves an existing file to its owner alone (0600).
void makePrivateFile(const QString& path);

// A sentence for an errno value, for notes shown to the user.
QString errorText(int error);

// The bytes an ordinary user may still write on the file system that holds
// path (what is kept back for the administrator not counted); none when it
// cannot be asked.
std::optional<qint64> freeBytes(const QString& path);

} // namespace Platform::FileSystem
