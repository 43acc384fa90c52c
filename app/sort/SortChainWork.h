#pragma once

// The values one sort of a photo set carries from planning to recording, and
// what the detached jobs hand back. Private to the sort chain's files.

#include "app/sort/LeftInPlace.h"
#include "app/sort/MoveBookkeeping.h"
#include "app/sort/SortChain.h"

#include "engine/DateFill.h"
#include "engine/FileFacts.h"
#include "engine/MoveJournal.h"
#include "engine/SorterFiles.h"

#include <QLocale>

#include <mutex>
#include <utility>
#include <variant>

namespace Sort {

struct SortChain::SetWork {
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
    // Per file of the set: the state it kept while the set waited for a
    // writer that cannot be seen, once long enough (QuietWaits.h).
    QList<std::optional<Platform::SafeFile::FileState>> quietSince;
    WorkPriority priority = WorkPriority::utility;
    WorkLane lane = WorkLane::quick;

    // The History sentence for the lead's date fill; empty without a found date.
    QString leadFillText() const
    {
        if (!facts.foundDate)
            return {};
        return Engine::DateFill::doneText(facts.foundDateOrigin.value_or(Engine::DateOrigin::fileName),
                                          *facts.foundDate, QLocale());
    }

    QStringList paths() const
    {
        QStringList list;
        for (const FileEntry& e : set.all())
            list.append(e.path);
        return list;
    }
};

struct SortChain::DateFillOutcome {
    std::variant<Engine::DateFill::Done, Engine::DateFill::Refusal> value;
};

struct SortChain::FileJobOutcome {
    // The journal file written for the set, or the batch's that holds its
    // journal; none when it could not be written.
    std::optional<QString> journalID;
    // The set's own journal, in its file or in the batch's: its records name it.
    std::optional<QString> setJournalID;
    // Nothing moved: the set's journal could not be written.
    bool journalUnwritten = false;
    std::optional<QString> identical;
    // Where the files are now, one per file; or the error that stopped the set.
    std::optional<std::variant<QStringList, Engine::Sorter::SortError>> result;
    QList<QStringList> tags;
    QList<std::optional<DateFillOutcome>> fills;
    // The notes the fills wrote (FillNote.h), by file name.
    QStringList fillNotes;
};

// One batch's file work, carried out by one worker job: the sets' free
// names and journals (one journal file for the sets planned together,
// flushed before the first of them moves), the moves, and the records of
// what moved, as plain rows. Each set's outcome is handed back through the
// channel as soon as the set is done, while the job goes on with the next.
struct SortChain::BatchJob {
    QList<SetWork> works;
    QDateTime now;
    // Set by a stop request: no further set of the batch starts.
    CancelToken stop;
    // Set while the planned sort must not go on (heat, memory, new files
    // waiting for their turn): no further set starts; the sort takes the
    // rest up again later.
    CancelToken hold;
    // Set as the program quits: no further set starts.
    CancelToken quit;
    // The files left in place as the GUI thread has them now.
    std::shared_ptr<LeftInPlace::Shared> left;
    std::function<void(qsizetype)> gate;
    // Held by the GUI thread for the job's whole run; the job names the
    // paths it touches in it first, and adds the numbered free names it takes.
    Engine::OwnChanges* own = nullptr;
    std::shared_ptr<SetChannel> channel;
};

struct SortChain::SetOutcome {
    // The set's place among the batch's works.
    qsizetype index = -1;
    // On the first set of the sets planned together: their journal file,
    // and how many sets it covers.
    std::optional<QString> sharedJournal;
    int shares = 0;
    // False when a stop came before the set started, or the user left it in place.
    bool carried = false;
    bool left = false;
    FileJobOutcome job;
    // The records of a set that moved or copied, lead first.
    QList<RecordRow> rows;
    // The file numbers of the placed files, 0 where unread.
    QList<quint64> placedNumbers;
    // The destination folder with its links resolved.
    QString realFolder;
};

// The outcomes a batch's job has handed over and the GUI thread not yet
// taken, in the order the sets were done. The job wakes the GUI thread when
// the first of them waits; the GUI thread takes all that wait at once.
struct SortChain::SetChannel {
    std::mutex mutex;
    QList<SetOutcome> ready;
    std::function<void()> wake;

    void push(SetOutcome set)
    {
        bool first = false;
        {
            const std::lock_guard lock(mutex);
            first = ready.isEmpty();
            ready.append(std::move(set));
        }
        if (first && wake)
            wake();
    }
    QList<SetOutcome> take()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(ready, {});
    }
};

struct SortChain::InPlaceOutcome {
    QList<QStringList> tags;
    QList<std::optional<DateFillOutcome>> fills;
    QStringList fillNotes;
};

} // namespace Sort
