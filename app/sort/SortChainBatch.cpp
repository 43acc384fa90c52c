// Carrying out a batch of planned sets in one worker job: their free names
// and one journal for them (on disk and flushed before the first moves), the
// moves, and the record rows of what moved. The GUI thread gets each set's
// plain result as the set is done and records it at once.

#include "app/sort/Detached.h"
#include "app/sort/SortChain.h"
#include "app/sort/SortChainWork.h"
#include "app/sort/SortEngine.h"

#include "engine/Calendar.h"
#include "engine/FolderWatcher.h"
#include "engine/MoveJournal.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/Observed.h"
#include "platform/SafeFile.h"

#include <QElapsedTimer>
#include <QTimer>

namespace Sort {

namespace {

QString parentFolder(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

} // namespace

QList<QFuture<QList<SortChain::FactsResult>>> SortChain::startBatchFacts(QList<FileEntry> leads,
                                                                         QList<Engine::RuleSpec> rules,
                                                                         QList<SurveyMemo> memos, QDateTime now,
                                                                         WorkPriority priority, WorkLane lane)
{
    // Two jobs share a longer batch: reading facts waits on the disk. A
    // survey's facts serve while the file is unchanged since.
    const auto readRange = [leads, rules, memos, now](qsizetype from, qsizetype to) {
        QList<FactsResult> results;
        results.reserve(to - from);
        for (qsizetype i = from; i < to; ++i) {
            const FileEntry& lead = leads.at(i);
            const SurveyedLead* surveyed = i < memos.size() ? memos.at(i).lead.get() : nullptr;
            if (surveyed && surveyed->rules && *surveyed->rules == rules && surveyed->isCurrent(lead.path))
                results.append(FactsResult { surveyed->plan, surveyed->facts });
            else
                results.append(SortChain::facts(lead, rules, now));
        }
        return results;
    };
    // Only files without a survey's facts are read from the disk; those with
    // them need a look at the file's size and times alone, which one job does.
    const auto fresh = std::count_if(memos.cbegin(), memos.cend(), [](const SurveyMemo& memo) { return !memo.lead; })
        + std::max<qsizetype>(0, leads.size() - memos.size());
    const qsizetype half = fresh >= 8 ? leads.size() / 2 : leads.size();
    QList<QFuture<QList<FactsResult>>> parts;
    parts.append(detached(priority, lane, [readRange, half] { return readRange(0, half); }));
    if (half < leads.size())
        parts.append(
            detached(priority, lane, [readRange, half, total = leads.size()] { return readRange(half, total); }));
    return parts;
}

void SortChain::claimChanges(const QList<SetWork>& works, Engine::OwnChanges& own)
{
    // The watchers leave the job's own changes out, also of the folders it
    // makes; the job adds the numbered names it takes.
    QStringList touched;
    QStringList departures;
    QSet<QString> folders;
    for (const SetWork& work : works) {
        for (const QString& name : work.names)
            touched.append(work.plan.folder + QLatin1Char('/') + name);
        departures.append(work.paths());
        if (folders.contains(work.plan.folder))
            continue;
        folders.insert(work.plan.folder);
        for (QString folderPath = work.plan.folder;
             !folderPath.isEmpty() && !Platform::FileSystem::exists(folderPath);
             folderPath = parentFolder(folderPath))
            touched.append(folderPath);
    }
    // A file the job moves away leaves its name free: a new file arriving
    // under it at once (the same download again) is not the job's.
    own.add(touched, departures);
}

QCoro::Task<> SortChain::moveSets(QList<SetWork> works, QList<qsizetype> indexes, WorkPriority priority,
                                  std::function<void(qsizetype)> done, std::optional<Halt> halt)
{
    QPointer<SortChain> guard(this);
    // Each set is recorded, counted, announced and made undoable as soon as
    // the GUI thread gets to it, while the job goes on with the next: a slow
    // copy never keeps the sets done before it waiting. Sets that land
    // faster than a frame wait together for the next recording, which takes
    // them to the store in one batch.
    struct Pace {
        qint64 every = 0;
        QElapsedTimer since;
        bool due = false;
    };
    const auto channel = std::make_shared<SetChannel>();
    const auto pace = std::make_shared<Pace>();
    pace->every = m_recordPace.count();
    const auto drain = std::make_shared<std::function<void()>>();
    *drain = [this, guard, channel, pace, weakDrain = std::weak_ptr(drain), works, indexes, done] {
        if (!guard)
            return;
        const qint64 left = pace->since.isValid() ? pace->every - pace->since.elapsed() : 0;
        if (left > 0) {
            if (!pace->due) {
                pace->due = true;
                QTimer::singleShot(std::chrono::milliseconds(left), QCoreApplication::instance(), [weakDrain, pace] {
                    pace->due = false;
                    if (const auto drainNow = weakDrain.lock(); drainNow && *drainNow)
                        (*drainNow)();
                });
            }
            return;
        }
        const QList<SetOutcome> ready = channel->take();
        if (ready.isEmpty())
            return;
        pace->since.start();
        afterSets(works, indexes, ready, done);
    };
    // A quit records what the job handed back at once, due or not: those
    // files are moved, and the quit's commit is the last.
    const auto recordNow = std::make_shared<std::function<void()>>([pace, drain] {
        pace->since.invalidate();
        if (*drain)
            (*drain)();
    });
    std::erase_if(m_recordHandedBack, [](const auto& batch) { return batch.expired(); });
    m_recordHandedBack.push_back(recordNow);
    channel->wake = [drain] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [drain] {
                if (*drain)
                    (*drain)();
            },
            Qt::QueuedConnection);
    };

