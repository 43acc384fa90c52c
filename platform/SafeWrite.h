#pragma once

// The file calls behind replacing one user file with a checked copy: flags
// that forbid a change, copies into fresh files, modification times and the
// atomic replace. Never throwing; errno-style results (0 on success). Any thread.

#include "platform/FileSystem.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace Platform::SafeWrite {

// The file carries the immutable or append-only flag (chattr +i / +a), the
// desktop's nearest thing to a locked file.
bool isUserImmutable(const QString& path);
// The file system holding the path is mounted read-only.
bool isOnReadOnlyVolume(const QString& path);
// access(2) with W_OK, as the file manager reports "writable".
bool isWritable(const QString& path);

// Copies the bytes of source into a new file at destination (which must not
// exist) with the given permission bits, and flushes it and its folder to
// disk. Where the file system has unnamed files the copy takes its name only
// once complete and flushed, so that a stop midway leaves nothing to find,
// wherever its folder has gone meanwhile; elsewhere (FAT, exFAT, many
// shares) it is written under its name, and a copy cut short by a stop, a
// full disk or an error is removed again.
// With goOn, it is asked before each piece of a few megabytes: false stops
// it with SafeFile::stopped and nothing left at destination, and the pieces
// go to the disk as they are written, so the last flush waits for little.
int copyToNewFile(const QString& source, const QString& destination, quint32 mode = 0600,
                  const std::function<bool()>& goOn = {});
// Flushes a file's data to disk.
int syncFile(const QString& path);

// Hands each piece written to a file to the disk at once and waits for the
// piece before it, so that a flush at the end waits for a piece at most
// rather than for the whole file.
class FlushBehind {
public:
    explicit FlushBehind(int fd) : m_fd(fd) {}
    void written(qint64 at, qint64 length);

private:
    int m_fd;
    qint64 m_lastAt = 0;
    qint64 m_lastLength = 0;
};

// A new file (nothing may stand at its path) written piece by piece, each
// piece handed to the disk as soon as it is written and the one before
// waited for, so that the flush at the end waits for a piece at most rather
// than for the whole file. Where the file system has unnamed files it has
// no name until name() gives it its path, and all that is done to it is
// done before then: a stop before then leaves nothing behind, and after it
// only the caller's next step is left. Elsewhere it stands under its path
// from the start, and is removed again when it goes without being named.
// One thread.
class FlushingWriter {
public:
    FlushingWriter(const QString& path, quint32 mode);
    ~FlushingWriter();
    FlushingWriter(const FlushingWriter&) = delete;
    FlushingWriter& operator=(const FlushingWriter&) = delete;

    // 0, or the errno value of the creation.
    int opened() const { return m_error; }
    // 0 or an errno value; after one, nothing more is written.
    int write(QByteArrayView piece);
    // Flushes: 0 or an errno value. The file stays open, to be read through
    // readPath(), finished and named.
    int finish();
    // A path the written file reads by until it is named: its path, or,
    // unnamed, its descriptor's.
    QString readPath() const;
    // The permission bits of model and, where allowed, its owner and group,
    // as copyModeAndOwner() gives them. 0 or an errno value.
    int copyModeAndOwner(const QString& model);
    // Sets one extended attribute. 0 or an errno value.
    int setAttribute(const QString& name, const QByteArray& value);
    // The file's facts and its file number, the same as they read once it
    // is named; none once it is named or when they cannot be read.
    std::optional<FileSystem::FileStat> stat() const;
    std::optional<quint64> fileNumber() const;
    // Gives the finished file its path (never replacing), flushes its
    // folder and closes it: 0 or an errno value (EEXIST: taken meanwhile).
    // Named, the file is the caller's; on a failure it is removed.
    int name();

private:
    QString m_path;
    bool m_unnamed = false; // set by the opening of m_fd, so declared before it
    int m_fd = -1;
    int m_error = 0;
    // The path is the file's and still this writer's, to remove.
    bool m_named = false;
    qint64 m_written = 0;
    FlushBehind m_flush;
};
// Gives target the permission bits of model and, where allowed, its owner
// and group (a different owner needs privileges; that part may quietly fail).
int copyModeAndOwner(const QString& model, const QString& target);
// rename(2): source takes destination's place and name in one step.
int replace(const QString& source, const QString& destination);
// Sets the modification time, leaving the access time alone. Linux keeps no
// settable creation time.
int setModificationTime(const QString& path, const QDateTime& time);

} // namespace Platform::SafeWrite
