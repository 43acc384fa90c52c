#pragma once

// Undo and redo: a sorted file goes back to where it came from and its
// History record becomes "undone"; a photo set goes back whole or not at all;
// redo hands undone files back to their folder's scan. A refusal is a
// sentence among problems(), by record, never an error raised to the user.
//
// Every undo that touches a file is journaled like a move before its first
// file is touched (the records, the paths both ways, the hidden copies the
// photos' dates go back through), and its journal goes only once its records
// are committed; recover() finishes or rolls back one left by a stop.
//
// GUI thread: the records and the state live there. The file work of every
// undo (digests, the backup's copy and the replace, moves, the Trash) runs
// on a worker, so that the window answers throughout, while scans of the
// folder the files go back into (or stand in) wait; its records change when
// it is done. A quit stops it between its pieces and leaves it to its
// journal.

#include "app/sort/MoveBookkeeping.h"
#include "app/store/Models.h"
#include "engine/DateFill.h"
#include "engine/MoveJournal.h"
#include "engine/SorterFiles.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Sort {

class SortEngine;

class UndoMoves final : public QObject {
    Q_OBJECT

public:
    explicit UndoMoves(SortEngine& engine);

    // True when the undo is under way: its records become "undone" once its
    // files are back, or get the sentence why not among problems(). False
    // when it was refused at once, with its sentence there.
    bool undo(Store::MoveRecord* record);
    // The text of a record's uuid, as a notification carries it.
    bool undo(const QString& recordID);
    // Hands an undone file back to its folder's scan; true when a scan was asked for.
    bool redo(Store::MoveRecord* record);

    // At start, before any folder is watched: brings the files and records
    // of an undo the program was stopped in to one end, finished or as they
    // were before it, and removes the journal once that is committed. A
    // journal whose records, paths or folders do not match the History and
    // the folders the store knows, or whose files are not where its step
    // says, touches nothing: it goes, with a line on stderr. Its files are
    // looked for in their folder wherever the user took it on its disk.
    // goOn is asked between and within its pieces: false stops it there,
    // recording nothing, its journal kept for the next start.
    void recover(const Engine::MoveJournal& journal, const std::function<bool()>& goOn);

    // The program is ending: an undo under way stops between its pieces,
    // records nothing, and its journal is finished at the next start.
    void stopForQuit();

    // An undo's files are on their way on a worker.
    bool isBusy() const { return !m_running.isEmpty(); }
    // Scans of the watched folder wait: an undo is putting files back into it.
    bool holdsScansOf(const QString& folderPath) const { return m_heldFolders.contains(folderPath); }

    // The order in which a photo set's files lead: heic/heif, jpg, jpeg, raw, the rest.
    static int photoSetRank(const QString& fileName);
    static bool precedesInSet(const Store::MoveRecord& a, const Store::MoveRecord& b);

    // The sentence for a written date that did not come out of its photo;
    // empty for restored and missing.
    static QString whyDateStays(Engine::DateFill::UndoOutcome outcome);

    // Why the last undo (or sort again) of a record was refused, by record.
    const QHash<Store::PersistentID, QString>& problems() const { return m_problems; }
    void setProblem(const Store::MoveRecord& record, const QString& sentence);
    void clearProblem(const Store::MoveRecord& record);

    // The file work of one undo, in plain values, and what it hands back.
    struct Work {
        Engine::MoveJournal journal; // with its undo form
        QString journalFolder;
        // Per member: what undoing its written date needs.
        QList<std::optional<Engine::DateFill::Done>> dates;
        // trashCopy: per member, the file its copy was made from.
        QStringList originals;
    };
    struct WorkDone {
        // The quit came: what was done is the journal's to settle.
        bool stopped = false;
        // The journal could not be written: nothing was touched.
        QString journalProblem;
        // move: what stopped the files going back; they are where they were.
        std::optional<Engine::Sorter::SortError> failure;
        // Per member, for those with a written date.
        QList<std::optional<Engine::DateFill::UndoOutcome>> dates;
        // trashCopy: per member, why its copy stays; empty when it is in the Trash.
        QStringList refusals;
    };
    // Any thread: writes the journal, then moves, trashes and restores,
    // asking goOn between the pieces of its work.
    static WorkDone run(const Work& work, const std::function<bool()>& goOn);

Q_SIGNALS:
    void problemsChanged();

private:
    // The check at the head of an undo: a store that cannot be written takes none.
    bool refusedForStore(const Store::MoveRecord& record);
    struct Running {
        Engine::MoveJournal journal;
        QList<Store::PersistentID> records;
        bool wholeSet = false;
        QString heldFolder;
    };

    QList<Store::MoveRecord*> undoGroups(Store::MoveRecord* record);
    bool undoPhotoSet(const QList<Store::MoveRecord*>& group);
    bool undoOne(Store::MoveRecord* record);
    // Journals and carries out the move of the records' files back into
    // their source folder, at once or on a worker.
    bool moveBack(const QList<Store::MoveRecord*>& order, bool wholeSet);
    // The copies of one copied set go to the Trash file by file, each while
    // it equals its original, under one journal and one commit: a stop
    // between them is finished at the next start, not left half undone.
    bool undoCopies(const QList<Store::MoveRecord*>& copies);
    bool undoInPlace(Store::MoveRecord* record);
    Work workFor(const QList<Store::MoveRecord*>& records, Engine::MoveJournal::Undo::Kind kind,
                 const QStringList& destinations) const;
    static WorkDone carryOut(const Work& work, const std::function<bool()>& goOn);
    // Records what the work did; true when the records are undone.
    bool apply(const Running& running, const WorkDone& done, MoveBookkeeping::Removal removal);
    void startOnWorker(Running running, Work work);
    void launch(const Running& running, const Work& work);
    void finishUndo(Store::MoveRecord* record, const QString& path);
    void markInPlaceUndone(Store::MoveRecord* record, const QString& dateSentence);
    void markCopyUndone(Store::MoveRecord* record);
    // Why the record's written date can never come out, or empty.
    static QString dateCannotGoBack(const Store::MoveRecord& record);
    // The record's date-fill fields after the outcome, and the sentence for it.
    QString dateSentence(Store::MoveRecord* record, const std::optional<Engine::DateFill::UndoOutcome>& outcome);
    // Commits the records and lets the journal go once they are on disk.
    void commitWith(const QString& journalID, MoveBookkeeping::Removal removal);
    // The folder the files of an undo's move go back into.
    static QString journalTarget(const Engine::MoveJournal& journal);
    bool isRunning(const Store::MoveRecord& record) const;
    // Why a leftover journal is not the undo of its records (all found), or
    // empty when it is.
    QString mismatch(const Engine::MoveJournal& journal, const QList<Store::MoveRecord*>& records);
    // A place of the records where a later sort, with a record of its own,
    // put a file; empty when none did, nothing when the store cannot tell.
    std::optional<QString> sortedAgain(const QList<Store::MoveRecord*>& records);

    SortEngine& m_engine;
    QHash<Store::PersistentID, QString> m_problems;
    QList<Running> m_running;
    QHash<QString, int> m_heldFolders;
    // Raised when the quit begins; the workers read it.
    std::shared_ptr<std::atomic<bool>> m_quit = std::make_shared<std::atomic<bool>>(false);
};

} // namespace Sort
