#pragma once

// Recovery at start: move sets whose journal outlived the program are
// finished or put back and recorded in History, and date backups that no
// record names are deleted; later, History pruning deletes the date backups
// of the records it deletes here too.
//
// GUI thread: it runs there before any folder is watched, and reads and
// writes the journals and the store's records there.

#include "app/store/Models.h"
#include "engine/FillNote.h"
#include "engine/MoveJournal.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Sort {

class SortEngine;

class Recovery {
public:
    explicit Recovery(SortEngine& engine);

    // Resolves and records every journal left behind; each goes once its
    // records are committed and the store's log flushed.
    void recoverJournal();
    // Deletes the date backups no record names.
    void cleanUpLeftovers();
    // Deletes the date backups of records History pruning is about to delete.
    void pruneDateBackups(const QList<Store::MoveRecord*>& records);
    // The same by the backups the records name.
    void pruneDateBackups(const QStringList& backups);
    // The part of the record's note that recovery at start wrote, else empty.
    static QString note(const Store::MoveRecord& record);
    // Whether a note says the user changed or took the file while the
    // program was stopped (the start's record of it says so).
    static bool saysChangedWhileStopped(const QString& note);
    // Whether every member of a journal goes from inside a watched folder to
    // inside one or a folder of its rules (or a folder the user chose for a
    // skipped file still on record): where the program itself moves files.
    bool inKnownPlaces(const Engine::MoveJournal& journal);

private:
    bool alreadyRecorded(const Engine::MoveJournal& journal);
    bool skippedRecordOf(const QString& sourcePath);
    void recordFinished(const Engine::MoveJournal& journal, const Engine::MoveJournal::Outcome& outcome,
                        const QHash<QString, QString>& trashNotes, const QList<Engine::FillNote>& fills);
    // The date fill of a finished member, at its destination, done anew;
    // the sentence its record gets (the fill's, or why the date was not
    // written), the fill itself on the record.
    QString fillAgain(const Engine::MoveJournal& journal, int member, const QString& path,
                      const QList<Engine::FillNote>& notes, Store::MoveRecord* record);
    void recordPutBack(const Engine::MoveJournal& journal, const QString& firstSentence,
                       const QHash<QString, QString>& trashNotes);
    // The "moved" record of a member whose file stands at path: the file's
    // waiting record when it has one (one record per file), else a new one.
    Store::MoveRecord* recordArrived(const Engine::MoveJournal& journal, const Engine::MoveJournal::Member& member,
                                     const QString& path);
    // A set that does not end finished may still have files standing where
    // the stopped sort put them (left alone, or not to be put back): each
    // gets a record of where it stands, with the sentence that says why
    // the set is not together. True when the lead is one of them. Members
    // a fill's note names (kept) are recorded from their note instead.
    bool recordStanding(const Engine::MoveJournal& journal, const QString& sentence,
                        const QList<Engine::FillNote>& kept);
    // A record of its own for the photo a fill's note names, which names the
    // backup that may hold the photo's only original.
    void recordKept(const Engine::MoveJournal& journal, const Engine::FillNote& note);
    // A fill's note that no journal left at start names: finished with a
    // record already, or rolled back.
    void settleFill(Engine::FillNote& note);
    // The record of a photo sorted in place whose fill could not be rolled
    // back (why: the outcome of the roll-back): dated, and how to undo it
    // as far as that can still be done.
    void recordDatedInPlace(const Engine::FillNote& note, Engine::DateFill::UndoOutcome why);
    // The other files of a kept photo's shot, beside it and without a record.
    void recordKeptBeside(Store::MoveRecord& photo);

    SortEngine& m_engine;
};

} // namespace Sort
