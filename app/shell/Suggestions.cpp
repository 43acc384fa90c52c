/*
 * Finds rule suggestions in lists of file names without a language model, filters name rules and
 * turns a suggestion into a rule draft. Names first go through the default rules, where each kind
 * takes its files out of the pool, and the rest is grouped by extension. The name given to such a
 * group is also its mark: isExtensionGroup compares against the same "XYZ files" text, so both
 * places must change together. Apart from two word sets built on first use and then only read,
 * nothing is kept between calls.
 */
#include "app/shell/Suggestions.h"

#include "engine/DefaultRule.h"

#include <QDir>

#include <algorithm>

namespace Shell::Suggestions {

namespace {

using Engine::Condition;

// Compared as whole words with the lower-cased output of words(), so entries must be lower case
// and a plural needs an entry of its own.
const QSet<QString>& genericWords()
{
    static const QSet<QString> words {
        QStringLiteral("image"), QStringLiteral("images"), QStringLiteral("img"), QStringLiteral("picture"),
        QStringLiteral("pictures"), QStringLiteral("photo"), QStringLiteral("photos"), QStringLiteral("pic"),
        QStringLiteral("video"), QStringLiteral("videos"), QStringLiteral("movie"), QStringLiteral("movies"),
        QStringLiteral("clip"), QStringLiteral("document"), QStringLiteral("documents"), QStringLiteral("doc"),
        QStringLiteral("docs"), QStringLiteral("file"), QStringLiteral("files"), QStringLiteral("archive"),
        QStringLiteral("archives"), QStringLiteral("download"), QStringLiteral("downloads"), QStringLiteral("audio"),
        QStringLiteral("music"), QStringLiteral("song"), QStringLiteral("sound"), QStringLiteral("text"),
        QStringLiteral("untitled"), QStringLiteral("copy"), QStringLiteral("new"), QStringLiteral("final"),
    };
    return words;
}

// Gathered once from all default rules; the initialisation of a static local is thread-safe, which
// matters because callers may be on any thread.
const QSet<QString>& templateExtensions()
{
    static const QSet<QString> extensions = [] {
        QSet<QString> all;
        for (const Engine::DefaultRule& rule : Engine::DefaultRule::all())
            for (const QString& extension : rule.extensions)
                all.insert(extension);
        return all;
    }();
    return extensions;
}

// Longest runs of letters of the lower-cased text.
QStringList words(const QString& text)
{
    // Digits and punctuation separate: "Invoice_2024-ACME" gives "invoice" and "acme", and a text
    // without letters gives an empty list.
    QStringList result;
    QString current;
    for (const QChar c : text.toLower()) {
        if (c.isLetter()) {
            current += c;
        } else if (!current.isEmpty()) {
            result << current;
            current.clear();
        }
    }
    // A run that reaches the end of the text has no separator after it to store it.
    if (!current.isEmpty())
        result << current;
    return result;
}

} // namespace

QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A name whose only dot leads it (".profile") has no extension.
    if (dot <= 0)
        return {};
    // Only the last part counts, so "backup.tar.gz" gives "gz". A name that ends in a dot gives an
    // empty text, like a name without an extension.
    return fileName.mid(dot + 1).toLower();
}

QList<std::pair<QString, QStringList>> groupFileNamesByExtension(const QStringList& fileNames)
{
    QList<std::pair<QString, QStringList>> groups;
    // Maps an extension to its position in the list. A position stays valid when the list grows
    // and moves its elements, which a pointer or reference would not.
    QHash<QString, qsizetype> index;
    for (const QString& name : fileNames) {
        const QString extension = extensionOf(name);
        const auto it = index.constFind(extension);
        if (it == index.constEnd()) {
            index.insert(extension, groups.size());
            groups.append({ extension, { name } });
        } else {
            groups[*it].second << name;
        }
    }
    return groups;
}

