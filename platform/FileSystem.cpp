#include "platform/FileSystem.h"

#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace Platform::FileSystem {

namespace {

QDateTime fromTimestamp(const struct statx_timestamp& t)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000,
                                          Qt::UTC);
}

quint64 mix(quint64 h, quint64 v)
{
    // splitmix64 finaliser over a running value: cheap and well spread.
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

// The inode generation, read from the file's handle (name_to_handle_at), which
// needs neither permission to read the file nor opening it: a file that
// becomes unreadable keeps its number. Where the file system's handle has a
// layout not known here there is no generation.
std::optional<quint32> inodeGeneration(int folderFd, const QByteArray& path, bool followLinks)
{
    alignas(struct file_handle) unsigned char buffer[sizeof(struct file_handle) + MAX_HANDLE_SZ] {};
    auto* handle = reinterpret_cast<struct file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    const int flags = (followLinks ? AT_SYMLINK_FOLLOW : 0) | (path.isEmpty() ? AT_EMPTY_PATH : 0);
    if (::name_to_handle_at(folderFd, path.constData(), handle, &mountId, flags) != 0)
        return std::nullopt;
    // Where the generation stands in the handles of the Linux file systems
    // (include/linux/exportfs.h): 32-bit inode then generation (ext2/3/4,
    // tmpfs, XFS and most others); 64-bit inode then generation (XFS with
    // large inode numbers); btrfs: object and root, then generation.
    std::optional<size_t> at;
    switch (handle->handle_type) {
    case 1: // FILEID_INO32_GEN
    case 2: // FILEID_INO32_GEN_PARENT
        at = 4;
        break;
    case 0x81: // FILEID_INO64_GEN
    case 0x82: // FILEID_INO64_GEN_PARENT
        at = 8;
        break;
    case 0x4d: // FILEID_BTRFS_WITHOUT_PARENT
    case 0x4e: // FILEID_BTRFS_WITH_PARENT
    case 0x4f: // FILEID_BTRFS_WITH_PARENT_ROOT
        at = 16;
        break;
    default:
        return std::nullopt;
    }
    if (handle->handle_bytes < *at + 4)
        return std::nullopt;
    quint32 generation = 0;
    std::memcpy(&generation, handle->f_handle + *at, sizeof generation);
    return generation;
}

// `path` is relative to folderFd where it is not absolute; empty, the facts
// are of folderFd itself.
std::optional<FileStat> statAt(int folderFd, const QByteArray& path, bool followLinks, bool withGeneration)
{
    if (path.isEmpty() && folderFd < 0)
        return std::nullopt;
    struct statx sx {};
    const int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW) | (path.isEmpty() ? AT_EMPTY_PATH : 0);
    if (::statx(folderFd, path.constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    FileStat s;
    s.isFile = S_ISREG(sx.stx_mode);
    s.isDirectory = S_ISDIR(sx.stx_mode);
    s.isSymlink = S_ISLNK(sx.stx_mode);
    s.size = static_cast<qint64>(sx.stx_size);
    s.mode = sx.stx_mode;
    s.device = (static_cast<quint64>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    s.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME) {
        s.birthTime = fromTimestamp(sx.stx_btime);
        s.birthTimeNs = static_cast<qint64>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    }
    if (withGeneration && (s.isFile || s.isDirectory))
        s.generation = inodeGeneration(folderFd, path, followLinks);
    s.modified = fromTimestamp(sx.stx_mtime);
    s.changed = fromTimestamp(sx.stx_ctime);
    s.accessed = fromTimestamp(sx.stx_atime);
    return s;
}

} // namespace

std::optional<FileStat> stat(const QString& path, bool followLinks)
{
    return statEncoded(encodedPath(path), followLinks);
}

std::optional<FileStat> statWithoutGeneration(const QString& path, bool followLinks)
{
    return statAt(AT_FDCWD, encodedPath(path), followLinks, false);
}

std::optional<FileStat> statEncoded(const QByteArray& path, bool followLinks)
{
    return statAt(AT_FDCWD, path, followLinks, true);
}

std::optional<FileStat> statListed(int folderFd, const QByteArray& name)
{
    if (name.isEmpty())
        return std::nullopt;
    return statAt(folderFd, name, false, false);
}

std::optional<FileStat> statDescriptor(int fd)
{
    if (fd < 0)
        return std::nullopt;
    return statAt(fd, QByteArray(), false, true);
}

void readGeneration(FileStat& stat, const QByteArray& path)
{
    if (stat.isFile || stat.isDirectory)
        stat.generation = inodeGeneration(AT_FDCWD, path, false);
}

bool exists(const QString& path)
{
    // Whether something is there needs no inode generation, which costs a
    // call of its own: a sort asks this several times a file.
    return statWithoutGeneration(path).has_value();
}

std::optional<QDateTime> creationDate(const QString& path)
{
    const auto s = stat(path, true);
    if (!s)
        return std::nullopt;
    return s->birthTime ? *s->birthTime : s->modified;
}

std::optional<quint64> volumeIdentity(const QString& path)
{
    return volumeIdentityEncoded(encodedPath(path));
}

namespace {

std::optional<quint64> volumeIdentityOf(int fd)
{
    struct statfs facts {};
    if (::fstatfs(fd, &facts) != 0)
        return std::nullopt;
    // overlayfs answers with one identity for all its layers, yet keeps their
    // inode numbers, which may repeat from layer to layer; only its device
    // numbers keep such files apart.
    constexpr decltype(facts.f_type) overlayMagic = 0x794c7630;
    if (facts.f_type == overlayMagic)
        return std::nullopt;
    quint32 halves[2] {};
    static_assert(sizeof halves == sizeof facts.f_fsid);
    std::memcpy(halves, &facts.f_fsid, sizeof halves);
    // NFS, FUSE (sshfs, ntfs-3g, ...) and older tmpfs leave the identity
    // zero. ext4, btrfs (one per subvolume, as its inode numbers are), ZFS,
    // CIFS and ntfs3 give the volume's own, which outlasts a remount; XFS,
    // FAT and exFAT give one made from the device number, no worse than it.
    if (halves[0] == 0 && halves[1] == 0)
        return std::nullopt;
    return mix(mix(0x766f6c756d65ULL, static_cast<quint64>(facts.f_type)),
               (static_cast<quint64>(halves[1]) << 32) | halves[0]);
}

} // namespace

std::optional<quint64> volumeIdentityEncoded(const QByteArray& path)
{
    // Through a path-only descriptor: no permission to read is needed, and a
    // symbolic link is asked about itself (statfs would follow it).
    const UniqueFd fd(::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    return volumeIdentityOf(fd.get());
}

std::optional<quint64> VolumeIdentities::of(const FileStat& stat, const QByteArray& encodedPath)
{
    const auto known = m_byDevice.constFind(stat.device);
    if (known != m_byDevice.constEnd())
        return *known;
    const auto identity = volumeIdentityEncoded(encodedPath);
    m_byDevice.insert(stat.device, identity);
    return identity;
}

namespace {

quint64 numberWithin(quint64 volume, const FileStat& s)
{
    quint64 h = mix(0, volume);
    h = mix(h, s.inode);
    // Without a birth time or generation the inode alone must serve; a reused
    // inode then looks like the old file, which is the best the file system allows.
    if (s.birthTimeNs)
        h = mix(h, static_cast<quint64>(*s.birthTimeNs));
    if (s.generation)
        h = mix(h, *s.generation);
    // Zero is kept free to mean "no number".
    return h == 0 ? 1 : h;
}

} // namespace

quint64 fileNumber(const FileStat& s, const std::optional<quint64>& volume)
{
    return numberWithin(volume.value_or(s.device), s);
}

quint64 earlierFileNumber(const FileStat& s)
{
    return numberWithin(s.device, s);
}

std::optional<quint64> fileNumber(const QString& path)
{
    const auto numbers = fileNumbers(path);
    if (!numbers)
        return std::nullopt;
    return numbers->number;
}

std::optional<quint64> fileNumber(const QString& path, VolumeIdentities& volumes)
{
    const QByteArray bytes = encodedPath(path);
    const auto s = statEncoded(bytes);
    if (!s)
        return std::nullopt;
    return fileNumber(*s, volumes.of(*s, bytes));
}

std::optional<quint64> descriptorFileNumber(int fd)
{
    const auto s = statDescriptor(fd);
    if (!s)
        return std::nullopt;
    return fileNumber(*s, volumeIdentityOf(fd));
}

std::optional<FileNumbers> fileNumbers(const QString& path)
{
    const QByteArray bytes = encodedPath(path);
    const auto s = statEncoded(bytes);
    if (!s)
        return std::nullopt;
    return FileNumbers { fileNumber(*s, volumeIdentityEncoded(bytes)), earlierFileNumber(*s) };
}

std::optional<QByteArray> readAttribute(const QString& path, const QString& name)
{
    const QByteArray p = encodedPath(path);
    const QByteArray n = name.toUtf8();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::lgetxattr(p.constData(), n.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t read = ::lgetxattr(p.constData(), n.constData(), value.data(), value.size());
        if (read >= 0) {
            value.truncate(read);
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

int writeAttribute(const QString& path, const QString& name, const QByteArray& value)
{
    if (::lsetxattr(encodedPath(path).constData(), name.toUtf8().constData(), value.constData(),
                    static_cast<size_t>(value.size()), 0) != 0)
        return errno;
    return 0;
}

int removeAttribute(const QString& path, const QString& name)
{
    if (::lremovexattr(encodedPath(path).constData(), name.toUtf8().constData()) != 0)
        return errno;
    return 0;
}

QStringList listAttributes(const QString& path)
{
    const QByteArray p = encodedPath(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::llistxattr(p.constData(), nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> buffer(static_cast<size_t>(size));
        const ssize_t read = ::llistxattr(p.constData(), buffer.data(), buffer.size());
        if (read < 0) {
            if (errno == ERANGE)
                continue;
            return {};
        }
        QStringList names;
        const char* cursor = buffer.data();
        const char* end = buffer.data() + read;
        while (cursor < end) {
            const size_t length = ::strnlen(cursor, static_cast<size_t>(end - cursor));
            if (length > 0)
                names.append(QString::fromUtf8(cursor, static_cast<qsizetype>(length)));
            cursor += length + 1;
        }
        return names;
    }
    return {};
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    const int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct ::stat st {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes) {
        QByteArray read;
        read.reserve(static_cast<qsizetype>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || read.size() + n > maxBytes)
                break;
            if (n == 0) {
                bytes = std::move(read);
                break;
            }
            read.append(buffer, n);
        }
    }
    ::close(fd);
    return bytes;
}

std::optional<QString> realPath(const QString& path)
{
    const QByteArray bytes = encodedPath(path);
    // The kernel resolves the whole path in one open, where realpath(3) asks
    // about every component on its own: a sort asks this for each file's
    // folder. What the descriptor names is the path resolved.
    const int fd = bytes.isEmpty() ? -1 : ::open(bytes.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG))
        return std::nullopt;
    if (fd >= 0) {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link, target, sizeof target);
        ::close(fd);
        const QByteArray resolved(target, length > 0 ? length : 0);
        // Without /proc, or for a path gone meanwhile, realpath(3) says.
        if (length > 0 && length < static_cast<ssize_t>(sizeof target) && resolved.startsWith('/')
            && !resolved.endsWith(" (deleted)"))
            return QFile::decodeName(resolved);
    }
    char* resolved = ::realpath(bytes.constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString result = QFile::decodeName(resolved);
    ::free(resolved);
    return result;
}

namespace {

// Absolute, with no empty, "." or ".." component and no slash at the end:
// standardized() would give it back unchanged. Most paths asked about are.
bool isStandard(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    if (path.endsWith(QLatin1Char('/')))
        return false;
    for (qsizetype start = 1; start <= path.size();) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const qsizetype length = end - start;
        if (length == 0 || (length == 1 && path.at(start) == QLatin1Char('.'))
            || (length == 2 && path.at(start) == QLatin1Char('.') && path.at(start + 1) == QLatin1Char('.')))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

QString standardized(const QString& path)
{
    if (path.isEmpty() || isStandard(path))
        return path;
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList parts;
    for (const QString& part : absolute.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool makePrivateFolder(const QString& path)
{
    // Missing parents are made for the user alone too, as the XDG base
    // folders (~/.local/state and the like) are to be; parents that exist
    // are left as they are.
    const QString folder = standardized(path);
    QStringList missing;
    for (QString level = folder; level.size() > 1 && !QFileInfo::exists(level);
         level = level.left(std::max<qsizetype>(level.lastIndexOf(QLatin1Char('/')), 1)))
        missing.prepend(level);
    for (const QString& level : std::as_const(missing))
        if (::mkdir(encodedPath(level).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    if (!QFileInfo(folder).isDir())
        return false;
    (void)::chmod(encodedPath(folder).constData(), 0700);
    return true;
}

void makePrivateFile(const QString& path)
{
    (void)::chmod(encodedPath(path).constData(), 0600);
}

std::optional<qint64> freeBytes(const QString& path)
{
    struct statvfs s {};
    if (::statvfs(encodedPath(path).constData(), &s) != 0)
        return std::nullopt;
    return static_cast<qint64>(s.f_bavail) * static_cast<qint64>(s.f_frsize);
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(::strerror(error)) + QLatin1Char('.');
}

} // namespace Platform::FileSystem
