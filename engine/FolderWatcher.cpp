#include "engine/FolderWatcher.h"

#include "engine/SpareRoom.h"
#include "platform/FileSystem.h"
#include "platform/Writers.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSocketNotifier>

#include <cerrno>
#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <utility>
#include <optional>

namespace Engine {

namespace {

// ---- Own changes ----------------------------------------------------------------

struct OwnEntry {
    QStringList paths; // standardised
    QStringList departures; // standardised; only files leaving them are own
    std::optional<QDateTime> endedAt;
};

// Entries by id, the ids under each path they name, and the ended entries in
// the order of their end: a look-up walks the ancestors of one path and the
// clean-up only the entries whose grace is over, so thousands of jobs in a
// burst cost no more per event than one.
struct OwnRegistry {
    QMutex mutex;
    quint64 next = 0;
    std::map<quint64, OwnEntry> entries;
    QHash<QString, QList<quint64>> byPath;
    QHash<QString, QList<quint64>> byDeparture;
    std::multimap<QDateTime, quint64> ended;
};

OwnRegistry& registry()
{
    static OwnRegistry instance;
    return instance;
}

bool isAtOrBelow(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    if (folder == QLatin1String("/"))
        return true;
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

void unindex(QHash<QString, QList<quint64>>& index, const QStringList& paths, quint64 id)
{
    for (const QString& path : paths) {
        const auto it = index.find(path);
        if (it == index.end())
            continue;
        it->removeOne(id);
        if (it->isEmpty())
            index.erase(it);
    }
}

void erase(OwnRegistry& r, quint64 id)
{
    const auto it = r.entries.find(id);
    if (it == r.entries.end())
        return;
    unindex(r.byPath, it->second.paths, id);
    unindex(r.byDeparture, it->second.departures, id);
    r.entries.erase(it);
}

// An ended entry is dropped once its grace has passed, and at once when the
// clock was set back: it must not silence those paths for longer.
// At most `most` of them; whether none is left.
bool dropStale(OwnRegistry& r, const QDateTime& now, qsizetype most = std::numeric_limits<qsizetype>::max())
{
    const QDateTime graceOver = now.addMSecs(-OwnChanges::grace.count());
    for (auto it = r.ended.begin(); it != r.ended.end() && it->first <= graceOver;) {
        if (most-- <= 0)
            return false;
        erase(r, it->second);
        it = r.ended.erase(it);
    }
    for (auto it = r.ended.upper_bound(now); it != r.ended.end();) {
        if (most-- <= 0)
            return false;
        erase(r, it->second);
        it = r.ended.erase(it);
    }
    return true;
}

// The path itself and every folder above it, up to "/".
bool anyAtOrAbove(const QHash<QString, QList<quint64>>& index, const QString& path)
{
    if (index.isEmpty())
        return false;
    QString current = path;
    for (;;) {
        if (index.contains(current))
            return true;
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return false;
        if (slash == 0)
            return current != QLatin1String("/") && index.contains(QStringLiteral("/"));
        current.truncate(slash);
    }
}

} // namespace

OwnChanges::OwnChanges(const QStringList& paths, Platform::Clock& clock, const QStringList& departures)
    : m_clock(clock)
{
    OwnEntry entry;
    for (const QString& path : paths)
        entry.paths.append(Platform::FileSystem::standardized(path));
    for (const QString& path : departures)
        entry.departures.append(Platform::FileSystem::standardized(path));
    const QDateTime now = clock.now();
    OwnRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    dropStale(r, now);
    m_id = ++r.next;
    for (const QString& path : std::as_const(entry.paths))
        r.byPath[path].append(m_id);
    for (const QString& path : std::as_const(entry.departures))
        r.byDeparture[path].append(m_id);
    r.entries.emplace(m_id, std::move(entry));
}

OwnChanges::~OwnChanges()
{
    end();
}

void OwnChanges::end()
{
    if (m_ended)
        return;
    m_ended = true;
    const QDateTime now = m_clock.now();
    OwnRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (auto it = r.entries.find(m_id); it != r.entries.end()) {
        it->second.endedAt = now;
        r.ended.emplace(now, m_id);
    }
}

void OwnChanges::add(const QString& path)
{
    const QString standard = Platform::FileSystem::standardized(path);
    OwnRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (auto it = r.entries.find(m_id); it != r.entries.end()) {
        it->second.paths.append(standard);
        r.byPath[standard].append(m_id);
    }
}

void OwnChanges::add(const QStringList& paths, const QStringList& departures)
{
    QStringList standardPaths;
    QStringList standardDepartures;
    standardPaths.reserve(paths.size());
    standardDepartures.reserve(departures.size());
    for (const QString& path : paths)
        standardPaths.append(Platform::FileSystem::standardized(path));
    for (const QString& path : departures)
        standardDepartures.append(Platform::FileSystem::standardized(path));
    OwnRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.entries.find(m_id);
    if (it == r.entries.end())
        return;
    for (const QString& path : std::as_const(standardPaths))
        r.byPath[path].append(m_id);
    for (const QString& path : std::as_const(standardDepartures))
        r.byDeparture[path].append(m_id);
    it->second.paths.append(standardPaths);
    it->second.departures.append(standardDepartures);
}

bool OwnChanges::covers(const QString& path, const QDateTime& now, bool arrival)
{
    const QString standard = Platform::FileSystem::standardized(path);
    OwnRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    dropStale(r, now);
    if (anyAtOrAbove(r.byPath, standard))
        return true;
    return !arrival && anyAtOrAbove(r.byDeparture, standard);
}

void OwnChanges::forgetEnded(const QDateTime& now)
{
    // A burst leaves thousands of scopes: they go a few hundred at a time,
    // so that an event looked up meanwhile waits for no more than that.
    constexpr qsizetype kStep = 256;
    OwnRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    while (!dropStale(r, now, kStep)) {
        lock.unlock();
        lock.relock();
    }
    giveBackSpareRoom(r.byPath);
    giveBackSpareRoom(r.byDeparture);
}

// ---- Watcher -------------------------------------------------------------------

FolderWatcher::FolderWatcher(const QString& path, bool ignoringSelf, bool includeSubfolders,
                             std::function<void()> onChange, Platform::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_path(path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path)
    , m_ignoringSelf(ignoringSelf)
    , m_includeSubfolders(includeSubfolders)
    , m_onChange(std::move(onChange))
    , m_clock(clock)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_rootWatch = ::inotify_add_watch(m_fd, QFile::encodeName(m_path).constData(), watchMask);
    if (m_rootWatch < 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_folders.insert(m_rootWatch, m_path);
    if (m_includeSubfolders)
        addTree(m_path);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::stop()
{
    if (m_timer != 0) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd); // drops every watch with it
        m_fd = -1;
    }
    m_folders.clear();
    m_changes = Changes {};
    Platform::Writers::forget(this);
}

void FolderWatcher::addTree(const QString& folder)
{
    // Adding a watch on a folder already watched returns its descriptor again,
    // so a folder that moved within the tree gets its new path.
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), watchMask | IN_DONT_FOLLOW);
    if (wd < 0)
        return; // gone again, or out of watches: the rest is still watched
    m_folders.insert(wd, folder);
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    QStringList subfolders;
    while (const dirent* item = ::readdir(dir)) {
        // Hidden folders are never listed, so their changes matter to no one.
        if (item->d_name[0] == '.')
            continue;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(item->d_name);
        if (item->d_type == DT_DIR) {
            subfolders.append(path);
        } else if (item->d_type == DT_UNKNOWN) {
            const auto s = Platform::FileSystem::stat(path);
            if (s && s->isDirectory)
                subfolders.append(path);
        }
    }
    ::closedir(dir);
    for (const QString& sub : subfolders)
        addTree(sub);
}

