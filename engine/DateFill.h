#pragma once

// Writing a missing "date taken" into a photo, as a small transaction that
// never leaves a half-written photo behind, and putting the photo back as it
// was. No state between calls; any thread (the sort engine calls it on its
// serial move chain, so one photo is never filled and undone at once).

#include "engine/DateFillDone.h"
#include "engine/DateSource.h"
#include "engine/Result.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace Engine::DateFill {

// Why a date was not written. Equal when the same case and, for checkFailed,
// the same reason text.
struct Refusal {
    enum class Case {
        checkFailed,
        hasDateTaken,
        cameraFile,
        locked,
        readOnly,
        notWritable,
        changedWhileWriting,
        noBackup,
        // The program is ending: the fill stopped before the photo changed.
        stopped,
    };
    Case kind = Case::checkFailed;
    // Only for checkFailed: one of the fixed reason texts below.
    QString reason;
    // Only for Reason::writtenWithoutUndo: the backup of the photo as it was,
    // kept for the user; the record names it so that it stays until History
    // lets it go.
    QString keptBackup;

    static Refusal checkFailed(const QString& reason) { return {Case::checkFailed, reason, {}}; }
    friend bool operator==(const Refusal& a, const Refusal& b)
    {
        return a.kind == b.kind && (a.kind != Case::checkFailed || a.reason == b.reason);
    }
};

// The fixed reasons of checkFailed that the writing itself gives (the
// read-back check adds its own, see PhotoCheck.h).
namespace Reason {
inline QString couldNotRead() { return QStringLiteral("the photo could not be read"); }
inline QString dateNotSet() { return QStringLiteral("the date could not be set"); }
inline QString noWriter() { return QStringLiteral("no writer for this photo type"); }
inline QString couldNotWrite() { return QStringLiteral("the photo could not be written"); }
inline QString couldNotReplace() { return QStringLiteral("the photo could not be replaced"); }
// The photo could not be read right after it was replaced; it was put back
// from the backup.
inline QString unreadableAfterWrite() { return QStringLiteral("the file could not be read"); }
// As above, but putting it back failed too: the date stays inside.
inline QString writtenWithoutUndo() { return QStringLiteral("the date was written and cannot be undone"); }
} // namespace Reason

enum class UndoOutcome {
    restored,     // the photo is back as it was (or, with nothing written inside, its file date)
    changedSince, // its bytes are no longer those fill left; nothing touched
    missing,      // no file at the given place; nothing touched
    failed,       // it could not be put back; the photo is as it was before the undo
    // The backup is no longer the photo as it was (changed since the fill):
    // the photo keeps its date and the backup stays.
    backupChanged,
};

// The content types whose metadata is written. exiv2 cannot write HEIC or
// HEIF, so here only JPEG and PNG: every other file gets its file date only.
QStringList writableTypes();

// Fills in the date taken of the photo at path: refuses what it must not
// touch, keeps a backup in backupFolder, writes and verifies a hidden copy
// and puts it in the photo's place with the photo's mode and every extended
// attribute. Sets the modification time to date (Linux has no settable
// creation time). A symbolic link is refused as not writable. On a refusal
// the photo is as it was and no file of the fill is left (except as
// Reason::writtenWithoutUndo says).
Result<Done, Refusal> fill(const QString& path, const QDateTime& date, const QString& backupFolder,
                           const QTimeZone& timeZone);

// Where fill keeps its note of what it is about to leave (FillNote.h): a
// stop at any moment then leaves what the next start can finish or roll
// back. The note is written before the first file of the fill is made, and
// again before the photo changes; one that cannot be written refuses the
// fill (noBackup), the photo as it was. Once written its file name is handed
// back through noteName, whatever the outcome: the caller removes the note
// once the outcome is recorded for good. While the program is ending
// (Platform::SafeFile::isStopping()) the fill stops between its steps, and
// between the pieces of each long one (digests, the backup, the dated copy
// and its flush, the pixel check), with `stopped`, the photo as it was and
// its copies removed; once the dated photo has taken the photo's place, the
// reading back of its digest stops and the digest of the bytes written
// stands for it.
struct Keeping {
    QString noteFolder;
    // The History sentence for the fill, kept in the note.
    QString text;
    QString* noteName = nullptr;
};
Result<Done, Refusal> fill(const QString& path, const QDateTime& date, const QString& backupFolder,
                           const QTimeZone& timeZone, const Keeping& keeping);

// Puts the photo back from the backup in done, with its old file date.
// Never overwrites a photo changed after the fill, nor puts in a backup
// whose bytes are no longer those done names; never throws. While the
// program is ending the backup's copy stops between its pieces: failed,
// the photo as it was and the backup kept (as does a fill's put-back).
UndoOutcome undo(const QString& path, const Done& done);
// The same through the hidden copy at copyPath, beside the photo, which a
// caller that journals the undo has named beforehand (undoCopyPath()).
UndoOutcome undo(const QString& path, const Done& done, const QString& copyPath);
// The same, asking goOn too between the pieces of the photo's digest and of
// the backup's copy: false stops it there with failed, as the program's end does.
UndoOutcome undo(const QString& path, const Done& done, const QString& copyPath, const std::function<bool()>& goOn);
// A fresh name for the hidden copy an undo of the photo at path goes through.
QString undoCopyPath(const QString& path);

// Sets the file's dates that are given. Only the modification time can be set
// on Linux; created is accepted and not applied. 0 or an errno value; both
// absent is 0.
int setDates(const QString& path, const std::optional<QDateTime>& created,
             const std::optional<QDateTime>& modified);

// SHA-256 of the file's bytes as 64 lower-case hex digits; absent when the
// file cannot be opened or read.
std::optional<QString> fileDigest(const QString& path);
// The same, asking goOn before each chunk: false gives no digest.
std::optional<QString> fileDigest(const QString& path, const std::function<bool()>& goOn);

// The Exif texts of a moment in a zone: "2024:06:07 14:05:09" and "+02:00".
struct ExifDateTexts {
    QString date;
    QString offset;
};
ExifDateTexts exifDateTexts(const QDateTime& date, const QTimeZone& timeZone);

// The History sentence for a refusal (empty for hasDateTaken).
QString message(const Refusal& refusal);
// The History sentence for a date filled in from the given origin, the date
// as a long date without time in the user's time zone.
QString doneText(DateOrigin origin, const QDateTime& date, const QLocale& locale);
// The summary line of a sort preview; absent when no photo gets a date.
// Numbers carry the locale's digit grouping.
std::optional<QString> previewText(int fromNames, int fromTakeout, const QLocale& locale = QLocale());

} // namespace Engine::DateFill
