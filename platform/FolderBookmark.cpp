/*
 * Turns a folder into a small JSON bookmark and later finds that folder again, even after a rename
 * or a nearby move. make() records the path along with the file system's own marks of identity,
 * and resolve() decodes them and compares them with what is on disk now. The recorded path is
 * tried first, then its parent, its grandparent and the home folder, in widening searches that
 * share one Search object and so one visit limit. An absent result can mean an unusable bookmark,
 * a folder not found or a search that ran into its limit.
 */
#include "platform/FolderBookmark.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Platform::FolderBookmark {

namespace {

// How far the search may go: it runs on the GUI thread during a folder
// refresh, so it must stay small whatever the disk holds.
constexpr int kHomeDepth = 3;
constexpr int kMaxFoldersVisited = 20000;

// An empty generation or birthMs means the mark is unknown, which sameFolder() treats differently
// from a mark that disagrees.
struct Identity {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    std::optional<quint32> generation;
    std::optional<qint64> birthMs;
};

// Needs to open the folder for reading, so a folder the user may not read has no generation here
// and must be confirmed by its birth time.
std::optional<quint32> generationOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    int generation = 0;
    const bool ok = ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return static_cast<quint32>(generation);
}

// A symbolic link to a folder is refused, since the link itself is examined and is not a
// directory.
std::optional<Identity> identityOf(const QString& path)
{
    const auto s = FileSystem::stat(path, false);
    if (!s || !s->isDirectory)
        return std::nullopt;
    Identity id;
    id.path = path;
    id.device = s->device;
    id.inode = s->inode;
    id.generation = generationOf(path);
    if (s->birthTime)
        id.birthMs = s->birthTime->toMSecsSinceEpoch();
    return id;
}

// Device and inode must agree, and at least one of generation and birth time
// must be known on both sides and agree, with none of them disagreeing.
bool sameFolder(const Identity& wanted, const Identity& found)
{
    if (wanted.device != found.device || wanted.inode != found.inode)
        return false;
    // Device and inode alone are not enough, because a freed inode can be reused. If one side
    // knows only the generation and the other only the birth time, nothing is compared and the
    // answer is no.
    bool confirmed = false;
    if (wanted.generation && found.generation) {
        if (*wanted.generation != *found.generation)
            return false;
        confirmed = true;
    }
    if (wanted.birthMs && found.birthMs) {
        if (*wanted.birthMs != *found.birthMs)
            return false;
        confirmed = true;
    }
    return confirmed;
}

// Path, device and inode are required; generation and birth may be missing. The numbers must be
// JSON strings: a bare number reads as empty text, and the bookmark is rejected.
std::optional<Identity> decode(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    Identity id;
    id.path = o.value(QLatin1String("path")).toString();
    bool ok1 = false;
    bool ok2 = false;
    id.device = o.value(QLatin1String("device")).toString().toULongLong(&ok1);
    id.inode = o.value(QLatin1String("inode")).toString().toULongLong(&ok2);
    if (id.path.isEmpty() || !ok1 || !ok2)
        return std::nullopt;
    if (o.contains(QLatin1String("generation")))
        id.generation = static_cast<quint32>(o.value(QLatin1String("generation")).toString().toULong());
    if (o.contains(QLatin1String("birth")))
        id.birthMs = o.value(QLatin1String("birth")).toString().toLongLong();
    return id;
}

// Keeps a reference to the wanted identity, which must outlive the search.
class Search {
public:
    explicit Search(const Identity& wanted)
        : m_wanted(wanted)
    {
    }

    // Looks at the folders below root down to depth levels (1 = its children).
    std::optional<QString> below(const QString& root, int depth)
    {
        if (depth <= 0 || m_visited >= kMaxFoldersVisited)
            return std::nullopt;
        const QFileInfoList children = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        QStringList deeper;
        for (const QFileInfo& child : children) {
            // The count runs on across calls and recursion: if earlier passes counted 15000, only
            // 4999 more children are examined. Folders met again in a wider pass count again.
            if (++m_visited >= kMaxFoldersVisited)
                return std::nullopt;
            const QString path = child.absoluteFilePath();
            const auto s = FileSystem::stat(path, false);
            // Other devices cannot hold the folder: a move across volumes is a
            // copy, which makes a new folder.
            if (!s || !s->isDirectory || s->device != m_wanted.device)
                continue;
            // The inode is compared first, so that only a likely match pays for opening the folder
            // in identityOf().
            if (s->inode == m_wanted.inode) {
                if (const auto found = identityOf(path); found && sameFolder(m_wanted, *found))
                    return path;
            }
            if (!child.fileName().startsWith(QLatin1Char('.')))
                deeper.append(path);
        }
        // Subfolders wait until every child at this level has been compared, so a match here wins
        // before any descent.
        for (const QString& path : deeper)
            if (const auto found = below(path, depth - 1))
                return found;
        return std::nullopt;
    }

private:
    const Identity& m_wanted;
    int m_visited = 0;
};

} // namespace

// The path is made absolute first, so the bookmark does not depend on the current folder at the
// time of resolving.
std::optional<QByteArray> make(const QString& path)
{
    const auto id = identityOf(FileSystem::standardized(path));
    if (!id)
        return std::nullopt;
    QJsonObject o;
    // 64-bit numbers as text: JSON numbers are doubles.
    o.insert(QLatin1String("path"), id->path);
    o.insert(QLatin1String("device"), QString::number(id->device));
    o.insert(QLatin1String("inode"), QString::number(id->inode));
    if (id->generation)
        o.insert(QLatin1String("generation"), QString::number(*id->generation));
    if (id->birthMs)
        o.insert(QLatin1String("birth"), QString::number(*id->birthMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<QString> resolve(const QByteArray& bookmark)
{
    return resolve(bookmark, QDir::homePath());
}

std::optional<QString> resolve(const QByteArray& bookmark, const QString& home)
{
    const auto wanted = decode(bookmark);
    if (!wanted)
        return std::nullopt;
    if (const auto here = identityOf(wanted->path); here && sameFolder(*wanted, *here))
        return wanted->path;

    Search search(*wanted);
    // For /data/work/photos, depth 1 below /data/work finds a rename to /data/work/pictures; depth
    // 2 below /data then finds a move to /data/other/photos.
    const QString parent = QFileInfo(wanted->path).absolutePath();
    if (const auto found = search.below(parent, 1))
        return found;
    const QString grandparent = QFileInfo(parent).absolutePath();
    // They are equal when the parent is the root, whose parent is itself.
    if (grandparent != parent) {
        if (const auto found = search.below(grandparent, 2))
            return found;
    }
    if (!home.isEmpty())
        return search.below(home, kHomeDepth);
    return std::nullopt;
}

} // namespace Platform::FolderBookmark
