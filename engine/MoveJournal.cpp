#include "engine/MoveJournal.h"

#include "engine/FileTags.h"
#include "engine/SorterFiles.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/FolderBookmark.h"
#include "platform/SafeFile.h"
#include "platform/Trash.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace Engine {

namespace FS = Platform::FileSystem;

namespace {

// Seconds between 1970-01-01 and the 2001-01-01 reference date of the file format.
constexpr qint64 referenceOffsetSeconds = 978307200;

double toReferenceSeconds(const QDateTime& moment)
{
    return static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0 - referenceOffsetSeconds;
}

QDateTime fromReferenceSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + referenceOffsetSeconds) * 1000.0), Qt::UTC);
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path)
{
    return Text::lastComponent(path);
}

QString takenReason(const QString& destination)
{
    return Sorter::SortError::nameTaken(nameOf(destination), nameOf(folderOf(destination))).message();
}

QString missingReason(const QString& source)
{
    return nameOf(source) + QStringLiteral(" was no longer there.");
}

// An upper-case UUID, 8-4-4-4-12. Checked by hand: a compiled pattern cost the
// first move of a session milliseconds, and the form is fixed.
bool isJournalID(const QString& id)
{
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

void syncFolder(const QString& folder)
{
    (void)Platform::SafeFile::flushFolder(folder);
}

// Whether the file found at the source or the destination is the member's own
// file. A journal that recorded nothing about its files proves nothing.
bool isMembersFile(const MoveJournal::Member& member, const FS::FileStat& found, const QString& path)
{
    if (!member.size || (!member.fileNumber && !member.modifiedMs))
        return false;
    if (!found.isFile && !found.isSymlink)
        return false;
    // A moved file keeps its size; the file number alone could be a freed
    // inode handed to a new file within the same millisecond.
    const FS::FileStat& destination = found;
    if (destination.size != *member.size)
        return false;
    // A journal written by an earlier version holds the number in its form.
    if (member.fileNumber
        && (FS::fileNumber(destination, FS::volumeIdentity(path)) == *member.fileNumber
            || FS::earlierFileNumber(destination) == *member.fileNumber))
        return true;
    // A move to another file system makes a new file that keeps the times,
    // to the two seconds that FAT disks hold.
    return member.modifiedMs && std::abs(destination.modified.toMSecsSinceEpoch() - *member.modifiedMs) <= 2000;
}

// Whether the shorter file's bytes begin the longer one: what a copy cut
// short leaves behind, and what another program's file under the same name
// almost never is. Only such a file may go to the Trash as ours.
bool isStartOf(const QString& part, const QString& whole)
{
    QFile a(part);
    QFile b(whole);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 20;
    for (;;) {
        const QByteArray bytes = a.read(chunk);
        if (a.error() != QFileDevice::NoError)
            return false;
        if (bytes.isEmpty())
            return true;
        if (b.read(bytes.size()) != bytes)
            return false;
    }
}

} // namespace

bool MoveJournal::Member::isFileAt(const QString& path) const
{
    const auto found = FS::stat(path);
    return found && isMembersFile(*this, *found, path);
}

namespace {

class Resolution {
public:
    Resolution(const MoveJournal& journal, const std::function<void(const QString&)>& onTrashed,
               const QList<FillNote>& fills)
        : m_journal(journal)
        , m_onTrashed(onTrashed)
        , m_done(journal.members.size(), false)
        , m_dated(journal.members.size())
        , m_gone(journal.members.size(), false)
        , m_changed(journal.members.size(), false)
    {
        for (qsizetype i = 0; i < journal.members.size(); ++i)
            for (const FillNote& fill : fills)
                if (fill.path == journal.members.at(i).destination)
                    m_fills.insert(i, fill);
    }

