// The requests to the language model behind the rule suggestions, and the
// reading of its answers. Whatever the model answers is outside input: an
// answer that does not fit its structure is dropped whole, and every value,
// name and folder is tidied before it can become a rule.

#include "app/shell/Suggestions.h"

#include "app/sort/DocumentTitle.h"
#include "platform/LanguageModel.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <array>

namespace Shell::Suggestions {

namespace {

using Engine::Condition;
using Sort::DocumentTitle::characterCount;
using Sort::DocumentTitle::leftCharacters;

// The limits on rules, conditions and the length of a kind folder bound what is taken from an
// answer; the others bound what goes into a prompt. The number of rules is also written out as "At
// most six" in magicAnswerSchema, so the two must change together.
constexpr int kMostRules = 6;
constexpr int kMostConditions = 12;
constexpr int kDescriptionLength = 600;
constexpr int kMostFolderNames = 30;
constexpr int kMostFileNames = 40;
constexpr int kFileNameLength = 60;
constexpr int kMostAskedExtensions = 12;
constexpr int kLongestKindFolder = 30;

// Ties the name a model answers with to the condition it becomes. The same rows fill the schema's
// enum, decode the answer and build the conditions.
struct TestName {
    MagicTest test;
    const char* name;
    Condition::Field field;
    Condition::Comparison comparison;
};

// A new MagicTest needs a row here, and its name must also be explained in ruleInstructions, which
// spells the names out by hand.
constexpr std::array<TestName, 4> kTests { {
    { MagicTest::fileExtension, "fileExtension", Condition::Field::fileExtension, Condition::Comparison::equals },
    { MagicTest::nameContains, "nameContains", Condition::Field::name, Condition::Comparison::contains },
    { MagicTest::contentsContains, "contentsContains", Condition::Field::pdfText, Condition::Comparison::contains },
    { MagicTest::downloadedFrom, "downloadedFrom", Condition::Field::source, Condition::Comparison::contains },
} };

// Every MagicTest must have a row in kTests: the search result is dereferenced without a check for
// the end.
const TestName& testName(MagicTest test)
{
    return *std::find_if(kTests.cbegin(), kTests.cend(), [test](const TestName& t) { return t.test == test; });
}

QString ruleInstructions()
{
    return QStringLiteral(
        "You set up rules for a file sorting app. A rule tests one thing about a new file and files it into a "
        "folder. Tests: fileExtension (the extension is one of the values), nameContains (the file name contains "
        "one of the values), contentsContains (the text inside a PDF or scan contains one of the values), "
        "downloadedFrom (the web address it came from contains one of the values). Keep names and folders short. "
        "Write names in the language of the request or files.");
}

// The empty folder name is the agreed answer for an unknown extension. readKindAnswer skips it
// because it holds no letter, so that group keeps its plain name.
QString kindInstructions()
{
    return QStringLiteral(
        "You name folders for a file sorting app. For each file extension, say what kind of file it is as a "
        "folder name: one to three words, plural, like Fonts, 3D Models or Spreadsheets. Never use the extension "
        "itself as the name. If you do not know an extension, give an empty folder name.");
}

// The closing clause of a rule prompt; nothing without folder names.
QString folderClause(const QStringList& folders)
{
    if (folders.isEmpty())
        return {};
    // Only the first thirty names are sent, in the caller's order, which keeps the prompt bounded
    // however many folders there are.
    return QStringLiteral("Folders that exist already, reuse one when it fits: ")
        + folders.mid(0, kMostFolderNames).join(QStringLiteral(", "));
}

// Strips the given characters from both ends and leaves those inside alone: with ".* " the text
// "*.tar.gz" becomes "tar.gz". A text made only of such characters comes out empty, because the
// second loop stops where the first one ended.
QString trimmedOf(const QString& text, QStringView characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// True when at least one character passes, so false for an empty text. The test is a plain
// function pointer, so a lambda passed here cannot capture anything.
bool holds(const QString& text, bool (*test)(QChar))
{
    return std::any_of(text.cbegin(), text.cend(), [test](QChar c) { return test(c); });
}

// A property of a structure as the model sees it: its value type and what it means.
QJsonObject property(QJsonObject type, const char* description)
{
    type.insert(QStringLiteral("description"), QString::fromUtf8(description));
    return type;
}

QJsonObject typeOf(const char* type)
{
    return { { QStringLiteral("type"), QString::fromLatin1(type) } };
}

// The path starts at the root of the schema, so the name must also be entered under "$defs" of the
// outermost object, as both schema functions do at their end.
QJsonObject reference(const char* name)
{
    return { { QStringLiteral("$ref"), QJsonValue(QStringLiteral("#/$defs/") + QString::fromLatin1(name)) } };
}

QJsonObject arrayOf(const QJsonObject& items)
{
    return { { QStringLiteral("type"), QStringLiteral("array") }, { QStringLiteral("items"), items } };
}

// A structure with every property required, in the order given.
QJsonObject structure(const char* title, const QList<std::pair<const char*, QJsonObject>>& properties)
{
    QJsonObject byName;
    // QJsonObject sorts its keys, which would put byYear before name. The given order survives
    // only in this array.
    QJsonArray order;
    for (const auto& [name, schema] : properties) {
        byName.insert(QString::fromLatin1(name), schema);
        order.append(QString::fromLatin1(name));
    }
    return {
        { QStringLiteral("title"), QString::fromLatin1(title) },
        { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("properties"), byName },
        { QStringLiteral("required"), order },
        { QStringLiteral("x-order"), order },
        { QStringLiteral("additionalProperties"), false },
    };
}

// A missing key and a value of another type both give nothing, since a missing key reads as an
// undefined value. An empty string counts as present and is left for the later tidying.
std::optional<QString> textProperty(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QJsonArray> arrayProperty(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

// Checks structure only: all five properties must be there with the right type, and further keys
// are ignored. An empty list of values passes here and is turned away later by fromMagicRule.
std::optional<MagicRule> readMagicRule(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> name = textProperty(object, "name");
    const std::optional<QString> test = textProperty(object, "test");
    const std::optional<QJsonArray> values = arrayProperty(object, "values");
    const std::optional<QString> folder = textProperty(object, "folder");
    // Kept as a raw value so that isBool can be asked first; toBool alone would turn a missing or
    // wrongly typed property into false.
    const QJsonValue byYear = object.value(QLatin1String("byYear"));
    if (!name || !test || !values || !folder || !byYear.isBool())
        return std::nullopt;
    // A test outside the four names spoils the whole answer, not just this rule.
    const auto known = std::find_if(kTests.cbegin(), kTests.cend(),
        [&](const TestName& t) { return *test == QLatin1String(t.name); });
    if (known == kTests.cend())
        return std::nullopt;
    // Filled by position in the order of MagicRule's fields. The values start empty and are added
    // one by one below, because each has to prove to be a string.
    MagicRule rule { *name, known->test, {}, *folder, byYear.toBool() };
    for (const QJsonValue& each : *values) {
        if (!each.isString())
            return std::nullopt;
        rule.values << each.toString();
    }
    return rule;
}

// One rule that cannot be read discards the whole list. An empty "rules" array is a valid answer
// and gives an empty list, which is not the same as no value.
std::optional<QList<MagicRule>> readMagicAnswer(const QJsonObject& answer)
{
    const std::optional<QJsonArray> rules = arrayProperty(answer, "rules");
    if (!rules)
        return std::nullopt;
    QList<MagicRule> read;
    for (const QJsonValue& each : *rules) {
        std::optional<MagicRule> rule = readMagicRule(each);
        if (!rule)
            return std::nullopt;
        read << std::move(*rule);
    }
    return read;
}

// Asked extension → folder name, from the model's answer; absent when the
// answer does not fit its structure.
std::optional<QHash<QString, QString>> readKindAnswer(const QJsonObject& answer, const QStringList& asked)
{
    const std::optional<QJsonArray> kinds = arrayProperty(answer, "kinds");
    if (!kinds)
        return std::nullopt;
    // The structure of all entries is checked before any value is judged. A malformed entry
    // discards the answer, while an entry that fails a test in the second loop is only skipped.
    QList<std::pair<QString, QString>> entries;
    for (const QJsonValue& each : *kinds) {
        if (!each.isObject())
            return std::nullopt;
        const std::optional<QString> extension = textProperty(each.toObject(), "fileExtension");
        const std::optional<QString> folder = textProperty(each.toObject(), "folder");
        if (!extension || !folder)
            return std::nullopt;
        entries.append({ *extension, *folder });
    }

    QHash<QString, QString> names;
    for (const auto& [answeredExtension, answeredFolder] : std::as_const(entries)) {
        // The model may answer ".TTF" where "ttf" was asked. Without this step the lookup in the
        // asked extensions, which are lower-cased, would miss it.
        const QString extension = trimmedOf(answeredExtension, u". ").toLower();
        if (!asked.contains(extension))
            continue;
        const std::optional<QString> folder = Sort::DocumentTitle::clean(answeredFolder);
        if (!folder || characterCount(*folder) > kLongestKindFolder
            || !holds(*folder, [](QChar c) { return c.isLetter(); }))
            continue;
        // A hidden folder would swallow the files out of sight.
        if (folder->startsWith(QLatin1Char('.')))
            continue;
        const QString lower = folder->toLower();
        // The extension must not return as its own folder name. For "ttf" the name "TTF Fonts" is
        // skipped. Extensions of one or two characters turn up inside ordinary words, so "Maps" is
        // kept for "ps" and only "PS" itself is skipped.
        if ((lower.contains(extension) && characterCount(extension) > 2) || lower == extension)
            continue;
        // When an extension is answered twice, the later usable entry replaces the earlier one.
        names.insert(extension, *folder);
    }
    return names;
}

} // namespace

// Values are normalised first, then filtered, then freed of duplicates, and only then cut to the
// limit, so unusable or repeated values do not take up places among the conditions.
std::optional<RuleSuggestion> fromMagicRule(const MagicRule& rule)
{
    const bool byExtension = rule.test == MagicTest::fileExtension;
    QStringList values;
    for (const QString& answered : rule.values) {
        QString value = answered.trimmed().toLower();
        // Brings "*.PDF", ".pdf" and "pdf" to the same "pdf", which the equals comparison needs
        // and which lets the duplicate check below see them as one.
        if (byExtension)
            value = trimmedOf(value, u".* ");
        // An extension may be a single character, like "c", but must not contain a space. The
        // other tests look for the value inside a longer text, where a single character would
        // match nearly everything, so they need at least two.
        const bool usable = byExtension ? !value.isEmpty() && !holds(value, [](QChar c) { return c.isSpace(); })
                                        : characterCount(value) >= 2;
        if (usable && !values.contains(value))
            values << value;
    }
    if (values.isEmpty())
        return std::nullopt;

    const std::optional<QString> folder = Sort::DocumentTitle::clean(rule.folder);
    // A folder of digits alone, like "2024", is accepted here, whereas readKindAnswer asks for a
    // letter.
    if (!folder || folder->startsWith(QLatin1Char('.'))
        || !holds(*folder, [](QChar c) { return c.isLetterOrNumber(); }))
        return std::nullopt;

    const TestName& test = testName(rule.test);
    RuleSuggestion suggestion;
    suggestion.id = QUuid::createUuid();
    // A name that cleans to nothing does not lose the rule; the folder's name stands in, which has
    // already passed its checks.
    suggestion.name = Sort::DocumentTitle::clean(rule.name).value_or(*folder);
    suggestion.folderName = *folder;
    // Each value becomes a condition of its own. draft() sets matchAll to false, so the values
    // work as alternatives.
    for (const QString& value : values.mid(0, kMostConditions))
        suggestion.conditions << Condition { test.field, test.comparison, value };
    suggestion.subfolder = rule.byYear ? Engine::SubfolderPattern::year : Engine::SubfolderPattern::none;
    return suggestion;
}

QJsonObject magicAnswerSchema()
{
    // Taken from the table that readMagicRule compares with, so the names offered to the model and
    // the names accepted from it stay the same.
    QJsonArray tests;
    for (const TestName& test : kTests)
        tests.append(QString::fromLatin1(test.name));
    QJsonObject magicTest = typeOf("string");
    magicTest.insert(QStringLiteral("title"), QStringLiteral("MagicTest"));
    magicTest.insert(QStringLiteral("enum"), tests);

    // These property names are the ones readMagicRule looks up. Renaming one in only one of the
    // two places would make every answer with a rule in it fail to fit.
    const QJsonObject magicRule = structure("MagicRule", {
        { "name", property(typeOf("string"), "Short rule name, like Invoices or Screenshots") },
        { "test", property(reference("MagicTest"), "What part of a file the rule tests") },
        { "values", property(arrayOf(typeOf("string")),
            "Words to look for, lowercase. For an extension test: extensions without a dot, like pdf.") },
        { "folder", property(typeOf("string"), "Name of the folder the files are filed in, like Invoices") },
        { "byYear", property(typeOf("boolean"), "True when the files should go into a subfolder per year") },
    });
    QJsonObject answer = structure("MagicAnswer", {
        { "rules", property(arrayOf(reference("MagicRule")), "The rules, most specific first. At most six.") },
    });
    answer.insert(QStringLiteral("$defs"),
        QJsonObject { { QStringLiteral("MagicRule"), magicRule }, { QStringLiteral("MagicTest"), magicTest } });
    return answer;
}

// As with the rule schema, the property names must match what is read back, here by
// readKindAnswer. It holds the answer to the structure but not to "one entry per extension":
// missing, repeated and unasked extensions are all coped with.
QJsonObject kindAnswerSchema()
{
    const QJsonObject kindName = structure("KindName", {
        { "fileExtension", property(typeOf("string"), "The extension, as asked, without a dot") },
        { "folder", property(typeOf("string"), "Folder name for this kind of file, like Fonts. Empty when unknown.") },
    });
    QJsonObject answer = structure("KindAnswer", {
        { "kinds", property(arrayOf(reference("KindName")), "One entry per extension asked about") },
    });
    answer.insert(QStringLiteral("$defs"), QJsonObject { { QStringLiteral("KindName"), kindName } });
    return answer;
}

// Does not ask whether the model is available; rulesFromDescription and rulesFromSharedWords do
// that before they build a prompt. A failed request, a misfit answer and an answer without rules
// all look the same to the caller: an empty list.
QList<RuleSuggestion> requestRules(const QString& prompt, Platform::LanguageModel& model)
{
    const std::optional<QJsonObject> answer = model.generate(ruleInstructions(), prompt, magicAnswerSchema());
    if (!answer)
        return {};
    const std::optional<QList<MagicRule>> rules = readMagicAnswer(*answer);
    if (!rules)
        return {};
    // Only the first six are read, even when some of them do not convert.
    QList<RuleSuggestion> suggestions;
    // Eight answered rules of which the second is unusable therefore give five suggestions, not
    // six.
    for (const MagicRule& rule : rules->mid(0, kMostRules)) {
        if (std::optional<RuleSuggestion> suggestion = fromMagicRule(rule))
            suggestions << std::move(*suggestion);
    }
    return suggestions;
}

QList<RuleSuggestion> rulesFromDescription(const QString& wish, const QStringList& folders,
    Platform::LanguageModel& model)
{
    const QString description = wish.trimmed();
    if (description.isEmpty() || !model.isAvailable())
        return {};
    // The description is cut to 600 characters so that a long pasted text cannot grow the prompt.
    // The folder clause comes last and may be empty, which leaves just a closing line break.
    const QString prompt = QStringLiteral("Write rules for this request. Use only what the request says.\nRequest: ")
        + leftCharacters(description, kDescriptionLength) + QLatin1Char('\n') + folderClause(folders);
    return requestRules(prompt, model);
}

QList<RuleSuggestion> rulesFromSharedWords(const QStringList& fileNames, const QStringList& folders,
    Platform::LanguageModel& model)
{
    if (fileNames.isEmpty() || !model.isAvailable())
        return {};
    // An even spread over a large folder rather than its first names.
    const qsizetype step = fileNames.size() >= kMostFileNames ? fileNames.size() / kMostFileNames : 1;
    QStringList lines;
    // The division rounds down, so the step alone does not keep to the limit: 100 names give a
    // step of 2, which would make 50 lines. The second test ends the loop after forty, at index
    // 78.
    for (qsizetype i = 0; i < fileNames.size() && lines.size() < kMostFileNames; i += step)
        lines << QStringLiteral("- ") + leftCharacters(fileNames.at(i), kFileNameLength);
    // The model is only asked to keep to these restrictions. gather enforces them afterwards with
    // keepingDistinctiveWords, which rejects rules on anything but the name and drops conditions
    // without a distinctive word.
    const QString prompt = QStringLiteral(
        "These files lie in one folder. Find words that two or more file names share, like a company, a document "
        "type or a prefix, and write one nameContains rule per word. Kinds of file are handled elsewhere: never "
        "use an extension or a word like image, photo, video or document as a value, and do not write "
        "fileExtension rules. Skip files that share no word.\nFiles:\n")
        + lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + folderClause(folders);
    return requestRules(prompt, model);
}

// Collects the extensions of the plain groups, asks for names once, and rebuilds the list in its
// old order. Until the rebuilding starts nothing is changed, so every early return hands back the
// suggestions as they came.
QList<RuleSuggestion> nameExtensionFolders(QList<RuleSuggestion> suggestions, Platform::LanguageModel& model)
{
    QStringList asked;
    for (const RuleSuggestion& suggestion : std::as_const(suggestions)) {
        if (isExtensionGroup(suggestion))
            asked << suggestion.conditions.constFirst().value;
    }
    if (asked.isEmpty() || !model.isAvailable())
        return suggestions;
    // At most twelve extensions are sent, though the answer is matched against the full list.
    // Groups beyond the twelfth normally get no name and pass through unchanged.
    const QString prompt
        = QStringLiteral("Extensions: ") + asked.mid(0, kMostAskedExtensions).join(QStringLiteral(", "));
    const std::optional<QJsonObject> answer = model.generate(kindInstructions(), prompt, kindAnswerSchema());
    if (!answer)
        return suggestions;
    const std::optional<QHash<QString, QString>> names = readKindAnswer(*answer, asked);
    if (!names)
        return suggestions;

    QList<RuleSuggestion> rebuilt;
    // The suggestions are moved out of the list here, so from this loop on only the rebuilt list
    // may be returned.
    for (RuleSuggestion& suggestion : suggestions) {
        // The end iterator stands for "leave as it is", both for suggestions that are no extension
        // group and for groups without a usable answer.
        const auto named = isExtensionGroup(suggestion)
            ? names->constFind(suggestion.conditions.constFirst().value)
            : names->constEnd();
        if (named == names->constEnd()) {
            rebuilt << std::move(suggestion);
            continue;
        }
        // Groups the model names alike, or after a kind already suggested, become one rule.
        const auto same = std::find_if(rebuilt.begin(), rebuilt.end(), [&](const RuleSuggestion& earlier) {
            return earlier.name.compare(*named, Qt::CaseInsensitive) == 0;
        });
        if (same != rebuilt.end()) {
            same->conditions += suggestion.conditions;
            // The counts can simply be added for the lists gather passes in, because
            // kindSuggestions counts each file name in one suggestion only.
            same->matches += suggestion.matches;
            continue;
        }
        suggestion.name = *named;
        suggestion.folderName = *named;
        rebuilt << std::move(suggestion);
    }
    return rebuilt;
}

// A description decides alone: its result is returned even when empty, with no fallback to the
// file names. Without one, shared words are sought in all names, but kinds only in the names no
// rule catches yet.
QList<RuleSuggestion> gather(const QString& wish, const QStringList& allNames, const QStringList& unmatchedNames,
    const QStringList& folders, Platform::LanguageModel& model)
{
    const QString description = wish.trimmed();
    if (!description.isEmpty())
        return rulesFromDescription(description, folders, model);
    // The extensions in use here are excluded as words, so that a name rule does not repeat what
    // an extension rule does better. Names without an extension add an empty string, which matches
    // nothing because words() yields no empty word.
    QSet<QString> extensions;
    for (const QString& name : allNames)
        extensions.insert(extensionOf(name));
    QList<RuleSuggestion> suggestions;
    for (const RuleSuggestion& shared : rulesFromSharedWords(allNames, folders, model)) {
        if (std::optional<RuleSuggestion> kept = keepingDistinctiveWords(shared, extensions))
            suggestions << std::move(*kept);
    }
    // kindSuggestions needs no model, so without one the kinds and plainly named groups are still
    // offered.
    return suggestions + nameExtensionFolders(kindSuggestions(unmatchedNames), model);
}

} // namespace Shell::Suggestions
