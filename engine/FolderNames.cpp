#include "engine/FolderNames.h"

#include "engine/Text.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <vector>

namespace Engine::FolderNames {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF
    | IN_ONLYDIR | IN_EXCL_UNLINK;
// Folders kept at once; the least recently asked is forgotten first.
constexpr int kKeptFolders = 256;

// What a name is a numbered variant of: "report 3.pdf" of ("report", "pdf").
struct Base {
    QString stem;
    QString extension;
    bool operator==(const Base&) const = default;
};

size_t qHash(const Base& base, size_t seed = 0)
{
    return ::qHash(base.stem, seed) ^ ::qHash(base.extension, seed * 31 + 7);
}

Base baseOf(const QString& name)
{
    return { Text::stem(name), Text::extension(name) };
}

std::optional<Base> variantBase(const QString& entry)
{
    const QString extension = Text::extension(entry);
    const QString stem = Text::stem(entry);
    const qsizetype space = stem.lastIndexOf(QLatin1Char(' '));
    if (space < 0)
        return std::nullopt;
    const QString rest = stem.mid(space + 1);
    bool ok = false;
    const int n = rest.toInt(&ok, 10);
    if (!ok || n < 2 || QString::number(n) != rest)
        return std::nullopt;
    return Base { stem.left(space), extension };
}

// Names as the folder was read or last laid out, sorted, with their text in
// one block: made in one go, they take a few large allocations whichever
// thread makes them, instead of one or more per name among that thread's
// short-lived memory.
class LaidOut {
public:
    LaidOut() = default;
    explicit LaidOut(QStringList names)
    {
        std::sort(names.begin(), names.end());
        qsizetype length = 0;
        for (const QString& name : std::as_const(names))
            length += name.size();
        m_text.reserve(length);
        m_starts.reserve(size_t(names.size()));
        for (const QString& name : std::as_const(names)) {
            m_starts.push_back(quint32(m_text.size()));
            m_text.append(name);
        }
    }

    qsizetype size() const { return qsizetype(m_starts.size()); }
    QStringView at(qsizetype i) const
    {
        const qsizetype start = m_starts[size_t(i)];
        const qsizetype end = i + 1 < size() ? qsizetype(m_starts[size_t(i + 1)]) : m_text.size();
        return QStringView(m_text).mid(start, end - start);
    }
    bool contains(QStringView name) const
    {
        const qsizetype i = lowerBound(name);
        return i < size() && at(i) == name;
    }
    // Every variant of `base`: they all begin with its stem and a space.
    void addVariants(const Base& base, const QSet<QString>& removed, QStringList& found) const
    {
        const QString prefix = base.stem + QLatin1Char(' ');
        for (qsizetype i = lowerBound(prefix); i < size() && at(i).startsWith(prefix); ++i) {
            const QString entry = at(i).toString();
            if (variantBase(entry) == base && !removed.contains(entry))
                found.append(entry);
        }
    }

private:
    qsizetype lowerBound(QStringView name) const
    {
        qsizetype low = 0;
        qsizetype high = size();
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (at(middle) < name)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    QString m_text;
    std::vector<quint32> m_starts;
};

// What changed in a folder since it was laid out: names come and go one
// event at a time, on whichever worker asks next.
struct Changes {
    QSet<QString> names;
    QHash<Base, QSet<QString>> variants;

    void add(const QString& name)
    {
        names.insert(name);
        if (const auto base = variantBase(name))
            variants[*base].insert(name);
    }
    bool remove(const QString& name)
    {
        if (!names.remove(name))
            return false;
        if (const auto base = variantBase(name)) {
            const auto it = variants.find(*base);
            if (it != variants.end()) {
                it->remove(name);
                if (it->isEmpty())
                    variants.erase(it);
            }
        }
        return true;
    }
};

struct Folder {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    std::list<QString>::iterator recent;
    LaidOut laidOut;
    // Names come since it was laid out, and names of it gone since.
    Changes added;
    QSet<QString> removed;

