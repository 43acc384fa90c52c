// Surveying the files already in a folder: what the folder's rules would do
// to each file set, without changing anything. The listing, the facts and the
// planning run on a worker thread; progress is reported on the GUI thread.

#include "app/sort/Detached.h"
#include "app/sort/FolderSurvey.h"
#include "app/sort/SortEngine.h"

#include "engine/Calendar.h"
#include "engine/FileFactsReader.h"
#include "engine/FileTags.h"
#include "engine/SortPlan.h"
#include "engine/Sorter.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QMetaObject>

#include <algorithm>

namespace Sort {

using Engine::FileFacts;
using Engine::PhotoSet;
using Engine::RuleAction;

QString surveyDateText(Engine::DateOrigin origin)
{
    switch (origin) {
    case Engine::DateOrigin::taken:
        return {};
    case Engine::DateOrigin::fileName:
        return QStringLiteral("Date from the file name");
    case Engine::DateOrigin::whatsApp:
        return QStringLiteral("Date received, from the WhatsApp name");
    case Engine::DateOrigin::takeout:
        return QStringLiteral("Date from the Google Takeout file");
    case Engine::DateOrigin::added:
        return QStringLiteral("No date taken, used date added");
    }
    return {};
}

namespace {

// Whether the dates taken decide the order of two sets, and how.
std::optional<bool> takenPrecedes(const FileFacts& factsA, const FileFacts& factsB, bool byDateTaken)
{
    if (byDateTaken) {
        if (factsA.dateTaken && factsB.dateTaken && *factsA.dateTaken != *factsB.dateTaken)
            return *factsA.dateTaken < *factsB.dateTaken;
        if (factsA.dateTaken.has_value() != factsB.dateTaken.has_value())
            return factsA.dateTaken.has_value();
    }
    return std::nullopt;
}

} // namespace

bool surveyPrecedes(const PhotoSet& a, const FileFacts& factsA, const PhotoSet& b, const FileFacts& factsB,
                    bool byDateTaken)
{
    if (const std::optional<bool> byDate = takenPrecedes(factsA, factsB, byDateTaken))
        return *byDate;
    return Engine::Text::compareNames(a.lead.name, b.lead.name) < 0;
}

std::optional<QDateTime> fillDateFor(const Engine::RuleSpec& rule, const FileFacts& facts)
{
    if (rule.fillsMissingDate && !facts.dateTaken && facts.foundDate)
        return facts.foundDate;
    return std::nullopt;
}

Engine::FileFactsReader::Reading factsReadingFor(const QList<Engine::RuleSpec>& rules)
{
    Engine::FileFactsReader::Reading reading;
    reading.photoInfo = SortChain::rulesNeedPhotoInfo(rules);
    // Text is read in a second step, only where a rule could still match by it.
    reading.text = false;
    const auto tests = [&rules](Engine::Condition::Field field) {
        return std::any_of(rules.cbegin(), rules.cend(), [field](const Engine::RuleSpec& rule) {
            return std::any_of(rule.conditions.cbegin(), rule.conditions.cend(),
                               [field](const Engine::Condition& c) { return c.field == field; });
        });
    };
    reading.contentType = tests(Engine::Condition::Field::kind) || SortChain::rulesNeedText(rules);
    reading.sources = tests(Engine::Condition::Field::source);
    return reading;
}

Engine::FileFacts readFactsFor(const QString& path, const QList<Engine::RuleSpec>& rules, const QDateTime& now,
                               const Engine::Calendar& calendar, const Platform::FileSystem::FileStat* listed)
{
    Engine::FileFacts facts = Engine::FileFactsReader::read(path, factsReadingFor(rules), now, calendar, listed);
    if (SortChain::rulesNeedText(rules) && Engine::Sorter::needsText(facts, rules, now, calendar))
        Engine::FileFactsReader::addText(path, facts, now, calendar);
    return facts;
}

bool SurveyedLead::isCurrent(const QString& path) const
{
    const auto now = Platform::FileSystem::statWithoutGeneration(path, true);
    return now && now->isFile && now->size == size && now->device == device && now->inode == inode
        && now->modified == modified && now->changed == changed;
}

bool sameNames(const QStringList& plannedNames, const QStringList& currentNames)
{
    if (plannedNames.size() != currentNames.size())
        return false;
    for (qsizetype i = 0; i < plannedNames.size(); ++i)
        if (plannedNames.at(i).normalized(QString::NormalizationForm_C)
            != currentNames.at(i).normalized(QString::NormalizationForm_C))
            return false;
    return true;
}

bool isNothingToDo(RuleAction action, const QStringList& plannedNames, const QStringList& currentNames,
                   const QStringList& tags, bool fillsDate)
{
    return action == RuleAction::keep && tags.isEmpty() && !fillsDate && sameNames(plannedNames, currentNames);
}

namespace {

bool sameReading(const Engine::FileFactsReader::Reading& a, const Engine::FileFactsReader::Reading& b)
{
    return a.photoInfo == b.photoInfo && a.contentType == b.contentType && a.sources == b.sources;
}

// The facts the rules need of the file as it stands (`stat`, taken before),
// from the memo where it read them of this same file, else from the disk.
std::shared_ptr<const SurveyedFacts> factsFor(const QString& path, const Platform::FileSystem::FileStat* stat,
    const SurveyFactsMemo::Files* earlier, const QList<Engine::RuleSpec>& rules,
    const Engine::FileFactsReader::Reading& reading, bool needsText, const QDateTime& now,
    const Engine::Calendar& calendar, int& read)
{
    if (earlier && stat && stat->isFile) {
        const auto found = earlier->constFind(path);
        if (found != earlier->cend()) {
            const SurveyedFacts& known = **found;
            if (known.size == stat->size && known.device == stat->device && known.inode == stat->inode
                && known.modified == stat->modified && known.changed == stat->changed
                && sameReading(known.reading, reading)) {
                // The text alone is read, or let go, as the rules now ask.
                const bool addsText = needsText && !known.textRead
                    && Engine::Sorter::needsText(known.facts, rules, now, calendar);
                const bool dropsText = !needsText && known.textRead;
                if (!addsText && !dropsText)
                    return *found;
                auto changed = std::make_shared<SurveyedFacts>(known);
                if (addsText) {
                    Engine::FileFactsReader::addText(path, changed->facts, now, calendar);
                    changed->textRead = true;
                    ++read;
                } else {
                    changed->facts.pdfText.clear();
                    changed->facts.textWasRecognized = false;
                    changed->facts.textNote.clear();
                    changed->facts.documentDate.reset();
                    changed->textRead = false;
                }
                return changed;
            }
        }
    }
    ++read;
    auto made = std::make_shared<SurveyedFacts>();
    made->facts = Engine::FileFactsReader::read(path, reading, now, calendar, stat);
    if (needsText && Engine::Sorter::needsText(made->facts, rules, now, calendar)) {
        Engine::FileFactsReader::addText(path, made->facts, now, calendar);
        made->textRead = true;
    }
    made->reading = reading;
    if (stat && stat->isFile) {
        made->size = stat->size;
        made->device = stat->device;
        made->inode = stat->inode;
        made->modified = stat->modified;
        made->changed = stat->changed;
    }
    return made;
}

struct SurveyJob {
    QList<Engine::RuleSpec> rules;
    QString folderPath;
    bool includesSubfolders = false;
    QStringList excludedPaths;
    bool keepPhotoSets = false;
    bool skipIdentical = true;
    // Read from the engine's clock when the survey starts.
    QDateTime now;
    CancelToken cancel;
    std::function<void(int done, int total)> report;
    // The earlier survey's memo; absent when no memo is kept.
    std::optional<SurveyFactsMemo> memo;