    MoveJournal::Outcome run()
    {
        if (const auto doubt = doubtAboutFiles()) {
            auto outcome = MoveJournal::Outcome::leftAlone(*doubt);
            // Untouched, a photo that may be dated keeps its original in the backup.
            for (const FillNote& fill : std::as_const(m_fills))
                if (fill.mayHaveDated())
                    outcome.kept.append(fill);
            return outcome;
        }
        if (!m_fills.isEmpty())
            return arrived();
        for (qsizetype i = 0; i < m_journal.members.size(); ++i)
            classify(i);
        if (!m_done.contains(true))
            return MoveJournal::Outcome::nothingMoved();
        if (m_reason)
            return putBack();
        for (qsizetype i = 0; i < m_journal.members.size(); ++i) {
            if (m_done.at(i))
                continue;
            const MoveJournal::Member& member = m_journal.members.at(i);
            // Only a journal that noted the file can tell it was changed.
            const bool changed
                = member.size && (member.fileNumber || member.modifiedMs) && !member.isFileAt(member.source);
            // The promised name exactly: a file that took it meanwhile is
            // never replaced, and ours never lands under another name.
            const auto finished = m_journal.isCopy ? Sorter::copyItemExactly(member.source, member.destination)
                                                   : Sorter::moveItemExactly(member.source, member.destination);
            if (!finished) {
                hold(finished.error().message());
                return putBack();
            }
            m_done[i] = true;
            m_changed[i] = changed;
        }
        QStringList destinations;
        for (const MoveJournal::Member& member : m_journal.members)
            destinations.append(member.destination);
        auto outcome = MoveJournal::Outcome::finished(destinations);
        outcome.dated = m_dated;
        outcome.changed = m_changed;
        return outcome;
    }

private:
    // Every file the resolution could move, copy, trash or record must be the
    // one the journal wrote down: a source still there is the member's file,
    // and a destination standing alone is too unless another file took the
    // name (then the set is put back without touching it). A member that had
    // not begun is the exception: its file goes as the user left it.
    std::optional<QString> doubtAboutFiles() const
    {
        for (const MoveJournal::Member& member : m_journal.members) {
            if (!MoveJournal::isPlainPath(member.source) || !MoveJournal::isPlainPath(member.destination))
                return notOurs(member.source);
            // An arrived set's files are only recorded, never touched.
            if (!m_fills.isEmpty())
                continue;
            const auto source = FS::stat(member.source);
            const auto destination = FS::stat(member.destination);
            // A file that came to the source since the member left it is
            // another's, and is never touched; the member stands finished.
            // One whose member had not begun (nothing stands at its
            // destination) is the member's file as the user changed it, or
            // put it there again, while the program was stopped: the rest of
            // its set went ahead, and a move writes nothing into it.
            if (source && !isMembersFile(member, *source, member.source)
                && !(destination && isMembersFile(member, *destination, member.destination))
                && (destination || (!source->isFile && !source->isSymlink)))
                return notOurs(member.source);
            if (!source && destination && !destination->isFile && !destination->isSymlink)
                return notOurs(member.destination);
        }
        return std::nullopt;
    }

    static QString notOurs(const QString& path)
    {
        return nameOf(path) + QStringLiteral(" is not the file Tidewren was moving.");
    }

    // The note of the fill whose dated photo the member's destination holds.
    // A fill cut short and done again leaves two notes for one photo.
    std::optional<FillNote> datedAt(qsizetype i) const
    {
        const auto found = FS::stat(m_journal.members.at(i).destination);
        if (!found)
            return std::nullopt;
        for (auto it = m_fills.constFind(i); it != m_fills.cend() && it.key() == i; ++it)
            if (it->isDated(*found))
                return *it;
        return std::nullopt;
    }

    bool takeDated(qsizetype i)
    {
        m_dated[i] = datedAt(i);
        if (!m_dated.at(i))
            return false;
        m_done[i] = true;
        return true;
    }

    // Every file of the set had arrived when its first fill began: the set
    // is finished as it stands. A source that holds a file now holds one
    // that came, or came back, since; a destination that no longer holds the
    // member's file lost it to the user. Neither is touched.
    MoveJournal::Outcome arrived()
    {
        QStringList destinations;
        for (qsizetype i = 0; i < m_journal.members.size(); ++i) {
            const MoveJournal::Member& member = m_journal.members.at(i);
            destinations.append(member.destination);
            if (takeDated(i))
                continue;
            const auto found = FS::stat(member.destination);
            // A copy keeps its original's size and times, a move its number too.
            m_gone[i] = !found || !isMembersFile(member, *found, member.destination);
        }
        auto outcome = MoveJournal::Outcome::finished(destinations);
        outcome.dated = m_dated;
        outcome.gone = m_gone;
        return outcome;
    }

    void hold(const QString& reason)
    {
        if (!m_reason)
            m_reason = reason;
    }

