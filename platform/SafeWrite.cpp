#include "platform/SafeWrite.h"

#include "platform/SafeFile.h"
#include "platform/UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Platform::SafeWrite {

bool isUserImmutable(const QString& path)
{
    UniqueFd fd(::open(encodedPath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return false;
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

bool isOnReadOnlyVolume(const QString& path)
{
    struct statvfs s {};
    if (::statvfs(encodedPath(path).constData(), &s) != 0)
        return false;
    return (s.f_flag & ST_RDONLY) != 0;
}

bool isWritable(const QString& path)
{
    return ::access(encodedPath(path).constData(), W_OK) == 0;
}

namespace {

QString folderOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A new file for path: unnamed in its folder where the file system has
// such files, else created under the path itself (O_EXCL). -1 with errno.
int openNew(const QString& path, quint32 mode, bool* unnamed)
{
    const int fd = SafeFile::openUnnamed(folderOfPath(path), O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) {
        // O_TMPFILE applies the umask; the bits asked for are the bits given.
        (void)::fchmod(fd, static_cast<mode_t>(mode & 07777));
        *unnamed = true;
        return fd;
    }
    *unnamed = false;
    return ::open(encodedPath(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  static_cast<mode_t>(mode & 07777));
}

// Gives the finished file its path: an unnamed one is linked there (never
// replacing); either way the folder is flushed, without which a crash could
// lose the name while the photo it stands for is already replaced. `named`
// says whether the path is now the file's, to be removed on a failure.
int giveName(int fd, const QString& path, bool unnamed, bool* named)
{
    int error = 0;
    if (unnamed) {
        error = SafeFile::nameUnnamed(fd, path, named);
    } else {
        *named = true;
        error = SafeFile::flushFolder(folderOfPath(path));
    }
    // Some shares cannot flush a folder at all and say so: the name is then
    // as safe as that file system makes any name.
    return *named && (error == EINVAL || error == EOPNOTSUPP) ? 0 : error;
}

// The permission bits of model and, where allowed, its owner and group,
// given through chown and chmod (of a path or of an open file).
template <typename Chown, typename Chmod>
int giveModeAndOwnerOf(const QString& model, Chown chown, Chmod chmod)
{
    struct stat s {};
    if (::stat(encodedPath(model).constData(), &s) != 0)
        return errno;
    // Owner first: chown can clear the set-id bits that chmod then puts back.
    if (chown(s.st_uid, s.st_gid) != 0 && errno != EPERM)
        return errno;
    return chmod(s.st_mode & 07777) == 0 ? 0 : errno;
}

} // namespace

int copyToNewFile(const QString& source, const QString& destination, quint32 mode,
                  const std::function<bool()>& goOn)
{
    UniqueFd from(::open(encodedPath(source).constData(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0)
        return errno;
    const QByteArray target = encodedPath(destination);
    // Taken already: nothing is spent on a copy that could not be named.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0)
        return EEXIST;
    bool unnamed = false;
    UniqueFd to(openNew(destination, mode, &unnamed));
    if (to.get() < 0)
        return errno;
    // Made under its name, the copy is this call's to remove until it is whole.
    bool named = !unnamed;
    FlushBehind flush { to.get() };
    // Asked between pieces, the pieces go to the disk as they are written:
    // all but the last are there when the flush below comes. A copy that is
    // not finished is removed, never flushed.
    int error = goOn ? SafeFile::copyContents(from.get(), to.get(),
                           { goOn, [&flush](qint64 at, qint64 length) { flush.written(at, length); } })
                     : SafeFile::copyContents(from.get(), to.get());
    if (error == 0 && ::fsync(to.get()) != 0)
        error = errno;
    if (error == 0)
        error = giveName(to.get(), destination, unnamed, &named);
    const int closed = to.close();
    if (error == 0)
        error = closed;
    if (error != 0 && named)
        ::unlink(target.constData());
    return error;
}

void FlushBehind::written(qint64 at, qint64 length)
{
    // This piece goes to the disk in the background while the next one is
    // made; the one before must be there first, so that no more than two
    // pieces ever wait for the flush.
    if (m_lastLength > 0)
        (void)::sync_file_range(m_fd, m_lastAt, m_lastLength,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    (void)::sync_file_range(m_fd, at, length, SYNC_FILE_RANGE_WRITE);
    m_lastAt = at;
    m_lastLength = length;
}

FlushingWriter::FlushingWriter(const QString& path, quint32 mode)
    : m_path(path)
    , m_fd(openNew(path, mode, &m_unnamed))
    , m_error(m_fd < 0 ? errno : 0)
    , m_named(m_fd >= 0 && !m_unnamed)
    , m_flush { m_fd }
{
}

FlushingWriter::~FlushingWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Never given its name: whatever stands under it is a copy cut short.
    if (m_named)
        ::unlink(encodedPath(m_path).constData());
}

int FlushingWriter::write(QByteArrayView piece)
{
    if (m_error != 0)
        return m_error;
    const char* data = piece.data();
    qsizetype left = piece.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(m_fd, data, static_cast<size_t>(left), m_written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return m_error = n < 0 ? errno : EIO;
        data += n;
        left -= n;
        m_written += n;
    }
    m_flush.written(m_written - piece.size(), piece.size());
    return 0;
}

int FlushingWriter::finish()
{
    if (m_fd < 0)
        return m_error != 0 ? m_error : EBADF;
    if (m_error == 0 && ::fsync(m_fd) != 0)
        m_error = errno;
    return m_error;
}

QString FlushingWriter::readPath() const
{
    return m_unnamed && m_fd >= 0 ? QStringLiteral("/proc/self/fd/") + QString::number(m_fd) : m_path;
}

int FlushingWriter::copyModeAndOwner(const QString& model)
{
    if (m_fd < 0)
        return m_error != 0 ? m_error : EBADF;
    return giveModeAndOwnerOf(
        model, [this](uid_t owner, gid_t group) { return ::fchown(m_fd, owner, group); },
        [this](mode_t mode) { return ::fchmod(m_fd, mode); });
}

int FlushingWriter::setAttribute(const QString& name, const QByteArray& value)
{
    if (m_fd < 0)
        return EBADF;
    return ::fsetxattr(m_fd, name.toUtf8().constData(), value.constData(), static_cast<size_t>(value.size()), 0) == 0
        ? 0
        : errno;
}

std::optional<FileSystem::FileStat> FlushingWriter::stat() const
{
    return m_fd >= 0 ? FileSystem::statDescriptor(m_fd) : std::nullopt;
}

std::optional<quint64> FlushingWriter::fileNumber() const
{
    return m_fd >= 0 ? FileSystem::descriptorFileNumber(m_fd) : std::nullopt;
}

int FlushingWriter::name()
{
    if (m_fd < 0)
        return m_error != 0 ? m_error : EBADF;
    int error = m_error;
    if (error == 0)
        error = giveName(m_fd, m_path, m_unnamed, &m_named);
    if (::close(m_fd) != 0 && error == 0)
        error = errno;
    m_fd = -1;
    if (error == 0) {
        // Named: the caller's from now on.
        m_unnamed = false;
        m_named = false;
    }
    return m_error = error;
}

int syncFile(const QString& path)
{
    UniqueFd fd(::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

int copyModeAndOwner(const QString& model, const QString& target)
{
    const QByteArray t = encodedPath(target);
    return giveModeAndOwnerOf(
        model, [&t](uid_t owner, gid_t group) { return ::lchown(t.constData(), owner, group); },
        [&t](mode_t mode) { return ::chmod(t.constData(), mode); });
}

int replace(const QString& source, const QString& destination)
{
    return ::rename(encodedPath(source).constData(), encodedPath(destination).constData()) == 0 ? 0 : errno;
}

int setModificationTime(const QString& path, const QDateTime& time)
{
    if (!time.isValid())
        return EINVAL;
    const qint64 ms = time.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    times[1].tv_nsec = static_cast<long>(((ms % 1000) + 1000) % 1000) * 1000000L;
    return ::utimensat(AT_FDCWD, encodedPath(path).constData(), times, 0) == 0 ? 0 : errno;
}

} // namespace Platform::SafeWrite
