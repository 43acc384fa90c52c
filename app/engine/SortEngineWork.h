#pragma once

// The values one sort of a photo set carries from planning to recording, and
// what the detached jobs hand back. Private to the engine's files.

#include "app/engine/SortEngine.h"

#include "engine/DateFill.h"
#include "engine/FileFacts.h"
#include "engine/MoveJournal.h"
#include "engine/SorterFiles.h"

#include <variant>

namespace Sort {

struct SortEngine::SetWork {
    Engine::PhotoSet set;
    Engine::SortPlan plan;
    Engine::FileFacts facts;
    // Planned names, lead first, in the order of the set's files.
    QStringList names;
    // The names the journal promised (free in the destination when planned);
    // the file job uses exactly these.
    QStringList freeNames;
    QString setID;
    bool isSmartNamed = false;
    std::optional<QDateTime> fillDate;
    QString backupFolder;
    // Written by the file job before anything moves, off the GUI thread.
    std::optional<Engine::MoveJournal> journal;
    QString journalFolder;
    // Instead: the batch journal, already on disk, that holds this set's.
    std::optional<QString> batchJournalID;
    bool skipIdentical = true;
    WorkPriority priority = WorkPriority::utility;

    QStringList paths() const
    {
        QStringList list;
        for (const FileEntry& e : set.all())
            list.append(e.path);
        return list;
    }
};

struct SortEngine::DateFillOutcome {
    std::variant<Engine::DateFill::Done, Engine::DateFill::Refusal> value;
};

struct SortEngine::FileJobOutcome {
    // The journal written for the set; none when it could not be written.
    std::optional<QString> journalID;
    std::optional<QString> identical;
    // Where the files are now, one per file; or the error that stopped the set.
    std::optional<std::variant<QStringList, Engine::Sorter::SortError>> result;
    QList<QStringList> tags;
    QList<std::optional<DateFillOutcome>> fills;
};

struct SortEngine::InPlaceOutcome {
    QList<QStringList> tags;
    QList<std::optional<DateFillOutcome>> fills;
};

} // namespace Sort
