#include "platform/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace Platform::SafeFile {

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports the error of close, which is where some file
    // systems (NFS) report a failed write.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

int retryingIntr(auto call)
{
    for (;;) {
        if (call() == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

int copyContents(int in, int out)
{
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            // Older kernels and some file systems refuse kernel copies between
            // devices; read and write instead, from where the copy stands.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                kernelCopy = false;
                buffer.resize(1 << 20);
                continue;
            }
            return errno;
        }
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        ssize_t written = 0;
        while (written < n) {
            const ssize_t w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += w;
        }
    }
}

namespace {

int copyUserAttributes(int in, int out)
{
    ssize_t size = ::flistxattr(in, nullptr, 0);
    if (size <= 0)
        return 0; // none, or the source's file system keeps none
    std::vector<char> names(static_cast<size_t>(size));
    size = ::flistxattr(in, names.data(), names.size());
    if (size < 0)
        return errno == ERANGE ? EAGAIN : errno;
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        if (std::strncmp(name, "user.", 5) != 0)
            continue;
        const ssize_t length = ::fgetxattr(in, name, nullptr, 0);
        if (length < 0)
            return errno;
        value.resize(static_cast<size_t>(length));
        const ssize_t read = ::fgetxattr(in, name, value.data(), value.size());
        if (read < 0)
            return errno;
        if (::fsetxattr(out, name, value.data(), static_cast<size_t>(read), 0) != 0) {
            // A destination that holds no attributes at all (FAT, some
            // network shares) still takes the file.
            if (errno == ENOTSUP || errno == EOPNOTSUPP)
                return 0;
            return errno;
        }
    }
    return 0;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
}

// The bytes, user attributes, permission bits and times of the source, all
// on disk when it returns 0.
int fillCopy(int in, int out, const struct stat& source)
{
    int error = copyContents(in, out);
    if (error == 0)
        error = copyUserAttributes(in, out);
    if (error == 0 && ::fchmod(out, source.st_mode & 0777) != 0)
        error = errno;
    if (error == 0) {
        const struct timespec times[2] = { source.st_atim, source.st_mtim };
        if (::futimens(out, times) != 0)
            error = errno;
    }
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    return error;
}

void syncFolderOf(const QByteArray& path)
{
    Fd dir(::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

// A link is copied as a link to the same target, never followed: its target
// is not the link's to copy. symlink(2) never replaces an existing item.
int copyLink(const QByteArray& from, const QByteArray& to)
{
    std::vector<char> target(256);
    for (;;) {
        const ssize_t length = ::readlink(from.constData(), target.data(), target.size());
        if (length < 0)
            return errno;
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    target.push_back('\0');
    if (::symlink(target.data(), to.constData()) != 0)
        return errno;
    struct stat source {};
    if (::lstat(from.constData(), &source) == 0) {
        const struct timespec times[2] = { source.st_atim, source.st_mtim };
        (void)::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    syncFolderOf(to);
    return 0;
}

} // namespace

int renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = encoded(from);
    const QByteArray t = encoded(to);
    return retryingIntr([&] {
        return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, f.constData(), AT_FDCWD, t.constData(),
                                          RENAME_NOREPLACE));
    });
}

int copyNew(const QString& from, const QString& to)
{
    const QByteArray f = encoded(from);
    const QByteArray t = encoded(to);
    Fd in(::open(f.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) {
        const int error = errno;
        struct stat item {};
        if (error == ELOOP && ::lstat(f.constData(), &item) == 0 && S_ISLNK(item.st_mode))
            return copyLink(f, t);
        return error;
    }
    struct stat source {};
    if (::fstat(in.get(), &source) != 0)
        return errno;
    if (!S_ISREG(source.st_mode))
        return S_ISDIR(source.st_mode) ? EISDIR : EINVAL;

    // Taken already: fail before spending a whole copy on it.
    struct stat existing {};
    if (::lstat(t.constData(), &existing) == 0)
        return EEXIST;

    // An unnamed file that gets its name only when complete, so that a crash
    // midway leaves no part file under the name; linkat never replaces.
    Fd unnamed(::open(folderOf(t).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (unnamed.get() >= 0) {
        int error = fillCopy(in.get(), unnamed.get(), source);
        if (error == 0) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(unnamed.get());
            error = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, t.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        }
        if (error == 0 || error == EEXIST || error == ENOSPC || error == EDQUOT || error == EIO) {
            if (error == 0)
                syncFolderOf(t);
            return error;
        }
        // No /proc to name it through, or links refused: copy again the plain way.
        unnamed.close();
        if (::lseek(in.get(), 0, SEEK_SET) != 0)
            return errno;
    }

    // File systems without unnamed files (FAT, network shares) take the copy
    // under its name, owner-only until complete; a failed one is removed.
    Fd out(::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (out.get() < 0)
        return errno;
    int error = fillCopy(in.get(), out.get(), source);
    if (error == 0)
        error = out.close();
    if (error != 0) {
        out.close();
        ::unlink(t.constData());
        return error;
    }
    syncFolderOf(t);
    return 0;
}

int moveNoReplace(const QString& from, const QString& to)
{
    const int error = renameNoReplace(from, to);
    if (error != EXDEV)
        return error;
    const int copied = copyNew(from, to);
    if (copied != 0)
        return copied;
    const QByteArray f = encoded(from);
    if (::unlink(f.constData()) != 0) {
        const int unlinkError = errno;
        // Two copies would leave the user wondering which is the real one.
        ::unlink(encoded(to).constData());
        return unlinkError;
    }
    // The removal needs no flush: lost in a crash, it leaves two copies,
    // never none, since the new one's folder entry is already on disk.
    return 0;
}

} // namespace Platform::SafeFile