    void add(const QString& name)
    {
        if (removed.remove(name) || laidOut.contains(name))
            return;
        added.add(name);
    }
    void remove(const QString& name)
    {
        if (!added.remove(name) && laidOut.contains(name))
            removed.insert(name);
    }
    QStringList variantsOf(const QString& name) const
    {
        QStringList found;
        if (added.names.contains(name) || (laidOut.contains(name) && !removed.contains(name)))
            found.append(name);
        const Base base = baseOf(name);
        laidOut.addVariants(base, removed, found);
        const auto it = added.variants.constFind(base);
        if (it != added.variants.constEnd())
            found.append(QStringList(it->cbegin(), it->cend()));
        return found;
    }
    // The changes go into a new layout, made in one go.
    void layOut()
    {
        if (added.names.isEmpty() && removed.isEmpty())
            return;
        QStringList names;
        names.reserve(laidOut.size() + added.names.size() - removed.size());
        for (qsizetype i = 0; i < laidOut.size(); ++i) {
            const QString name = laidOut.at(i).toString();
            if (!removed.contains(name))
                names.append(name);
        }
        for (const QString& name : std::as_const(added.names))
            names.append(name);
        laidOut = LaidOut(std::move(names));
        added = Changes();
        removed = QSet<QString>();
    }
};

struct Index {
    QMutex mutex;
    int fd = -2; // not tried yet
    std::map<QString, Folder> folders;
    QHash<int, QString> byWatch;
    std::list<QString> recent; // most recent first
};

Index& index()
{
    static Index instance;
    return instance;
}

std::optional<QStringList> readNames(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        names.append(QFile::decodeName(item->d_name));
    }
    ::closedir(dir);
    return names;
}

void drop(Index& x, const QString& path)
{
    const auto it = x.folders.find(path);
    if (it == x.folders.end())
        return;
    if (it->second.watch >= 0) {
        x.byWatch.remove(it->second.watch);
        ::inotify_rm_watch(x.fd, it->second.watch);
    }
    x.recent.erase(it->second.recent);
    x.folders.erase(it);
}

void dropAll(Index& x)
{
    while (!x.folders.empty())
        drop(x, x.folders.begin()->first);
}

// Takes in every event queued so far.
void drain(Index& x)
{
    if (x.fd < 0)
        return;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(x.fd, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                dropAll(x);
                continue;
            }
            const auto watched = x.byWatch.constFind(event->wd);
            if (watched == x.byWatch.constEnd())
                continue;
            const QString path = *watched;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                drop(x, path);
                continue;
            }
            if (event->len == 0)
                continue;
            Folder& folder = x.folders.at(path);
            const QString name = QFile::decodeName(event->name);
            if (event->mask & (IN_CREATE | IN_MOVED_TO))
                folder.add(name);
            else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                folder.remove(name);
        }
    }
}

std::optional<QStringList> filtered(const QStringList& names, const QString& name)
{
    const Base base = baseOf(name);
    QStringList found;
    for (const QString& entry : names)
        if (entry == name || variantBase(entry) == base)
            found.append(entry);
    return found;
}

// inotify hears of every change only on a local file system: on a network
// or FUSE one, other machines and the daemon change entries unseen.
bool isLocal(const QString& folder)
{
    struct statfs info {};
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x4d44: // vfat
    case 0x2011BAB0: // exfat
    case 0x7366746e: // ntfs3
    case 0x2fc12fc1: // zfs
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QStringList> variantsOf(const QString& folderPath, const QString& name)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folderPath).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    Index& x = index();
    QMutexLocker lock(&x.mutex);
    if (x.fd == -2)
        x.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    drain(x);
    auto it = x.folders.find(folderPath);
    // The path leads to another folder now (it or a parent was moved).
    if (it != x.folders.end() && (it->second.device != info.st_dev || it->second.inode != info.st_ino)) {
        drop(x, folderPath);
        it = x.folders.end();
    }
    if (it != x.folders.end()) {
        x.recent.splice(x.recent.begin(), x.recent, it->second.recent);
        return it->second.variantsOf(name);
    }

    // Watched before it is read: what changes during the read comes as events.
    const int watch = x.fd < 0 || !isLocal(folderPath) ? -1 : ::inotify_add_watch(x.fd, QFile::encodeName(folderPath).constData(), kMask);
    const std::optional<QStringList> names = readNames(folderPath);
    // Another path to a folder already kept (a symbolic link) shares its
    // watch: that folder is simply read each time.
    const bool shared = watch >= 0 && x.byWatch.contains(watch);
    if (!names || watch < 0 || shared) {
        if (watch >= 0 && !shared)
            ::inotify_rm_watch(x.fd, watch);
        return names ? filtered(*names, name) : std::nullopt;
    }
    Folder folder;
    folder.path = folderPath;
    folder.device = info.st_dev;
    folder.inode = info.st_ino;
    folder.watch = watch;
    folder.laidOut = LaidOut(*names);
    x.recent.push_front(folderPath);
    folder.recent = x.recent.begin();
    x.byWatch.insert(watch, folderPath);
    it = x.folders.emplace(folderPath, std::move(folder)).first;
    // Events of the read itself name entries it already holds.
    drain(x);
    while (static_cast<int>(x.folders.size()) > kKeptFolders)
        drop(x, x.recent.back());
    const auto kept = x.folders.find(folderPath);
    return kept == x.folders.end() ? filtered(*names, name) : std::optional(kept->second.variantsOf(name));
}

void layOutChanges()
{
    Index& x = index();
    QMutexLocker lock(&x.mutex);
    drain(x);
    for (auto& [path, folder] : x.folders)
        folder.layOut();
}

void forgetAll()
{
    Index& x = index();
    QMutexLocker lock(&x.mutex);
    drain(x);
    dropAll(x);
}

} // namespace Engine::FolderNames
