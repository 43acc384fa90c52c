#include "engine/DateFill.h"

#include "engine/DateFillSteps.h"
#include "engine/Digest.h"
#include "engine/FillNote.h"
#include "engine/ImageMetadata.h"
#include "engine/PhotoCheck.h"
#include "engine/Readers.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/FolderBookmark.h"
#include "platform/SafeFile.h"
#include "platform/SafeWrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace Engine::DateFill {

namespace FS = Platform::FileSystem;
namespace SW = Platform::SafeWrite;

namespace {

QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString siblingPath(const QString& path, const QString& prefix)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + prefix + uuidText() + QLatin1Char('-') + info.fileName();
}

// What must not move between reading a photo and replacing it: another
// program's write or new attribute would otherwise be lost.
struct Snapshot {
    qint64 size = 0;
    QDateTime modified;
    QDateTime changed;
    quint64 number = 0;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

std::optional<Snapshot> snapshot(const QString& path)
{
    const auto s = FS::stat(path);
    if (!s)
        return std::nullopt;
    return Snapshot{s->size, s->modified, s->changed, FS::fileNumber(*s, FS::volumeIdentity(path))};
}

// Every extended attribute of from onto to; one that fails is skipped.
void copyAttributes(const QString& from, const std::function<int(const QString&, const QByteArray&)>& write)
{
    for (const QString& name : FS::listAttributes(from)) {
        if (name.isEmpty())
            continue;
        if (const auto value = FS::readAttribute(from, name))
            (void)write(name, *value);
    }
}

void copyAttributes(const QString& from, const QString& to)
{
    copyAttributes(from, [&to](const QString& name, const QByteArray& value) {
        return FS::writeAttribute(to, name, value);
    });
}

// The replace would put a regular file in a link's place and leave its
// target undated; the link's target is not the link's to change.
bool isLink(const QString& path)
{
    const auto s = FS::stat(path);
    return s && s->isSymlink;
}

void removeQuietly(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

bool insidePhotoLibrary(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (Text::lower(part).endsWith(QLatin1String(".photoslibrary")))
            return true;
    }
    return false;
}

std::optional<QString> writableTypeOf(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    for (const QString& writable : writableTypes()) {
        if (type.name() == writable || type.inherits(writable))
            return writable;
    }
    return std::nullopt;
}

// The photo is only read: its bytes with the date texts go into the new
// hidden copy (unnamed as yet) piece by piece, each flushed as it goes, and
// the fill may stop between any two pieces. `written` is the digest of what
// was written. Empty on success, else the reason.
QString writeDate(const QString& path, SW::FlushingWriter& writer, const ExifDateTexts& texts,
                  const std::function<bool()>& goOn, const std::function<void()>& pieceWritten,
                  QString* written)
{
    Readers::Library* readers = Readers::library();
    if (!readers)
        return Reason::noWriter();
    if (writer.opened() != 0)
        return Reason::couldNotWrite();
    pieceWritten();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto write = [&](QByteArrayView piece) {
        if (writer.write(piece) != 0)
            return false;
        hash.addData(piece);
        pieceWritten();
        return goOn();
    };
    const Readers::DateWrite result = readers->writeDateTaken(path, texts.date, texts.offset, goOn, write);
    switch (result) {
    case Readers::DateWrite::written:
        // Short: all but the last piece are on the disk already. A copy that
        // is not finished is removed, never flushed.
        if (writer.finish() != 0)
            break;
        *written = QString::fromLatin1(hash.result().toHex());
        return {};
    case Readers::DateWrite::noWriter:
        return Reason::noWriter();
    case Readers::DateWrite::dateNotSet:
        return Reason::dateNotSet();
    case Readers::DateWrite::couldNotWrite:
        break;
    }
    return Reason::couldNotWrite();
}

struct Written {
    QString backupPath;
    quint64 number = 0; // file number of the copy that took the photo's place
    QString digest;     // of the bytes written into that copy
    QString backupDigest; // of the photo as it was, which the backup holds
};

// One fill's note and where it goes; does nothing when no note is kept.
class Noting {
public:
    Noting(const QString& path, const QDateTime& date, const Keeping& keeping)
        : m_keeping(keeping)
        , m_note(FillNote::make(path))
    {
        m_note.dateMs = date.toMSecsSinceEpoch();
        m_note.text = keeping.text;
    }