    bool cancelled() const { return cancel && cancel->load(); }
    FolderSurvey run() const;
};

FolderSurvey SurveyJob::run() const
{
    FolderSurvey survey;
    const bool photoFlag = SortChain::rulesNeedPhotoInfo(rules);
    const Engine::Calendar calendar = Engine::Calendar::current();
    const auto sharedRules = std::make_shared<const QList<Engine::RuleSpec>>(rules);

    // Listed without file numbers: only the sets that are to be sorted need
    // theirs, and the listing's facts stand for each file as it was before
    // its facts were read, so a change while they are read shows as one.
    QList<Engine::Sorter::ListedFile> listed
        = Engine::Sorter::list(folderPath, includesSubfolders, excludedPaths, false);
    QHash<QString, qsizetype> listedAt;
    listedAt.reserve(listed.size());
    QList<FileEntry> kept;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const FileEntry& entry = listed.at(i).entry;
        listedAt.insert(entry.path, i);
        // A name that is not text can be neither moved nor shown: the scan
        // records why it stays, and a sort never offers it.
        if (entry.size > 0 && entry.nameIsText && !Engine::PartialDownload::isPartial(entry.name))
            kept.append(entry);
    }
    Platform::FileSystem::VolumeIdentities volumes;
    const SurveyFactsMemo::Numbers* numberedBefore = memo && memo->numbers ? memo->numbers.get() : nullptr;
    SurveyFactsMemo::Numbers numbers;
    const auto numbered = [&](const FileEntry& entry) {
        const auto at = listedAt.constFind(entry.path);
        if (at == listedAt.cend())
            return entry;
        Engine::Sorter::ListedFile& file = listed[*at];
        const Platform::FileSystem::FileStat& stat = file.stat;
        // The same file as the survey before numbered: same inode, born and
        // changed at the same moments. A new file under a freed inode number
        // has a birth and a change of its own.
        if (file.entry.id == 0 && numberedBefore) {
            const auto before = numberedBefore->constFind(entry.path);
            if (before != numberedBefore->cend() && before->device == stat.device && before->inode == stat.inode
                && before->birthTimeNs == stat.birthTimeNs && before->changed == stat.changed) {
                file.entry.id = before->id;
                file.entry.earlierId = before->earlierId;
            }
        }
        const FileEntry made = Engine::Sorter::numbered(file, volumes);
        if (memo && made.id != 0)
            numbers.insert(entry.path, { stat.device, stat.inode, stat.birthTimeNs, stat.changed, made.id,
                                         made.earlierId });
        return made;
    };
    const auto allNumbered = [&](const QList<FileEntry>& entries) {
        QList<FileEntry> made;
        made.reserve(entries.size());
        for (const FileEntry& entry : entries)
            made.append(numbered(entry));
        return made;
    };
    QList<PhotoSet> sets;
    if (keepPhotoSets) {
        sets = Engine::PhotoSets::group(kept);
    } else {
        sets.reserve(kept.size());
        for (const FileEntry& entry : std::as_const(kept))
            sets.append(PhotoSet { entry, {} });
    }
    const int total = static_cast<int>(sets.size());
    if (report)
        report(0, total);