    BatchJob job;
    job.works = works;
    job.now = m_engine.clock().now();
    if (halt) {
        job.stop = halt->stop();
        job.hold = halt->hold();
    }
    job.quit = m_quit;
    job.left = m_engine.left().shared();
    job.gate = m_batchGate;
    job.channel = channel;
    // Made here, where the clock is read, and ended here once the job is
    // done; the job names its paths in it before it touches anything.
    const std::shared_ptr<Engine::OwnChanges> own = jobScope({});
    job.own = own.get();
    QFuture<void> running
        = detached(priority, halt ? WorkLane::lengthy : WorkLane::quick, [job] { carryOut(job); });
    co_await running;
    // What the job handed back after the GUI thread last recorded; then the
    // outcomes' state goes here, on the GUI thread, and a wake still on its
    // way finds nothing to do. A chain gone meanwhile records nothing: the
    // next start reads the journal.
    if (guard) {
        pace->since.invalidate();
        (*drain)();
    }
    *drain = nullptr;
}

void SortChain::stopForQuit()
{
    m_quit->store(true);
    // A set is handed back once its files are where it put them: left to the
    // pace or the event loop, which runs no more, its records would wait for
    // the next start to read its journal, and History would say until then
    // that its files wait where they were.
    const auto batches = m_recordHandedBack;
    for (const auto& batch : batches)
        if (const auto recordNow = batch.lock())
            (*recordNow)();
}

