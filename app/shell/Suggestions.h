#pragma once

// Rule suggestions without a language model: one rule per kind of file found
// among file names, one per further extension that two or more files share,
// the filter that keeps only distinctive words of a name rule, and the rule
// draft a suggestion becomes. The language-model requests give nothing while
// the model is unavailable, which it always is on this desktop. GUI thread
// (pure functions; the model requests may run elsewhere).

#include "app/shell/Requests.h"
#include "app/store/RuleDraft.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Platform {
class LanguageModel;
}

namespace Shell::Suggestions {

// The lower-cased text after the last "." of a name; empty without one.
QString extensionOf(const QString& fileName);

// Names by lower-cased extension, extensions in order of first appearance,
// names in their given order.
QList<std::pair<QString, QStringList>> groupFileNamesByExtension(const QStringList& fileNames);

// At most six "XYZ files" suggestions for extensions of two or more names,
// largest group first, then by extension.
QList<RuleSuggestion> extensionGroupSuggestions(const QStringList& fileNames);

// One suggestion per starter or template kind that a name belongs to (in the
// templates' order), then the extension groups of the names left.
QList<RuleSuggestion> kindSuggestions(const QStringList& fileNames);

// A name rule with only the conditions that hold a word that is neither in
// `excluding`, nor a template extension, nor a generic word; none when no
// condition is left or a condition tests anything but the name.
std::optional<RuleSuggestion> keepingDistinctiveWords(const RuleSuggestion& suggestion,
    const QSet<QString>& excluding);

// An extension group has one extension condition and is named after it.
bool isExtensionGroup(const RuleSuggestion& suggestion);

// The draft of a new rule for the suggestion, filing into `base`/folderName.
Store::RuleDraft draft(const RuleSuggestion& suggestion, const std::optional<QUuid>& folderID, const QString& base);

// Suggestions the language model makes from a description or from words that
// file names share, and better names for extension groups. Without an
// available model: nothing, nothing, and the suggestions unchanged.
QList<RuleSuggestion> rulesFromDescription(const QString& wish, const QStringList& folders,
    Platform::LanguageModel& model);
QList<RuleSuggestion> rulesFromSharedWords(const QStringList& fileNames, const QStringList& folders,
    Platform::LanguageModel& model);
QList<RuleSuggestion> nameExtensionFolders(QList<RuleSuggestion> suggestions, Platform::LanguageModel& model);

} // namespace Shell::Suggestions
