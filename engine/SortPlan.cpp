/*
 * Turns the first matching rule into a plan for one file, and answers beforehand which slow facts
 * the rules need. The plan is built in a fixed order: rule, date, folder, then name, since the
 * date picks the subfolder and the folder decides which stems are taken. The text questions work
 * on facts read without text and treat a text condition as one that might still hold.
 */
#include "engine/SortPlan.h"

#include "engine/Condition.h"
#include "engine/RenamePattern.h"
#include "engine/Sorter.h"
#include "engine/Text.h"

#include <QDirIterator>

#include <algorithm>

namespace Engine {

namespace {

const QString counterToken = QStringLiteral("{counter}");
const QString titleToken = QStringLiteral("{title}");
const QString cameraToken = QStringLiteral("{camera}");

// For other kinds, `couldMatchWithText` answers no whatever the rule asks for.
bool hasReadableText(FileKind kind)
{
    return kind == FileKind::pdf || kind == FileKind::image;
}

bool namesByTitle(const RuleSpec& rule)
{
    return rule.isEnabled && rule.renamePattern.contains(titleToken);
}

} // namespace

// A missing date falls through to the date added: `taken` tries the date taken, then the found
// date, while `document` tries the document date alone.
QDateTime planDate(DateSource source, const FileFacts& facts, const QDateTime& now)
{
    switch (source) {
    case DateSource::added:
        break;
    case DateSource::taken:
        if (facts.dateTaken)
            return *facts.dateTaken;
        if (facts.foundDate)
            return *facts.foundDate;
        break;
    case DateSource::document:
        if (facts.documentDate)
            return *facts.documentDate;
        break;
    }
    return facts.dateAdded.value_or(now);
}

std::optional<SortPlan> SortPlan::make(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now,
    const Calendar& calendar, const StemTest& isStemTakenIn, const std::optional<QString>& currentFolder)
{
    std::optional<RuleSpec> rule = Sorter::firstMatch(facts, rules, now, calendar);
    if (!rule)
        return std::nullopt;

    const QDateTime date = planDate(rule->dateSource, facts, now);

    QString folder;
    if (rule->action == RuleAction::keep) {
        // The rule has already caught the file, so later rules are not tried in its place.
        if (!currentFolder)
            return std::nullopt;
        folder = *currentFolder;
    } else {
        folder = folderFor(rule->subfolder, rule->destination, date, calendar);
    }

    // Stays empty when the caller gives no test and the pattern has no counter, so the folder is
    // not listed. Both lambdas hold `folder` by reference and must be used before it is moved into
    // the plan.
    RenamePattern::StemTest stemTest;
    if (isStemTakenIn)
        stemTest = [&isStemTakenIn, &folder](const QString& stem) { return isStemTakenIn(stem, folder); };
    else if (rule->renamePattern.contains(counterToken))
        stemTest = [&folder](const QString& stem) { return isStemTaken(stem, folder); };

    QString fileName
        = RenamePattern::apply(rule->renamePattern, facts.name, date, calendar, facts.cameraModel, stemTest);
    // Copied before the rule is moved, as the plan's own rule keeps its tags too.
    QStringList tags = rule->tags;
    return SortPlan { std::move(*rule), std::move(folder), std::move(fileName), std::move(tags) };
}

bool SortPlan::isStemTaken(const QString& stem, const QString& folder)
{
    // Called up to 999 times for one file: an unsorted walk that stops at the first hit.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        if (Text::equalsIgnoringCase(Text::stem(entries.fileName()), stem))
            return true;
    }
    return false;
}

bool couldMatchWithText(const RuleSpec& rule, const FileFacts& facts, const QDateTime& now, const Calendar& calendar)
{
    if (!needsTextOrTitle(rule) || rule.conditions.isEmpty() || !hasReadableText(facts.kind))
        return false;
    const auto isText = [](const Condition& condition) { return condition.field == Condition::Field::pdfText; };
    const auto holds = [&](const Condition& condition) { return condition.matches(facts, now, calendar); };
    // Text conditions count as open and the others must hold already: for "extension is pdf" with
    // a text condition, a png file is ruled out without reading it.
    if (rule.matchAll)
        return std::all_of(rule.conditions.begin(), rule.conditions.end(),
            [&](const Condition& condition) { return isText(condition) || holds(condition); });
    if (std::any_of(rule.conditions.begin(), rule.conditions.end(), isText))
        return true;
    // No condition tests the text here; it is wanted only for the date or title, which matters
    // only if the rule already matches.
    return std::any_of(rule.conditions.begin(), rule.conditions.end(), holds);
}

bool usesSource(const RuleSpec& rule)
{
    return std::any_of(rule.conditions.begin(), rule.conditions.end(),
        [](const Condition& condition) { return condition.field == Condition::Field::source; });
}

bool needsPhotoInfo(const RuleSpec& rule)
{
    return rule.isEnabled && (rule.dateSource == DateSource::taken || rule.renamePattern.contains(cameraToken));
}

bool needsTextOrTitle(const RuleSpec& rule)
{
    return rule.needsText() || namesByTitle(rule);
}

namespace Sorter {

bool needsText(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now, const Calendar& calendar)
{
    // A partial download matches no rule, so its text could change nothing.
    if (PartialDownload::isPartial(facts.name))
        return false;
    for (const RuleSpec& rule : rules) {
        if (!rule.isEnabled)
            continue;
        // Asked before the plain match, because a rule that already catches the file may still
        // need the text for its date or title. With a plain matching rule ahead of a text rule the
        // answer is no; in the other order it is yes if the text rule could still match.
        if (couldMatchWithText(rule, facts, now, calendar))
            return true;
        // This rule catches the file whatever its text says; no later rule can win.
        if (rule.matches(facts, now, calendar))
            return false;
    }
    return false;
}

} // namespace Sorter

} // namespace Engine
