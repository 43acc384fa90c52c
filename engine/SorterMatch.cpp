/*
 * Picks the sorting rule for a file and words the reason, or names the rule that came closest and
 * what it lacked. Both searches take the rules in list order, pass over those that are off or have
 * no conditions, and give nothing for a partial download, so the explanation names the same rule
 * that the choice returns. Time and calendar are handed down to the condition tests, so one call
 * judges by one moment.
 */
#include "engine/Sorter.h"

namespace Engine::Sorter {

namespace {

bool canMatch(const RuleSpec& rule)
{
    return rule.isEnabled && !rule.conditions.isEmpty();
}

int holdingCount(const RuleSpec& rule, const FileFacts& facts, const QDateTime& now, const Calendar& calendar)
{
    int count = 0;
    for (const Condition& condition : rule.conditions)
        if (condition.matches(facts, now, calendar))
            ++count;
    return count;
}

// Needs a rule with at least one condition, since it divides by their number; callers pass only
// rules that canMatch() let through. Two of three holding gives about 0.67.
double share(const RuleSpec& rule, const FileFacts& facts, const QDateTime& now, const Calendar& calendar)
{
    return double(holdingCount(rule, facts, now, calendar)) / double(rule.conditions.size());
}

MatchReason matchedReason(const RuleSpec& rule, const FileFacts& facts, const QDateTime& now,
    const Calendar& calendar)
{
    QString text;
    // The rule has already matched, so with matchAll the conditions are listed without testing
    // them again; otherwise the first one that holds is the reason.
    if (rule.matchAll) {
        QStringList holding;
        for (const Condition& condition : rule.conditions)
            holding.append(condition.summary(true));
        text = listPhrase(holding);
    } else {
        for (const Condition& condition : rule.conditions) {
            if (condition.matches(facts, now, calendar)) {
                text = condition.summary(true);
                break;
            }
        }
    }
    return MatchReason { rule.name, true, text, true };
}

QString failingText(const RuleSpec& rule, const FileFacts& facts, const QDateTime& now, const Calendar& calendar)
{
    // With matchAll the first condition that fails is named, even if more fail.
    if (rule.matchAll) {
        for (const Condition& condition : rule.conditions)
            if (!condition.matches(facts, now, calendar))
                return condition.summary(false);
        return {};
    }
    if (rule.conditions.size() == 1)
        return rule.conditions.first().summary(false);
    return QStringLiteral("None of its ") + QString::number(rule.conditions.size())
        + QStringLiteral(" conditions holds");
}

} // namespace

std::optional<RuleSpec> firstMatch(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now,
    const Calendar& calendar)
{
    // A file still being downloaded is never sorted, whatever the rules say.
    if (PartialDownload::isPartial(facts.name))
        return std::nullopt;
    for (const RuleSpec& rule : rules)
        if (canMatch(rule) && rule.matches(facts, now, calendar))
            return rule;
    return std::nullopt;
}

std::optional<RuleSpec> match(const QString& fileName, const QList<RuleSpec>& rules)
{
    return firstMatch(FileFacts::fromName(fileName), rules, QDateTime::currentDateTimeUtc(), Calendar::current());
}

std::optional<MatchReason> matchReason(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now,
    const Calendar& calendar)
{
    if (PartialDownload::isPartial(facts.name))
        return std::nullopt;
    // The pointers lead into the caller's list, which must stay unchanged during the call.
    QList<const RuleSpec*> kept;
    for (const RuleSpec& rule : rules)
        if (canMatch(rule))
            kept.append(&rule);
    if (kept.isEmpty())
        return std::nullopt;

    for (const RuleSpec* rule : kept)
        if (rule->matches(facts, now, calendar))
            return matchedReason(*rule, facts, now, calendar);

    // The earlier rule stays closest on equal shares.
    const RuleSpec* closest = kept.first();
    double closestShare = share(*closest, facts, now, calendar);
    for (qsizetype i = 1; i < kept.size(); ++i) {
        const double candidateShare = share(*kept.at(i), facts, now, calendar);
        // Shares of 1/2, 2/3 and 2/3 choose the second rule.
        if (closestShare < candidateShare) {
            closest = kept.at(i);
            closestShare = candidateShare;
        }
    }
    // The last value is false when not one condition of the closest rule holds; the first usable
    // rule is then named merely by its place.
    return MatchReason { closest->name, false, failingText(*closest, facts, now, calendar), closestShare > 0.0 };
}

QString listPhrase(const QStringList& items)
{
    if (items.size() <= 1)
        return items.isEmpty() ? QString() : items.first();
    if (items.size() == 2)
        return items.at(0) + QStringLiteral(" and ") + items.at(1);
    // Five items give the first two and "3 more".
    return items.at(0) + QStringLiteral(" and ") + items.at(1) + QStringLiteral(" and ")
        + QString::number(items.size() - 2) + QStringLiteral(" more");
}

} // namespace Engine::Sorter