QList<RuleSuggestion> extensionGroupSuggestions(const QStringList& fileNames)
{
    QList<std::pair<QString, QStringList>> groups = groupFileNamesByExtension(fileNames);
    groups.removeIf([](const auto& group) { return group.first.isEmpty() || group.second.size() < 2; });
    // std::sort does not keep the order of equal elements. Extensions are unique here, so
    // comparing them on a tie makes the result the same on every run.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        if (a.second.size() != b.second.size())
            return a.second.size() > b.second.size();
        return a.first < b.first;
    });
    QList<RuleSuggestion> suggestions;
    for (qsizetype i = 0; i < std::min<qsizetype>(6, groups.size()); ++i) {
        const QString upper = groups[i].first.toUpper();
        RuleSuggestion suggestion;
        suggestion.id = QUuid::createUuid();
        suggestion.name = upper + QStringLiteral(" files");
        suggestion.folderName = upper;
        suggestion.conditions = { Condition { Condition::Field::fileExtension, Condition::Comparison::equals,
            groups[i].first } };
        suggestion.matches = static_cast<int>(groups[i].second.size());
        suggestions << suggestion;
    }
    return suggestions;
}

QList<RuleSuggestion> kindSuggestions(const QStringList& fileNames)
{
    QStringList pool = fileNames;
    QList<RuleSuggestion> suggestions;
    for (const Engine::DefaultRule& kind : Engine::DefaultRule::all()) {
        QStringList rest;
        int hits = 0;
        for (const QString& name : std::as_const(pool)) {
            // When two default rules share an extension, the earlier one gets the file, because
            // its hits leave the pool before the next rule looks.
            if (kind.extensions.contains(extensionOf(name)))
                ++hits;
            else
                rest << name;
        }
        if (hits == 0)
            continue;
        RuleSuggestion suggestion;
        suggestion.id = QUuid::createUuid();
        suggestion.name = kind.name;
        suggestion.folderName = kind.name;
        suggestion.conditions = kind.conditions();
        suggestion.matches = hits;
        suggestions << suggestion;
        pool = rest;
    }
    return suggestions + extensionGroupSuggestions(pool);
}

std::optional<RuleSuggestion> keepingDistinctiveWords(const RuleSuggestion& suggestion,
    const QSet<QString>& excluding)
{
    QList<Condition> kept;
    for (const Condition& condition : suggestion.conditions) {
        // A single condition on another field rejects the whole suggestion, not just that
        // condition.
        if (condition.field != Condition::Field::name)
            return std::nullopt;
        const QStringList found = words(condition.value);
        // One distinctive word is enough, and the condition then keeps its full value: "new acme"
        // stays because of "acme". A value like "2024" has no words at all and is dropped.
        const bool distinctive = std::any_of(found.cbegin(), found.cend(), [&](const QString& word) {
            return !excluding.contains(word) && !templateExtensions().contains(word) && !genericWords().contains(word);
        });
        if (distinctive)
            kept << condition;
    }
    if (kept.isEmpty())
        return std::nullopt;
    RuleSuggestion result = suggestion;
    result.conditions = kept;
    return result;
}

// Once nameExtensionFolders has renamed a group it no longer counts as one, and neither does a
// kind with a single extension and a name of its own.
bool isExtensionGroup(const RuleSuggestion& suggestion)
{
    return suggestion.conditions.size() == 1
        && suggestion.conditions.constFirst().field == Condition::Field::fileExtension
        && suggestion.name == suggestion.conditions.constFirst().value.toUpper() + QStringLiteral(" files");
}

Store::RuleDraft draft(const RuleSuggestion& suggestion, const std::optional<QUuid>& folderID, const QString& base)
{
    Store::RuleDraft draft;
    draft.name = suggestion.name;
    draft.folderID = folderID;
    draft.conditions = suggestion.conditions;
    // Conditions are alternatives. Suggestions often list several extensions to be equal to, and
    // no file could meet them all at once.
    draft.matchAll = false;
    draft.destination = QDir(base).filePath(suggestion.folderName);
    draft.subfolder = suggestion.subfolder;
    const bool readsText = std::any_of(suggestion.conditions.cbegin(), suggestion.conditions.cend(),
        [](const Condition& c) { return c.field == Condition::Field::pdfText; });
    // Rules that read a document's text also take its date from the document; for the others the
    // draft's own default stays.
    if (readsText)
        draft.dateSource = Engine::DateSource::document;
    return draft;
}

} // namespace Shell::Suggestions
