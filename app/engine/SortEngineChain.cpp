// The serial sort chain and the planning of one photo set: facts, the second
// look, the title, the names, what kind of work is needed and the journal.

#include "app/engine/Detached.h"
#include "app/engine/DocumentTitle.h"
#include "app/engine/SortEngine.h"
#include "app/engine/SortEngineWork.h"

#include "engine/FileFactsReader.h"
#include "engine/MoveJournal.h"
#include "engine/PhotoSets.h"
#include "engine/Text.h"
#include "platform/Settings.h"

namespace Sort {

namespace {

constexpr std::chrono::seconds kSecondLook { 2 };
// Stays in a planned name until perform() puts in the title, so rulesNeedText() and perform() must
// look for the same text.
const QString kTitle = QStringLiteral("{title}");

} // namespace

// Becomes the newest link before the signal goes out, so a slot that links another batch queues
// behind this one. runChain() then waits for the previous link.
void SortEngine::linkBatch(QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules, QUuid folderID)
{
    ChainLinkPtr previous = m_sortChain;
    ChainLinkPtr self = std::make_shared<ChainLink>();
    m_sortChain = self;
    Q_EMIT sortChainChanged();
    runChain(previous, self, std::move(sets), std::move(rules), folderID);
}

// Waits for the link that is newest at the call; one added later is not waited for. The local copy
// keeps the link alive while m_sortChain moves on.
QCoro::Task<> SortEngine::chainIdle()
{
    if (ChainLinkPtr newest = m_sortChain)
        co_await *newest;
}

// Works through one batch, set by set, after the previous link has ended. The engine can be
// destroyed during a co_await, so guard is tested before members are used again; the coroutine
// holds self in its own parameter, independent of the engine.
QCoro::Task<> SortEngine::runChain(ChainLinkPtr previous, ChainLinkPtr self, QList<Engine::PhotoSet> sets,
                                   QList<Engine::RuleSpec> rules, QUuid folderID)
{
    QPointer<SortEngine> guard(this);
    if (previous)
        co_await *previous;
    for (const Engine::PhotoSet& set : std::as_const(sets)) {
        // Leaves the loop instead of returning: finish() below has to run even without the engine,
        // or whoever awaits this link would stay suspended.
        if (!guard)
            break;
        co_await perform(set, rules, true, WorkPriority::utility);
        if (!guard)
            break;
        QList<quint64> ids;
        for (const FileEntry& e : set.all())
            ids.append(e.id);
        clearPending(ids, folderID);
    }
    if (guard) {
        flushHandled();
        saveIfChanged();
        scheduleRelief();
    }
    self->finish();
}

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

// Size alone decides: a file left in place at 100 bytes is passed over while it has 100, and open
// to sorting again at 120.
bool SortEngine::leftUnchanged(const QString& path, qint64 size) const
{
    const auto it = m_leftSizes.constFind(path);
    return it != m_leftSizes.constEnd() && *it == size;
}

bool SortEngine::skipIdentical() const
{
    return m_settings.boolValue(QStringLiteral("skip.identical")).value_or(true);
}

// Reads the file without its text first, and again with it only when some rule could need text and
// Sorter::needsText() says so for this file. That test and the plan use the same time and
// calendar, so they cannot differ over the date. The facts come back even without a plan, because
// perform() looks at their sources.
std::pair<std::optional<Engine::SortPlan>, Engine::FileFacts>
SortEngine::facts(const FileEntry& entry, const QList<Engine::RuleSpec>& rules)
{
    const bool readPhotoInfo = rulesNeedPhotoInfo(rules);
    Engine::FileFacts facts = Engine::FileFactsReader::read(entry.path, false, readPhotoInfo);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Engine::Calendar calendar = Engine::Calendar::current();
    if (rulesNeedText(rules) && Engine::Sorter::needsText(facts, rules, now, calendar))
        facts = Engine::FileFactsReader::read(entry.path, true, readPhotoInfo);
    const QString currentFolder = entry.path.left(entry.path.lastIndexOf(QLatin1Char('/')));
    auto plan = Engine::SortPlan::make(facts, rules, now, calendar, {}, currentFolder);
    return { std::move(plan), std::move(facts) };
}

// Reuses the file's open row, so that another look does not add a second one. Dealing with the
// file again ends its left-in-place state, hence the dropped size. A new row is also entered in
// m_openRows while that map is in use.
Store::MoveRecord* SortEngine::openOrNewRecord(const FileEntry& lead)
{
    Store::MoveRecord* record = openRow(lead.path);
    if (record) {
        if (m_leftSizes.remove(record->sourcePath()) > 0)
            Q_EMIT leftSizesChanged();
        return record;
    }
    record = insertRecord(lead.name, lead.path, QString(), QString());
    if (m_openRows)
        m_openRows->insert(lead.path, record);
    return record;
}

void SortEngine::recordNoRule(const FileEntry& lead)
{
    Store::MoveRecord* record = openOrNewRecord(lead);
    record->setFileName(lead.name);
    record->setStatusRaw(QStringLiteral("skipped"));
    setSkipReason(*record, Engine::SkipReason::noRule);
    // A reused row may still carry the destination, rule and note of an earlier attempt, so they
    // are emptied.
    record->setDestinationPath(QString());
    record->setRuleName(QString());
    record->setNote(QString());
    record->setDate(m_clock.now());
    record->setSeenSize(lead.size);
    flushHandled();
    saveIfChanged();
    raiseUnsortedGeneration();
}

// Removes only a row that says the file is still being written; a file skipped for another reason
// keeps its row. The pointer leaves m_openRows before the record is removed, so the map does not
// hold a dead row.
void SortEngine::deleteRow(const QString& path)
{
    Store::MoveRecord* record = openRow(path);
    if (!record || record->statusRaw() != QLatin1String("skipped")
        || skipReason(*record) != Engine::SkipReason::stillWriting)
        return;
    if (m_openRows)
        m_openRows->remove(path);
    m_container.remove(record);
    flushHandled();
    saveIfChanged();
    raiseUnsortedGeneration();
}

QCoro::Task<> SortEngine::perform(Engine::PhotoSet set, QList<Engine::RuleSpec> rules, bool isNewArrival,
                                  WorkPriority priority)
{
    QPointer<SortEngine> guard(this);
    const FileEntry lead = set.lead;

    if (rules.isEmpty()) {
        if (!leftUnchanged(lead.path, lead.size))
            recordNoRule(lead);
        co_return;
    }

    auto [plan, facts] = co_await detached(priority, [lead, rules] { return SortEngine::facts(lead, rules); });
    if (!guard)
        co_return;

    const bool anyUsesSource = std::any_of(rules.cbegin(), rules.cend(),
                                           [](const Engine::RuleSpec& r) { return Engine::usesSource(r); });
    if (!plan && isNewArrival && facts.sources.isEmpty() && anyUsesSource) {
        // Browsers write the download source a moment after the file lands.
        co_await Platform::sleepFor(m_clock, kSecondLook, this);
        if (!guard)
            co_return;
        std::tie(plan, facts) = co_await detached(priority, [lead, rules] { return SortEngine::facts(lead, rules); });
        if (!guard)
            co_return;
    }

    // Asked after the waits, during which the file may have been left in place.
    if (leftUnchanged(lead.path, lead.size))
        co_return;
    if (!plan) {
        recordNoRule(lead);
        co_return;
    }

    std::optional<QString> title;
    if (plan->fileName.contains(kTitle)) {
        Platform::LanguageModel* model = m_languageModel;
        const QString text = facts.pdfText;
        title = co_await detached(priority, [text, model] {
            if (model)
                return DocumentTitle::suggest(text, *model, Platform::LanguageRecognizer::system());
            return DocumentTitle::suggest(text);
        });
        if (!guard)
            co_return;
    }

    SetWork work;
    work.set = set;
    work.plan = *plan;
    work.facts = facts;
    work.priority = priority;
    work.isSmartNamed = title.has_value();
    // Works on a copy and fills each placeholder: with the title Invoice, {title}.pdf becomes
    // Invoice.pdf. Without a title the lead's stem stands in, and the name does not count as
    // smart.
    const QString leadName = QString(plan->fileName).replace(kTitle, title.value_or(Engine::Text::stem(lead.name)));
    work.names.append(leadName);
    for (const FileEntry& follower : set.followers)
        work.names.append(Engine::PhotoSets::followerName(follower, leadName));
    work.setID = set.followers.isEmpty() ? QString() : QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (plan->rule.fillsMissingDate && !facts.dateTaken && facts.foundDate)
        work.fillDate = facts.foundDate;
    work.backupFolder = dateBackupFolder();
    work.skipIdentical = skipIdentical();

    QStringList currentNames;
    for (const FileEntry& e : set.all())
        currentNames.append(e.name);
    // Names compare in composed form, so an accented letter stored as one code point equals the
    // same letter stored as base plus accent. The size test comes first and keeps at(i) in range.
    bool sameNames = currentNames.size() == work.names.size();
    for (int i = 0; sameNames && i < currentNames.size(); ++i)
        sameNames = currentNames.at(i).normalized(QString::NormalizationForm_C)
            == work.names.at(i).normalized(QString::NormalizationForm_C);

    const bool keep = plan->rule.action == Engine::RuleAction::keep;
    if (keep && sameNames && plan->tags.isEmpty() && !work.fillDate) {
        deleteRow(lead.path);
        co_return;
    }
    // Only tags or a date are left to write: no file changes its name or folder, so this path
    // needs no free names and no journal.
    if (keep && sameNames) {
        const InPlaceOutcome outcome = co_await detached(priority, [work] { return inPlaceJob(work); });
        if (!guard)
            co_return;
        afterInPlaceJob(work, outcome);
        co_return;
    }

    // The free names are settled before the journal is made, so that it lists the actual targets.
    // Members and names are paired by index, so both must run lead first.
    work.freeNames = Engine::Sorter::freeSetName(work.names.first(), work.names.mid(1), plan->folder);
    Engine::MoveJournal journal = Engine::MoveJournal::make();
    const QList<FileEntry> members = set.all();
    for (int i = 0; i < members.size(); ++i)
        journal.members.append({ members.at(i).path, plan->folder + QLatin1Char('/') + work.freeNames.at(i) });
    journal.isCopy = plan->rule.action == Engine::RuleAction::copy;
    journal.ruleName = plan->rule.name;
    journal.tags = plan->tags;
    journal.setID = work.setID;
    journal.isSmartNamed = work.isSmartNamed;
    // Written before the file job starts, so an interrupted job leaves a list of what was going
    // where. If writing fails, the job still runs, without a journal ID.
    if (journal.write(journalFolder()))
        work.journalID = journal.id;

    const FileJobOutcome outcome = co_await detached(priority, [work] { return fileJob(work); });
    if (!guard)
        co_return;
    afterFileJob(work, outcome);
}

} // namespace Sort
