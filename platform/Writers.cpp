#include "platform/Writers.h"

#include "platform/UniqueFd.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>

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

} // namespace Platform::Writers
