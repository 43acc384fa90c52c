/*
 * Keeps a small JSON note on disk for each date filled into a photo, so that the work can be
 * judged or undone after a stop. A note names the photo, its backup and copy, and what is known of
 * the file before and after. pending collects the notes left in a folder, and questions such as
 * isDated, isUnreplaced and isRolledBack compare a note with the disk. rollBack writes its plan
 * into the note before it touches the photo and removes the note once the photo is back. Details
 * that were not recorded stay absent and are not replaced by a default.
 */
#include "engine/FillNote.h"

#include "engine/DateFill.h"
#include "engine/DateFillSteps.h"
#include "engine/FileTags.h"
#include "platform/FolderBookmark.h"
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <unistd.h>

namespace Engine {

namespace FS = Platform::FileSystem;

namespace {

const QLatin1String kSuffix(".fill");

// An upper-case UUID, 8-4-4-4-12: the only stem a note's file has, so that a
// removal by name never reaches a file of another kind.
bool isNoteID(const QString& id)
{
    // QUuid::fromString takes other spellings too, such as braces or lower case; these two tests
    // leave only the form that make produces. The all-zero UUID is refused as null.
    if (id.size() != 36 || id != id.toUpper())
        return false;
    return !QUuid::fromString(id).isNull();
}

// The value passes through a double, which is exact for whole numbers up to 2^53, far above the
// file sizes and millisecond times kept this way. A missing key or another JSON type gives
// nothing.
std::optional<qint64> number(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? std::optional(static_cast<qint64>(value.toDouble())) : std::nullopt;
}

} // namespace

FillNote FillNote::make(const QString& path)
{
    FillNote note;
    // No braces and upper case, as isNoteID demands; in any other form pending would skip the
    // note's file and remove would refuse it.
    note.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    note.path = path;
    return note;
}

// Whether the file is the one the fill left behind. `at` names another place to look, and empty
// means the noted path. Without a noted size and file number the answer is false.
bool FillNote::isDated(const FS::FileStat& found, const QString& at) const
{
    if (!datedSize || !datedNumber || !found.isFile || found.size != *datedSize)
        return false;
    const QString& file = at.isEmpty() ? path : at;
    if (FS::fileNumber(found, FS::volumeIdentity(file)) != *datedNumber)
        return false;
    // The digest comes after the cheaper tests and counts only if one was noted. If the file's
    // digest cannot be had now, the comparison fails and the file is not taken as dated.
    return !datedDigest || DateFill::fileDigest(file) == *datedDigest;
}

std::optional<DateFill::Done> FillNote::done() const
{
    // Without a noted digest, the photo as it is now stands for what was written. If that gives
    // none either, there is nothing to hand to undo.
    const auto digest = datedDigest ? datedDigest : DateFill::fileDigest(path);
    if (!digest)
        return std::nullopt;
    DateFill::Done done;
    done.wroteInside = !backupPath.isEmpty();
    if (done.wroteInside) {
        done.backupPath = backupPath;
        done.backupDigest = backupDigest;
    }
    done.writtenDigest = *digest;
    // Only the modification time is noted, so it serves as the creation time as well.
    if (oldModifiedMs) {
        done.oldModified = QDateTime::fromMSecsSinceEpoch(*oldModifiedMs, Qt::UTC);
        done.oldCreated = done.oldModified;
    }
    return done;
}

bool FillNote::mayHaveDated() const
{
    return !backupPath.isEmpty() && datedSize.has_value();
}

bool FillNote::rollBack(const QString& folder, DateFill::UndoOutcome* outcome)
{
    // Passes the exact outcome to a caller who asked for it and reduces it to a bool: only
    // `restored` is true.
    const auto said = [outcome](DateFill::UndoOutcome what) {
        if (outcome)
            *outcome = what;
        return what == DateFill::UndoOutcome::restored;
    };
    const auto written = done();
    if (!written)
        return said(DateFill::UndoOutcome::failed);
    // The path of the undo copy reaches the disk before undo runs. If the note cannot be written,
    // the photo is not touched; without this path in the note, isRolledBack would answer false
    // after a stop.
    undoCopyPath = DateFill::undoCopyPath(path);
    if (!write(folder))
        return said(DateFill::UndoOutcome::failed);
    // On failure the note stays on disk with its undo path.
    if (!said(DateFill::undo(path, *written, undoCopyPath)))
        return false;
    // Done: the note goes before anything else reads it. One a stop leaves
    // behind tells the next start by isRolledBack() that the photo is back.
    DateFill::reachedTestStep(DateFill::FillSteps::Step::rolledBack);
    (void)remove(fileName(), folder);
    return true;
}

bool FillNote::isRolledBack() const
{
    // Without an undo path no roll-back was noted, and without a backup path there is nothing to
    // judge the photo by.
    if (undoCopyPath.isEmpty() || backupPath.isEmpty())
        return false;
    const auto found = FS::stat(path);
    // While the photo is still the dated file, the roll-back has not taken effect.
    if (!found || !found->isFile || isDated(*found))
        return false;
    // The roll-back deletes the backup only once the photo is back.
    return !FS::exists(backupPath) || FileCompare::sameContents(path, backupPath);
}

namespace {

// How many of the old folder's siblings are looked into for a copy whose
// folder the bookmark does not find: the start runs before any folder is
// watched, and must not wait on a huge parent folder.
constexpr int kSiblingsLooked = 4096;

bool isRegularFile(const QString& path)
{
    const auto found = FS::statWithoutGeneration(path);
    return found && found->isFile;
}

} // namespace

// Looks for a hidden copy in three steps: at its recorded path, in its folder as the bookmark
// finds it, and in the old folder's siblings. Empty means it was not found.
QString FillNote::hiddenCopyNow(const QString& recorded) const
{
    if (recorded.isEmpty())
        return {};
    if (isRegularFile(recorded))
        return recorded;
    const QFileInfo was(recorded);
    const QString name = was.fileName();
    const QString oldFolder = was.absolutePath();
    // The folder itself, renamed or moved on its disk.
    if (!copyFolder.isEmpty())
        if (const auto folder = Platform::FolderBookmark::resolve(copyFolder)) {
            // A bookmark that resolves settles the search, and the siblings are not tried. If it
            // leads to the old folder, the copy is missing, because the recorded path was tested
            // above.
            const QString there = *folder + QLatin1Char('/') + name;
            return *folder != oldFolder && isRegularFile(there) ? there : QString();
        }
    // Renamed where it stood, on a disk whose folders keep no identity
    // across a remount (FAT, exFAT): among its siblings, by the name alone.
    const QFileInfo folderInfo(oldFolder);
    // Lists direct subfolders only, hidden ones included; links are left out so that the search
    // does not lead elsewhere.
    QDirIterator siblings(folderInfo.absolutePath(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (int looked = 0; looked < kSiblingsLooked && siblings.hasNext(); ++looked) {
        const QString there = siblings.next() + QLatin1Char('/') + name;
        if (isRegularFile(there))
            return there;
    }
    return {};
}

// Whether the original file itself is still in place, told by its file number: at the noted path,
// or under the same name in the folder the bookmark finds. False also covers a note that holds no
// number.
bool FillNote::isUnreplaced() const
{
    if (!originalNumber)
        return false;
    if (FS::fileNumber(path) == *originalNumber)
        return true;
    const auto folder = copyFolder.isEmpty() ? std::nullopt : Platform::FolderBookmark::resolve(copyFolder);
    return folder && FS::fileNumber(*folder + QLatin1Char('/') + QFileInfo(path).fileName()) == *originalNumber;
}

namespace {

bool isHiddenCopyName(const QString& name, const QString& photoName, QLatin1String prefix)
{
    // Takes the 36 characters after the prefix as the id, then rebuilds the whole name from it, so
    // that extra characters anywhere make the comparison fail.
    const QString id = name.mid(prefix.size(), 36);
    return name == prefix + id + QLatin1Char('-') + photoName && isNoteID(id);
}

} // namespace

// An undo copy does not pass here, although its name starts with the same prefix: the 36
// characters then begin with "undo-", and isNoteID refuses lower case.
bool FillNote::isCopyName(const QString& name, const QString& photoName)
{
    return isHiddenCopyName(name, photoName, QLatin1String(".tidewren-"));
}

bool FillNote::isUndoCopyName(const QString& name, const QString& photoName)
{
    return isHiddenCopyName(name, photoName, QLatin1String(".tidewren-undo-"));
}

QString FillNote::fileName() const
{
    return id + kSuffix;
}

bool FillNote::isNoteFileName(const QString& name)
{
    return name.endsWith(kSuffix) && isNoteID(name.chopped(kSuffix.size()));
}

QByteArray FillNote::encoded() const
{
    // These are written even when empty, because decoded refuses a note that lacks any of them
    // except the text. The fields below are added only when set, so that absent reads back as
    // absent.
    QJsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("path"), path },
        { QStringLiteral("backup"), backupPath },
        { QStringLiteral("copy"), copyPath },
        { QStringLiteral("date"), static_cast<double>(dateMs) },
        { QStringLiteral("text"), text },
    };
    if (!undoCopyPath.isEmpty())
        object.insert(QStringLiteral("undoCopy"), undoCopyPath);
    // The bookmark is raw bytes, which a JSON string cannot carry as they are.
    if (!copyFolder.isEmpty())
        object.insert(QStringLiteral("copyFolder"), QString::fromLatin1(copyFolder.toBase64()));
    if (datedSize)
        object.insert(QStringLiteral("datedSize"), static_cast<double>(*datedSize));
    // Text: a JSON number cannot hold all 64 bits.
    if (datedNumber)
        object.insert(QStringLiteral("datedNumber"), QString::number(*datedNumber));
    if (datedDigest)
        object.insert(QStringLiteral("datedDigest"), *datedDigest);
    if (backupDigest)
        object.insert(QStringLiteral("backupDigest"), *backupDigest);
    if (originalNumber)
        object.insert(QStringLiteral("originalNumber"), QString::number(*originalNumber));
    if (oldModifiedMs)
        object.insert(QStringLiteral("oldModified"), static_cast<double>(*oldModifiedMs));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FillNote> FillNote::decoded(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    const auto id = text("id");
    const auto path = text("path");
    const auto backup = text("backup");
    const auto copy = text("copy");
    const auto date = number(object, "date");
    // Only a missing field or one of the wrong type fails here. An empty string passes, since a
    // fill may have no backup.
    if (!id || !path || !backup || !copy || !date)
        return std::nullopt;
    FillNote note;
    note.id = *id;
    note.path = *path;
    note.backupPath = *backup;
    note.copyPath = *copy;
    note.dateMs = *date;
    note.text = text("text").value_or(QString());
    note.undoCopyPath = text("undoCopy").value_or(QString());
    note.copyFolder = QByteArray::fromBase64(text("copyFolder").value_or(QString()).toLatin1());
    note.datedSize = number(object, "datedSize");
    if (const auto n = text("datedNumber")) {
        // Text that is no number, or one too large for 64 bits, leaves the field absent; a 0 in
        // its place could be compared as if it were a real file number.
        bool ok = false;
        const quint64 value = n->toULongLong(&ok);
        if (ok)
            note.datedNumber = value;
    }
    if (const auto n = text("originalNumber")) {
        bool ok = false;
        const quint64 value = n->toULongLong(&ok);
        if (ok)
            note.originalNumber = value;
    }
    note.oldModifiedMs = number(object, "oldModified");
    if (const auto digest = text("datedDigest"))
        note.datedDigest = *digest;
    if (const auto digest = text("backupDigest"))
        note.backupDigest = *digest;
    return note;
}

// The file name comes from the id, so writing the same note again, as rollBack does, goes to the
// same file.
Result<Done, QString> FillNote::write(const QString& folder) const
{
    using R = Result<Done, QString>;
    if (!FS::makePrivateFolder(folder))
        return R::failure(QStringLiteral("Tidewren couldn't create the folder ") + QDir(folder).dirName()
                          + QLatin1Char('.'));
    const QString file = folder + QLatin1Char('/') + fileName();
    if (const int error = Platform::SafeFile::writeWhole(file, encoded()); error != 0) {
        // Half a note is no note: nothing may be done on its word.
        (void)::unlink(QFile::encodeName(file).constData());
        return R::failure(QStringLiteral("Tidewren couldn't note the date it fills in. ") + FS::errorText(error));
    }
    return Done {};
}

QList<FillNote> FillNote::pending(const QString& folder)
{
    QList<FillNote> notes;
    const QStringList names
        = QDir(folder).entryList({ QLatin1Char('*') + kSuffix }, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // The pattern above lets through any name with the suffix; this keeps only those with a
        // note's UUID as stem.
        if (!isNoteFileName(name))
            continue;
        const auto bytes = FS::readRegularFile(folder + QLatin1Char('/') + name);
        // A file that cannot be read or decoded is passed over and stays in the folder. The notes
        // come in name order, which says nothing about their age.
        auto note = bytes ? decoded(*bytes) : std::nullopt;
        // Only a note that names itself and the paths the fill writes is acted on.
        if (!note || note->fileName() != name || !QDir::isAbsolutePath(note->path))
            continue;
        notes.append(std::move(*note));
    }
    return notes;
}

Result<Done, QString> FillNote::remove(const QString& fileName, const QString& folder)
{
    using R = Result<Done, QString>;
    // The UUID form also rules out path separators, so the name cannot lead out of the folder.
    if (!isNoteFileName(fileName))
        return R::failure(QStringLiteral("Tidewren couldn't remove the note ") + fileName
                          + QStringLiteral(". It is not one of Tidewren's."));
    // A note that is already gone counts as a failure too.
    if (::unlink(QFile::encodeName(folder + QLatin1Char('/') + fileName).constData()) != 0)
        return R::failure(QStringLiteral("Tidewren couldn't remove the note ") + fileName + QStringLiteral(". ")
                          + FS::errorText(errno));
    return Done {};
}

} // namespace Engine
