/*
 * Decides which watched folder a file is tested against, runs the test and words its outcome. A
 * caller lists the folders that have rules, picks one for the file, then hands that folder's rules
 * over as plain values to be evaluated, directly or on a worker thread. The result carries one
 * verdict per rule for the rows and, when a plan was made, the destination and action for the
 * headline. Nothing is moved and no state is kept here.
 */
#include "app/rules/WhichRule.h"

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "app/store/Models.h"
#include "engine/Calendar.h"
#include "engine/FileFactsReader.h"
#include "engine/SortPlan.h"

#include <QDateTime>

namespace Ui::WhichRule {

using Case = Engine::RuleVerdict::Kind::Case;

// Folders without rules are dropped here, so folderContaining() cannot choose one when it is given
// this list.
QList<FolderEntry> foldersWithRules(const QList<Store::WatchedFolder*>& folders)
{
    QList<FolderEntry> entries;
    for (const Store::WatchedFolder* folder : folders) {
        const QList<Store::Rule*> rules = folder->sortedRules();
        if (rules.isEmpty())
            continue;
        FolderEntry entry { folder->uuid(), folder->path(), folder->displayName(), {} };
        for (const Store::Rule* rule : rules)
            entry.rules.append(rule->id());
        entries.append(entry);
    }
    return entries;
}

std::optional<QUuid> folderContaining(const QString& filePath, const QList<FolderEntry>& folders,
    const std::optional<Store::PersistentID>& selectedRule)
{
    if (folders.isEmpty())
        return std::nullopt;
    // Points into the caller's list and is read only before this function returns.
    const FolderEntry* best = nullptr;
    for (const FolderEntry& folder : folders) {
        // Text comparison with the separator: /A/Down never holds /A/Downloads/x.
        if (!filePath.startsWith(folder.path + QLatin1Char('/')))
            continue;
        // For /A/Down/x.pdf, /A (2 characters) is taken first and then gives way to /A/Down (7).
        // The strict comparison keeps the earlier of two equally long paths.
        if (!best || folder.path.size() > best->path.size())
            best = &folder;
    }
    if (best)
        return best->uuid;
    // Reached only when no folder holds the file. A selected rule found in none of the entries
    // falls through to the first folder.
    if (selectedRule)
        for (const FolderEntry& folder : folders)
            if (folder.rules.contains(*selectedRule))
                return folder.uuid;
    return folders.constFirst().uuid;
}

// The facts are read with text and photo details only if the rules ask for them, and the plan and
// the verdicts share that one reading.
Result evaluate(const QString& filePath, const Rules& rules, const QString& folderPath)
{
    const Engine::Calendar calendar = Engine::Calendar::current();
    const Engine::FileFacts facts = Engine::FileFactsReader::read(filePath,
        Sort::SortChain::rulesNeedText(rules.specs), Sort::SortChain::rulesNeedPhotoInfo(rules.specs));
    // No name counts as taken: the counter shows its first value.
    const auto nothingTaken = [](const QString&, const QString&) { return false; };
    const std::optional<Engine::SortPlan> plan = Engine::SortPlan::make(
        facts, rules.specs, QDateTime::currentDateTime(), calendar, nothingTaken, folderPath);
    Result result;
    result.verdicts = Engine::RuleVerdict::verdicts(facts, rules.specs, QDateTime::currentDateTime(), calendar);
    result.ruleIDs = rules.ids;
    // Without a plan, destination and action stay empty.
    if (plan) {
        QString folder = plan->folder;
        // Trailing slashes go, so /A/Docs// and x.pdf give /A/Docs/x.pdf. The size check stops at
        // a lone slash, which then gets no second one: /x.pdf.
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        result.destination = (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) + plan->fileName;
        result.action = plan->rule.action;
    }
    return result;
}

// Parameters and captures are copies, so the worker does not depend on the caller's variables
// staying alive.
QCoro::Task<Result> evaluateDetached(QString filePath, Rules rules, QString folderPath)
{
    QFuture<Result> future = Sort::detached(Sort::WorkPriority::userInitiated,
        [filePath, rules, folderPath] { return evaluate(filePath, rules, folderPath); });
    co_return co_await future;
}

QString actionPhrase(const std::optional<Engine::RuleAction>& action)
{
    // A move and a missing action both fall through to the last phrase.
    if (action == Engine::RuleAction::copy)
        return QStringLiteral("Copies it to");
    if (action == Engine::RuleAction::keep)
        return QStringLiteral("Renames it in place:");
    return QStringLiteral("Moves it to");
}

QString noRuleText(const QString& folderName)
{
    return QStringLiteral("It stays in ") + (folderName.isEmpty() ? QStringLiteral("its folder") : folderName)
        + QStringLiteral(". Add a rule, or change one below.");
}

QString verdictDetail(const Engine::RuleVerdict& verdict)
{
    // With no default label, compilers that check enum switches can point out a case added later.
    // Off leaves the switch for the final return, which also ends the function on every path.
    switch (verdict.kind.value) {
    case Case::catches:
        return QStringLiteral("Catches it · ") + verdict.text;
    case Case::alsoMatches:
        return QStringLiteral("Matches too, but ") + verdict.kind.caughtBy + QStringLiteral(" comes first");
    case Case::misses:
        return verdict.text;
    case Case::off:
        break;
    }
    return QStringLiteral("Off, so it decides nothing");
}

// The names are icon names for Icons::pixmap(), and the cases must stay in step with
// verdictDetail(), as both describe the same row.
QString verdictSymbol(const Engine::RuleVerdict& verdict)
{
    switch (verdict.kind.value) {
    case Case::catches:
        return QStringLiteral("checkmark.circle.fill");
    case Case::alsoMatches:
        return QStringLiteral("checkmark.circle");
    case Case::misses:
        return QStringLiteral("xmark.circle");
    case Case::off:
        break;
    }
    return QStringLiteral("minus.circle");
}

} // namespace Ui::WhichRule
