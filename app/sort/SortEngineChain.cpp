// The serial sort chain and the planning of one photo set: facts, the second
// look, the title, the names, what kind of work is needed and the journal.

#include "app/sort/Detached.h"
#include "app/sort/FolderSurvey.h"
#include "app/sort/DocumentTitle.h"
#include "app/sort/SortEngine.h"
#include "app/sort/SortEngineWork.h"

#include "engine/FileFactsReader.h"
#include "engine/MoveJournal.h"
#include "engine/PhotoSets.h"
#include "engine/Text.h"
#include "engine/FolderWatcher.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

namespace Sort {

namespace {

// Sorts photo sets one batch after another. linkBatch puts a link on m_sortChain, and runChain
// waits for the link before it, or for a turn from giveTurns, then passes slices to performBatch.
// That reads facts, lets planSet decide on one set at a time and gives the sets needing file work
// to moveSets. Slow work runs through detached() on copied values; the coroutines await it and
// then go on with the engine's records. The engine can be destroyed during an await, so code that
// uses it afterwards checks a QPointer guard first.
constexpr std::chrono::seconds kSecondLook { 2 };
const QString kTitle = QStringLiteral("{title}");

} // namespace

void SortEngine::linkBatch(QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules, QUuid folderID)
{
    // The old end of the chain must be read before m_sortChain is replaced, or the new link would
    // wait for itself.
    ChainLinkPtr previous = m_sortChain;
    ChainLinkPtr self = std::make_shared<ChainLink>();
    m_sortChain = self;
    Q_EMIT sortChainChanged();
    std::optional<Turn> turn;
    if (m_plannedTurns) {
        // New files never wait behind a long planned sort: they go at its
        // next set, and a sort paused for heat or memory lets them go too.
        turn = Turn {};
        // The queue and the link's coroutine hold copies of one turn and reach the same given and
        // done, so giveTurns can wake this link and hear when it has finished.
        m_plannedTurns->waiting.push_back(*turn);
        notePressure();
        resumeCalmWaiters();
    }
    // The link is in place at once, so links keep the order they were added
    // in; its work starts from the event loop, after the scan that made it.
    QMetaObject::invokeMethod(
        this,
        [this, previous, self, sets = std::move(sets), rules = std::move(rules), folderID, turn] {
            // Detached on purpose: its link is what waiters await.
            runChain(previous, self, sets, rules, folderID, turn);
        },
        Qt::QueuedConnection);
}

// Waiting for the newest link is enough, because a link finishes only after the one before it,
// even when it worked out of order on a turn. Links added during the wait are not awaited, and
// with no chain this returns at once.
QCoro::Task<> SortEngine::chainIdle()
{
    const ChainLinkPtr newest = m_sortChain;
    if (newest)
        co_await *newest;
}

QCoro::Task<> SortEngine::runChain(ChainLinkPtr previous, ChainLinkPtr self, QList<Engine::PhotoSet> sets,
                                   QList<Engine::RuleSpec> rules, QUuid folderID, std::optional<Turn> turn)
{
    QPointer<SortEngine> guard(this);
    // A link with a turn does not wait for previous here, since that would put it behind the whole
    // planned sort.
    if (turn)
        co_await *turn->given;
    else if (previous)
        co_await *previous;
    // With slices of 8, for example, 20 sets go as 8, 8 and 4. The index passed to finishSet
    // counts within the slice, so it must be looked up in some, not in sets.
    for (qsizetype start = 0; start < sets.size() && guard; start += kBatchSets) {
        const QList<Engine::PhotoSet> some = sets.mid(start, kBatchSets);
        QCoro::Task<> step = performBatch(some, rules, true, WorkPriority::utility,
                                          [this, some, folderID](qsizetype i) { finishSet(some.at(i), folderID); });
        co_await step;
    }
    if (guard) {
        finishBatch();
        QCoro::Task<> removing = journalsRemoved();
        co_await removing;
    }
    if (turn) {
        // This comes before the wait for previous, because giveTurns stands still until done is
        // finished. It also happens when the engine is gone, so the giver is not left waiting.
        turn->done->finish();
        // Links added later still come after the planned sort.
        if (previous)
            co_await *previous;
    }
    // Outside the guard on purpose: later links and chainIdle await this link and would hang if a
    // destroyed engine left it unfinished.
    self->finish();
}

// Lets waiting links work one at a time, oldest first. The queue is looked at again after each
// turn, so links that join meanwhile are served too, and the shared pointer keeps the queue alive
// across the awaits.
QCoro::Task<> SortEngine::giveTurns(std::shared_ptr<PlannedTurns> turns)
{
    while (!turns->waiting.empty()) {
        const Turn turn = turns->waiting.front();
        turns->waiting.pop_front();
        turn.given->finish();
        co_await *turn.done;
    }
}

void SortEngine::finishSet(const Engine::PhotoSet& set, const QUuid& folderID)
{
    QList<quint64> ids;
    for (const FileEntry& e : set.all())
        ids.append(e.id);
    clearPending(ids, folderID);
}

void SortEngine::finishBatch()
{
    commitGroup();
    scheduleRelief();
}

// A name pattern with the title placeholder needs the text as well, because the title is suggested
// from it.
bool SortEngine::rulesNeedText(const QList<Engine::RuleSpec>& rules)
{
    return std::any_of(rules.cbegin(), rules.cend(), [](const Engine::RuleSpec& rule) {
        return rule.needsText() || rule.renamePattern.contains(kTitle);
    });
}

bool SortEngine::rulesNeedPhotoInfo(const QList<Engine::RuleSpec>& rules)
{
    return std::any_of(rules.cbegin(), rules.cend(),
                       [](const Engine::RuleSpec& rule) { return Engine::needsPhotoInfo(rule); });
}

bool SortEngine::leftUnchanged(const QString& path, qint64 size)
{
    return m_left.holds(path, size);
}

bool SortEngine::skipIdentical() const
{
    return m_settings.boolValue(QStringLiteral("skip.identical")).value_or(true);
}

// Runs on a worker and uses no engine members. The facts and the plan get the same now and
// calendar, so both judge dates from one moment. For "/a/b/c.pdf" the current folder is "/a/b".
SortEngine::FactsResult SortEngine::facts(const FileEntry& entry, const QList<Engine::RuleSpec>& rules,
                                          const QDateTime& now)
{
    const Engine::Calendar calendar = Engine::Calendar::current();
    Engine::FileFacts facts = readFactsFor(entry.path, rules, now, calendar);
    const QString currentFolder = entry.path.left(entry.path.lastIndexOf(QLatin1Char('/')));
    FactsResult result;
    // The plan is made before the facts are moved into the result; the other way round it would be
    // made from emptied facts.
    result.plan = Engine::SortPlan::make(facts, rules, now, calendar, {}, currentFolder);
    result.facts = std::move(facts);
    return result;
}

void SortEngine::recordNoRule(const FileEntry& lead, const QString& note)
{
    recordSkipped(lead.path, lead.name, lead.size, { Engine::SkipReason::noRule, {}, {}, note, true });
    commitLater(std::nullopt);
    raiseUnsortedGeneration();
}

// Removes only a row that says the file was still being written. Rows skipped for another reason,
// or with another status, stay.
void SortEngine::deleteRow(const QString& path)
{
    Store::MoveRecord* record = openRow(path);
    if (!record || record->status() != Store::MoveStatus::skipped
        || record->skipReason() != Engine::SkipReason::stillWriting)
        return;
    // The row is forgotten while the record still exists, so the lookup by path does not keep a
    // pointer to a removed record.
    m_rows.forgetRow(path);
    m_container.remove(record);
    commitLater(std::nullopt);
    raiseUnsortedGeneration();
}

// Calls done(i) itself for sets that need no file work, and passes done on to moveSets for the
// others. Sets left over after a stop or pause, or after the engine is gone, get no call here.
// With no rules nothing is read, and planSet treats the sets as uncaught.
QCoro::Task<> SortEngine::performBatch(QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules,
                                       bool isNewArrival, WorkPriority priority,
                                       std::function<void(qsizetype)> done, QList<SurveyMemo> memos)
{
    QPointer<SortEngine> guard(this);
    // The parts as the workers read them: each set's facts are moved out of
    // them once, not copied into one list first.
    QList<QList<FactsResult>> found;
    if (!rules.isEmpty()) {
        QList<FileEntry> leads;
        leads.reserve(sets.size());
        for (const Engine::PhotoSet& set : std::as_const(sets))
            leads.append(set.lead);
        QList<QFuture<QList<FactsResult>>> parts = startBatchFacts(
            leads, rules, memos, m_clock.now(), priority, isNewArrival ? WorkLane::quick : WorkLane::lengthy);
        for (QFuture<QList<FactsResult>> part : parts) {
            QList<FactsResult> read = co_await part;
            if (!guard)
                co_return;
            found.append(std::move(read));
        }
        // The futures let go of their results, which are then this list's alone.
        parts.clear();
    }
    // Finds set i across the parts, which follow the order of sets. With parts of 3 and 2 results,
    // i = 4 passes the first part, becomes 1 and takes the second result of the next. The result
    // is moved out, so ask once per set; an index past the end gives nothing.
    const auto factsOf = [&found](qsizetype i) -> std::optional<FactsResult> {
        for (QList<FactsResult>& part : found) {
            if (i < part.size())
                return std::move(part[i]);
            i -= part.size();
        }
        return std::nullopt;
    };
    QList<SetWork> planned;
    // Holds the index in sets for the entry at the same place in planned. If set 1 of four needs
    // no move, this is 0, 2, 3, and done can still be called with the original index.
    QList<qsizetype> plannedAt;
    planned.reserve(sets.size());
    plannedAt.reserve(sets.size());
    for (qsizetype i = 0; i < sets.size(); ++i) {
        // A planned sort plans no further set once it must stop or pause:
        // the sets left are taken up again after the pause.
        if (!isNewArrival && (m_stopRequested || m_holdToken->load()))
            break;
        SetWork work;
        QCoro::Task<bool> planning = planSet(sets.at(i), rules, isNewArrival, priority, factsOf(i), &work);
        const bool moves = co_await planning;
        if (!guard)
            co_return;
        if (!moves) {
            done(i);
            continue;
        }
        planned.append(std::move(work));
        plannedAt.append(i);
    }
    if (planned.isEmpty())
        co_return;
    QCoro::Task<> moving = moveSets(planned, plannedAt, isNewArrival, priority, done);
    co_await moving;
}

// Returns true only when *planned has been filled and its files are to be moved, copied or
// renamed. False means the set is settled here or the engine is gone, so the caller checks its
// guard before going on. The planned pointer must stay valid across the awaits.
QCoro::Task<bool> SortEngine::planSet(Engine::PhotoSet set, QList<Engine::RuleSpec> rules, bool isNewArrival,
                                      WorkPriority priority, std::optional<FactsResult> reading,
                                      SetWork* planned)
{
    QPointer<SortEngine> guard(this);
    const FileEntry lead = set.lead;
    if (rules.isEmpty() || !reading) {
        recordUncaught(lead);
        co_return false;
    }

    FactsResult found = std::move(*reading);
    if (wantsSecondLook(found, rules, isNewArrival)) {
        // Browsers write the download source a moment after the file lands.
        co_await Platform::sleepFor(m_clock, kSecondLook, this);
        if (!guard)
            co_return false;
        // The clock is read again, since the first reading is older than the wait.
        QFuture<FactsResult> again = startFacts(lead, rules, m_clock.now(), priority);
        found = co_await again;
        if (!guard)
            co_return false;
    }
    // Checked after the second look, so that a file left in place during that wait is not sorted
    // after all.
    if (!goesOn(lead, found))
        co_return false;

    std::optional<QString> title;
    // The title is asked for only when the chosen plan's name has the placeholder; other sets skip
    // this step.
    if (found.plan->fileName.contains(kTitle)) {
        QFuture<std::optional<QString>> asking
            = startTitle(found.facts.pdfText, priority, isNewArrival ? WorkLane::quick : WorkLane::lengthy);
        title = co_await asking;
        if (!guard)
            co_return false;
    }

    SetWork work = planWork(set, found, title, priority, isNewArrival ? WorkLane::quick : WorkLane::lengthy);
    const WorkKind kind = workKind(work);
    if (kind == WorkKind::nothing) {
        // The file is already as the rule wants it, so a row still calling it unfinished has to
        // go.
        deleteRow(lead.path);
        co_return false;
    }
    if (kind == WorkKind::inPlace) {
        // Held in this scope until the job has ended and its outcome is handled; dropped earlier,
        // the watchers could take the job's own changes for new ones.
        const std::unique_ptr<Engine::OwnChanges> own = ownChanges(work, false);
        QFuture<InPlaceOutcome> job = startInPlaceJob(work);
        const InPlaceOutcome outcome = co_await job;
        if (!guard)
            co_return false;
        afterInPlaceJob(work, outcome);
        co_return false;
    }
    *planned = std::move(work);
    co_return true;
}

// The caller reads `now` from the engine's clock on the GUI thread; the
// worker only gets the value.
QFuture<SortEngine::FactsResult> SortEngine::startFacts(const FileEntry& lead, const QList<Engine::RuleSpec>& rules,
                                                        QDateTime now, WorkPriority priority)
{
    return detached(priority, [lead, rules, now] { return SortEngine::facts(lead, rules, now); });
}

Platform::LanguageModel& SortEngine::languageModel() const
{
    return m_languageModel ? *m_languageModel : Platform::LanguageModel::system();
}

QFuture<std::optional<QString>> SortEngine::startTitle(const QString& text, WorkPriority priority,
                                                       WorkLane lane) const
{
    // The worker gets the pointer and not the engine. It may be null, which askTitle handles, but
    // a model that was set must outlive the job.
    Platform::LanguageModel* model = m_languageModel;
    return detached(priority, lane, [text, model] { return askTitle(text, model); });
}

QFuture<SortEngine::InPlaceOutcome> SortEngine::startInPlaceJob(const SetWork& work)
{
    return detached(work.priority, work.lane, [work] { return inPlaceJob(work); });
}


// A file left in place whose size is unchanged gets no new record, so the choice to leave it
// stands.
void SortEngine::recordUncaught(const FileEntry& lead)
{
    if (!leftUnchanged(lead.path, lead.size))
        recordNoRule(lead);
}

// Only a new arrival that no rule caught, that has no source yet and that a source rule might
// still catch is worth the delay.
bool SortEngine::wantsSecondLook(const FactsResult& found, const QList<Engine::RuleSpec>& rules,
                                 bool isNewArrival) const
{
    if (found.plan || !isNewArrival || !found.facts.sources.isEmpty())
        return false;
    return std::any_of(rules.cbegin(), rules.cend(), [](const Engine::RuleSpec& r) { return Engine::usesSource(r); });
}

bool SortEngine::goesOn(const FileEntry& lead, const FactsResult& found)
{
    // Left in place while it waited on the chain, and unchanged since.
    if (leftUnchanged(lead.path, lead.size))
        return false;
    if (!found.plan) {
        // A rule on the text may have missed only because the text was not read.
        recordNoRule(lead, found.facts.textNote);
        return false;
    }
    return true;
}

std::optional<QString> SortEngine::askTitle(const QString& text, Platform::LanguageModel* model)
{
    if (model)
        return DocumentTitle::suggest(text, *model, Platform::LanguageRecognizer::system());
    return DocumentTitle::suggest(text);
}

// Needs found.plan to be set, which goesOn has checked. The names follow the order of set.all(),
// lead first, and workKind and planJournal match them by position.
SortEngine::SetWork SortEngine::planWork(const Engine::PhotoSet& set, const FactsResult& found,
                                         const std::optional<QString>& title, WorkPriority priority,
                                         WorkLane lane) const
{
    const Engine::SortPlan& plan = *found.plan;
    SetWork work;
    work.set = set;
    work.plan = plan;
    work.facts = found.facts;
    work.priority = priority;
    work.lane = lane;
    work.isSmartNamed = title.has_value();
    // For "Bill {title}.pdf", the title "March rent" gives "Bill March rent.pdf". Without a title,
    // a lead called "scan.pdf" gives "Bill scan.pdf" and the set does not count as smart named.
    const QString replacement = title ? *title : Engine::Text::stem(set.lead.name);
    const QString leadName = QString(plan.fileName).replace(kTitle, replacement);
    work.names.append(leadName);
    for (const FileEntry& follower : set.followers)
        work.names.append(Engine::PhotoSets::followerName(follower, leadName));
    // Only a lead with followers gets an ID; for a single file it stays empty.
    if (!set.followers.isEmpty())
        work.setID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    work.fillDate = fillDateFor(plan.rule, found.facts);
    work.backupFolder = dateBackupFolder();
    work.journalFolder = journalFolder();
    work.skipIdentical = skipIdentical();
    return work;
}

// Any action but keep needs file work, and so does keep with a changed name, which is a rename.
// Only then do tags and the date to fill decide between an in-place job and nothing.
SortEngine::WorkKind SortEngine::workKind(const SetWork& work)
{
    if (work.plan.rule.action != Engine::RuleAction::keep)
        return WorkKind::files;
    QStringList current;
    for (const FileEntry& file : work.set.all())
        current.append(file.name);
    if (!sameNames(work.names, current))
        return WorkKind::files;
    if (isNothingToDo(work.plan.rule.action, work.names, current, work.plan.tags, work.fillDate.has_value()))
        return WorkKind::nothing;
    return WorkKind::inPlace;
}

void SortEngine::planJournal(SetWork& work, const QDateTime& now)
{
    const Engine::SortPlan& plan = work.plan;
    // Names are chosen for the set as a whole and kept in work, so the journal and ownChanges
    // speak of the same targets.
    work.freeNames = Engine::Sorter::freeSetName(work.names.first(), work.names.mid(1), plan.folder);
    QList<Engine::MoveJournal::Member> members;
    const QList<FileEntry> files = work.set.all();
    for (int i = 0; i < files.size() && i < work.freeNames.size(); ++i)
        members.append({ files.at(i).path, plan.folder + QLatin1Char('/') + work.freeNames.at(i), std::nullopt,
                         std::nullopt, std::nullopt });
    work.journal = Engine::MoveJournal::make(members, plan.rule.action == Engine::RuleAction::copy, plan.rule.name,
                                             plan.tags, work.setID, work.isSmartNamed, now);
}

std::unique_ptr<Engine::OwnChanges> SortEngine::ownChanges(const SetWork& work, bool movesFiles) const
{
    // The watchers leave the job's own changes out, also of the folders it makes.
    if (!movesFiles)
        return std::make_unique<Engine::OwnChanges>(work.paths(), m_clock);
    QStringList touched;
    // Before planJournal has run there are no free names, and the wished ones stand in.
    const QStringList& names = work.freeNames.isEmpty() ? work.names : work.freeNames;
    for (const QString& name : names)
        touched.append(work.plan.folder + QLatin1Char('/') + name);
    // Climbs until a folder exists. For "/a/b/c" with only "/a" present, "/a/b/c" and "/a/b" are
    // added, as the job will have to make both.
    for (QString folderPath = work.plan.folder;
         !folderPath.isEmpty() && !Platform::FileSystem::exists(folderPath);
         folderPath = folderPath.left(folderPath.lastIndexOf(QLatin1Char('/'))))
        touched.append(folderPath);
    // A file the job moves away leaves its name free: a new file arriving
    // under it at once (the same download again) is not the job's.
    return std::make_unique<Engine::OwnChanges>(touched, m_clock, work.paths());
}

} // namespace Sort