void SortChain::carryOut(BatchJob job)
{
    if (job.own)
        claimChanges(job.works, *job.own);
    // The program's end (SafeFile's stop) halts the job too where the quit
    // itself was not heard, as when the program's objects simply go.
    const auto halted = [&job] {
        return (job.stop && job.stop->load()) || (job.hold && job.hold->load()) || (job.quit && job.quit->load())
            || Platform::SafeFile::isStopping();
    };
    QHash<QString, QString> realFolders;
    // What the job learns of volumes and destination folders holds for it alone.
    Platform::FileSystem::VolumeIdentities volumes;
    Engine::Sorter::Pass pass;
    qsizetype next = 0;
    // The sets not started when the job halts are handed back by none of
    // their outcomes: nothing was written for them.
    while (next < job.works.size() && !halted()) {
        // Names for as many sets as take no name another of them was given;
        // the rest are named against what these leave.
        QList<qsizetype> group;
        QSet<QString> reserved;
        for (; next < job.works.size(); ++next) {
            SetWork& work = job.works[next];
            planJournal(work, job.now, &volumes);
            QStringList paths;
            for (const Engine::MoveJournal::Member& member : work.journal->members)
                paths.append(member.destination);
            if (std::any_of(paths.cbegin(), paths.cend(), [&](const QString& p) { return reserved.contains(p); }))
                break;
            for (const QString& path : std::as_const(paths))
                reserved.insert(path);
            group.append(next);
        }

        std::optional<QString> batchID;
        if (group.size() > 1) {
            // One journal for the sets, on disk before any of them moves: one
            // flush instead of one per set. Unwritten, each set writes its own.
            QList<Engine::MoveJournal> journals;
            for (const qsizetype i : std::as_const(group))
                journals.append(*job.works.at(i).journal);
            const QString id = Engine::MoveJournal::make(job.now).id;
            if (Engine::MoveJournal::writeBatch(journals, id, job.works.first().journalFolder)) {
                batchID = id;
                // Each set keeps its journal: its records name it.
                for (const qsizetype i : std::as_const(group))
                    job.works[i].batchJournalID = id;
            }
        }

        for (const qsizetype i : std::as_const(group)) {
            const SetWork& work = job.works.at(i);
            SetOutcome set;
            set.index = i;
            if (batchID && i == group.first()) {
                // Handed over first: the file stays until each set's share is taken.
                set.sharedJournal = batchID;
                set.shares = static_cast<int>(group.size());
            }
            if (job.gate)
                job.gate(i);
            // Not moved: its part of the batch journal is done with.
            if (halted()) {
                set.job.journalID = batchID;
                job.channel->push(std::move(set));
                continue;
            }
            // Left in place since it was planned and unchanged since.
            if (job.left && job.left->holds(work.set.lead.path, work.set.lead.size)) {
                set.left = true;
                set.job.journalID = batchID;
                job.channel->push(std::move(set));
                continue;
            }
            if (job.own) {
                for (qsizetype n = 0; n < work.freeNames.size() && n < work.names.size(); ++n)
                    if (work.freeNames.at(n) != work.names.at(n))
                        job.own->add(work.plan.folder + QLatin1Char('/') + work.freeNames.at(n));
            }
            set.carried = true;
            set.job = fileJob(work, &pass);
            if (set.job.result && std::holds_alternative<QStringList>(*set.job.result) && !set.job.identical) {
                // Each placed file's number is read once: the record keeps
                // it, and the folder's handled set gets it.
                for (const QString& path : std::get<QStringList>(*set.job.result))
                    set.placedNumbers.append(Platform::FileSystem::fileNumber(path, volumes).value_or(0));
                set.rows = rowsFor(work, set.job, set.placedNumbers);
                auto real = realFolders.constFind(work.plan.folder);
                if (real == realFolders.constEnd())
                    real = realFolders.insert(work.plan.folder,
                                              Platform::FileSystem::realPath(work.plan.folder).value_or(QString()));
                set.realFolder = *real;
            }
            job.channel->push(std::move(set));
        }
    }
}

QList<RecordRow> SortChain::rowsFor(const SetWork& work, const FileJobOutcome& outcome,
                                     const QList<quint64>& numbers)
{
    QList<RecordRow> rows;
    const QStringList placed = std::get<QStringList>(*outcome.result);
    const bool copies = work.plan.rule.action == Engine::RuleAction::copy;
    const QList<FileEntry> files = work.set.all();
    for (int i = 0; i < files.size() && i < work.names.size() && i < placed.size(); ++i) {
        const FileEntry& file = files.at(i);
        const QString& path = placed.at(i);
        RecordRow row;
        row.fileName = file.name;
        row.sourcePath = file.path;
        row.destinationPath = path;
        row.ruleName = work.plan.rule.name;
        row.setID = work.setID;
        row.isCopy = copies;
        row.isSmartNamed = work.isSmartNamed;
        row.journalID = outcome.setJournalID.value_or(QString());
        row.reusesOpen = i == 0;
        row.tagsAdded = i < outcome.tags.size() ? outcome.tags.at(i).join(QLatin1Char(',')) : QString();
        if (copies) {
            row.note = QStringLiteral("Copied. The original stays in ")
                + Engine::Text::lastComponent(parentFolder(file.path)) + QLatin1Char('.');
        } else {
            // The same 64 bits, read back as signed.
            row.movedFileID = static_cast<qint64>(numbers.value(i, 0));
            const QString actual = Engine::Text::lastComponent(path);
            const QString& planned = work.names.at(i);
            if (actual != planned)
                row.note = QStringLiteral("Renamed to ") + actual + QStringLiteral(", ") + planned
                    + QStringLiteral(" already existed");
            if (work.quietSince.value(i))
                row.note = SortEngine::appendSentence(QuietWaits::waitedNote(), row.note);
        }
        rows.append(row);
    }
    return rows;
}

Store::WatchedFolder* SortChain::folderHoldingPlaced(const QString& folder, const QString& realFolder,
                                                     QHash<QString, Store::WatchedFolder*>& known)
{
    // The files of a batch share a few destination folders: one look-up each.
    auto it = known.constFind(folder);
    if (it == known.constEnd())
        it = known.insert(folder, m_engine.bookkeeping().folderHolding(folder, realFolder));
    return *it;
}