    struct Pair {
        PhotoSet set;
        FileFacts facts;
        const Platform::FileSystem::FileStat* stat = nullptr;
    };
    QList<Pair> pairs;
    pairs.reserve(sets.size());
    const SurveyFactsMemo::Files* earlier = memo && memo->files ? memo->files.get() : nullptr;
    SurveyFactsMemo::Files known;
    int readFromDisk = 0;
    const Engine::FileFactsReader::Reading reading = factsReadingFor(rules);
    const bool needsText = SortChain::rulesNeedText(rules);
    for (const PhotoSet& set : std::as_const(sets)) {
        if (cancelled())
            break;
        const auto at = listedAt.constFind(set.lead.path);
        const Platform::FileSystem::FileStat* stat = at == listedAt.cend() ? nullptr : &listed.at(*at).stat;
        FileFacts facts;
        if (memo) {
            std::shared_ptr<const SurveyedFacts> found
                = factsFor(set.lead.path, stat, earlier, rules, reading, needsText, now, calendar, readFromDisk);
            facts = found->facts;
            // A file that is not a plain file is read again every time.
            if (stat && stat->isFile)
                known.insert(set.lead.path, std::move(found));
        } else {
            facts = readFactsFor(set.lead.path, rules, now, calendar, stat);
        }
        pairs.append(Pair { set, std::move(facts), stat });
        if (report && pairs.size() % 25 == 0)
            report(static_cast<int>(pairs.size()), total);
    }
    const int read = static_cast<int>(pairs.size());

