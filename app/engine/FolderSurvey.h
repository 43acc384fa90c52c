#pragma once

// What sorting the files already in a folder would do (FolderSurvey), one set
// that it would handle (PlannedMove), and the pure steps of working it out:
// the order in which sets are shown and sorted, the date texts of a preview,
// and the test that a keep rule has nothing to do with a set. Plain values;
// any thread.

#include "engine/DateSource.h"
#include "engine/FileFacts.h"
#include "engine/PhotoSets.h"
#include "engine/RuleSpec.h"
#include "engine/SorterFiles.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace Sort {

// Set by the caller to stop a running survey before its next file.
using CancelToken = std::shared_ptr<std::atomic<bool>>;

struct PlannedMove {
    Engine::Sorter::FileEntry file; // the set's lead as listed; its path is the identity
    QString ruleName;
    QString folder;   // destination with its date subfolder; a keep rule's own folder
    QString fileName; // the lead's planned name; for an already-filed set the copy's name
    QList<Engine::Sorter::FileEntry> followers;
    QString reason;
    Engine::RuleAction action = Engine::RuleAction::move;
    std::optional<Engine::DateOrigin> fillsDateFrom;

    const QString& id() const { return file.path; }
    bool operator==(const PlannedMove&) const = default;
};

struct FolderSurvey {
    QList<PlannedMove> matched;
    QList<Engine::Sorter::FileEntry> unmatched;
    QList<PlannedMove> alreadyFiled;
    QHash<QString, Engine::MatchReason> missed; // file path → the closest rule's reason

    bool operator==(const FolderSurvey&) const = default;
};

// The text a taken-date rule's preview adds for where the date came from;
// empty for the photo's own date.
QString surveyDateText(Engine::DateOrigin origin);

// The order of a survey: with photo facts, leads with a date taken first by
// that date; then the leads' names in the name order.
bool surveyPrecedes(const Engine::PhotoSet& a, const Engine::FileFacts& factsA, const Engine::PhotoSet& b,
                    const Engine::FileFacts& factsB, bool byDateTaken);

// The date a rule writes into a photo that has none: the date found in its
// name or export sidecar, when the rule fills missing dates.
std::optional<QDateTime> fillDateFor(const Engine::RuleSpec& rule, const Engine::FileFacts& facts);

// Whether each planned name is the current one, compared canonically.
bool sameNames(const QStringList& plannedNames, const QStringList& currentNames);

// A keep rule that leaves every name as it is (compared canonically), adds no
// tag and writes no date has nothing to do: the set is neither worked on nor
// recorded. The chain and the survey decide with this one test.
bool isNothingToDo(Engine::RuleAction action, const QStringList& plannedNames, const QStringList& currentNames,
                   const QStringList& tags, bool fillsDate);

} // namespace Sort
