#pragma once

// The requests that open the main window's sheets (the rule editor, the rule
// suggestions, the rule tester), the suggestion they carry, and the popover's
// tabs. Plain values held by AppModel on the GUI thread.

#include "app/store/RuleDraft.h"
#include "engine/Condition.h"
#include "engine/RawEnum.h"
#include "engine/RenamePattern.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Shell {

// Opens the rule editor; a new `id` for each request opens it afresh.
struct RuleEditorRequest {
    QUuid id;
    Store::RuleDraft draft;
    // The stored rule being edited; none for a new rule.
    std::optional<QUuid> ruleID;
};

// One suggested rule.
struct RuleSuggestion {
    QUuid id;
    QString name;
    QList<Engine::Condition> conditions;
    QString folderName;
    Engine::SubfolderPattern subfolder = Engine::SubfolderPattern::none;
    int matches = 0;
    bool isChosen = true;
};

// Opens the rule-suggestions sheet.
struct MagicRulesRequest {
    QUuid id;
    std::optional<QString> folderPath;
    QList<RuleSuggestion> suggestions;
};

// Opens the rule tester for one file.
struct WhichRuleRequest {
    QUuid id;
    QString filePath;
};

enum class PopoverTab { moved, skipped };

} // namespace Shell

template <>
struct Engine::RawTable<Shell::PopoverTab> {
    static constexpr std::array<RawCase<Shell::PopoverTab>, 2> cases { {
        { Shell::PopoverTab::moved, "moved" },
        { Shell::PopoverTab::skipped, "skipped" },
    } };
};