    FillNote& note() { return m_note; }

    bool write()
    {
        if (m_keeping.noteFolder.isEmpty())
            return true;
        if (!m_note.write(m_keeping.noteFolder))
            return false;
        if (m_keeping.noteName)
            *m_keeping.noteName = m_note.fileName();
        return true;
    }

private:
    const Keeping& m_keeping;
    FillNote m_note;
};

bool stopping()
{
    return Platform::SafeFile::isStopping();
}

// Asked between the pieces of every long step: a quit waits for a piece at
// most, never for a whole large photo.
std::function<bool()> goOnAt(const FillSteps& steps, FillSteps::Step step)
{
    return [&steps, step] {
        if (steps.reached)
            steps.reached(step);
        return !stopping();
    };
}

Result<Written, Refusal> writeStep(const QString& path, const QDateTime& date, const QString& backupFolder,
                                   const QTimeZone& timeZone, const FillSteps& steps, Noting& noting)
{
    const auto reached = [&](FillSteps::Step step) {
        if (steps.reached)
            steps.reached(step);
    };
    const auto digestGoOn = goOnAt(steps, FillSteps::Step::digestPiece);
    const auto before = snapshot(path);
    const auto digest = fileDigest(path, digestGoOn);
    if (stopping())
        return Result<Written, Refusal>::failure({Refusal::Case::stopped, {}, {}});
    if (!before || !digest)
        return Result<Written, Refusal>::failure(Refusal::checkFailed(Reason::couldNotRead()));

    const QString name = QFileInfo(path).fileName();
    // The backups are copies of the user's photos: theirs alone.
    if (!FS::makePrivateFolder(backupFolder))
        return Result<Written, Refusal>::failure({Refusal::Case::noBackup, {}, {}});
    const QString backup = QDir(backupFolder).absoluteFilePath(uuidText() + QLatin1Char('-') + name);
    const QString copy = siblingPath(path, QStringLiteral(".tidewren-"));
    // Named before they are made: a stop between here and the replace
    // leaves files the next start knows for the fill's own.
    noting.note().backupPath = backup;
    // The photo is digested again below and must not have changed: the
    // backup then holds exactly these bytes.
    noting.note().backupDigest = *digest;
    noting.note().copyPath = copy;
    noting.note().originalNumber = before->number;
    // Where a copy can have a name before the replace, the start looks for it
    // by its folder, wherever the user takes the folder meanwhile.
    noting.note().copyFolder = Platform::FolderBookmark::make(QFileInfo(path).absolutePath()).value_or(QByteArray());
    if (!noting.write())
        return Result<Written, Refusal>::failure({Refusal::Case::noBackup, {}, {}});

    const auto refuse = [&](Refusal refusal) {
        removeQuietly(copy);
        removeQuietly(backup);
        return Result<Written, Refusal>::failure(std::move(refusal));
    };
    const auto stopped = [] { return Refusal {Refusal::Case::stopped, {}, {}}; };

    if (SW::copyToNewFile(path, backup, 0600, goOnAt(steps, FillSteps::Step::backupPiece)) != 0)
        return refuse(stopping() ? stopped() : Refusal{Refusal::Case::noBackup, {}, {}});
    reached(FillSteps::Step::backupMade);

    if (stopping())
        return refuse(stopped());
    const ExifDateTexts texts = exifDateTexts(date, timeZone);
    bool made = false;
    QString writtenDigest;
    const auto pieceWritten = [&] {
        reached(made ? FillSteps::Step::copyPiece : FillSteps::Step::copyMade);
        made = true;
    };
    // The copy has no name through its writing, its checks and all that is
    // done to it after them: a stop then leaves nothing behind, wherever the
    // user takes the folder before the next start. Only the replace follows
    // its naming. Without unnamed files (FAT, shares) it stands under its
    // hidden name throughout, which the note gives the start to clear.
    SW::FlushingWriter writer(copy, 0600);
    if (const QString reason = writeDate(path, writer, texts, [] { return !stopping(); }, pieceWritten, &writtenDigest);
        !reason.isEmpty())
        return refuse(stopping() ? stopped() : Refusal::checkFailed(reason));

    if (stopping())
        return refuse(stopped());
    if (const auto reason = verify(writer.readPath(), path, texts.date, goOnAt(steps, FillSteps::Step::stripChecked)))
        return refuse(stopping() ? stopped() : Refusal::checkFailed(*reason));
    reached(FillSteps::Step::verified);

    if (stopping())
        return refuse(stopped());
    const auto digestAgain = fileDigest(path, digestGoOn);
    if (stopping())
        return refuse(stopped());
    if (digestAgain != digest)
        return refuse({Refusal::Case::changedWhileWriting, {}, {}});
    if (writer.copyModeAndOwner(path) != 0)
        return refuse(Refusal::checkFailed(Reason::couldNotWrite()));
    copyAttributes(path, [&writer](const QString& attribute, const QByteArray& value) {
        return writer.setAttribute(attribute, value);
    });
    reached(FillSteps::Step::beforeReplace);

    // The digest above took a while on a large photo; a write or a new
    // attribute since then would be lost by the replace.
    if (snapshot(path) != before)
        return refuse({Refusal::Case::changedWhileWriting, {}, {}});
    const auto copyStat = writer.stat();
    const auto copyNumber = writer.fileNumber();
    if (!copyStat || !copyNumber)
        return refuse(Refusal::checkFailed(Reason::couldNotReplace()));
    if (stopping())
        return refuse(stopped());
    // From the replace on, the photo in its place is the dated one: the note
    // says how to know it before it gets there.
    noting.note().datedSize = copyStat->size;
    noting.note().datedNumber = *copyNumber;
    noting.note().datedDigest = writtenDigest;
    if (!noting.write())
        return refuse({Refusal::Case::noBackup, {}, {}});
    reached(FillSteps::Step::noted);
    if (writer.name() != 0) {
        // What the writer named it has removed again: a file under the name
        // now is another program's.
        removeQuietly(backup);
        return Result<Written, Refusal>::failure(Refusal::checkFailed(Reason::couldNotWrite()));
    }
    reached(FillSteps::Step::named);
    if (SW::replace(copy, path) != 0)
        return refuse(Refusal::checkFailed(Reason::couldNotReplace()));
    reached(FillSteps::Step::replaced);
    return Written{backup, *copyNumber, writtenDigest, *digest};
}

// The photo was replaced but cannot be read back for its digest: without a
// digest there is no undo, so the photo goes back to its backup now. Only
// the file the fill put there is replaced, never someone else's.
bool putBack(const QString& path, const Written& written, const std::optional<QDateTime>& oldCreated,
             const std::optional<QDateTime>& oldModified, Noting& noting, const FillSteps& steps)
{
    if (FS::fileNumber(path) != written.number)
        return false;
    // Named in the note before it is made, so that a stop before it takes
    // the photo's place leaves no full-size hidden copy the start can't tell.
    const QString copy = undoCopyPath(path);
    noting.note().undoCopyPath = copy;
    if (!noting.write())
        return false;
    if (SW::copyToNewFile(written.backupPath, copy, 0600, goOnAt(steps, FillSteps::Step::putBackPiece)) != 0
        || SW::copyModeAndOwner(path, copy) != 0) {
        removeQuietly(copy);
        return false;
    }
    copyAttributes(path, copy);
    if (steps.reached)
        steps.reached(FillSteps::Step::undoCopyMade);
    if (FS::fileNumber(path) != written.number || SW::replace(copy, path) != 0) {
        removeQuietly(copy);
        return false;
    }
    if (steps.reached)
        steps.reached(FillSteps::Step::undoReplaced);
    removeQuietly(written.backupPath);
    (void)setDates(path, oldCreated, oldModified);
    return true;
}

} // namespace

