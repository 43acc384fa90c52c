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

#include <cstring>
#include <list>
#include <map>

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

struct Folder {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    QSet<QString> names;
    QHash<Base, QSet<QString>> variants;
    std::list<QString>::iterator recent;

    void add(const QString& name)
    {
        names.insert(name);
        if (const auto base = variantBase(name))
            variants[*base].insert(name);
    }
    void remove(const QString& name)
    {
        names.remove(name);
        if (const auto base = variantBase(name)) {
            const auto it = variants.find(*base);
            if (it != variants.end()) {
                it->remove(name);
                if (it->isEmpty())
                    variants.erase(it);
            }
        }
    }
    QStringList variantsOf(const QString& name) const
    {
        QStringList found;
        if (names.contains(name))
            found.append(name);
        const auto it = variants.constFind(baseOf(name));
        if (it != variants.constEnd())
            found.append(QStringList(it->cbegin(), it->cend()));
        return found;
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
    Folder once;
    for (const QString& entry : names)
        once.add(entry);
    return once.variantsOf(name);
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
    for (const QString& entry : *names)
        folder.add(entry);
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

void forgetAll()
{
    Index& x = index();
    QMutexLocker lock(&x.mutex);
    drain(x);
    dropAll(x);
}

} // namespace Engine::FolderNames