    void classify(qsizetype i)
    {
        const MoveJournal::Member& member = m_journal.members.at(i);
        const auto destination = FS::stat(member.destination);
        const auto source = FS::stat(member.source);
        // The member's file arrived whole, moved or copied, whatever stands
        // at the source now: what came there since is left for a scan.
        if (destination && isMembersFile(member, *destination, member.destination)
            && (!source || !isMembersFile(member, *source, member.source)
                || (m_journal.isCopy && Engine::FileCompare::sameContents(member.source, member.destination)))) {
            m_done[i] = true;
            return;
        }
        if (destination && source) {
            if (m_journal.isCopy && Engine::FileCompare::sameContents(member.source, member.destination)) {
                m_done[i] = true;
                return;
            }
            if (!m_journal.isCopy && isFinishedCopy(*source, *destination, member)) {
                if (removeSource(member))
                    m_done[i] = true;
                return;
            }
            if (isHalfWrittenCopy(*source, *destination, member)) {
                if (Platform::Trash::moveToTrash(member.destination)) {
                    if (m_onTrashed)
                        m_onTrashed(member.destination);
                    return;
                }
            }
            hold(takenReason(member.destination));
            return;
        }
        if (destination) {
            if (m_journal.isCopy) {
                hold(missingReason(member.source));
            } else if (isMembersFile(member, *destination, member.destination)) {
                m_done[i] = true;
            } else {
                // The source is gone and another file holds the name: ours is
                // not there, and that file must not be taken for it.
                hold(takenReason(member.destination));
            }
            return;
        }
        if (!source)
            hold(missingReason(member.source));
    }

    bool isHalfWrittenCopy(const FS::FileStat& source, const FS::FileStat& destination,
                           const MoveJournal::Member& member) const
    {
        if (!m_journal.writtenAt)
            return false;
        // A move on one file system is a rename and never leaves a partial
        // copy behind: a file there is somebody else's.
        if (!m_journal.isCopy && source.device == destination.device)
            return false;
        const auto created = FS::creationDate(member.destination);
        if (!created)
            return false;
        const qint64 wholeSecond = static_cast<qint64>(
            std::floor(toReferenceSeconds(*m_journal.writtenAt)));
        const QDateTime cut = QDateTime::fromSecsSinceEpoch(wholeSecond + referenceOffsetSeconds, Qt::UTC);
        if (*created < cut)
            return false;
        // An empty file holds nothing a cut-short copy left; a sorted
        // source is never empty.
        if (!source.isFile || !destination.isFile || destination.size == 0)
            return false;
        // Only a strict beginning of the source is a copy cut short.
        return destination.size < source.size && isStartOf(member.destination, member.source);
    }

    // A move that stopped between its complete copy and the removal of the
    // source, or between the link and the unlink where a share has no
    // no-replace rename: the destination holds the whole file.
    static bool isFinishedCopy(const FS::FileStat& source, const FS::FileStat& destination,
                               const MoveJournal::Member& member)
    {
        if (!source.isFile || !destination.isFile)
            return false;
        if (source.device == destination.device && source.inode == destination.inode)
            return true;
        return destination.size == source.size
            && Engine::FileCompare::sameContents(member.source, member.destination);
    }

    bool removeSource(const MoveJournal::Member& member)
    {
        if (::unlink(QFile::encodeName(member.source).constData()) == 0)
            return true;
        const int error = errno;
        // Two copies would leave the user wondering which is the real one;
        // the source is the one to keep, and the destination is equal to it.
        (void)::unlink(QFile::encodeName(member.destination).constData());
        hold(nameOf(member.source) + QStringLiteral(" couldn't be removed after its copy. ") + FS::errorText(error));
        return false;
    }

    MoveJournal::Outcome putBack()
    {
        for (qsizetype i = m_journal.members.size() - 1; i >= 0; --i) {
            if (!m_done.at(i))
                continue;
            const MoveJournal::Member& member = m_journal.members.at(i);
            if (m_journal.isCopy) {
                (void)Platform::Trash::moveToTrash(member.destination);
            } else if (FS::exists(member.destination)) {
                (void)Sorter::moveItem(member.destination, folderOf(member.source), nameOf(member.source));
            }
        }
        return MoveJournal::Outcome::putBack(*m_reason);
    }