QStringList writableTypes()
{
    return {QStringLiteral("image/jpeg"), QStringLiteral("image/png")};
}

namespace {

FillSteps& processSteps()
{
    static FillSteps steps;
    return steps;
}

} // namespace

void setTestSteps(FillSteps steps)
{
    processSteps() = std::move(steps);
}

void reachedTestStep(FillSteps::Step step)
{
    if (const auto& reached = processSteps().reached)
        reached(step);
}

Result<Done, Refusal> fill(const QString& path, const QDateTime& date, const QString& backupFolder,
                           const QTimeZone& timeZone)
{
    return fill(path, date, backupFolder, timeZone, Keeping{}, processSteps());
}

Result<Done, Refusal> fill(const QString& path, const QDateTime& date, const QString& backupFolder,
                           const QTimeZone& timeZone, const Keeping& keeping)
{
    return fill(path, date, backupFolder, timeZone, keeping, processSteps());
}

Result<Done, Refusal> fill(const QString& path, const QDateTime& date, const QString& backupFolder,
                           const QTimeZone& timeZone, const FillSteps& steps)
{
    return fill(path, date, backupFolder, timeZone, Keeping{}, steps);
}

Result<Done, Refusal> fill(const QString& path, const QDateTime& date, const QString& backupFolder,
                           const QTimeZone& timeZone, const Keeping& keeping, const FillSteps& steps)
{
    using R = Result<Done, Refusal>;
    const auto info = ImageMetadata::read(path);
    if (info.dateTaken)
        return R::failure({Refusal::Case::hasDateTaken, {}, {}});
    if (info.hasCameraMakerData)
        return R::failure({Refusal::Case::cameraFile, {}, {}});

    std::optional<QDateTime> oldCreated;
    std::optional<QDateTime> oldModified;
    if (const auto s = FS::stat(path, true)) {
        if (SW::isUserImmutable(path))
            return R::failure({Refusal::Case::locked, {}, {}});
        if (SW::isOnReadOnlyVolume(path))
            return R::failure({Refusal::Case::readOnly, {}, {}});
        oldCreated = s->birthTime ? *s->birthTime : s->modified;
        oldModified = s->modified;
    }
    if (!SW::isWritable(path) || insidePhotoLibrary(path) || isLink(path))
        return R::failure({Refusal::Case::notWritable, {}, {}});

    Noting noting(path, date, keeping);
    if (oldModified)
        noting.note().oldModifiedMs = oldModified->toMSecsSinceEpoch();
    std::optional<Written> written;
    if (writableTypeOf(path)) {
        auto step = writeStep(path, date, backupFolder, timeZone, steps, noting);
        if (!step)
            return R::failure(step.error());
        written = step.value();
    } else {
        // Only the file's date changes: the note tells the photo by its size
        // and number, which stay, and keeps the date it had.
        const auto s = FS::stat(path);
        const auto number = FS::fileNumber(path);
        if (!s || !number)
            return R::failure(Refusal::checkFailed(Reason::couldNotRead()));
        noting.note().datedSize = s->size;
        noting.note().datedNumber = *number;
        if (!noting.write())
            return R::failure({Refusal::Case::noBackup, {}, {}});
    }

    (void)setDates(path, date, date);
    if (steps.reached)
        steps.reached(FillSteps::Step::beforeLastDigest);
    auto digest = steps.lastDigest ? steps.lastDigest(path) : fileDigest(path, goOnAt(steps, FillSteps::Step::digestPiece));
    // A quit does not wait for the photo to be read back: the bytes that
    // took its place are those written, and their digest was taken then.
    if (!digest && stopping() && written)
        digest = written->digest;
    if (!digest) {
        if (!written) {
            (void)setDates(path, oldCreated, oldModified);
            if (stopping())
                return R::failure({Refusal::Case::stopped, {}, {}});
            return R::failure(Refusal::checkFailed(Reason::unreadableAfterWrite()));
        }
        if (putBack(path, *written, oldCreated, oldModified, noting, steps))
            return R::failure(Refusal::checkFailed(Reason::unreadableAfterWrite()));
        return R::failure(Refusal { Refusal::Case::checkFailed, Reason::writtenWithoutUndo(), written->backupPath });
    }

    Done done;
    done.wroteInside = written.has_value();
    if (written) {
        done.backupPath = written->backupPath;
        done.backupDigest = written->backupDigest;
    }
    done.writtenDigest = *digest;
    done.oldCreated = oldCreated;
    done.oldModified = oldModified;
    return done;
}

