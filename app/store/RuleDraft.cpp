/*
 * Carries a rule from the store to the editor's draft, and from the draft to the engine's form.
 * Both are copies field by field, so a new field of a rule has to be added to fromRule() and
 * spec() alike.
 */
#include "app/store/RuleDraft.h"

#include "app/store/Models.h"

namespace Store {

RuleDraft RuleDraft::fromRule(const Rule& rule)
{
    RuleDraft draft;
    draft.name = rule.name();
    if (const WatchedFolder* folder = rule.folder())
        draft.folderID = folder->uuid();
    const QList<Engine::Condition> stored = rule.conditions();
    // Skipped for an empty list, so the draft keeps the condition it was made with.
    if (!stored.isEmpty())
        draft.conditions = stored;
    draft.matchAll = rule.matchAll();
    draft.destination = rule.destinationPath();
    draft.renamePattern = rule.renamePattern();
    draft.action = rule.action();
    draft.subfolder = rule.subfolder();
    draft.dateSource = Rule::decodeRaw<Engine::DateSource>(rule.dateSourceRaw());
    draft.tags = rule.tagsRaw();
    draft.fillsMissingDate = rule.fillsMissingDate();
    return draft;
}

bool RuleDraft::hasContent() const
{
    if (!name.isEmpty() || !destination.isEmpty() || conditions.size() >= 2)
        return true;
    if (conditions.isEmpty())
        return false;
    // Exactly one condition is left at this point, as two or more returned above.
    return !conditions.first().value.isEmpty();
}

Engine::RuleSpec RuleDraft::spec() const
{
    Engine::RuleSpec spec;
    spec.name = name;
    spec.isEnabled = true;
    spec.conditions = conditions;
    spec.destination = destination;
    spec.matchAll = matchAll;
    spec.subfolder = subfolder;
    spec.renamePattern = renamePattern;
    spec.dateSource = dateSource;
    spec.tags = Rule::splitTags(tags);
    spec.action = action;
    // The fill counts only while the date source is `taken`; the draft keeps its own flag when the
    // source changes.
    spec.fillsMissingDate = dateSource == Engine::DateSource::taken && fillsMissingDate;
    return spec;
}

} // namespace Store