    const MoveJournal& m_journal;
    const std::function<void(const QString&)>& m_onTrashed;
    QList<bool> m_done;
    QMultiHash<qsizetype, FillNote> m_fills;
    QList<std::optional<FillNote>> m_dated;
    QList<bool> m_gone;
    QList<bool> m_changed;
    std::optional<QString> m_reason;
};

void withIdentities(QList<MoveJournal::Member>& members, FS::VolumeIdentities* volumes = nullptr)
{
    for (MoveJournal::Member& member : members) {
        if (member.size && member.fileNumber && member.modifiedMs)
            continue;
        const QByteArray path = QFile::encodeName(member.source);
        if (const auto s = FS::statEncoded(path)) {
            if (!member.size)
                member.size = s->size;
            if (!member.fileNumber)
                member.fileNumber
                    = FS::fileNumber(*s, volumes ? volumes->of(*s, path) : FS::volumeIdentityEncoded(path));
            if (!member.modifiedMs)
                member.modifiedMs = s->modified.toMSecsSinceEpoch();
        }
    }
}

// The bookmark of the folder the set goes into, or, where its first move is
// still to make it, of the nearest folder above it that stands.
void markFolder(MoveJournal& journal)
{
    if (journal.members.isEmpty() || !MoveJournal::isPlainPath(journal.members.first().destination))
        return;
    for (QString folder = folderOf(journal.members.first().destination);; folder = folderOf(folder)) {
        if (const auto mark = Platform::FolderBookmark::make(folder)) {
            journal.markedFolder = folder;
            journal.folderMark = *mark;
            return;
        }
        if (folder == QLatin1String("/") || FS::exists(folder))
            return;
    }
}

// How many folders beside a missing destination folder are looked into for
// the set's files: the start runs before any folder is watched, and must
// not wait on a huge parent folder.
constexpr int kSiblingsLooked = 4096;

// Whether path lies inside the folder `was`.
bool isWithin(const QString& path, const QString& was)
{
    return path.startsWith(was + QLatin1Char('/'));
}

// Whether a file found away from where the journal put it is a member's own,
// moved or copied there by this set: the file itself (its number); a copy
// of it, the same bytes as its original; a move to another disk, a new file
// of its size and times. A move on one disk is a rename: only the file
// itself is the member's there. The member's source is never its arrival.
bool isArrivedFile(const MoveJournal& journal, const MoveJournal::Member& member, const FS::FileStat& found,
                   const QString& path)
{
    if (path == member.source || !isMembersFile(member, found, path))
        return false;
    if (member.fileNumber
        && (FS::fileNumber(found, FS::volumeIdentity(path)) == *member.fileNumber
            || FS::earlierFileNumber(found) == *member.fileNumber))
        return true;
    if (journal.isCopy)
        return !FS::exists(member.source) || Engine::FileCompare::sameContents(member.source, path);
    const auto sourceFolder = FS::stat(folderOf(member.source));
    return sourceFolder && sourceFolder->device != found.device;
}

// Whether `folder` holds a member's own file where the journal put it inside `was`.
bool holdsArrived(const MoveJournal& journal, const QString& was, const QString& folder)
{
    return std::any_of(journal.members.cbegin(), journal.members.cend(), [&](const MoveJournal::Member& member) {
        if (!isWithin(member.destination, was))
            return false;
        const QString path = folder + member.destination.mid(was.size());
        const auto found = FS::stat(path);
        return found && isArrivedFile(journal, member, *found, path);
    });
}

// Where the folder `was` stands now, known by the set's files alone: at
// `expected` (where the bookmarked folder above it went), or renamed or
// moved beside it: the folder beside it where the set's own file stands.
// None where it stands at `expected` holding none of them, or where none of
// them can be found.
std::optional<QString> folderHoldingTheSet(const MoveJournal& journal, const QString& was, const QString& expected)
{
    if (holdsArrived(journal, was, expected))
        return expected;
    if (FS::stat(expected))
        return std::nullopt;
    QDirIterator siblings(folderOf(expected), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (int looked = 0; looked < kSiblingsLooked && siblings.hasNext(); ++looked) {
        const QString folder = siblings.next();
        if (holdsArrived(journal, was, folder))
            return folder;
    }
    return std::nullopt;
}

const char* const kUndoKinds[] = { "move", "trashCopy", "inPlace" };
const char* const kUndoSteps[] = { "moving", "dates" };

QJsonObject encodedUndo(const MoveJournal::Undo& undo)
{
    QJsonObject object {
        { QStringLiteral("kind"), QLatin1String(kUndoKinds[static_cast<int>(undo.kind)]) },
        { QStringLiteral("step"), QLatin1String(kUndoSteps[static_cast<int>(undo.step)]) },
        { QStringLiteral("records"), QJsonArray::fromStringList(undo.records) },
        { QStringLiteral("dateCopies"), QJsonArray::fromStringList(undo.dateCopies) },
    };
    if (!undo.folders.isEmpty()) {
        QJsonArray folders;
        for (const QByteArray& folder : undo.folders)
            folders.append(QString::fromLatin1(folder.toBase64()));
        object.insert(QStringLiteral("folders"), folders);
    }
    return object;
}

std::optional<QStringList> strings(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

template <typename E, std::size_t N>
std::optional<E> enumFrom(const QJsonValue& value, const char* const (&names)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (value.toString() == QLatin1String(names[i]))
            return static_cast<E>(i);
    return std::nullopt;
}

// An undo form that does not read spoils the journal: nothing may be done on
// the word of half of it.
std::optional<MoveJournal::Undo> decodedUndo(const QJsonValue& value, qsizetype members)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto kind = enumFrom<MoveJournal::Undo::Kind>(object.value(QLatin1String("kind")), kUndoKinds);
    const auto step = enumFrom<MoveJournal::Undo::Step>(object.value(QLatin1String("step")), kUndoSteps);
    const auto records = strings(object.value(QLatin1String("records")));
    const auto copies = strings(object.value(QLatin1String("dateCopies")));
    if (!kind || !step || !records || !copies || records->size() != members || copies->size() != members)
        return std::nullopt;
    MoveJournal::Undo undo { *kind, *step, *records, *copies };
    // The folders' bookmarks are an addition to the format: what does not
    // read is absent, and the files are looked for where the journal names them.
    if (const auto folders = strings(object.value(QLatin1String("folders"))); folders && folders->size() == members)
        for (const QString& folder : *folders)
            undo.folders.append(QByteArray::fromBase64(folder.toLatin1()));
    return undo;
}

} // namespace

MoveJournal MoveJournal::make(const QDateTime& now)
{
    MoveJournal journal;
    journal.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    journal.writtenAt = now;
    return journal;
}

MoveJournal MoveJournal::make(QList<Member> members, bool isCopy, const QString& ruleName, const QStringList& tags,
                              const QString& setID, bool isSmartNamed, const QDateTime& now,
                              FS::VolumeIdentities* volumes)
{
    withIdentities(members, volumes);
    MoveJournal journal = make(now);
    journal.members = std::move(members);
    journal.isCopy = isCopy;
    journal.ruleName = ruleName;
    journal.tags = tags;
    journal.setID = setID;
    journal.isSmartNamed = isSmartNamed;
    markFolder(journal);
    return journal;
}

QByteArray MoveJournal::encoded() const
{
    QJsonArray memberArray;
    for (const Member& member : members) {
        QJsonObject object { { QStringLiteral("source"), member.source },
                             { QStringLiteral("destination"), member.destination } };
        if (member.size)
            object.insert(QStringLiteral("size"), static_cast<double>(*member.size));
        // Text: a JSON number cannot hold all 64 bits.
        if (member.fileNumber)
            object.insert(QStringLiteral("fileNumber"), QString::number(*member.fileNumber));
        if (member.modifiedMs)
            object.insert(QStringLiteral("modified"), static_cast<double>(*member.modifiedMs));
        memberArray.append(object);
    }
    QJsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("members"), memberArray },
        { QStringLiteral("isCopy"), isCopy },
        { QStringLiteral("ruleName"), ruleName },
        { QStringLiteral("tags"), QJsonArray::fromStringList(tags) },
        { QStringLiteral("setID"), setID },
        { QStringLiteral("isSmartNamed"), isSmartNamed },
    };
    if (writtenAt)
        object.insert(QStringLiteral("writtenAt"), toReferenceSeconds(*writtenAt));
    if (fillDateMs) {
        object.insert(QStringLiteral("fillDate"), static_cast<double>(*fillDateMs));
        object.insert(QStringLiteral("fillText"), fillText);
    }
    if (!folderMark.isEmpty())
        object.insert(QStringLiteral("destinationFolder"),
                      QJsonObject { { QStringLiteral("path"), markedFolder },
                                    { QStringLiteral("bookmark"), QString::fromLatin1(folderMark.toBase64()) } });
    if (undo)
        object.insert(QStringLiteral("undo"), encodedUndo(*undo));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace {

std::optional<MoveJournal::Member> memberFrom(const QJsonObject& m)
{
    const QJsonValue source = m.value(QLatin1String("source"));
    const QJsonValue destination = m.value(QLatin1String("destination"));
    if (!source.isString() || !destination.isString())
        return std::nullopt;
    MoveJournal::Member member { source.toString(), destination.toString() };
    // Identity is an addition to the format: what does not read is absent.
    if (const QJsonValue size = m.value(QLatin1String("size")); size.isDouble())
        member.size = static_cast<qint64>(size.toDouble());
    if (const QJsonValue number = m.value(QLatin1String("fileNumber")); number.isString()) {
        bool ok = false;
        const quint64 n = number.toString().toULongLong(&ok);
        if (ok)
            member.fileNumber = n;
    }
    if (const QJsonValue modified = m.value(QLatin1String("modified")); modified.isDouble())
        member.modifiedMs = static_cast<qint64>(modified.toDouble());
    return member;
}

// What a write the disk cut short left of a document: everything up to the
// last value that ended before the cut, with the objects and lists still
// open closed after it. None when the bytes are no start of a JSON object.
std::optional<QByteArray> closedCutShort(const QByteArray& bytes)
{
    const qsizetype start = bytes.indexOf('{');
    if (start < 0 || !bytes.left(start).trimmed().isEmpty())
        return std::nullopt;
    QByteArray open;
    QByteArray openAtCut;
    qsizetype cut = -1;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            open.append(c);
            cut = i + 1;
            openAtCut = open;
            break;
        case '}':
        case ']':
            if (open.isEmpty() || (c == '}') != (open.back() == '{'))
                return std::nullopt;
            open.chop(1);
            if (open.isEmpty())
                return bytes.mid(start, i + 1 - start);
            break;
        case ',':
            cut = i;
            openAtCut = open;
            break;
        default:
            break;
        }
    }
    QByteArray closed = bytes.mid(start, cut - start);
    for (qsizetype i = openAtCut.size() - 1; i >= 0; --i)
        closed.append(openAtCut.at(i) == '{' ? '}' : ']');
    return closed;
}

