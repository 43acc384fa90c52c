/*
 * Decides from a rule's switch, conditions and date source whether it catches a file and whether
 * it depends on document text; each condition does its own test.
 */
#include "engine/RuleSpec.h"

#include <algorithm>

namespace Engine {

QString label(RuleAction action)
{
    switch (action) {
    case RuleAction::move:
        return QStringLiteral("Move to");
    case RuleAction::copy:
        return QStringLiteral("Copy to");
    case RuleAction::keep:
        return QStringLiteral("Keep in the same folder");
    }
    return {};
}

bool RuleSpec::needsText() const
{
    if (!isEnabled)
        return false;
    // The date needs the text even when no condition tests it.
    if (dateSource == DateSource::document)
        return true;
    return std::any_of(conditions.begin(), conditions.end(),
        [](const Condition& condition) { return condition.field == Condition::Field::pdfText; });
}

bool RuleSpec::matches(const FileFacts& facts, const QDateTime& now, const Calendar& calendar) const
{
    // `all_of` is true for an empty list, so a match-all rule without conditions would otherwise
    // catch every file.
    if (!isEnabled || conditions.isEmpty())
        return false;
    const auto holds = [&](const Condition& condition) { return condition.matches(facts, now, calendar); };
    if (matchAll)
        return std::all_of(conditions.begin(), conditions.end(), holds);
    return std::any_of(conditions.begin(), conditions.end(), holds);
}

} // namespace Engine
