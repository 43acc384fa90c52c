#pragma once

// What sorting the files already in a folder would do (FolderSurvey), one set
// that it would handle (PlannedMove), and the pure steps of working it out:
// the order in which sets are shown and sorted, the date texts of a preview,
// and the test that a keep rule has nothing to do with a set. Plain values;
// any thread.

#include "engine/DateSource.h"
#include "engine/FileFacts.h"
#include "engine/FileFactsReader.h"
#include "engine/PhotoSets.h"
#include "engine/RuleSpec.h"
#include "engine/SortPlan.h"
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

// What a survey read and planned for a set's lead, kept for the sort that
// carries the plan out: it is used again while the folder's rules are the
// same and the file is unchanged (same size, times and file identity).
struct SurveyedLead {
    Engine::FileFacts facts;
    std::optional<Engine::SortPlan> plan;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    QDateTime modified;
    QDateTime changed;
    std::shared_ptr<const QList<Engine::RuleSpec>> rules;

    // Whether the file at the path is still the one surveyed; reads the disk.
    bool isCurrent(const QString& path) const;
};

// Carried by a planned move; compares equal to any other, since what a
// survey kept never makes two plans differ.
struct SurveyMemo {
    std::shared_ptr<const SurveyedLead> lead;
    bool operator==(const SurveyMemo&) const { return true; }
};

struct PlannedMove {
    Engine::Sorter::FileEntry file; // the set's lead as listed; its path is the identity
    QString ruleName;
    QString folder;   // destination with its date subfolder; a keep rule's own folder
    QString fileName; // the lead's planned name; for an already-filed set the copy's name
    QList<Engine::Sorter::FileEntry> followers;
    QString reason;
    Engine::RuleAction action = Engine::RuleAction::move;
    std::optional<Engine::DateOrigin> fillsDateFrom;
    SurveyMemo surveyed;

    const QString& id() const { return file.path; }
    bool operator==(const PlannedMove&) const = default;
};

// The facts a survey read of one set's lead, what it read, and the file as
// it stood before they were read.
struct SurveyedFacts {
    Engine::FileFacts facts;
    // As read; the text is told apart by textRead.
    Engine::FileFactsReader::Reading reading;
    bool textRead = false;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    QDateTime modified;
    QDateTime changed;
};

// What a survey of a folder read, by the lead's path, handed to the next
// survey of the same folder: that one reads again only files that are new,
// changed since (size, times or file identity) or asked for facts that were
// not read then, and forgets files that went. Never changed once made, so
// surveys on several threads may share it. Compares equal to any other,
// since it never makes two surveys differ.
struct SurveyFactsMemo {
    using Files = QHash<QString, std::shared_ptr<const SurveyedFacts>>;
    std::shared_ptr<const Files> files;
    // The file numbers the survey gave, by path, with what identifies the
    // file they were read of: the next survey gives an unchanged file the
    // same numbers without reading them again (each costs calls of its own).
    struct Numbered {
        quint64 device = 0;
        quint64 inode = 0;
        std::optional<qint64> birthTimeNs;
        QDateTime changed;
        quint64 id = 0;
        quint64 earlierId = 0;
    };
    using Numbers = QHash<QString, Numbered>;
    std::shared_ptr<const Numbers> numbers;
    // How many leads the survey that made it read from the disk.
    int read = 0;

    bool operator==(const SurveyFactsMemo&) const { return true; }
};

struct FolderSurvey {
    QList<PlannedMove> matched;
    QList<Engine::Sorter::FileEntry> unmatched;
    QList<PlannedMove> alreadyFiled;
    QHash<QString, Engine::MatchReason> missed; // file path → the closest rule's reason
    // Only for a survey given an earlier memo (possibly empty).
    SurveyFactsMemo facts;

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

// What a file's facts must hold for these rules: its text and photo
// information only when a rule could use them, its content type only when a
// rule tests the kind (or reads text or photos), its download sources only
// when a rule tests them.
Engine::FileFactsReader::Reading factsReadingFor(const QList<Engine::RuleSpec>& rules);

// The facts the rules need of the file at path: read without its text first,
// then with it when a rule could still match by it.
// `listed`: what a listing just read of the file, if it did.
Engine::FileFacts readFactsFor(const QString& path, const QList<Engine::RuleSpec>& rules, const QDateTime& now,
                               const Engine::Calendar& calendar,
                               const Platform::FileSystem::FileStat* listed = nullptr);

// Whether each planned name is the current one, compared canonically.
bool sameNames(const QStringList& plannedNames, const QStringList& currentNames);

// A keep rule that leaves every name as it is (compared canonically), adds no
// tag and writes no date has nothing to do: the set is neither worked on nor
// recorded. The chain and the survey decide with this one test.
bool isNothingToDo(Engine::RuleAction action, const QStringList& plannedNames, const QStringList& currentNames,
                   const QStringList& tags, bool fillsDate);

} // namespace Sort