// The date a set's fills write, an addition to the format: a journal
// without it asks for none.
void readFill(const QJsonObject& object, MoveJournal& journal)
{
    if (const QJsonValue date = object.value(QLatin1String("fillDate")); date.isDouble()) {
        journal.fillDateMs = static_cast<qint64>(date.toDouble());
        journal.fillText = object.value(QLatin1String("fillText")).toString();
    }
}

// The bookmark of the members' folder, an addition to the format: what does
// not read is absent, and the set is resolved where the journal names it.
void readFolder(const QJsonObject& object, MoveJournal& journal)
{
    const QJsonObject folder = object.value(QLatin1String("destinationFolder")).toObject();
    const QJsonValue path = folder.value(QLatin1String("path"));
    const QJsonValue mark = folder.value(QLatin1String("bookmark"));
    if (!path.isString() || !mark.isString())
        return;
    journal.markedFolder = path.toString();
    journal.folderMark = QByteArray::fromBase64(mark.toString().toLatin1());
}

// As much of a journal as a write cut short left: its members whose source
// and destination were both written (the keys are written in name order, so
// the flags come before them and the rule's name, tags and time after). Its
// id is the file's own name.
std::optional<MoveJournal> salvaged(const QJsonObject& object, const QString& id)
{
    const QJsonValue written = object.value(QLatin1String("id"));
    if (!written.isUndefined() && written.toString() != id)
        return std::nullopt;
    // An undo's members go the other way: taken for a move, they would be
    // finished as one.
    if (object.contains(QLatin1String("undo")))
        return std::nullopt;
    MoveJournal journal;
    journal.id = id;
    journal.isCopy = object.value(QLatin1String("isCopy")).toBool();
    journal.isSmartNamed = object.value(QLatin1String("isSmartNamed")).toBool();
    journal.ruleName = object.value(QLatin1String("ruleName")).toString();
    journal.setID = object.value(QLatin1String("setID")).toString();
    for (const QJsonValue& tag : object.value(QLatin1String("tags")).toArray())
        if (tag.isString())
            journal.tags.append(tag.toString());
    for (const QJsonValue& value : object.value(QLatin1String("members")).toArray())
        if (auto member = value.isObject() ? memberFrom(value.toObject()) : std::nullopt)
            journal.members.append(std::move(*member));
    // Without the time it was written, no copy found is taken for a half
    // written one of this set.
    if (const QJsonValue at = object.value(QLatin1String("writtenAt")); at.isDouble())
        journal.writtenAt = fromReferenceSeconds(at.toDouble());
    readFill(object, journal);
    readFolder(object, journal);
    return journal;
}

} // namespace

