/*
 * Looks for a lasting reason why a folder or files in it cannot be written, and words it for the
 * user. The checks run in a fixed order, read-only volume, permissions, free space, and the first
 * one that fails is the answer. The result carries the paths and the owner, from which the
 * sentences for the cause and the remedy are built.
 */
#include "app/store/WriteProblem.h"

#include "platform/FileSystem.h"
#include "platform/SafeWrite.h"

#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Store {

namespace {

// Less room than this is no room: SQLite needs a few pages for its log and
// its index, and a journal a block or two.
constexpr qint64 kNoRoomBytes = 1 << 20;

// The user the item at `path` belongs to, when it is not the one running
// the program: by name where the system knows one, else by number.
QString nameOf(uid_t uid)
{
    // getpwuid_r puts the strings of the entry into this buffer, so the name is copied into a
    // QString before the buffer goes. If the entry does not fit or is not found, the number stands
    // in.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString otherOwner(const QString& path)
{
    // Compared with the effective user, the one file permissions are checked for. Empty when the
    // item is the user's own or cannot be examined.
    struct stat item {};
    if (::stat(QFile::encodeName(path).constData(), &item) != 0 || item.st_uid == ::geteuid())
        return {};
    return nameOf(item.st_uid);
}

QString userName()
{
    return nameOf(::geteuid());
}

} // namespace

QString WriteProblem::cause() const
{
    switch (kind) {
    case Kind::readOnlyDisk:
        return QStringLiteral("The disk that holds ") + path + QStringLiteral(" can only be read.");
    case Kind::diskFull:
        return QStringLiteral("The disk that holds ") + path + QStringLiteral(" is full.");
    case Kind::notPermitted:
        if (!owner.isEmpty())
            return path + QStringLiteral(" belongs to the user ") + owner
                + QStringLiteral(", and you have no permission to write to it.");
        return QStringLiteral("You have no permission to write to ") + path + QLatin1Char('.');
    }
    return {};
}

QString WriteProblem::remedy() const
{
    switch (kind) {
    case Kind::readOnlyDisk:
        return QStringLiteral("Make it writable again (it may need to be checked or mounted again).");
    case Kind::diskFull:
        return QStringLiteral("Free some space on it (empty the Trash, for example).");
    case Kind::notPermitted:
        // Names the whole folder, not only the path in the way, because -R then gives back its
        // other files too.
        if (!owner.isEmpty())
            return QStringLiteral("Give it back to your user, for example with sudo chown -R ") + userName()
                + QStringLiteral(": \"") + folder + QStringLiteral("\".");
        return QStringLiteral("Give your user write access to it.");
    }
    return {};
}

std::optional<WriteProblem> writeProblem(const QString& folder, const QStringList& files)
{
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    if (Platform::SafeWrite::isOnReadOnlyVolume(folder))
        return WriteProblem { WriteProblem::Kind::readOnlyDisk, folder, {}, folder };
    // The folder comes first, since new files need write access to it. Files not there yet are
    // left out: they would be created, not written in place.
    QStringList paths { folder };
    for (const QString& file : files)
        if (QFileInfo::exists(file))
            paths.append(file);
    for (const QString& path : std::as_const(paths))
        if (!Platform::SafeWrite::isWritable(path))
            return WriteProblem { WriteProblem::Kind::notPermitted, path, otherOwner(path), folder };
    // Unknown free space is not taken for a full disk. The limit is 1048576 bytes: one byte less
    // is reported, exactly that much is not.
    if (const auto room = Platform::FileSystem::freeBytes(folder); room && *room < kNoRoomBytes)
        return WriteProblem { WriteProblem::Kind::diskFull, folder, {}, folder };
    return std::nullopt;
}

} // namespace Store