void SortChain::afterSets(const QList<SetWork>& works, const QList<qsizetype>& indexes,
                           const QList<SetOutcome>& sets, const std::function<void(qsizetype)>& done)
{
    // A batch journal's shares are known before any of its sets is taken.
    for (const SetOutcome& set : sets)
        if (set.sharedJournal)
            m_engine.bookkeeping().shareJournal(*set.sharedJournal, set.shares);

    QList<RecordRow> rows;
    QList<const SetOutcome*> placedSets;
    for (const SetOutcome& set : sets) {
        if (set.index < 0 || set.index >= works.size())
            continue;
        if (!set.carried) {
            if (set.job.journalID)
                m_engine.bookkeeping().takeJournal(*set.job.journalID);
            if (set.left)
                done(indexes.at(set.index));
            continue;
        }
        if (set.rows.isEmpty()) {
            // Already filed, failed or still being written: recorded one by one.
            afterFileJob(works.at(set.index), set.job);
            done(indexes.at(set.index));
            continue;
        }
        rows.append(set.rows);
        placedSets.append(&set);
    }
    if (placedSets.isEmpty())
        return;

    // Every write of these sets (records, date fills, the tally, handled
    // sets) goes to the store's writer together, which also commits them.
    (void)m_engine.left().sizes();
    const Store::Context::Batch batch(m_engine.container());
    const MoveBookkeeping::Recorded recorded = m_engine.bookkeeping().record(rows, m_engine.clock().now());
    m_engine.left().forget(recorded.reusedSources);

    QList<const Store::MoveRecord*> leads;
    leads.reserve(placedSets.size());
    QHash<QString, Store::WatchedFolder*> holders;
    QHash<QString, Store::WatchedFolder*> sources;
    qsizetype at = 0;
    int placedFiles = 0;
    for (const SetOutcome* set : std::as_const(placedSets)) {
        const SetWork& work = works.at(set->index);
        const QList<Store::MoveRecord*> records = recorded.records.mid(at, set->rows.size());
        at += set->rows.size();
        const QStringList placed = std::get<QStringList>(*set->job.result);
        const QList<FileEntry> files = work.set.all();
        // Files moved out of their watched folder's tree leave its stored
        // handled set; a copy's original stays.
        Store::WatchedFolder* source = work.plan.rule.action == Engine::RuleAction::copy
            ? nullptr
            : folderHoldingPlaced(parentFolder(work.set.lead.path), {}, sources);
        QList<quint64> gone;
        for (qsizetype n = 0; n < set->placedNumbers.size() && n < placed.size(); ++n) {
            const QString& path = placed.at(n);
            const QString folder = parentFolder(path);
            // The real folder the job read is the placed files' own.
            const QString realFolder = folder == work.plan.folder ? set->realFolder : QString();
            Store::WatchedFolder* holder = folderHoldingPlaced(folder, realFolder, holders);
            if (holder && set->placedNumbers.at(n) != 0)
                m_engine.handled().addHandled(set->placedNumbers.at(n), *holder);
            // One that stayed within the tree may be listed by its scans.
            if (source && holder != source && n < files.size() && !Engine::Sorter::isInside(folder, source->path()))
                gone.append(files.at(n).id);
        }
        if (!gone.isEmpty())
            m_engine.handled().noteGone(gone, source->uuid());
        recordDateFills(set->job.fills, records, placed, work.facts);
        for (const FileEntry& file : files)
            m_quiet.forget(file.path);
        placedFiles += static_cast<int>(placed.size());
        // The fills' notes go with the journal, once these records are on the disk.
        for (const QString& note : set->job.fillNotes)
            m_engine.bookkeeping().takeJournal(note);
        if (set->job.journalID)
            m_engine.bookkeeping().takeJournal(*set->job.journalID);
        if (!records.isEmpty())
            leads.append(records.first());
    }
    m_engine.sortedCount().count(placedFiles);
    m_engine.raiseUnsortedGeneration();
    m_engine.announceSorted(leads);
    m_engine.bookkeeping().finished(static_cast<int>(placedSets.size()));
    for (const SetOutcome* set : std::as_const(placedSets))
        done(indexes.at(set->index));
}

} // namespace Sort
