#include "platform/Writers.h"

#include "platform/UniqueFd.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace Platform::Writers {

namespace {

// The file itself, not its name: a writer may rename what it writes, and a
// freed inode handed to a new file gets another birth time.
struct Key {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthNs = 0;
    bool operator==(const Key&) const = default;
};

size_t qHash(const Key& key, size_t seed = 0)
{
    return qHashMulti(seed, key.device, key.inode, key.birthNs);
}

std::optional<Key> keyOf(int dirfd, const char* path, int flags)
{
    struct statx facts {};
    if (::statx(dirfd, path, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &facts) != 0)
        return std::nullopt;
    if (!S_ISREG(facts.stx_mode))
        return std::nullopt;
    Key key;
    key.device = (quint64(facts.stx_dev_major) << 32) | facts.stx_dev_minor;
    key.inode = facts.stx_ino;
    if (facts.stx_mask & STATX_BTIME)
        key.birthNs = qint64(facts.stx_btime.tv_sec) * 1000000000 + facts.stx_btime.tv_nsec;
    return key;
}

std::optional<Key> keyOf(const QString& path)
{
    return keyOf(AT_FDCWD, encodedPath(path).constData(), 0);
}

struct Entry {
    QSet<const void*> seenBy;
    QString path;
};

struct Registry {
    QMutex mutex;
    QHash<Key, Entry> files;
    QHash<QString, Key> byPath;

    void drop(const Key& key)
    {
        const auto it = files.find(key);
        if (it == files.end())
            return;
        const auto named = byPath.constFind(it->path);
        if (named != byPath.constEnd() && *named == key)
            byPath.erase(named);
        files.erase(it);
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void modified(const void* seenBy, const QString& path)
{
    Registry& r = registry();
    {
        // A file being written reports a change with every write: asked
        // about once, not each time.
        QMutexLocker lock(&r.mutex);
        const auto named = r.byPath.constFind(path);
        if (named != r.byPath.constEnd()) {
            r.files[*named].seenBy.insert(seenBy);
            return;
        }
    }
    const auto key = keyOf(path);
    if (!key)
        return;
    QMutexLocker lock(&r.mutex);
    Entry& entry = r.files[*key];
    entry.seenBy.insert(seenBy);
    if (entry.path != path) {
        r.byPath.remove(entry.path);
        entry.path = path;
    }
    r.byPath.insert(path, *key);
}

void closed(const QString& path)
{
    const auto key = keyOf(path);
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (key)
        r.drop(*key);
    if (const auto named = r.byPath.constFind(path); named != r.byPath.constEnd())
        r.drop(*named);
}

void removed(const QString& path)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (const auto named = r.byPath.constFind(path); named != r.byPath.constEnd())
        r.drop(*named);
}

void renamed(const QString& to)
{
    const auto key = keyOf(to);
    if (!key)
        return;
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.files.find(*key);
    if (it == r.files.end())
        return;
    const auto named = r.byPath.constFind(it->path);
    if (named != r.byPath.constEnd() && *named == *key)
        r.byPath.erase(named);
    it->path = to;
    r.byPath.insert(to, *key);
}

void forget(const void* seenBy)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    QList<Key> gone;
    for (auto it = r.files.begin(); it != r.files.end(); ++it) {
        it->seenBy.remove(seenBy);
        if (it->seenBy.isEmpty())
            gone.append(it.key());
    }
    for (const Key& key : std::as_const(gone))
        r.drop(key);
}

bool isWriting(int fd)
{
    const auto key = keyOf(fd, "", AT_EMPTY_PATH);
    if (!key)
        return false;
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.files.contains(*key);
}

bool isWriting(const QString& path)
{
    const auto key = keyOf(path);
    if (!key)
        return false;
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.files.contains(*key);
}

namespace {

// Whether the process whose /proc directory is `process` (owned by the user
// it runs as) could have the file open for writing: the file's owner could
// (it may make it writable at any time), anybody where all may write it, the
// members of its group where the group may. The administrator could write
// any file, but a process of its own writing into a user's file is not what
// this looks for, unless the file is the administrator's.
bool couldWrite(int proc, const char* process, uid_t uid, const struct stat& file)
{
    if (uid == 0 && file.st_uid != 0)
        return false;
    if (uid == file.st_uid || (file.st_mode & S_IWOTH) != 0)
        return true;
    if ((file.st_mode & S_IWGRP) == 0)
        return false;
    // Its groups are in its status, which anybody may read.
    const QByteArray path = QByteArray(process) + QByteArray("/status");
    UniqueFd status(::openat(proc, path.constData(), O_RDONLY | O_CLOEXEC));
    if (status.get() < 0)
        return true;
    QByteArray text(8192, '\0');
    const ssize_t n = ::read(status.get(), text.data(), static_cast<size_t>(text.size()));
    if (n <= 0)
        return true;
    text.truncate(n);
    const QByteArray group = QByteArray::number(file.st_gid);
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("Gid:") && !line.startsWith("Groups:"))
            continue;
        for (const QByteArray& id : line.mid(line.indexOf(':') + 1).simplified().split(' '))
            if (id == group)
                return true;
    }
    return false;
}

bool isDecimal(const char* name)
{
    if (*name == '\0')
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

} // namespace

OpenForWriting openForWriting(int fd)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return OpenForWriting::unseen;
    UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* processes = proc.get() >= 0 ? ::fdopendir(::dup(proc.get())) : nullptr;
    if (!processes)
        return OpenForWriting::unseen;
    // With /proc mounted to hide other users' processes, another user's
    // writer is not even listed.
    bool unseen = ::geteuid() != 0 && ::faccessat(proc.get(), "1", F_OK, 0) != 0
        && (file.st_uid != ::geteuid() || (file.st_mode & (S_IWGRP | S_IWOTH)) != 0);
    while (const struct dirent* process = ::readdir(processes)) {
        if (!isDecimal(process->d_name))
            continue;
        struct stat owner {};
        if (::fstatat(proc.get(), process->d_name, &owner, 0) != 0)
            continue; // ended meanwhile
        const QByteArray fds = QByteArray(process->d_name) + "/fd";
        UniqueFd list(::openat(proc.get(), fds.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (list.get() < 0) {
            // The process's own directory belongs to the user it runs as.
            if (errno == EACCES && couldWrite(proc.get(), process->d_name, owner.st_uid, file))
                unseen = true;
            continue;
        }
        DIR* descriptors = ::fdopendir(list.release());
        if (!descriptors)
            continue;
        bool writing = false;
        while (const struct dirent* entry = ::readdir(descriptors)) {
            if (!isDecimal(entry->d_name))
                continue;
            struct stat target {};
            if (::fstatat(::dirfd(descriptors), entry->d_name, &target, 0) != 0 || target.st_dev != file.st_dev
                || target.st_ino != file.st_ino)
                continue;
            // The link's own permission bits are the descriptor's mode.
            struct stat link {};
            if (::fstatat(::dirfd(descriptors), entry->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0
                && (link.st_mode & S_IWUSR) != 0) {
                writing = true;
                break;
            }
        }
        ::closedir(descriptors);
        if (writing) {
            ::closedir(processes);
            return OpenForWriting::some;
        }
    }
    ::closedir(processes);
    return unseen ? OpenForWriting::unseen : OpenForWriting::none;
}

} // namespace Platform::Writers
