/*
 * Walks the rules in list order and appends one verdict for each, so verdicts and rules share
 * their indexes. The off test comes first, so a rule that is off says so even for a partial
 * download. The first rule that matches is remembered as the catcher and named in the verdict of
 * each later match.
 */
#include "engine/RuleVerdict.h"

#include "engine/Condition.h"
#include "engine/Sorter.h"

#include <optional>

namespace Engine {

QList<RuleVerdict> RuleVerdict::verdicts(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now,
    const Calendar& calendar)
{
    const bool isPartial = PartialDownload::isPartial(facts.name);
    // A rule with an empty name can catch the file too, so "none yet" is not an empty name.
    std::optional<QString> catcher;
    QList<RuleVerdict> result;
    result.reserve(rules.size());
    for (const RuleSpec& rule : rules) {
        if (!rule.isEnabled || rule.conditions.isEmpty()) {
            result.append({ rule.name, Kind::off(), QStringLiteral("Off") });
            continue;
        }
        if (isPartial) {
            result.append({ rule.name, Kind::misses(), QStringLiteral("The file is still downloading") });
            continue;
        }
        // Passed as a list of one, so that the reason is this rule's own and not an earlier
        // catcher's.
        const std::optional<MatchReason> reason = Sorter::matchReason(facts, { rule }, now, calendar);
        const QString text = reason ? reason->text : QString();
        if (!rule.matches(facts, now, calendar)) {
            result.append({ rule.name, Kind::misses(), text });
        } else if (catcher) {
            result.append({ rule.name, Kind::alsoMatches(*catcher), text });
        } else {
            catcher = rule.name;
            result.append({ rule.name, Kind::catches(), text });
        }
    }
    return result;
}

} // namespace Engine
