#pragma once

// The editable value copy of one rule (RuleDraft), used by the rule editor,
// the popover's rule card and the suggestions, and the messages of a draft's
// validation (RuleProblems). Plain values on the GUI thread; never stored.

#include "engine/Condition.h"
#include "engine/DateSource.h"
#include "engine/RenamePattern.h"
#include "engine/RuleSpec.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Store {

class Rule;

struct RuleDraft {
    QString name;
    // The `uuid` of the watched folder the rule belongs to.
    std::optional<QUuid> folderID;
    // One empty extension condition in a new draft.
    QList<Engine::Condition> conditions { Engine::Condition {} };
    bool matchAll = true;
    QString destination;
    Engine::RuleAction action = Engine::RuleAction::move;
    Engine::SubfolderPattern subfolder = Engine::SubfolderPattern::none;
    QString renamePattern;
    Engine::DateSource dateSource = Engine::DateSource::added;
    // The tags as the user typed them, separated by commas.
    QString tags;
    bool fillsMissingDate = false;

    // The draft of a stored rule; a rule without readable conditions gets the
    // one empty extension condition of a new draft.
    static RuleDraft fromRule(const Rule& rule);

    // Whether leaving the editor would lose something the user typed: a name,
    // a destination, two or more conditions, or one condition with a value.
    bool hasContent() const;
    // The engine's form of the draft for previews: always enabled, conditions
    // exactly as they stand.
    Engine::RuleSpec spec() const;
};

// The four messages of a draft's validation; each absent when that part is fine.
struct RuleProblems {
    std::optional<QString> name;
    std::optional<QString> condition;
    std::optional<QString> destination;
    std::optional<QString> folder;
};

} // namespace Store