void FolderWatcher::removeTree(const QString& folder)
{
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (it.key() != m_rootWatch && isAtOrBelow(it.value(), folder)) {
            ::inotify_rm_watch(m_fd, it.key());
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// A file made, written or moved in: the program's jobs never do this at a
// path they took a file from, so there it is another program's (a second
// download under the name of one just sorted).
bool isFileArrival(uint32_t mask)
{
    return !(mask & IN_ISDIR) && (mask & (IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE));
}

} // namespace

void FolderWatcher::readEvents()
{
    // One bufferful per turn of the event loop: the notifier fires again while
    // events are left, so a burst of thousands of files never holds the GUI
    // thread for long.
    (void)readBuffer();
}

FolderWatcher::Changes FolderWatcher::takeChanges()
{
    // What is queued is read now, a bounded number of bufferfuls: more than
    // that is a burst, which a whole listing costs no more than its paths.
    // Each event of a burst costs a look at its file, so a few hundred of
    // them are all one turn of the GUI thread reads.
    constexpr int kMostBuffers = 4;
    int read = 0;
    while (m_fd >= 0 && read < kMostBuffers && readBuffer())
        ++read;
    if (read == kMostBuffers)
        m_changes.whole = true;
    Changes taken = std::exchange(m_changes, Changes { {}, m_fd < 0 });
    if (taken.whole)
        taken.paths.clear();
    return taken;
}

void FolderWatcher::noteChanged(const QString& path)
{
    if (m_changes.whole)
        return;
    m_changes.paths.insert(path);
    if (m_changes.paths.size() > kMostPaths) {
        m_changes.whole = true;
        m_changes.paths.clear();
    }
}

bool FolderWatcher::readBuffer()
{
    alignas(inotify_event) char buffer[8 * 1024];
    if (m_fd < 0)
        return false;
    ssize_t length = 0;
    do
        length = ::read(m_fd, buffer, sizeof buffer);
    while (length < 0 && errno == EINTR); // EAGAIN or nothing: all read
    if (length <= 0)
        return false;
    bool changed = false;
    for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);

        if (event->mask & IN_Q_OVERFLOW) {
            // Events were lost: the whole folder counts as changed, and
            // folders made meanwhile may still need their watches.
            changed = true;
            m_changes.whole = true;
            if (m_includeSubfolders)
                addTree(m_path);
            continue;
        }
        const auto folder = m_folders.constFind(event->wd);
        if (folder == m_folders.constEnd())
            continue;
        const QString folderPath = folder.value();
        const bool isRoot = event->wd == m_rootWatch;
        if (event->mask & IN_IGNORED) {
            m_folders.remove(event->wd);
            if (isRoot)
                m_changes.whole = true;
            continue;
        }
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && !isRoot)
            continue; // its parent reports it
        const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
        const QString path = name.isEmpty() ? folderPath : folderPath + QLatin1Char('/') + name;

        // A folder's own event, a folder within the tree made, moved or
        // removed, or a name that leads nowhere as text: no path says it all.
        if (name.isEmpty() || (m_includeSubfolders && (event->mask & IN_ISDIR))
            || QFile::encodeName(name) != QByteArray(event->name))
            m_changes.whole = true;
        else
            noteChanged(path);

        if (m_includeSubfolders && (event->mask & IN_ISDIR) && !name.startsWith(QLatin1Char('.'))) {
            if (event->mask & IN_MOVED_FROM)
                removeTree(path);
            if (event->mask & (IN_CREATE | IN_MOVED_TO))
                addTree(path);
        }
        if (!(event->mask & IN_ISDIR) && !name.isEmpty())
            noteWriter(event->mask, path);
        if (m_ignoringSelf && OwnChanges::covers(path, m_clock.now(), isFileArrival(event->mask)))
            continue;
        changed = true;
    }
    if (changed)
        noteChange();
    return true;
}

void FolderWatcher::noteWriter(uint32_t mask, const QString& path)
{
    // Every write is a modify event and the writer's close the end of them:
    // what was modified and not closed since is still being written, which
    // the file jobs ask where a read lease cannot tell (a file of another
    // user). A new file under a name ends what was known of the old one.
    if (mask & (IN_CREATE | IN_DELETE))
        Platform::Writers::removed(path);
    if (mask & IN_MOVED_TO)
        Platform::Writers::renamed(path);
    if (mask & IN_MODIFY)
        Platform::Writers::modified(this, path);
    if (mask & IN_CLOSE_WRITE)
        Platform::Writers::closed(path);
}

void FolderWatcher::noteChange()
{
    if (m_timer != 0 || m_fd < 0)
        return;
    m_timer = m_clock.schedule(latency, this, [this] {
        m_timer = 0;
        if (m_fd >= 0 && m_onChange)
            m_onChange();
    });
}

} // namespace Engine