std::optional<MoveJournal> MoveJournal::decoded(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto string = [&](const QJsonObject& o, const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? std::optional(v.toString()) : std::nullopt;
    };
    const auto boolean = [&](const char* key) -> std::optional<bool> {
        const QJsonValue v = object.value(QLatin1String(key));
        return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
    };

    MoveJournal journal;
    const auto id = string(object, "id");
    const auto ruleName = string(object, "ruleName");
    const auto setID = string(object, "setID");
    const auto isCopy = boolean("isCopy");
    const auto isSmartNamed = boolean("isSmartNamed");
    const QJsonValue memberValue = object.value(QLatin1String("members"));
    const QJsonValue tagValue = object.value(QLatin1String("tags"));
    if (!id || !ruleName || !setID || !isCopy || !isSmartNamed || !memberValue.isArray() || !tagValue.isArray())
        return std::nullopt;
    for (const QJsonValue& value : memberValue.toArray()) {
        auto member = value.isObject() ? memberFrom(value.toObject()) : std::nullopt;
        if (!member)
            return std::nullopt;
        journal.members.append(std::move(*member));
    }
    for (const QJsonValue& tag : tagValue.toArray()) {
        if (!tag.isString())
            return std::nullopt;
        journal.tags.append(tag.toString());
    }
    const QJsonValue written = object.value(QLatin1String("writtenAt"));
    if (written.isDouble())
        journal.writtenAt = fromReferenceSeconds(written.toDouble());
    else if (!written.isUndefined() && !written.isNull())
        return std::nullopt;
    readFill(object, journal);
    readFolder(object, journal);
    if (const QJsonValue undo = object.value(QLatin1String("undo")); !undo.isUndefined()) {
        journal.undo = decodedUndo(undo, journal.members.size());
        if (!journal.undo)
            return std::nullopt;
    }
    journal.id = *id;
    journal.isCopy = *isCopy;
    journal.ruleName = *ruleName;
    journal.setID = *setID;
    journal.isSmartNamed = *isSmartNamed;
    return journal;
}

