// The chain's links and turns, and the planning of one photo set: facts, the
// second look, the title, the names and what kind of work is needed.

#include "app/sort/Detached.h"
#include "app/sort/FolderSurvey.h"
#include "app/sort/DocumentTitle.h"
#include "app/sort/SortChain.h"
#include "app/sort/SortChainWork.h"
#include "app/sort/SortEngine.h"

#include "engine/FileFactsReader.h"
#include "engine/MoveJournal.h"
#include "engine/PhotoSets.h"
#include "engine/Text.h"
#include "engine/FolderWatcher.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

namespace Sort {

namespace {

constexpr std::chrono::seconds kSecondLook { 2 };
const QString kTitle = QStringLiteral("{title}");

} // namespace

SortChain::SortChain(SortEngine& engine)
    : m_engine(engine)
{
}

SortChain::~SortChain()
{
    // A job runs on after the chain is gone, and its frame resumes once the
    // job is back whenever an event loop still turns: the scope the frame
    // holds is ended here, while the engine's clock stands, so that the
    // frame then ends without touching the engine.
    for (const std::weak_ptr<Engine::OwnChanges>& held : m_scopes)
        if (const std::shared_ptr<Engine::OwnChanges> scope = held.lock())
            scope->end();
}

SortChain::Link SortChain::join()
{
    Link link { m_newest, std::make_shared<ChainLink>() };
    m_newest = link.self;
    Q_EMIT linked();
    return link;
}

void SortChain::linkBatch(QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules, QUuid folderID)
{
    const auto [previous, self] = join();
    std::optional<Turn> turn;
    if (m_turns) {
        // New files never wait behind a long planned sort: they go at its
        // next set, and a sort paused for heat or memory lets them go too.
        turn = Turn {};
        m_turns->waiting.push_back(*turn);
        m_engine.notePressure();
        m_engine.resumeCalmWaiters();
    }
    // The link is in place at once, so links keep the order they were added
    // in; its work starts from the event loop, after the scan that made it.
    QMetaObject::invokeMethod(
        this,
        [this, previous, self, sets = std::move(sets), rules = std::move(rules), folderID, turn] {
            // Detached on purpose: its link is what waiters await.
            runLink(previous, self, sets, rules, folderID, turn);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> SortChain::idle()
{
    const ChainLinkPtr newest = m_newest;
    if (newest)
        co_await *newest;
}

QCoro::Task<> SortChain::runLink(ChainLinkPtr previous, ChainLinkPtr self, QList<Engine::PhotoSet> sets,
                                  QList<Engine::RuleSpec> rules, QUuid folderID, std::optional<Turn> turn)
{
    QPointer<SortChain> guard(this);
    if (turn)
        co_await *turn->given;
    else if (previous)
        co_await *previous;
    for (qsizetype start = 0; start < sets.size() && guard && !quitting(); start += kBatchSets) {
        const QList<Engine::PhotoSet> some = sets.mid(start, kBatchSets);
        QCoro::Task<> step = performBatch(some, rules, WorkPriority::utility,
                                          [this, some, folderID](qsizetype i) { finishSet(some.at(i), folderID); });
        co_await step;
    }
    if (guard) {
        finishBatch(sets.size());
        QCoro::Task<> removing = journalsRemoved();
        co_await removing;
    }
    if (turn) {
        turn->done->finish();
        // Links added later still come after the planned sort.
        if (previous)
            co_await *previous;
    }
    self->finish();
}

std::shared_ptr<SortChain::Turns> SortChain::openTurns()
{
    m_turns = std::make_shared<Turns>();
    return m_turns;
}

void SortChain::closeTurns(const std::shared_ptr<Turns>& turns)
{
    if (m_turns == turns)
        m_turns.reset();
}

QCoro::Task<> SortChain::giveTurns(std::shared_ptr<Turns> turns)
{
    while (!turns->waiting.empty()) {
        const Turn turn = turns->waiting.front();
        turns->waiting.pop_front();
        turn.given->finish();
        co_await *turn.done;
    }
}

void SortChain::finishSet(const Engine::PhotoSet& set, const QUuid& folderID)
{
    // Held for the journal folder: pending until let go.
    if (isHeldForJournal(set, folderID))
        return;
    QList<quint64> ids;
    for (const FileEntry& e : set.all())
        ids.append(e.id);
    m_engine.handled().clearPending(ids, folderID);
}

void SortChain::finishBatch(qsizetype sets)
{
    commitGroup();
    m_engine.scheduleRelief(sets);
}

bool SortChain::rulesNeedText(const QList<Engine::RuleSpec>& rules)
{
    return std::any_of(rules.cbegin(), rules.cend(), [](const Engine::RuleSpec& rule) {
        return rule.needsText() || rule.renamePattern.contains(kTitle);
    });
}

bool SortChain::rulesNeedPhotoInfo(const QList<Engine::RuleSpec>& rules)
{
    return std::any_of(rules.cbegin(), rules.cend(),
                       [](const Engine::RuleSpec& rule) { return Engine::needsPhotoInfo(rule); });
}

SortChain::FactsResult SortChain::facts(const FileEntry& entry, const QList<Engine::RuleSpec>& rules,
                                          const QDateTime& now)
{
    const Engine::Calendar calendar = Engine::Calendar::current();
    Engine::FileFacts facts = readFactsFor(entry.path, rules, now, calendar);
    const QString currentFolder = entry.path.left(entry.path.lastIndexOf(QLatin1Char('/')));
    FactsResult result;
    result.plan = Engine::SortPlan::make(facts, rules, now, calendar, {}, currentFolder);
    result.facts = std::move(facts);
    return result;
}

void SortChain::recordNoRule(const FileEntry& lead, const QString& note)
{
    m_engine.rows().recordSkipped(lead.path, lead.name, lead.size, { Engine::SkipReason::noRule, {}, {}, note, true });
    commitLater(std::nullopt);
    m_engine.raiseUnsortedGeneration();
}

void SortChain::deleteRow(const QString& path)
{
    Store::MoveRecord* record = m_engine.rows().openRow(path);
    if (!record || record->status() != Store::MoveStatus::skipped
        || record->skipReason() != Engine::SkipReason::stillWriting)
        return;
    m_engine.rows().forgetRow(path);
    m_engine.container().remove(record);
    commitLater(std::nullopt);
    m_engine.raiseUnsortedGeneration();
}

QCoro::Task<> SortChain::performBatch(QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules,
                                      WorkPriority priority, std::function<void(qsizetype)> done,
                                      QList<SurveyMemo> memos, std::optional<Halt> halt)
{
    QPointer<SortChain> guard(this);
    const bool isNewArrival = !halt;
    // The parts as the workers read them: each set's facts are moved out of
    // them once, not copied into one list first.
    QList<QList<FactsResult>> found;
    if (!rules.isEmpty()) {
        QList<FileEntry> leads;
        leads.reserve(sets.size());
        for (const Engine::PhotoSet& set : std::as_const(sets))
            leads.append(set.lead);
        QList<QFuture<QList<FactsResult>>> parts = startBatchFacts(
            leads, rules, memos, m_engine.clock().now(), priority, isNewArrival ? WorkLane::quick : WorkLane::lengthy);
        for (QFuture<QList<FactsResult>> part : parts) {
            QList<FactsResult> read = co_await part;
            if (!guard)
                co_return;
            found.append(std::move(read));
        }
        // The futures let go of their results, which are then this list's alone.
        parts.clear();
    }
    const auto factsOf = [&found](qsizetype i) -> std::optional<FactsResult> {
        for (QList<FactsResult>& part : found) {
            if (i < part.size())
                return std::move(part[i]);
            i -= part.size();
        }
        return std::nullopt;
    };
    QList<SetWork> planned;
    QList<qsizetype> plannedAt;
    planned.reserve(sets.size());
    plannedAt.reserve(sets.size());
    for (qsizetype i = 0; i < sets.size(); ++i) {
        // A planned sort plans no further set once it must stop or pause:
        // the sets left are taken up again after the pause.
        if ((halt && (halt->stop()->load() || halt->hold()->load())) || quitting())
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
    QCoro::Task<> moving = moveSets(planned, plannedAt, priority, done, halt);
    co_await moving;
}

QCoro::Task<bool> SortChain::planSet(Engine::PhotoSet set, QList<Engine::RuleSpec> rules, bool isNewArrival,
                                     WorkPriority priority, std::optional<FactsResult> reading,
                                     SetWork* planned)
{
    QPointer<SortChain> guard(this);
    const FileEntry lead = set.lead;
    if (rules.isEmpty() || !reading) {
        recordUncaught(lead);
        co_return false;
    }

    FactsResult found = std::move(*reading);
    if (wantsSecondLook(found, rules, isNewArrival)) {
        // Browsers write the download source a moment after the file lands.
        co_await Platform::sleepFor(m_engine.clock(), kSecondLook, this);
        if (!guard)
            co_return false;
        QFuture<FactsResult> again = startFacts(lead, rules, m_engine.clock().now(), priority);
        found = co_await again;
        if (!guard)
            co_return false;
    }
    if (!goesOn(lead, found))
        co_return false;

    std::optional<QString> title;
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
        deleteRow(lead.path);
        co_return false;
    }
    if (kind == WorkKind::inPlace) {
        const std::shared_ptr<Engine::OwnChanges> own = ownChanges(work, false);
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
QFuture<SortChain::FactsResult> SortChain::startFacts(const FileEntry& lead, const QList<Engine::RuleSpec>& rules,
                                                      QDateTime now, WorkPriority priority)
{
    return detached(priority, [lead, rules, now] { return SortChain::facts(lead, rules, now); });
}

Platform::LanguageModel& SortChain::languageModel() const
{
    return m_languageModel ? *m_languageModel : Platform::LanguageModel::system();
}

QFuture<std::optional<QString>> SortChain::startTitle(const QString& text, WorkPriority priority,
                                                      WorkLane lane) const
{
    Platform::LanguageModel* model = m_languageModel;
    return detached(priority, lane, [text, model] { return askTitle(text, model); });
}

QFuture<SortChain::InPlaceOutcome> SortChain::startInPlaceJob(const SetWork& work)
{
    return detached(work.priority, work.lane, [work] { return inPlaceJob(work); });
}

void SortChain::recordUncaught(const FileEntry& lead)
{
    if (!m_engine.left().holds(lead.path, lead.size))
        recordNoRule(lead);
}

bool SortChain::wantsSecondLook(const FactsResult& found, const QList<Engine::RuleSpec>& rules,
                                 bool isNewArrival) const
{
    if (found.plan || !isNewArrival || !found.facts.sources.isEmpty())
        return false;
    return std::any_of(rules.cbegin(), rules.cend(), [](const Engine::RuleSpec& r) { return Engine::usesSource(r); });
}

bool SortChain::goesOn(const FileEntry& lead, const FactsResult& found)
{
    // Left in place while it waited on the chain, and unchanged since.
    if (m_engine.left().holds(lead.path, lead.size))
        return false;
    if (!found.plan) {
        // A rule on the text may have missed only because the text was not read.
        recordNoRule(lead, found.facts.textNote);
        return false;
    }
    return true;
}

std::optional<QString> SortChain::askTitle(const QString& text, Platform::LanguageModel* model)
{
    if (model)
        return DocumentTitle::suggest(text, *model, Platform::LanguageRecognizer::system());
    return DocumentTitle::suggest(text);
}

SortChain::SetWork SortChain::planWork(const Engine::PhotoSet& set, const FactsResult& found,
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
    const QString replacement = title ? *title : Engine::Text::stem(set.lead.name);
    const QString leadName = QString(plan.fileName).replace(kTitle, replacement);
    work.names.append(leadName);
    for (const FileEntry& follower : set.followers)
        work.names.append(Engine::PhotoSets::followerName(follower, leadName));
    if (!set.followers.isEmpty())
        work.setID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    work.fillDate = fillDateFor(plan.rule, found.facts);
    work.backupFolder = m_engine.dateBackupFolder();
    work.journalFolder = m_engine.journalFolder();
    work.skipIdentical = m_engine.skipIdentical();
    const QDateTime now = m_engine.clock().now();
    for (const FileEntry& file : set.all())
        work.quietSince.append(m_quiet.quietSince(file.path, now));
    return work;
}

SortChain::WorkKind SortChain::workKind(const SetWork& work)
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

void SortChain::planJournal(SetWork& work, const QDateTime& now, Platform::FileSystem::VolumeIdentities* volumes)
{
    const Engine::SortPlan& plan = work.plan;
    work.freeNames = Engine::Sorter::freeSetName(work.names.first(), work.names.mid(1), plan.folder);
    QList<Engine::MoveJournal::Member> members;
    const QList<FileEntry> files = work.set.all();
    for (int i = 0; i < files.size() && i < work.freeNames.size(); ++i)
        members.append({ files.at(i).path, plan.folder + QLatin1Char('/') + work.freeNames.at(i), std::nullopt,
                         std::nullopt, std::nullopt });
    work.journal = Engine::MoveJournal::make(members, plan.rule.action == Engine::RuleAction::copy, plan.rule.name,
                                             plan.tags, work.setID, work.isSmartNamed, now, volumes);
    // A stop before the fills are done leaves them to the next start.
    if (work.fillDate) {
        work.journal->fillDateMs = work.fillDate->toMSecsSinceEpoch();
        work.journal->fillText = work.leadFillText();
    }
}

std::shared_ptr<Engine::OwnChanges> SortChain::jobScope(const QStringList& paths, const QStringList& departures)
{
    std::erase_if(m_scopes, [](const std::weak_ptr<Engine::OwnChanges>& held) { return held.expired(); });
    auto scope = std::make_shared<Engine::OwnChanges>(paths, m_engine.clock(), departures);
    m_scopes.push_back(scope);
    return scope;
}

std::shared_ptr<Engine::OwnChanges> SortChain::ownChanges(const SetWork& work, bool movesFiles)
{
    // The watchers leave the job's own changes out, also of the folders it makes.
    if (!movesFiles)
        return jobScope(work.paths());
    QStringList touched;
    const QStringList& names = work.freeNames.isEmpty() ? work.names : work.freeNames;
    for (const QString& name : names)
        touched.append(work.plan.folder + QLatin1Char('/') + name);
    for (QString folderPath = work.plan.folder;
         !folderPath.isEmpty() && !Platform::FileSystem::exists(folderPath);
         folderPath = folderPath.left(folderPath.lastIndexOf(QLatin1Char('/'))))
        touched.append(folderPath);
    // A file the job moves away leaves its name free: a new file arriving
    // under it at once (the same download again) is not the job's.
    return jobScope(touched, work.paths());
}

} // namespace Sort