UndoOutcome undo(const QString& path, const Done& done)
{
    return undo(path, done, undoCopyPath(path));
}

QString undoCopyPath(const QString& path)
{
    return siblingPath(path, QStringLiteral(".tidewren-undo-"));
}

UndoOutcome undo(const QString& path, const Done& done, const QString& copyPath)
{
    return undo(path, done, copyPath, processSteps());
}

namespace {

UndoOutcome undoAsked(const QString& path, const Done& done, const QString& copyPath, const FillSteps& steps,
                      const std::function<bool()>& goOn)
{
    const auto before = snapshot(path);
    if (!before)
        return UndoOutcome::missing;
    // The fill left a regular file here; a link now is somebody else's.
    if (isLink(path))
        return UndoOutcome::changedSince;
    // A caller that can be stopped is heard between the digest's pieces too:
    // the photo is as it was, and the undo's journal settles it later.
    const bool stoppable = static_cast<bool>(goOn);
    const auto goOnDigest = [&] {
        if (steps.reached)
            steps.reached(FillSteps::Step::digestPiece);
        return !stopping() && goOn();
    };
    const auto digest = stoppable ? fileDigest(path, goOnDigest) : fileDigest(path);
    if (!digest && stoppable && (stopping() || !goOn()))
        return UndoOutcome::failed;
    if (!digest || *digest != done.writtenDigest)
        return UndoOutcome::changedSince;
    // A date written inside whose backup was lost before it could be named
    // (removed while the program was stopped) cannot come out again.
    if (done.wroteInside && !done.backupPath)
        return UndoOutcome::failed;

    if (done.backupPath) {
        const QString& backup = *done.backupPath;
        // Without the backup the written date cannot come out of the photo;
        // saying "restored" would be false.
        if (!FS::stat(backup, true))
            return UndoOutcome::failed;
        const QString& copy = copyPath;
        const auto fail = [&](UndoOutcome outcome) {
            removeQuietly(copy);
            return outcome;
        };
        // Asked between pieces, as the fill's own steps are: a quit waits
        // for a piece, never for a whole large photo. What a stop leaves is
        // the journal's to finish.
        const auto pieceGoOn = goOnAt(steps, FillSteps::Step::putBackPiece);
        if (SW::copyToNewFile(backup, copy, 0600, [&] { return pieceGoOn() && (!goOn || goOn()); }) != 0)
            return fail(UndoOutcome::failed);
        // The bytes that would go into the photo are the original's only
        // while they have the digest the fill took of it: a backup changed
        // since (by hand, or by the disk) stays, and so does the date.
        if (done.backupDigest) {
            const auto copied = stoppable ? fileDigest(copy, goOnDigest) : fileDigest(copy);
            if (!copied)
                return fail(UndoOutcome::failed);
            if (*copied != *done.backupDigest)
                return fail(UndoOutcome::backupChanged);
        }
        if (SW::copyModeAndOwner(path, copy) != 0)
            return fail(UndoOutcome::failed);
        // Tags and other attributes added since sorting stay with the photo.
        copyAttributes(path, copy);
        reachedTestStep(FillSteps::Step::undoCopyMade);
        if (snapshot(path) != before)
            return fail(UndoOutcome::changedSince);
        if (SW::replace(copy, path) != 0)
            return fail(UndoOutcome::failed);
        reachedTestStep(FillSteps::Step::undoReplaced);
        removeQuietly(backup);
    }
    (void)setDates(path, done.oldCreated, done.oldModified);
    return UndoOutcome::restored;
}

} // namespace

