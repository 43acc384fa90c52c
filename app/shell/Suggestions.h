#pragma once

// Rule suggestions: one rule per kind of file found among file names, one per
// further extension that two or more files share, the filter that keeps only
// distinctive words of a name rule, and the rule draft a suggestion becomes;
// and the requests to the language model for rules from a description, for
// words that file names share and for names of extension groups, with the
// reading of its answers. The requests give nothing while the model is
// unavailable, which it always is on this desktop. Pure functions, safe on any
// thread; the model requests block and are made off the GUI thread.

#include "app/shell/Requests.h"
#include "app/store/RuleDraft.h"

#include <QJsonObject>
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

// One rule as the model answers it.
enum class MagicTest { fileExtension, nameContains, contentsContains, downloadedFrom };
struct MagicRule {
    QString name;
    MagicTest test = MagicTest::fileExtension;
    QStringList values;
    QString folder;
    bool byYear = false;
};

// The suggestion an answered rule makes: its values tidied (at most twelve
// conditions), its folder and name cleaned; none when no value is usable or
// the folder is empty, hidden (leading ".") or holds no letter or number.
std::optional<RuleSuggestion> fromMagicRule(const MagicRule& rule);

// The structures the model answers in: rules for a request, folder names for
// extensions.
QJsonObject magicAnswerSchema();
QJsonObject kindAnswerSchema();

// The suggestions of the first six rules the model answers to the prompt,
// those that convert; nothing when the request fails or the answer does not
// fit its structure.
QList<RuleSuggestion> requestRules(const QString& prompt, Platform::LanguageModel& model);

// Suggestions the language model makes from a description or from words that
// file names share, and better names for extension groups (groups named alike
// merge). Without an available model nothing is asked: nothing, nothing, and
// the suggestions unchanged.
QList<RuleSuggestion> rulesFromDescription(const QString& wish, const QStringList& folders,
    Platform::LanguageModel& model);
QList<RuleSuggestion> rulesFromSharedWords(const QStringList& fileNames, const QStringList& folders,
    Platform::LanguageModel& model);
QList<RuleSuggestion> nameExtensionFolders(QList<RuleSuggestion> suggestions, Platform::LanguageModel& model);

// The suggestions for a folder before they are tested and counted: from the
// description when one is given; otherwise the shared-word rules that keep a
// distinctive word, then the kinds and named extension groups of the files no
// rule catches. `allNames` lists the unmatched names first.
QList<RuleSuggestion> gather(const QString& wish, const QStringList& allNames, const QStringList& unmatchedNames,
    const QStringList& folders, Platform::LanguageModel& model);

} // namespace Shell::Suggestions
