/*
 * Works out rule suggestions for a folder from the names of its files, and turns chosen ones into
 * stored rules. suggestRules() surveys the folder, asks the language model on a worker, then
 * filters and counts the candidates back in the model. addSuggestions() takes a list of
 * suggestions, has the folder watched if it is not yet, and saves them through saveRule().
 */
#include "app/shell/AppModel.h"

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "app/shell/Suggestions.h"
#include "engine/Calendar.h"
#include "engine/Condition.h"
#include "engine/FileFacts.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <QDir>
#include <QPointer>

#include <algorithm>

namespace Shell {

namespace {

// Paths are compared as exact text, so both callers pass one that went through standardized().
Store::WatchedFolder* watchedAt(const QList<Store::WatchedFolder*>& folders, const QString& path)
{
    const auto it = std::find_if(folders.cbegin(), folders.cend(),
        [&](const Store::WatchedFolder* folder) { return folder->path() == path; });
    return it == folders.cend() ? nullptr : *it;
}

} // namespace

// The strings are taken by value because the coroutine outlives the call. What it needs of the
// watched folder is copied before the first wait, and the folder pointer is not used after it.
QCoro::Task<QList<RuleSuggestion>> AppModel::suggestRules(QString folderPath, QString wish, QString base)
{
    const QString path = Platform::FileSystem::standardized(folderPath);
    Store::WatchedFolder* folder = watchedAt(folders(), path);

    QList<Engine::RuleSpec> specs;
    QSet<QString> taken;
    std::optional<QUuid> folderID;
    bool subfolders = false;
    if (folder) {
        for (const Store::Rule* rule : folder->sortedRules()) {
            specs << rule->spec();
            taken.insert(rule->name().toLower());
        }
        folderID = folder->uuid();
        subfolders = folder->includesSubfolders();
    }
    const bool skipIdentical = m_engine->skipIdentical();
    // Tells after each wait whether the model still exists; members are touched only past that
    // check.
    QPointer<AppModel> self(this);
    QCoro::Task<Sort::FolderSurvey> surveying = Sort::SortEngine::survey(specs, path, subfolders,
        m_engine->destinationPaths(), m_engine->keepsPhotoSets(), false, {}, skipIdentical, m_clock.now());
    const Sort::FolderSurvey survey = co_await surveying;
    if (!self)
        co_return {};

    // Files that no present rule catches; allNames lists them ahead of the matched ones.
    QStringList unmatchedNames;
    for (const Engine::Sorter::FileEntry& entry : survey.unmatched)
        unmatchedNames << entry.name;
    QStringList allNames = unmatchedNames;
    for (const Sort::PlannedMove& move : survey.matched)
        allNames << move.file.name;

    QStringList folderNames = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(folderNames.begin(), folderNames.end());

    // The model may take its time: ask it off the GUI thread.
    Platform::LanguageModel* model = &m_engine->languageModel();
    QFuture<QList<RuleSuggestion>> asking = Sort::detached(Sort::WorkPriority::userInitiated,
        [wish, allNames, unmatchedNames, folderNames, model] {
            return Suggestions::gather(wish, allNames, unmatchedNames, folderNames, *model);
        });
    const QList<RuleSuggestion> candidates = co_await asking;
    if (!self)
        co_return {};
    const bool described = !wish.trimmed().isEmpty();

    const QDateTime now = m_clock.now();
    const Engine::Calendar calendar = Engine::Calendar::current();
    QList<RuleSuggestion> result;
    for (RuleSuggestion suggestion : std::as_const(candidates)) {
        const Store::RuleProblems problems = validate(Suggestions::draft(suggestion, folderID, base));
        // A folder not watched yet is fine: adding the suggestions watches it.
        if (problems.name || problems.condition || problems.destination)
            continue;
        // Names clash without regard to case, and the first one wins: once "Invoices" is accepted,
        // "invoices" is dropped.
        if (taken.contains(suggestion.name.toLower()))
            continue;
        // One fitting condition is enough for a file to count, and the facts come from its name
        // alone.
        suggestion.matches = static_cast<int>(std::count_if(allNames.cbegin(), allNames.cend(),
            [&](const QString& name) {
                return std::any_of(suggestion.conditions.cbegin(), suggestion.conditions.cend(),
                    [&](const Engine::Condition& c) {
                        return c.matches(Engine::FileFacts::fromName(name), now, calendar);
                    });
            }));
        if (!described) {
            const bool testsName = std::any_of(suggestion.conditions.cbegin(), suggestion.conditions.cend(),
                [](const Engine::Condition& c) { return c.field == Engine::Condition::Field::name; });
            // Without a wish, a suggestion that tests names needs two matching files and any other
            // needs one, so a name condition that fits a single file is dropped. With a wish, even
            // zero matches pass.
            if (suggestion.matches < (testsName ? 2 : 1))
                continue;
        }
        taken.insert(suggestion.name.toLower());
        result << suggestion;
    }
    co_return result;
}

QList<Store::Rule*> AppModel::addSuggestions(const QList<RuleSuggestion>& suggestions, const QString& folderPath,
    const QString& base)
{
    const QString path = Platform::FileSystem::standardized(folderPath);
    Store::WatchedFolder* folder = watchedAt(folders(), path);
    if (!folder)
        folder = addFolder(path, false);
    if (!folder)
        return {};

    if (refusedForStore(whyNoRuleChanges()))
        return {};
    QList<Store::Rule*> added;
    QList<std::pair<QPointer<Store::Rule>, qint64>> ordersBefore;
    // Goes from last to first, giving each rule an order one below the lowest so far. With orders
    // 0 and 1 present and suggestions A, B and C, C gets -1, B -2 and A -3, which keeps A, B, C in
    // sequence.
    for (auto it = suggestions.crbegin(); it != suggestions.crend(); ++it) {
        Store::Rule* rule = saveRule(Suggestions::draft(*it, folder->uuid(), base), std::nullopt);
        if (!rule)
            continue;
        const QList<Store::Rule*> all = rules();
        qint64 lowest = 0;
        bool any = false;
        for (const Store::Rule* other : all) {
            lowest = any ? std::min(lowest, other->order()) : other->order();
            any = true;
        }
        ordersBefore.append({ rule, rule->order() });
        rule->setOrder(any ? lowest - 1 : -1);
        added.prepend(rule);
    }
    // The rules are already saved one by one; a failure here takes back only their new orders, not
    // the rules.
    saveOrTakeBack(QStringLiteral("the new rules stay below the folder's other rules."), [ordersBefore] {
        for (const auto& [rule, order] : ordersBefore)
            if (rule)
                rule->setOrder(order);
    });
    // saveRule() selected each rule as it was saved; now the first in the list is chosen, or none
    // if nothing was added.
    setSelectedRule(added.isEmpty() ? std::nullopt : std::optional(added.constFirst()->id()));
    return added;
}

} // namespace Shell
