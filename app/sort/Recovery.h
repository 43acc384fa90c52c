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

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Engine {
struct MoveJournal;
}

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
    // Whether every member of a journal goes from inside a watched folder to
    // inside one or a folder of its rules (or a folder the user chose for a
    // skipped file still on record): where the program itself moves files.
    bool inKnownPlaces(const Engine::MoveJournal& journal);

private:
    bool alreadyRecorded(const Engine::MoveJournal& journal);
    bool skippedRecordOf(const QString& sourcePath);
    void recordFinished(const Engine::MoveJournal& journal, const QStringList& paths,
                        const QHash<QString, QString>& trashNotes,
                        const QList<std::optional<Engine::FillNote>>& dated);
    // keptBackups: the originals of photos left dated, which the record names.
    void recordPutBack(const Engine::MoveJournal& journal, const QString& firstSentence,
                       const QHash<QString, QString>& trashNotes, const QStringList& keptBackups);
    // The backups of the notes whose dated photo stands at its path.
    static QStringList datedBackups(const QList<Engine::FillNote>& fills);
    // A fill's note that no journal left at start names: finished with a
    // record already, or rolled back.
    void settleFill(const Engine::FillNote& note);

    SortEngine& m_engine;
};

} // namespace Sort
