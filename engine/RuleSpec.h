#pragma once

// The engine's plain form of one rule (RuleSpec), what a rule does with a file
// it catches (RuleAction), and why a rule caught a file or came closest
// (MatchReason). Values filled from stored rules or the editor's draft; any thread.

#include "engine/Calendar.h"
#include "engine/Condition.h"
#include "engine/DateSource.h"
#include "engine/FileFacts.h"
#include "engine/RawEnum.h"
#include "engine/RenamePattern.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace Engine {

enum class RuleAction { move, copy, keep };

template <>
struct RawTable<RuleAction> {
    static constexpr std::array<RawCase<RuleAction>, 3> cases { {
        { RuleAction::move, "move" },
        { RuleAction::copy, "copy" },
        { RuleAction::keep, "keep" },
    } };
};

// "Move to", "Copy to", "Keep in the same folder".
QString label(RuleAction action);

struct RuleSpec {
    QString name;
    bool isEnabled = true;
    QList<Condition> conditions;
    // Path of the destination folder of a move or copy rule; a keep rule ignores it.
    QString destination;
    bool matchAll = true;
    SubfolderPattern subfolder = SubfolderPattern::none;
    // Empty keeps the file's name.
    QString renamePattern;
    DateSource dateSource = DateSource::added;
    QStringList tags;
    RuleAction action = RuleAction::move;
    bool fillsMissingDate = false;

    // Whether the rule, when enabled, tests the document text or dates files by it.
    bool needsText() const;
    // Whether this rule catches the file: enabled, with conditions, and all (or
    // one, for match-any) of them holding. Stops at the first deciding condition.
    bool matches(const FileFacts& facts, const QDateTime& now, const Calendar& calendar) const;

    bool operator==(const RuleSpec&) const = default;
};

struct MatchReason {
    QString ruleName;
    bool matched = false;
    // What holds (matched) or what fails (not matched).
    QString text;
    // Matched: always true. Not matched: at least one of the rule's conditions holds.
    bool isClose = false;

    bool operator==(const MatchReason& other) const = default;
};

} // namespace Engine