    // In the order of surveyPrecedes(): by name, each lead's name collated
    // once rather than at every step of the sort (thousands of files are
    // surveyed again at every pause of a burst), then, keeping that order
    // among equals, by the date taken.
    Engine::Text::sortByName(pairs, [](const Pair& pair) -> const QString& { return pair.set.lead.name; });
    if (photoFlag)
        std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
            return takenPrecedes(a.facts, b.facts, true).value_or(false);
        });
    survey.matched.reserve(pairs.size());

    // Stems this survey's own planned moves take, per destination folder, so
    // that "{counter}" numbers two planned files apart.
    QHash<QString, QSet<QString>> registry;
    const Engine::SortPlan::StemTest stemTaken = [&registry](const QString& stem, const QString& folder) {
        return registry.value(folder).contains(Engine::Text::lower(stem))
            || Engine::SortPlan::isStemTaken(stem, folder);
    };

    for (const Pair& pair : std::as_const(pairs)) {
        if (cancelled())
            break;
        const PhotoSet& set = pair.set;
        const FileEntry& lead = set.lead;
        const auto plan
            = Engine::SortPlan::make(pair.facts, rules, now, calendar, stemTaken, Engine::Text::parentFolder(lead.path));
        if (!plan) {
            const auto reason = Engine::Sorter::matchReason(pair.facts, rules, now, calendar);
            for (const FileEntry& file : set.all()) {
                survey.unmatched.append(file);
                if (reason)
                    survey.missed.insert(file.path, *reason);
            }
            continue;
        }
        const Engine::RuleSpec& rule = plan->rule;
        QStringList planned { plan->fileName };
        QStringList current { lead.name };
        for (const FileEntry& follower : set.followers) {
            planned.append(Engine::PhotoSets::followerName(follower, plan->fileName));
            current.append(follower.name);
        }
        const bool fillsDate = fillDateFor(rule, pair.facts).has_value();
        if (isNothingToDo(rule.action, planned, current, plan->tags, fillsDate))
            continue;
        // A keep rule that keeps the names works on the files where they are:
        // their own names are not taken by anything else.
        const bool inPlace = rule.action == RuleAction::keep && planned == current;
        const QStringList names = inPlace
            ? planned
            : Engine::Sorter::freeSetName(planned.first(), planned.mid(1), plan->folder);

        if (rule.action == RuleAction::copy || (rule.action == RuleAction::move && skipIdentical)) {
            if (const auto copy = Engine::FileCompare::identicalCopy(lead.path, plan->fileName, plan->folder)) {
                if (rule.action == RuleAction::move) {
                    survey.alreadyFiled.append(PlannedMove { numbered(lead), rule.name, plan->folder,
                                                             Engine::Text::lastComponent(*copy),
                                                             allNumbered(set.followers), QString(), RuleAction::move,
                                                             std::nullopt, {} });
                }
                continue;
            }
        }

        QSet<QString>& stems = registry[plan->folder];
        for (const QString& name : names)
            stems.insert(Engine::Text::lower(Engine::Text::stem(name)));
        QString reason;
        if (const auto why = Engine::Sorter::matchReason(pair.facts, rules, now, calendar))
            reason = why->text;
        const Engine::DateOrigin origin = pair.facts.dateOrigin();
        if (rule.dateSource == Engine::DateSource::taken) {
            const QString dateText = surveyDateText(origin);
            if (!dateText.isEmpty())
                reason = reason.isEmpty() ? dateText : reason + QStringLiteral(" · ") + dateText;
        }
        std::optional<Engine::DateOrigin> fillsFrom;
        if (rule.fillsMissingDate
            && (origin == Engine::DateOrigin::fileName || origin == Engine::DateOrigin::whatsApp
                || origin == Engine::DateOrigin::takeout))
            fillsFrom = origin;
        SurveyMemo remembered;
        if (pair.stat && pair.stat->isFile) {
            const Platform::FileSystem::FileStat& stat = *pair.stat;
            remembered.lead = std::make_shared<const SurveyedLead>(SurveyedLead { pair.facts, plan, stat.size, stat.device,
                                                                                  stat.inode, stat.modified, stat.changed,
                                                                                  sharedRules });
        }
        survey.matched.append(PlannedMove { numbered(lead), rule.name, plan->folder, names.first(),
                                            allNumbered(set.followers), reason, rule.action, fillsFrom, remembered });
    }
    if (report)
        report(read, total);
    if (memo && cancelled()) {
        // Stopped for a survey to follow: what the memo before held of the
        // listed files this one did not get to still serves that one.
        for (const Engine::Sorter::ListedFile& file : std::as_const(listed)) {
            const QString& path = file.entry.path;
            if (earlier && !known.contains(path))
                if (const auto found = earlier->constFind(path); found != earlier->cend())
                    known.insert(path, *found);
            if (numberedBefore && !numbers.contains(path))
                if (const auto found = numberedBefore->constFind(path); found != numberedBefore->cend())
                    numbers.insert(path, *found);
        }
    }
    if (memo)
        survey.facts = SurveyFactsMemo { std::make_shared<const SurveyFactsMemo::Files>(std::move(known)),
                                         std::make_shared<const SurveyFactsMemo::Numbers>(std::move(numbers)),
                                         readFromDisk };
    return survey;
}

} // namespace

QCoro::Task<FolderSurvey> SortEngine::survey(QList<Engine::RuleSpec> rules, QString folderPath,
                                             bool includesSubfolders, QStringList excludedPaths, bool keepPhotoSets,
                                             bool reportsProgress, std::function<void(SortProgress)> progress,
                                             bool skipIdentical, QDateTime now, CancelToken cancel,
                                             std::optional<SurveyFactsMemo> memo)
{
    SurveyJob job { std::move(rules), std::move(folderPath), includesSubfolders, std::move(excludedPaths),
                    keepPhotoSets, skipIdentical, std::move(now), std::move(cancel), {}, std::move(memo) };
    if (reportsProgress && progress) {
        // Reports are queued to the GUI thread in order, ahead of the result.
        QObject* target = QCoreApplication::instance();
        job.report = [target, progress](int done, int total) {
            QMetaObject::invokeMethod(
                target, [progress, done, total] { progress(SortProgress { SortProgress::Phase::checking, done, total, std::nullopt }); },
                Qt::QueuedConnection);
        };
    }
    QFuture<FolderSurvey> future = detached(WorkPriority::utility, WorkLane::lengthy, [job] { return job.run(); });
    co_return co_await future;
}

} // namespace Sort
