#pragma once

// The write-ahead record of one move set in flight: written before the first
// file of the set is touched, removed when the set is done, and resolved at
// the next start when the program stopped in between. A plain value; its file
// operations run synchronously on the caller's thread.

#include "engine/FillNote.h"
#include "engine/Result.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Engine {

struct MoveJournal {
    struct Member {
        Member() = default;
        Member(QString sourcePath, QString destinationPath, std::optional<qint64> sourceSize = {},
               std::optional<quint64> number = {}, std::optional<qint64> modified = {})
            : source(std::move(sourcePath))
            , destination(std::move(destinationPath))
            , size(sourceSize)
            , fileNumber(number)
            , modifiedMs(modified)
        {
        }

        QString source;
        // The full path the file is to have, its name already made free.
        QString destination;
        // What the source was when the journal was written, so that a file
        // found at the destination later can be told from another file that
        // took the name meanwhile. A move on one file system keeps the file
        // number; a move to another keeps size and modification time.
        std::optional<qint64> size;
        std::optional<quint64> fileNumber;
        std::optional<qint64> modifiedMs; // milliseconds since 1970, UTC

        // Whether the file at path is the member's own, moved or copied there
        // as the journal noted it; a file put in its place, or changed, is not.
        bool isFileAt(const QString& path) const;

        bool operator==(const Member&) const = default;
    };

    struct Outcome {
        // leftAlone: the files are not what the journal says it was moving,
        // so nothing was touched.
        enum class Kind { finished, putBack, nothingMoved, leftAlone };
        Kind kind = Kind::nothingMoved;
        QStringList destinations; // finished: every member's destination, in member order
        QString reason;           // putBack, leftAlone: the first reason found, a sentence
        // finished: per member, the note of the date fill whose dated photo
        // stands at its destination; none where the file is as it moved.
        QList<std::optional<FillNote>> dated;
        // finished: per member, true where the destination no longer holds
        // the member's file: the set had arrived (a date fill ran), and the
        // user moved or replaced the file since.
        QList<bool> gone;
        // left alone: the notes of the fills whose dated photo may stand in
        // place of its original (FillNote::mayHaveDated()): their backups
        // may hold the only original, and stay named.
        QList<FillNote> kept;
        // finished: per member, true where the file this resolution moved or
        // copied was not as the journal noted it: the user changed it, or put
        // another in its place, while the program was stopped. It went as it
        // is; nothing is to be written into it.
        QList<bool> changed;

        static Outcome finished(QStringList destinations) { return { Kind::finished, std::move(destinations), {}, {}, {}, {}, {} }; }
        static Outcome putBack(QString reason) { return { Kind::putBack, {}, std::move(reason), {}, {}, {}, {} }; }
        static Outcome leftAlone(QString reason) { return { Kind::leftAlone, {}, std::move(reason), {}, {}, {}, {} }; }
        static Outcome nothingMoved() { return {}; }
        bool operator==(const Outcome&) const = default;
    };

    // An undo in flight, written like a move before its first file is
    // touched. Its members go from where the set was sorted (source) back to
    // the place it came from (destination); a copy's member names the copy
    // both ways, as does a file that never left its place.
    struct Undo {
        enum class Kind { move, trashCopy, inPlace };
        // moving: files may be on their way back; dates: every file stands
        // where the undo puts it, and only written dates may still go back.
        enum class Step { moving, dates };
        Kind kind = Kind::move;
        Step step = Step::moving;
        // In member order: the uuid of each member's History record, and the
        // hidden copy its written date goes back through (empty: none).
        QStringList records;
        QStringList dateCopies;
        // In member order: a bookmark (Platform::FolderBookmark) of the folder
        // each member stands in once the undo is done, made before the undo
        // began, so that a start finds its file and hidden copy where the
        // user renamed or moved that folder on its disk meanwhile. Empty
        // entries where none could be made; no list in journals written
        // before it was kept.
        QList<QByteArray> folders {};

        bool operator==(const Undo&) const = default;
    };

