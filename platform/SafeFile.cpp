#include "platform/SafeFile.h"

#include "platform/UniqueFd.h"
#include "platform/Writers.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace Platform::SafeFile {

namespace {

int retryingIntr(auto call)
{
    for (;;) {
        if (call() == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Writes all n bytes where the descriptor stands or, given `at`, there.
int writeAll(int out, const char* data, ssize_t n, off_t at = -1)
{
    ssize_t written = 0;
    while (written < n) {
        const size_t left = static_cast<size_t>(n - written);
        const ssize_t w = at < 0 ? ::write(out, data + written, left)
                                 : ::pwrite(out, data + written, left, at + static_cast<off_t>(written));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += w;
    }
    return 0;
}

std::atomic<bool>& stopFlag()
{
    static std::atomic<bool> flag { false };
    return flag;
}

TestFaults& testFaults()
{
    static TestFaults faults;
    return faults;
}

int syncCall(int fd)
{
    if (const auto& sync = testFaults().sync)
        return sync(fd);
    return ::fsync(fd) == 0 ? 0 : errno;
}

// A read lease on a source opened for reading. The kernel refuses it while
// anyone has the file open for writing, and breaks it when someone opens the
// file for writing later. The break is noticed by asking (leaseBroken), so its
// signal is one whose default is to be ignored: SIGIO would end the program.
enum class Lease { held, refused, unavailable };

Lease takeReadLease(int fd)
{
    if (const int forced = testFaults().lease; forced != 0)
        return forced == EAGAIN ? Lease::refused : Lease::unavailable;
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return Lease::unavailable;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        return Lease::held;
    // EACCES: a file of another user; EINVAL: a file system without leases.
    return errno == EAGAIN ? Lease::refused : Lease::unavailable;
}

bool leaseBroken(int fd)
{
    return ::fcntl(fd, F_GETLEASE) != F_RDLCK;
}

// Opens the source of a move or copy and takes a read lease on it where one
// can be had; where none can, a file the folder watchers saw modified and not
// closed since, or one a process has open for writing, is still being
// written. `doubt`: no lease, and a process that could be writing the file
// could not be looked at. 0 with no descriptor for what cannot be opened or
// is no regular file: the call that follows says why or deals with it.
int leaseSource(const QByteArray& path, UniqueFd& fd, bool& leased, bool* doubt = nullptr)
{
    leased = false;
    if (doubt)
        *doubt = false;
    fd.reset(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return 0;
    struct stat item {};
    if (::fstat(fd.get(), &item) != 0 || !S_ISREG(item.st_mode)) {
        fd.reset(-1);
        return 0;
    }
    switch (takeReadLease(fd.get())) {
    case Lease::held:
        leased = true;
        return 0;
    case Lease::refused:
        return stillWriting;
    case Lease::unavailable:
        if (Writers::isWriting(fd.get()))
            return stillWriting;
        // A writer the watchers never heard (it wrote before the program
        // started, or in an overflow of their queue), paused in the middle
        // of the file, changes nothing while a copy runs.
        if (testFaults().writersUnseen) {
            if (doubt)
                *doubt = true;
            return 0;
        }
        switch (Writers::openForWriting(fd.get())) {
        case Writers::OpenForWriting::some:
            return stillWriting;
        case Writers::OpenForWriting::unseen:
            if (doubt)
                *doubt = true;
            return 0;
        case Writers::OpenForWriting::none:
            return 0;
        }
    }
    return 0;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether a copy may go on: false once a writer has opened the leased source,
// or, where no lease was had, once the source's size or change time moved
// since the copy began (a writer the lease could not show).
struct CopyWatch {
    bool leased = false;
    struct stat start {};

    bool stillOurs(int in) const
    {
        if (const auto& after = testFaults().afterChunk)
            after(in);
        if (leased)
            return !leaseBroken(in);
        struct stat now {};
        return ::fstat(in, &now) == 0 && now.st_size == start.st_size && sameTime(now.st_mtim, start.st_mtim)
            && sameTime(now.st_ctim, start.st_ctim);
    }
};

// Where the next bytes the file holds begin, from `at` on, and where they
// end: holes (never-written stretches that read as zeros and take no room)
// are skipped, so that a copy takes no more room than its source. A file
// system that cannot tell holes answers as if the file had none; `end` is
// then unknown (-1) and the bytes run until a read finds the end. `data` is
// -1 when nothing but holes is left.
struct Run {
    off_t data = -1;
    off_t end = -1;
};

int nextRun(int in, off_t at, Run& run)
{
    run = {};
    const off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO)
            return 0;
        if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) {
            run.data = at;
            return 0;
        }
        return errno;
    }
    const off_t end = ::lseek(in, data, SEEK_HOLE);
    if (end < 0)
        return errno;
    run = { data, end };
    return 0;
}

int copyContentsWatched(int in, int out, const CopyWatch* watch, const CopyParts* parts = nullptr)
{
    // Parts small enough that a writer who opens the file waits little for
    // the lease to be given up, or that a caller who stops waits little.
    const size_t part = parts      ? size_t(4) << 20
        : !watch                   ? size_t(1) << 30
        : testFaults().part != 0   ? testFaults().part
                                   : size_t(8) << 20;
    // Each from where it stands: the copy's bytes keep their distance from
    // the start of the source's. The destination holds nothing past its
    // position, so a hole is kept by writing nothing there.
    const off_t inStart = ::lseek(in, 0, SEEK_CUR);
    const off_t outStart = ::lseek(out, 0, SEEK_CUR);
    if (inStart < 0 || outStart < 0)
        return errno;
    const auto outAt = [&](off_t inAt) { return outStart + (inAt - inStart); };
    bool kernelCopy = true;
    std::vector<char> buffer;
    off_t at = inStart;
    for (;;) {
        if (watch && !watch->stillOurs(in))
            return stillWriting;
        if (watch && isStopping())
            return stopped;
        if (parts && !parts->goOn())
            return stopped;
        Run run;
        if (const int error = nextRun(in, at, run); error != 0)
            return error;
        if (run.data < 0)
            break;
        at = run.data;
        size_t length = part;
        if (run.end >= 0 && static_cast<off_t>(length) > run.end - at)
            length = static_cast<size_t>(run.end - at);
        ssize_t n = 0;
        if (kernelCopy) {
            off_t from = at;
            off_t to = outAt(at);
            n = ::copy_file_range(in, &from, out, &to, length, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // Older kernels and most pairs of file systems refuse kernel
            // copies between devices; read and write instead, from where the
            // copy stands. A kernel copy that finds nothing to copy where
            // the file says there are bytes is not trusted with the end.
            if ((n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) || n == 0) {
                kernelCopy = false;
                buffer.resize(1 << 20);
                continue;
            }
            if (n < 0)
                return errno;
        } else {
            size_t done = 0;
            while (done < length) {
                n = ::pread(in, buffer.data(), std::min(buffer.size(), length - done), at + static_cast<off_t>(done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                const off_t to = outAt(at) + static_cast<off_t>(done);
                if (const int error = writeAll(out, buffer.data(), n, to); error != 0)
                    return error;
                done += static_cast<size_t>(n);
            }
            if (n < 0)
                return errno;
            n = static_cast<ssize_t>(done);
        }
        // The source ends earlier than it said.
        if (n == 0)
            break;
        if (parts && parts->written)
            parts->written(outAt(at), n);
        at += n;
    }
    // A source that ends in a hole: the copy gets its length, and the hole.
    const off_t sourceEnd = ::lseek(in, 0, SEEK_END);
    if (sourceEnd < 0)
        return errno;
    const off_t inEnd = std::max(sourceEnd, at);
    struct stat copied {};
    if (::fstat(out, &copied) != 0)
        return errno;
    if (copied.st_size < outAt(inEnd) && ::ftruncate(out, outAt(inEnd)) != 0)
        return errno;
    if (::lseek(in, inEnd, SEEK_SET) < 0 || ::lseek(out, outAt(inEnd), SEEK_SET) < 0)
        return errno;
    return 0;
}

} // namespace

int copyContents(int in, int out)
{
    return copyContentsWatched(in, out, nullptr);
}

int copyContents(int in, int out, const CopyParts& parts)
{
    return copyContentsWatched(in, out, nullptr, &parts);
}

void setStopping(bool stopping)
{
    stopFlag().store(stopping);
}

bool isStopping()
{
    return stopFlag().load();
}

void setTestFaults(TestFaults faults)
{
    testFaults() = std::move(faults);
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
int fillCopy(int in, int out, const struct stat& source, const CopyWatch& watch)
{
    int error = copyContentsWatched(in, out, &watch);
    if (error == 0)
        error = copyUserAttributes(in, out);
    if (error == 0 && ::fchmod(out, source.st_mode & 0777) != 0)
        error = errno;
    if (error == 0) {
        const struct timespec times[2] = { source.st_atim, source.st_mtim };
        if (::futimens(out, times) != 0)
            error = errno;
    }
    if (error == 0)
        error = syncCall(out);
    if (error == 0 && !watch.stillOurs(in))
        error = stillWriting;
    return error;
}

int openUnnamedIn(const QByteArray& folder, int flags, mode_t mode)
{
    if (const int forced = testFaults().unnamed) {
        errno = forced;
        return -1;
    }
    return ::open(folder.constData(), O_TMPFILE | flags, mode);
}

void syncFolderOf(const QByteArray& path)
{
    UniqueFd dir(::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        (void)syncCall(dir.get());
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

namespace {

int renameCall(const QByteArray& f, const QByteArray& t)
{
    if (const int forced = testFaults().rename)
        return forced;
    return retryingIntr([&] {
        return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, f.constData(), AT_FDCWD, t.constData(),
                                          RENAME_NOREPLACE));
    });
}

int linkCall(const QByteArray& f, const QByteArray& t)
{
    if (const int forced = testFaults().link)
        return forced;
    return retryingIntr([&] { return ::link(f.constData(), t.constData()); });
}

// For file systems that do not know the no-replace rename: link(2) never
// replaces either. A crash between the link and the unlink leaves one file
// under two names, which recovery tells from two files by its inode.
int linkThenUnlink(const QByteArray& f, const QByteArray& t)
{
    struct stat item {};
    if (::lstat(f.constData(), &item) != 0)
        return errno;
    // A folder cannot be linked, and EINVAL is then the rename's own answer
    // (a folder into itself).
    if (S_ISDIR(item.st_mode))
        return EINVAL;
    const int error = linkCall(f, t);
    if (error == EEXIST)
        return EEXIST;
    // No links either: only a copy can move it.
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS
        || error == EINVAL || error == EXDEV)
        return EXDEV;
    if (error != 0)
        return error;
    if (::unlink(f.constData()) != 0) {
        const int unlinkError = errno;
        ::unlink(t.constData());
        return unlinkError;
    }
    return 0;
}

// The copy of an opened source (`in`, leased or not); with no descriptor the
// source is opened here, a link copied as a link. `watched` is what the copy
// holds the source to, for a last look before the source goes.
int copyOpened(const QByteArray& f, const QByteArray& t, UniqueFd& in, bool leased, CopyWatch* watched = nullptr)
{
    if (in.get() < 0) {
        in.reset(::open(f.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0) {
            const int error = errno;
            struct stat item {};
            if (error == ELOOP && ::lstat(f.constData(), &item) == 0 && S_ISLNK(item.st_mode))
                return copyLink(f, t);
            return error;
        }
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
    if (isStopping())
        return stopped;

    const CopyWatch watch { leased, source };
    if (watched)
        *watched = watch;
    // An unnamed file that gets its name only when complete, so that a crash
    // midway leaves no part file under the name; linkat never replaces.
    UniqueFd unnamed(openUnnamedIn(folderOf(t), O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (unnamed.get() >= 0) {
        int error = fillCopy(in.get(), unnamed.get(), source, watch);
        if (error == 0) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(unnamed.get());
            error = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, t.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        }
        if (error == 0 || error == EEXIST || error == ENOSPC || error == EDQUOT || error == EIO
            || error == stillWriting || error == stopped) {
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
    // Another program may take the name after the look above: O_EXCL never
    // opens its file.
    if (const auto& before = testFaults().beforeCreate)
        before();
    UniqueFd out(::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (out.get() < 0)
        return errno;
    int error = fillCopy(in.get(), out.get(), source, watch);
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

} // namespace

int renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = encodedPath(from);
    const QByteArray t = encodedPath(to);
    const int error = renameCall(f, t);
    // NFS, SMB and many FUSE file systems do not know RENAME_NOREPLACE.
    return error == EINVAL ? linkThenUnlink(f, t) : error;
}

int copyNew(const QString& from, const QString& to)
{
    const QByteArray f = encodedPath(from);
    UniqueFd in;
    bool leased = false;
    if (const int error = leaseSource(f, in, leased); error != 0)
        return error;
    return copyOpened(f, encodedPath(to), in, leased);
}

namespace {

const char* const kUnfinished = ".tidewren-unfinished-";

// The whole content of an open file, read from its start.
std::optional<QByteArray> readBack(int fd)
{
    QByteArray bytes;
    char buffer[1 << 14];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
        at += n;
    }
}

int readsBackAs(const QByteArray& path, const QByteArray& bytes)
{
    UniqueFd file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        return errno;
    const std::optional<QByteArray> read = readBack(file.get());
    if (!read)
        return errno;
    return *read == bytes ? 0 : EIO;
}

} // namespace

bool isUnfinishedWrite(const QString& name)
{
    return name.startsWith(QLatin1Char('.')) && name.contains(QLatin1String(kUnfinished));
}

int writeWhole(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = encodedPath(path);
    const QByteArray folder = folderOf(target);
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    // A name of its own in the same folder, so that the rename stays on one
    // file system; an earlier write cut short by a crash left another one.
    UniqueFd out;
    QByteArray fresh;
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        fresh = folder + "/." + name + kUnfinished + QByteArray::number(::getpid()) + '-'
            + QByteArray::number(static_cast<quint64>(::random()) ^ static_cast<quint64>(attempt), 36);
        out.reset(::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (out.get() < 0 && errno != EEXIST)
            return errno;
    }
    if (out.get() < 0)
        return EEXIST;
    int error = writeAll(out.get(), bytes.constData(), bytes.size());
    if (error == 0 && ::fchmod(out.get(), S_IRUSR | S_IWUSR) != 0)
        error = errno;
    if (error == 0)
        error = syncCall(out.get());
    if (error == 0) {
        const std::optional<QByteArray> read = readBack(out.get());
        error = !read ? errno : *read == bytes ? 0 : EIO;
    }
    const int closed = out.close();
    if (error == 0)
        error = closed;
    if (error == 0 && ::rename(fresh.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(fresh.constData());
        return error;
    }
    UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    error = dir.get() < 0 ? errno : syncCall(dir.get());
    if (const int read = readsBackAs(target, bytes); read != 0)
        return read;
    return error;
}

int flushFolder(const QString& folder)
{
    UniqueFd dir(::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return errno;
    return syncCall(dir.get());
}

int openUnnamed(const QString& folder, int flags, quint32 mode)
{
    // Named later through its descriptor's path: without /proc it could not be.
    static const bool descriptorPaths = ::access("/proc/self/fd", X_OK) == 0;
    if (!descriptorPaths) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return openUnnamedIn(encodedPath(folder), flags, static_cast<mode_t>(mode & 07777));
}

int nameUnnamed(int fd, const QString& path, bool* linked)
{
    const QByteArray target = encodedPath(path);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const bool done = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0;
    if (linked)
        *linked = done;
    if (!done)
        return errno;
    UniqueFd dir(::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() < 0 ? errno : syncCall(dir.get());
}

int flushFile(const QString& path)
{
    UniqueFd file(::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0)
        return errno;
    return syncCall(file.get());
}

namespace {

qint64 nanoseconds(const struct timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileState stateOf(const struct stat& item)
{
    return { quint64(item.st_dev), quint64(item.st_ino), qint64(item.st_size), nanoseconds(item.st_mtim),
             nanoseconds(item.st_ctim) };
}

} // namespace

std::optional<FileState> fileState(const QString& path)
{
    struct stat item {};
    if (::lstat(encodedPath(path).constData(), &item) != 0)
        return std::nullopt;
    return stateOf(item);
}

int moveNoReplace(const QString& from, const QString& to, const std::optional<FileState>& quietSince)
{
    const QByteArray f = encodedPath(from);
    const QByteArray t = encodedPath(to);
    // The lease is held until the source is gone, through a copy to another
    // file system too.
    UniqueFd in;
    bool leased = false;
    bool doubt = false;
    if (const int error = leaseSource(f, in, leased, &doubt); error != 0)
        return error;
    const int error = renameNoReplace(from, to);
    if (error != EXDEV)
        return error;
    // Onto another file system the source goes: while a writer that could
    // not be looked at may still have it open, it stays, unless the file
    // has not changed for as long as the caller waits for such a writer.
    // The copy then holds it to that state to the end.
    if (doubt) {
        struct stat opened {};
        if (!quietSince || ::fstat(in.get(), &opened) != 0 || stateOf(opened) != *quietSince)
            return writerUnseen;
    }
    CopyWatch watch;
    const int copied = copyOpened(f, t, in, leased, &watch);
    if (copied != 0)
        return copied;
    // A writer who opened the file after the last part was copied, or who
    // wrote to it where no lease could be had, would go on writing into the
    // removed source.
    if (in.get() >= 0 && !watch.stillOurs(in.get())) {
        ::unlink(t.constData());
        return stillWriting;
    }
    if (doubt) {
        struct stat copiedFrom {};
        if (::fstat(in.get(), &copiedFrom) != 0 || stateOf(copiedFrom) != *quietSince) {
            ::unlink(t.constData());
            return writerUnseen;
        }
    }
    // What is removed must be the file that was copied, not one another
    // program put under its name meanwhile.
    struct stat opened {};
    struct stat there {};
    if (in.get() >= 0
        && (::fstat(in.get(), &opened) != 0 || ::lstat(f.constData(), &there) != 0
            || opened.st_dev != there.st_dev || opened.st_ino != there.st_ino)) {
        ::unlink(t.constData());
        return ENOENT;
    }
    if (::unlink(f.constData()) != 0) {
        const int unlinkError = errno;
        // Two copies would leave the user wondering which is the real one.
        ::unlink(t.constData());
        return unlinkError;
    }
    // The removal needs no flush: lost in a crash, it leaves two copies,
    // never none, since the new one's folder entry is already on disk.
    return 0;
}

} // namespace Platform::SafeFile