UndoOutcome undo(const QString& path, const Done& done, const QString& copyPath, const std::function<bool()>& goOn)
{
    return undoAsked(path, done, copyPath, processSteps(), goOn);
}

UndoOutcome undo(const QString& path, const Done& done, const QString& copyPath, const FillSteps& steps)
{
    return undoAsked(path, done, copyPath, steps, {});
}

int setDates(const QString& path, const std::optional<QDateTime>& created,
             const std::optional<QDateTime>& modified)
{
    // Linux keeps no settable creation time; only the modification time moves.
    Q_UNUSED(created);
    if (!modified)
        return 0;
    return SW::setModificationTime(path, *modified);
}

std::optional<QString> fileDigest(const QString& path)
{
    return Digest::ofFile(path);
}

std::optional<QString> fileDigest(const QString& path, const std::function<bool()>& goOn)
{
    return Digest::ofFile(path, goOn);
}

ExifDateTexts exifDateTexts(const QDateTime& date, const QTimeZone& timeZone)
{
    const QDateTime local = date.toTimeZone(timeZone);
    int offset = timeZone.offsetFromUtc(date);
    const QChar sign = offset >= 0 ? QLatin1Char('+') : QLatin1Char('-');
    if (offset < 0)
        offset = -offset;
    const int hours = offset / 3600;
    const int minutes = offset / 60 - 60 * hours;
    return {local.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")),
            sign + QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'))};
}

QString message(const Refusal& refusal)
{
    switch (refusal.kind) {
    case Refusal::Case::hasDateTaken:
        return {};
    case Refusal::Case::cameraFile:
        return QStringLiteral("Date not written: this is a camera file, and its date is not changed.");
    case Refusal::Case::locked:
        return QStringLiteral("Date not written: the photo is locked.");
    case Refusal::Case::readOnly:
    case Refusal::Case::notWritable:
        return QStringLiteral("Date not written: Tidewren can't change files on this disk.");
    case Refusal::Case::changedWhileWriting:
        return QStringLiteral("Date not written: the photo changed while Tidewren wrote it. The photo is as it was.");
    case Refusal::Case::stopped:
        return QStringLiteral("Date not written: Tidewren was quitting. The photo is as it was.");
    case Refusal::Case::noBackup:
        return QStringLiteral("Date not written: Tidewren couldn't keep a copy to undo with. The photo is as it was.");
    case Refusal::Case::checkFailed:
        if (refusal.reason == CheckReason::tooLarge())
            return QStringLiteral("Date not written: the picture is too large for Tidewren to check. The photo is as it was.");
        if (refusal.reason == Reason::writtenWithoutUndo())
            return QStringLiteral("The date was written into the photo, but Tidewren couldn't read the photo afterwards, so the date can't be undone.");
        return QStringLiteral("Date not written: the check after writing found a difference. The photo is as it was.");
    }
    return {};
}

namespace {

QString longDate(const QDateTime& date, const QLocale& locale)
{
    const icu::Locale icuLocale = [&] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale l = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
        return U_FAILURE(status) ? icu::Locale(locale.name().toUtf8().constData()) : l;
    }();
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icuLocale));
    if (!format)
        return locale.toString(date.toLocalTime().date(), QLocale::LongFormat);
    const QByteArray zoneId = QTimeZone::systemTimeZoneId();
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString doneText(DateOrigin origin, const QDateTime& date, const QLocale& locale)
{
    const QString day = longDate(date, locale);
    switch (origin) {
    case DateOrigin::fileName:
        return QStringLiteral("Date filled in from the file name: ") + day + QLatin1Char('.');
    case DateOrigin::whatsApp:
        return QStringLiteral("Date filled in from the WhatsApp name (the day it was received): ") + day + QLatin1Char('.');
    case DateOrigin::takeout:
        return QStringLiteral("Date filled in from the Google Takeout file: ") + day + QLatin1Char('.');
    case DateOrigin::taken:
    case DateOrigin::added:
        break;
    }
    return QStringLiteral("Date filled in: ") + day + QLatin1Char('.');
}

std::optional<QString> previewText(int fromNames, int fromTakeout, const QLocale& locale)
{
    const qint64 names = std::max(fromNames, 0);
    const qint64 takeout = std::max(fromTakeout, 0);
    const qint64 total = names + takeout;
    if (total < 1)
        return std::nullopt;
    const QString totalText = locale.toString(total);
    if (takeout > 0 && names > 0) {
        const QString namesPart = names == 1 ? QStringLiteral("1 from a file name")
                                             : locale.toString(names) + QStringLiteral(" from file names");
        const QString takeoutPart = takeout == 1 ? QStringLiteral("1 from a Takeout file")
                                                 : locale.toString(takeout) + QStringLiteral(" from Takeout files");
        return totalText + QStringLiteral(" photos get a date: ") + namesPart + QStringLiteral(", ") + takeoutPart
            + QLatin1Char('.');
    }
    if (takeout > 0) {
        if (total == 1)
            return QStringLiteral("1 photo gets a date from its Takeout file.");
        return totalText + QStringLiteral(" photos get a date from their Takeout files.");
    }
    if (total == 1)
        return QStringLiteral("1 photo gets a date from its file name.");
    return totalText + QStringLiteral(" photos get a date from their file names.");
}

} // namespace Engine::DateFill