    QString id; // upper-case UUID; also the file's name stem
    QList<Member> members;
    bool isCopy = false;
    QString ruleName;
    QStringList tags;
    QString setID;
    bool isSmartNamed = false;
    std::optional<QDateTime> writtenAt;
    // The date the set's rule fills in where a photo has none, and the
    // History sentence for the lead's fill: a stop that cuts the fills short
    // leaves what the next start needs to fill them in at the destinations.
    std::optional<qint64> fillDateMs; // milliseconds since 1970, UTC
    QString fillText;
    // A bookmark (Platform::FolderBookmark) of the folder the members go
    // into, or, where the set's first move is still to make it, of the
    // nearest folder above it; and that folder's path as the destinations
    // name it. With it the next start finds the set where the user renamed
    // or moved the folder meanwhile (relocated()). Empty in journals of
    // earlier versions, and where none could be made.
    QString markedFolder;
    QByteArray folderMark;
    // Present only in the journal of an undo; a move's journal has none.
    std::optional<Undo> undo;

    bool operator==(const MoveJournal&) const = default;

    // A new record with a fresh id, written at `now`. Members that carry no
    // size, file number or modification time get them from their source now;
    // the folder they go into is bookmarked (folderMark).
    // Within a pass over many sets, `volumes` asks each device's volume once.
    static MoveJournal make(QList<Member> members, bool isCopy, const QString& ruleName, const QStringList& tags,
                            const QString& setID, bool isSmartNamed, const QDateTime& now,
                            Platform::FileSystem::VolumeIdentities* volumes = nullptr);
    // An empty record with a fresh id, for callers that fill in the fields.
    // writtenAt is compared with the birth times of real files, so it is
    // the real time, not a test clock's.
    static MoveJournal make(const QDateTime& now = QDateTime::currentDateTimeUtc());

    // Writes "<id>.json" into folder (made when missing) atomically and
    // flushed to disk; an error is a ready sentence. Members written without
    // size, file number or modification time get them from their source.
    Result<Done, QString> write(const QString& folder) const;
    // Every readable journal in folder, in plain order of file names. Files
    // that do not read are left alone and unreported.
    // A batch file ("<batchID>.json" holding several journals) is first
    // split into one journal file each, flushed, before it is removed.
    static QList<MoveJournal> pending(const QString& folder);
    // Writes the journals of several sets as one file "<batchID>.json",
    // atomically and flushed once, so that sets planned together cost one
    // flush instead of one each. batchID has the form of a journal id; the
    // file is removed with remove(batchID, folder).
    static Result<Done, QString> writeBatch(const QList<MoveJournal>& journals, const QString& batchID,
                                            const QString& folder);
    static Result<Done, QString> remove(const QString& id, const QString& folder);

    // Brings a leftover set to one end: nothing moved, finished, or put back.
    // Destinations of this set that prove to be half-written copies go to the
    // Trash and are handed to onTrashed. A journal is only a note of what was
    // being done: unless every file it would act on is a plain file (or a
    // link), and every file it found at both ends is of the size and
    // identity it recorded, nothing is touched and the set is left alone. A
    // member that arrived whole at its destination stands finished whatever
    // came to its source since: that file is not the member's, and is never
    // touched. A member that had not begun (nothing at its destination) goes
    // as its source stands now, changed by the user or not: a move or copy
    // writes nothing into a file. Never fails.
    // A date fill runs only once every file of its set has arrived: a set
    // with a fill's note (FillNote.h; matched by destination) is finished
    // whatever the user did with its files since, its sources never touched;
    // a destination holding the dated photo of a note counts as the
    // member's file.
    Outcome resolve(const std::function<void(const QString& trashed)>& onTrashed = {},
                    const QList<FillNote>& fills = {}) const;

    // The journal as it reads where the user renamed or moved the folder the
    // members go into (on its disk) since it was written: each destination
    // inside that folder named at the same place inside the folder where it
    // went, so that resolve() finishes or puts back the set there. The
    // folder is found by its bookmark; one the set's first move made, which
    // no bookmark knows, or one its bookmark does not find, by a member's
    // own file standing in it (its number; a copy's bytes; a file moved to
    // another disk, its size and times) among the folders beside where it
    // was, never at the member's source. Unchanged where the folder stands
    // where it was, cannot be found, or the journal holds no bookmark. The
    // result holds none.
    MoveJournal relocated() const;

    // Whether a path is one the program writes: absolute, without "." or ".."
    // components, empty components or a trailing slash.
    static bool isPlainPath(const QString& path);

    QByteArray encoded() const;
    static std::optional<MoveJournal> decoded(const QByteArray& json);
};

} // namespace Engine