namespace {

const QLatin1String kBatchKey("batch");

// Writes "<stem>.json" whole and flushed, its folder entry too: a journal is
// only worth its name once all of it is on disk. The folder and the file are
// the user's alone. One that is not whole on disk is not left under the name:
// nothing may move on its word.
Result<Done, QString> writeFlushed(const QString& folder, const QString& stem, const QByteArray& bytes)
{
    using R = Result<Done, QString>;
    if (!FS::makePrivateFolder(folder))
        return R::failure(QStringLiteral("Tidewren couldn't create the folder ") + nameOf(folder) + QLatin1Char('.'));
    const QString path = folder + QLatin1Char('/') + stem + QStringLiteral(".json");
    if (const int error = Platform::SafeFile::writeWhole(path, bytes); error != 0) {
        (void)::unlink(QFile::encodeName(path).constData());
        return R::failure(QStringLiteral("Tidewren couldn't write the move journal. ") + FS::errorText(error));
    }
    return Done {};
}

// The journals of a batch file, or none when the bytes are not a batch.
std::optional<QList<MoveJournal>> batchOf(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue list = document.object().value(kBatchKey);
    if (!document.isObject() || !list.isArray())
        return std::nullopt;
    QList<MoveJournal> journals;
    for (const QJsonValue& value : list.toArray()) {
        auto journal = value.isObject()
            ? MoveJournal::decoded(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact))
            : std::nullopt;
        // One that does not read spoils the batch: the file is left alone.
        if (!journal || !isJournalID(journal->id))
            return std::nullopt;
        journals.append(std::move(*journal));
    }
    return journals;
}

bool isCutShort(const QByteArray& bytes)
{
    QJsonParseError error {};
    (void)QJsonDocument::fromJson(bytes, &error);
    return error.error != QJsonParseError::NoError;
}

// Nothing but what a disk gives for bytes never written.
bool isBlank(const QByteArray& bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); });
}

std::optional<MoveJournal> salvagedJournal(const QByteArray& bytes, const QString& id)
{
    const auto closed = closedCutShort(bytes);
    const QJsonDocument document = closed ? QJsonDocument::fromJson(*closed) : QJsonDocument();
    if (!document.isObject() || document.object().contains(kBatchKey))
        return std::nullopt;
    return salvaged(document.object(), id);
}

std::optional<QList<MoveJournal>> salvagedBatch(const QByteArray& bytes)
{
    const auto closed = closedCutShort(bytes);
    const QJsonDocument document = closed ? QJsonDocument::fromJson(*closed) : QJsonDocument();
    const QJsonValue list = document.object().value(kBatchKey);
    if (!document.isObject() || !list.isArray())
        return std::nullopt;
    QList<MoveJournal> journals;
    for (const QJsonValue& value : list.toArray()) {
        const QString id = value.toObject().value(QLatin1String("id")).toString();
        if (!isJournalID(id))
            continue;
        if (auto journal = salvaged(value.toObject(), id))
            journals.append(std::move(*journal));
    }
    return journals;
}

} // namespace

Result<Done, QString> MoveJournal::write(const QString& folder) const
{
    MoveJournal complete = *this;
    withIdentities(complete.members);
    return writeFlushed(folder, id, complete.encoded());
}

Result<Done, QString> MoveJournal::writeBatch(const QList<MoveJournal>& journals, const QString& batchID,
                                              const QString& folder)
{
    if (!isJournalID(batchID))
        return Result<Done, QString>::failure(QStringLiteral("Tidewren couldn't write the move journal. ")
                                              + batchID + QStringLiteral(" is not one of Tidewren's."));
    // Each journal's own compact text, joined as the list it is: the same
    // bytes a document of the whole would give, without reading each back.
    QByteArray bytes = "{\"" + QByteArray(kBatchKey.data(), kBatchKey.size()) + "\":[";
    for (qsizetype i = 0; i < journals.size(); ++i) {
        MoveJournal journal = journals.at(i);
        withIdentities(journal.members);
        if (i > 0)
            bytes += ',';
        bytes += journal.encoded();
    }
    bytes += "]}";
    return writeFlushed(folder, batchID, bytes);
}

