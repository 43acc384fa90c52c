#pragma once

// The note a date fill keeps beside the move journals while it changes a
// photo: written before its first file is made, and again, with how to know
// the dated photo, before that photo takes the original's place. A stop at
// any moment after that leaves the photo either as it was or dated with its
// original in the named backup, and the next start can tell which, finish
// or roll back the fill, and never lose the backup while the note names it.
// A plain value; its file operations run synchronously on the caller's thread.

#include "engine/DateFill.h"
#include "engine/DateFillDone.h"
#include "engine/Result.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Engine {

struct FillNote {
    QString id; // upper-case UUID; the file is "<id>.fill"
    QString path; // the photo
    // The backup of the photo as it was and the hidden copy that becomes the
    // dated photo; both empty when only the file's date changes.
    QString backupPath;
    QString copyPath;
    // The digest of the photo as it was, which the backup holds; absent in
    // notes written before backups had one.
    std::optional<QString> backupDigest;
    // The hidden copy a roll-back of the fill puts the original back
    // through, named here before it is made; empty while none runs.
    QString undoCopyPath;
    // A bookmark (Platform::FolderBookmark) of the folder the hidden copies
    // are made in, to find one that has a name after the user renamed or
    // moved the folder; empty where none could be made.
    QByteArray copyFolder;
    // The photo as the fill leaves it, once known: its size and file number
    // (a date written inside makes a new file; a file date alone keeps both).
    std::optional<qint64> datedSize;
    std::optional<quint64> datedNumber;
    // The digest of the bytes written into the dated photo: a change made in
    // place keeps size and number, never the digest.
    std::optional<QString> datedDigest;
    // The photo's file number before a date was written inside: while the
    // file under its name still has it, the dated copy never took its place.
    std::optional<quint64> originalNumber;
    // The modification time the fill gives the photo, and the one it had.
    qint64 dateMs = 0;
    std::optional<qint64> oldModifiedMs;
    // The History sentence for the fill, when it is the set's lead.
    QString text;

    bool operator==(const FillNote&) const = default;

    // A new note with a fresh id.
    static FillNote make(const QString& path);

    // Whether the file found at `at` (the note's path when empty) is the
    // photo as the fill left it: its size and number, and the digest of its
    // bytes where the note holds one.
    bool isDated(const Platform::FileSystem::FileStat& found, const QString& at = {}) const;
    // Whether the dated photo may have taken the original's place: the
    // backup was made and the note says how to know the dated photo. Unless
    // the hidden copy was found still standing apart (then it never took the
    // place, and the next start clears what the note says of it), the
    // backup may then hold the only original, whatever stands at the path.
    bool mayHaveDated() const;
    // What undo needs of the dated photo at the note's path: the digest of
    // the bytes written, or, from a note that holds none, its digest read
    // now; none when it cannot be read.
    std::optional<DateFill::Done> done() const;
    // Puts the photo back as it was, from the backup, or sets its old date
    // back when only that changed. True when it is back, and the note then
    // gone from folder; otherwise outcome, when given, says why not (a
    // backup changed since the fill is never put in). The hidden copy it
    // goes through is named in the note, written again into folder first,
    // so that a stop meanwhile leaves no copy the next start does not know.
    bool rollBack(const QString& folder, DateFill::UndoOutcome* outcome = nullptr);
    // Whether a roll-back of the note (one that named its copy) got as far as
    // putting the photo back: the dated photo no longer stands at the path,
    // and its backup is gone or the photo there holds the backup's bytes.
    bool isRolledBack() const;
    // Where a hidden copy the note names (copyPath or undoCopyPath) stands
    // now: at that path, or, where the user renamed or moved its folder since,
    // under its name in that folder wherever it went, found by copyFolder or
    // among the old folder's siblings. Empty when it stands nowhere that
    // can be told. Its name, a fresh UUID and the photo's, is the fill's alone.
    QString hiddenCopyNow(const QString& recorded) const;

    // Whether the dated copy surely never took the photo's place: the photo
    // is still the file it was before the fill, at its path or under its
    // name in its folder wherever that went.
    bool isUnreplaced() const;

    // Whether a file name is that of the hidden copy a roll-back of the photo
    // named photoName goes through: ".tidewren-undo-", an upper-case UUID,
    // "-" and the photo's name.
    static bool isUndoCopyName(const QString& name, const QString& photoName);

    // Whether a file name is that of the hidden copy a fill of the photo
    // named photoName makes beside it: ".tidewren-", an upper-case UUID, "-"
    // and the photo's name, nothing else.
    static bool isCopyName(const QString& name, const QString& photoName);

    // The name the bookkeeping removes it by, as it removes a journal: "<id>.fill".
    QString fileName() const;
    static bool isNoteFileName(const QString& name);

    // Written whole and flushed under "<id>.fill" in folder; an error is a sentence.
    Result<Done, QString> write(const QString& folder) const;
    // Every readable note in folder, by id.
    static QList<FillNote> pending(const QString& folder);
    // Removes "<name>" from folder when it is a note's name.
    static Result<Done, QString> remove(const QString& fileName, const QString& folder);

    QByteArray encoded() const;
    static std::optional<FillNote> decoded(const QByteArray& json);
};

} // namespace Engine
