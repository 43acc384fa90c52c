#pragma once

// What the rule operations of AppModel decide, apart from the model itself:
// checking a rule draft, storing it, drafts made from a file, an extension or
// a skipped History record, and dealing out order values when rules are
// reordered. Work on store records; GUI thread.

#include "app/store/RuleDraft.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace Store {
class Context;
class MoveRecord;
class Rule;
class WatchedFolder;
}

namespace Shell::RuleOps {

// The draft's folder; else the oldest folder; none without folders.
Store::WatchedFolder* folderFor(const Store::RuleDraft& draft, const QList<Store::WatchedFolder*>& folders);

// The four messages of a draft; changes nothing.
Store::RuleProblems validate(const Store::RuleDraft& draft, const QList<Store::WatchedFolder*>& folders);

// Saves the change made so far, or takes it back with the function it is
// given and says why; whether it was saved.
using Commit = std::function<bool(const std::function<void()>& takeBack)>;

// Stores a draft without problems: into the rule with `ruleID` when there is
// one among `rules`, else into a new rule placed after every rule, and saves
// it by `commit` (the context's save when none). None when the draft has a
// problem or the save failed: the rule is then as the store holds it (a new
// one is gone).
Store::Rule* saveRule(Store::Context& context, const Store::RuleDraft& draft, const std::optional<QUuid>& ruleID,
    const QList<Store::WatchedFolder*>& folders, const QList<Store::Rule*>& rules, const Commit& commit = {});

// A draft of one extension condition (empty value), match all, move.
Store::RuleDraft emptyDraft(const std::optional<QUuid>& folderID);
// A draft for a file of the History: its extension and, when it was
// downloaded, the site it came from.
Store::RuleDraft draftFromFile(const Store::MoveRecord& record, const std::optional<QUuid>& folderID,
    const QStringList& downloadSources);
// A draft for files of one extension ("PDF files"); an empty extension gives
// an empty draft for the folder.
Store::RuleDraft draftForExtension(const QString& extension, const Store::WatchedFolder& folder);
// A draft filing a skipped file's kind into a subfolder of its watched folder;
// none without an extension or when the file did not lie directly in a
// watched folder.
std::optional<Store::RuleDraft> draftForSkipped(const Store::MoveRecord& record,
    const QList<Store::WatchedFolder*>& folders);

// Moves the rules at `offsets` of a folder's sorted rules to `toOffset` (the
// position in the list before the move) and deals the folder's order values
// out again in list order. Tied values are first made distinct, keeping the
// lowest, or the move would not show.
// Saved by `commit` (the context's save when none); a failed save leaves the
// order as it was.
void moveRules(Store::WatchedFolder& folder, const QList<int>& offsets, int toOffset, const Commit& commit = {});

// The notice for a History file that is no longer where it was recorded.
QString cannotFindNotice(const QString& path);
// Said when nothing on the desktop opens folders.
QString noFileManagerNotice(const QString& folder);

} // namespace Shell::RuleOps