QList<MoveJournal> MoveJournal::pending(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    // A journal write a crash cut short never took its name: nothing moved
    // on its word.
    for (const QString& name : std::as_const(names))
        if (Platform::SafeFile::isUnfinishedWrite(name))
            (void)::unlink(QFile::encodeName(folder + QLatin1Char('/') + name).constData());
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) { return !n.endsWith(QLatin1String(".json")); }),
                names.end());
    std::sort(names.begin(), names.end());
    QList<MoveJournal> journals;
    for (const QString& name : names) {
        const auto bytes = FS::readRegularFile(folder + QLatin1Char('/') + name);
        if (!bytes)
            continue;
        // Removing goes by the id, so only an id of the written form that
        // names this very file makes a journal: any other could point the
        // removal at a file elsewhere.
        auto journal = decoded(*bytes);
        if (journal && isJournalID(journal->id) && name == journal->id + QStringLiteral(".json")) {
            journals.append(std::move(*journal));
            continue;
        }
        const QString stem = name.chopped(5);
        if (!isJournalID(stem))
            continue;
        // A write the disk cut short (a program before this one trusted
        // writes that had failed): what it names is resolved like any
        // journal, and one that names nothing goes.
        const bool cutShort = isCutShort(*bytes);
        if (cutShort && isBlank(*bytes)) {
            (void)remove(stem, folder);
            continue;
        }
        auto batch = batchOf(*bytes);
        if (!batch && cutShort)
            batch = salvagedBatch(*bytes);
        if (!batch) {
            if (auto cut = cutShort ? salvagedJournal(*bytes, stem) : std::nullopt)
                journals.append(std::move(*cut));
            continue;
        }
        // Each journal of the batch is on disk on its own before the batch
        // goes, so a crash in between finds them in one place or the other;
        // one that cannot be written keeps the batch for the next start.
        // The journals are written as they were: their sources may have moved.
        const bool split = std::all_of(batch->cbegin(), batch->cend(), [&folder](const MoveJournal& j) {
            return writeFlushed(folder, j.id, j.encoded()).ok();
        });
        if (split && remove(stem, folder).ok()) {
            syncFolder(folder);
            journals.append(*batch);
        }
    }
    std::sort(journals.begin(), journals.end(), [](const MoveJournal& a, const MoveJournal& b) { return a.id < b.id; });
    // A batch split before a crash, and split again, lists its journals twice.
    journals.erase(std::unique(journals.begin(), journals.end(),
                               [](const MoveJournal& a, const MoveJournal& b) { return a.id == b.id; }),
                   journals.end());
    return journals;
}

Result<Done, QString> MoveJournal::remove(const QString& id, const QString& folder)
{
    // A date fill's note goes the way of its set's journal, by its file's name.
    if (FillNote::isNoteFileName(id))
        return FillNote::remove(id, folder);
    if (!isJournalID(id))
        return Result<Done, QString>::failure(QStringLiteral("Tidewren couldn't remove the move journal ") + id
                                              + QStringLiteral(". It is not one of Tidewren's."));
    const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".json");
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return Result<Done, QString>::failure(QStringLiteral("Tidewren couldn't remove the move journal ") + id
                                              + QStringLiteral(". ") + FS::errorText(errno));
    return Done {};
}

bool MoveJournal::isPlainPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2)
        return false;
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

MoveJournal::Outcome MoveJournal::resolve(const std::function<void(const QString&)>& onTrashed,
                                          const QList<FillNote>& fills) const
{
    return Resolution(*this, onTrashed, fills).run();
}

MoveJournal MoveJournal::relocated() const
{
    MoveJournal here = *this;
    here.markedFolder.clear();
    here.folderMark.clear();
    if (folderMark.isEmpty() || members.isEmpty() || !isPlainPath(markedFolder))
        return here;
    const QString was = folderOf(members.first().destination);
    if (was != markedFolder && !isWithin(was, markedFolder))
        return here;
    const auto markNow = Platform::FolderBookmark::resolve(folderMark);
    std::optional<QString> now;
    if (was == markedFolder && markNow) {
        // The folder's own bookmark: its identity tells it wherever it went.
        now = *markNow;
    } else {
        // Made by the set's first move, or not found by its bookmark: the
        // set's own files tell it.
        now = folderHoldingTheSet(*this, was, markNow ? *markNow + was.mid(markedFolder.size()) : was);
    }
    if (!now || *now == was)
        return here;
    for (Member& member : here.members)
        if (isWithin(member.destination, was))
            member.destination = *now + member.destination.mid(was.size());
    return here;
}

} // namespace Engine
