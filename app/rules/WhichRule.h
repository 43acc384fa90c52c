#pragma once

// The rule tester's decisions: the watched folders it can test against, the
// folder it takes for a file by default, the evaluation of one file against a
// folder's rules (facts read once, plan and verdicts from them), and the texts
// of its result and verdict rows. The folder choice and the texts are pure;
// the evaluation runs on a worker thread with plain values.

#include "app/store/Record.h"
#include "engine/RuleSpec.h"
#include "engine/RuleVerdict.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Store {
class WatchedFolder;
}

namespace Ui::WhichRule {

// A watched folder as the tester sees it.
struct FolderEntry {
    QUuid uuid;
    QString path;
    QString displayName;
    // Its rules' identifiers, in the order they are tried.
    QList<Store::PersistentID> rules;
};

// The watched folders (oldest first) that have at least one rule, on or off.
QList<FolderEntry> foldersWithRules(const QList<Store::WatchedFolder*>& folders);

// The folder tested by default for a file: the innermost folder holding it (the
// first added among equally long paths), else the folder of the selected rule,
// else the first folder; none without folders.
std::optional<QUuid> folderContaining(const QString& filePath, const QList<FolderEntry>& folders,
    const std::optional<Store::PersistentID>& selectedRule);

struct Result {
    QList<Engine::RuleVerdict> verdicts;
    // The rule each verdict is about, by position: a verdict names its rule
    // by name only, and two rules may share one.
    QList<QUuid> ruleIDs;
    std::optional<QString> destination;
    std::optional<Engine::RuleAction> action;
};

struct Rules {
    QList<Engine::RuleSpec> specs;
    QList<QUuid> ids;
};

// The file against the rules, in their order, reading its facts once; a keep
// rule's file stays in `folderPath`. Names already taken are not looked at.
Result evaluate(const QString& filePath, const Rules& rules, const QString& folderPath);
// The same on a worker thread at user-initiated priority.
QCoro::Task<Result> evaluateDetached(QString filePath, Rules rules, QString folderPath);

// "Moves it to", "Copies it to", "Renames it in place:".
QString actionPhrase(const std::optional<Engine::RuleAction>& action);
// "It stays in Downloads. Add a rule, or change one below."
QString noRuleText(const QString& folderName);
// The detail line and symbol of a verdict row.
QString verdictDetail(const Engine::RuleVerdict& verdict);
QString verdictSymbol(const Engine::RuleVerdict& verdict);

} // namespace Ui::WhichRule
