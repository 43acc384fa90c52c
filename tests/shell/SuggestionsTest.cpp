/*
 * Checks how file names and a language model's answers turn into rule suggestions, and how those
 * become stored rules. Names are grouped by kind and by shared extension, and the model can add
 * rules from a description or a sample of names and rename extension groups. The plain tests call
 * the Suggestions functions directly, while the SuggestRules fixture goes through AppModel with
 * real files, where matches are counted and taken names dropped. FakeModel hands out its replies
 * in order, so a test must queue them in the order the code asks.
 */
#include "app/shell/Suggestions.h"
#include "app/sort/SortEngine.h"
#include "platform/LanguageModel.h"

#include "tests/shell/ModelFixture.h"

#include <QCoroTask>
#include <QJsonArray>

#include <gtest/gtest.h>

using Engine::Condition;
using Shell::RuleSuggestion;
namespace Suggestions = Shell::Suggestions;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Flattens a suggestion to one line such as "Documents → Documents 2", so a single list comparison
// covers name, folder, count and order.
QStringList summary(const QList<RuleSuggestion>& suggestions)
{
    QStringList lines;
    for (const RuleSuggestion& suggestion : suggestions)
        lines << suggestion.name + s(" → ") + suggestion.folderName + s(" ") + QString::number(suggestion.matches);
    return lines;
}

// Makes one name condition per value. Name and folder stay fixed because the cases using it vary
// only the words.
RuleSuggestion nameRule(const QStringList& values)
{
    RuleSuggestion suggestion;
    suggestion.name = s("Acme");
    suggestion.folderName = s("Acme");
    for (const QString& value : values)
        suggestion.conditions << Condition { Condition::Field::name, Condition::Comparison::contains, value };
    return suggestion;
}

} // namespace

TEST(KindSuggestions, KindsFirstThenSharedExtensions)
{
    struct Case {
        const char* name;
        QStringList files;
        QStringList expected;
    };
    // Case is ignored, so a.pdf and b.PDF make Documents 2. Pictures 1 still comes before it, so
    // kinds are not ordered by size. An extension without a kind needs two files, which leaves out
    // z.bar. The long case has nine groups in reverse order: ZZ leads with three files, the ties
    // follow alphabetically from A1 to E1, and F1, G1 and H1 fall past the limit of six. A leading
    // dot, as in .profile, starts no extension.
    const Case cases[] = {
        { "one file suffices for a kind", { s("a.pdf"), s("b.PDF"), s("c.jpg") },
            { s("Pictures → Pictures 1"), s("Documents → Documents 2") } },
        { "a lone extension gives nothing", { s("x.foo"), s("y.foo"), s("z.bar") }, { s("FOO files → FOO 2") } },
        { "largest group first, then by extension, six at most",
            { s("a.h1"), s("b.h1"), s("a.g1"), s("b.g1"), s("a.f1"), s("b.f1"), s("a.e1"), s("b.e1"), s("a.d1"),
                s("b.d1"), s("a.c1"), s("b.c1"), s("a.b1"), s("b.b1"), s("a.a1"), s("b.a1"), s("a.zz"), s("b.zz"),
                s("c.zz") },
            { s("ZZ files → ZZ 3"), s("A1 files → A1 2"), s("B1 files → B1 2"), s("C1 files → C1 2"),
                s("D1 files → D1 2"), s("E1 files → E1 2") } },
        { "no extension, no group", { s("README"), s("LICENSE"), s(".profile"), s(".bashrc") }, {} },
        { "the last extension counts", { s("data.tar.gz") }, { s("Archives → Archives 1") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summary(Suggestions::kindSuggestions(c.files)), c.expected);
    }
    // The kind's whole extension list, whether or not each was seen.
    const QList<RuleSuggestion> documents = Suggestions::kindSuggestions({ s("a.pdf") });
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0].conditions.size(), 15);
    // Two files are needed here, since one would give no group at all. The distinction matters to
    // nameExtensionFolders, which asks the model about extension groups and leaves kinds such as
    // Documents out of the question.
    EXPECT_TRUE(Suggestions::isExtensionGroup(Suggestions::kindSuggestions({ s("a.qq"), s("b.qq") })[0]));
    EXPECT_FALSE(Suggestions::isExtensionGroup(documents[0]));
}

TEST(KindSuggestions, OnlyDistinctiveWordsSurvive)
{
    struct Case {
        const char* name;
        QStringList values;
        QSet<QString> excluding;
        std::optional<QStringList> kept;
    };
    // A value is split into words, and one distinctive word saves the whole value: "key contract"
    // stays unchanged although "key" alone is an extension. "IMG_2024" has only a generic word and
    // digits, so it goes. Conditions are judged one by one, so "img" is dropped while "acme"
    // stays, and the result is nullopt when none is left. The word "qqq" is refused only when the
    // excluding set holds it, whereas "pdf" is refused even with an empty set.
    const Case cases[] = {
        { "generic word and digits", { s("IMG_2024") }, {}, std::nullopt },
        { "two real words", { s("acme-invoice") }, {}, QStringList { s("acme-invoice") } },
        { "generic words", { s("photos 2023") }, {}, std::nullopt },
        { "a template extension", { s("pdf") }, {}, std::nullopt },
        { "a folder's own extension", { s("qqq") }, { s("qqq") }, std::nullopt },
        { "an unknown extension no file has", { s("qqq") }, {}, QStringList { s("qqq") } },
        { "extension word beside a real one", { s("key contract") }, {}, QStringList { s("key contract") } },
        { "keeps only the distinctive condition", { s("img"), s("acme") }, {}, QStringList { s("acme") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = Suggestions::keepingDistinctiveWords(nameRule(c.values), c.excluding);
        // Must be an assertion that stops the test, because both optionals are read below on the
        // strength of this comparison.
        ASSERT_EQ(kept.has_value(), c.kept.has_value());
        if (!kept)
            continue;
        QStringList values;
        for (const Condition& condition : kept->conditions)
            values << condition.value;
        EXPECT_EQ(values, *c.kept);
    }
    // The name condition alone would survive, yet one condition on another field makes the
    // function refuse the whole rule instead of trimming it.
    RuleSuggestion contents = nameRule({ s("acme") });
    contents.conditions << Condition { Condition::Field::pdfText, Condition::Comparison::contains, s("acme") };
    EXPECT_FALSE(Suggestions::keepingDistinctiveWords(contents, {}));
}

// Gives the tests an Inbox with three PDFs, two xyz files and one abc file, plus an empty Sorted
// folder as the destination root. Settings and files are in place before a test calls makeModel.
// The counts in the tests build on these six files, so adding one here changes their expected
// summaries.
class SuggestRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.settings.setBool(s("defaultRules.addedToExistingFolders"), true);
        f.settings.setBool(s("onboarding.done"), true);
        for (const char* name : { "a.pdf", "b.pdf", "c.pdf", "d.xyz", "e.xyz", "f.abc" })
            f.dir.write(s("Inbox/") + QString::fromUtf8(name), "contents");
        f.dir.makeFolder(s("Sorted"));
    }
    TestSupport::ModelFixture f;
};

TEST_F(SuggestRules, AFolderOfPdfsAndTwoOddExtensions)
{
    Shell::AppModel& model = f.makeModel();
    const QString inbox = f.dir.filePath(s("Inbox"));
    // Not watched: no rules, every file unmatched; spaces and line breaks are no wish.
    const QList<RuleSuggestion> suggestions
        = QCoro::waitFor(model.suggestRules(inbox + s("/"), s("  \n "), f.dir.filePath(s("Sorted"))));
    // The single abc file is too few for a group. The trailing slash on the path passed above must
    // not matter either: the same folder is given without it further down.
    EXPECT_EQ(summary(suggestions), (QStringList { s("Documents → Documents 3"), s("XYZ files → XYZ 2") }));

    // Added above every rule, in order, into a folder watched for them.
    Store::WatchedFolder* other = f.addFolder(s("Other"));
    f.addRule(other, s("Old"), 0);
    const QList<Store::Rule*> added = model.addSuggestions(suggestions, inbox, f.dir.filePath(s("Sorted")));
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0]->name(), s("Documents"));
    // The lowest existing order is 0, held by Old in another folder, so two new rules take -2 and
    // -1. Orders are therefore counted across folders, not within one.
    EXPECT_EQ(added[0]->order(), -2);
    EXPECT_EQ(added[1]->order(), -1);
    EXPECT_EQ(added[0]->destinationPath(), f.dir.filePath(s("Sorted/Documents")));
    // The conditions are alternatives: Documents lists many extensions and a file has one, so
    // requiring all of them would match nothing.
    EXPECT_FALSE(added[0]->matchAll());
    EXPECT_EQ(added[0]->folder()->path(), inbox);
    // The selection moves to the first rule added, not the last.
    EXPECT_EQ(model.selectedRule(), added[0]->id());

    // Now the folder has those rules: its files are caught and the names are taken.
    const QList<RuleSuggestion> again
        = QCoro::waitFor(model.suggestRules(inbox, QString(), f.dir.filePath(s("Sorted"))));
    // The new rules catch the PDFs and xyz files, which leaves only f.abc unmatched, and one file
    // with an unknown extension makes no group.
    EXPECT_TRUE(again.isEmpty()) << summary(again).join(s("; ")).toStdString();
}

TEST_F(SuggestRules, AddingNothingClearsTheSelection)
{
    Shell::AppModel& model = f.makeModel();
    Store::WatchedFolder* folder = f.addFolder(s("Watched"));
    Store::Rule* rule = f.addRule(folder, s("Old"), 0);
    model.setSelectedRule(rule->id());
    // An empty list is a valid call: it adds no rule, but it still resets the selection, so Old
    // does not stay selected.
    EXPECT_TRUE(model.addSuggestions({}, folder->path(), folder->path()).isEmpty());
    EXPECT_EQ(model.selectedRule(), std::nullopt);
}

namespace {

// A language model that answers from a queue and remembers what it was asked.
class FakeModel final : public Platform::LanguageModel {
public:
    struct Asked {
        QString instructions;
        QString prompt;
        QJsonObject schema;
    };

    bool available = true;
    QList<std::optional<QJsonObject>> replies;
    QList<Asked> asked;

    bool isAvailable() const override { return available; }
    // Calls to this are not recorded, so the request counts in the tests cover generate alone.
    std::optional<QString> respond(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QJsonObject> generate(const QString& instructions, const QString& prompt,
        const QJsonObject& schema) override
    {
        // Recorded before the reply is chosen, so a request that fails still counts as asked.
        asked.append({ instructions, prompt, schema });
        // An empty queue acts as a failed request. Tests that only look at the prompt can
        // therefore leave replies empty.
        return replies.isEmpty() ? std::nullopt : replies.takeFirst();
    }
};

// Fills in all five properties, byYear included when it is false, because an answer with one
// missing is refused as a whole. The test argument is free text so that a case can also pass a
// name outside the accepted four.
QJsonObject magicRule(const char* name, const char* test, const QStringList& values, const char* folder,
    bool byYear = false)
{
    return { { s("name"), s(name) }, { s("test"), s(test) }, { s("values"), QJsonArray::fromStringList(values) },
        { s("folder"), s(folder) }, { s("byYear"), byYear } };
}

QJsonObject rulesAnswer(const QList<QJsonObject>& rules)
{
    QJsonArray array;
    for (const QJsonObject& rule : rules)
        array.append(rule);
    return { { s("rules"), array } };
}

// Takes a list of pairs instead of a map so that one extension can appear twice, which the case
// about a later entry relies on.
QJsonObject kindsAnswer(const QList<std::pair<const char*, const char*>>& kinds)
{
    QJsonArray array;
    for (const auto& [extension, folder] : kinds)
        array.append(QJsonObject { { s("fileExtension"), s(extension) }, { s("folder"), s(folder) } });
    return { { s("kinds"), array } };
}

QStringList conditionTexts(const RuleSuggestion& suggestion)
{
    QStringList texts;
    for (const Condition& condition : suggestion.conditions)
        texts << condition.value;
    return texts;
}

// The pattern must hold %1, which is replaced by a number counting from zero: numbered(3, "F%1")
// gives F0, F1 and F2.
QStringList numbered(int count, const char* pattern)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString::fromUtf8(pattern).arg(i);
    return names;
}

} // namespace

TEST(ModelRequests, DescriptionPromptIsBoundedAndNothingIsSentWithoutAModel)
{
    FakeModel model;
    // Blank text is refused even with folders to offer and a model at hand. Together with the
    // unavailable model below, it must leave asked empty.
    EXPECT_TRUE(Suggestions::rulesFromDescription(s(" \n\t "), { s("Taxes") }, model).isEmpty());
    model.available = false;
    EXPECT_TRUE(Suggestions::rulesFromDescription(s("Invoices go to Paperwork"), {}, model).isEmpty());
    EXPECT_TRUE(model.asked.isEmpty());
    model.available = true;

    Suggestions::rulesFromDescription(s("  Invoices go\nto Paperwork \n"), {}, model);
    ASSERT_EQ(model.asked.size(), 1);
    // Only the ends of the description are trimmed; the line break inside it stays. With no
    // folders to offer, the prompt ends after the request.
    EXPECT_EQ(model.asked[0].prompt,
        s("Write rules for this request. Use only what the request says.\nRequest: Invoices go\nto Paperwork\n"));
    // Pins the wording by its length, so an edit to the instructions that changes their length has
    // to change this number too.
    EXPECT_EQ(model.asked[0].instructions.size(), 458);
    // QJsonObject keeps its keys sorted by name, so the intended order of the properties has to
    // travel in a list of its own.
    const QJsonObject rule = model.asked[0].schema[s("$defs")][s("MagicRule")].toObject();
    EXPECT_EQ(rule[s("x-order")].toArray().toVariantList(),
        (QVariantList { s("name"), s("test"), s("values"), s("folder"), s("byYear") }));
    EXPECT_EQ(model.asked[0].schema[s("$defs")][s("MagicTest")][s("enum")].toArray().size(), 4);

    // The first 600 characters are "a" and the rest "b", so a cut in the wrong place shows. The
    // three spaces put in front below check that trimming comes before cutting: the other way
    // round, only 597 of the "a" characters would be left.
    const QString longWish = QString(600, QLatin1Char('a')) + QString(400, QLatin1Char('b'));
    Suggestions::rulesFromDescription(s("   ") + longWish, numbered(40, "F%1"), model);
    ASSERT_EQ(model.asked.size(), 2);
    const QString prompt = model.asked[1].prompt;
    EXPECT_TRUE(prompt.contains(QString(600, QLatin1Char('a')) + s("\n"))) << "only the first 600 characters";
    EXPECT_FALSE(prompt.contains(QLatin1Char('b')));
    // Forty folders are offered and the prompt names the first thirty, F0 to F29.
    EXPECT_TRUE(prompt.endsWith(s("\nFolders that exist already, reuse one when it fits: ")
        + numbered(30, "F%1").join(s(", "))));
}

TEST(ModelRequests, AnsweredRulesBecomeSuggestions)
{
    struct Case {
        const char* name;
        QJsonObject rule;
        std::optional<QStringList> values; // none: no suggestion
        const char* folder = "";
        const char* ruleName = "";
    };
    // ".PDF", "pdf " and "*.pdf" all tidy to "pdf", so one condition remains, and "tax return" is
    // dropped as an extension. A name value of one character is dropped by itself; the rule goes
    // only when no value is left. Twenty words are cut to the first twelve. A folder loses
    // characters such as the colon in "Invoices: 2024", and the rule is refused when nothing
    // usable remains. The tab in "\t.config" does not hide the leading dot.
    const Case cases[] = {
        { "extensions are tidied and repeats dropped",
            magicRule("PDFs", "fileExtension", { s(".PDF"), s("pdf "), s("*.pdf"), s("tax return") }, "Papers"),
            QStringList { s("pdf") }, "Papers", "PDFs" },
        { "name values need two characters", magicRule("Acme", "nameContains", { s("a"), s("ab") }, "Acme"),
            QStringList { s("ab") }, "Acme", "Acme" },
        { "twelve conditions at most", magicRule("Many", "nameContains", numbered(20, "word%1"), "Many"),
            numbered(12, "word%1"), "Many", "Many" },
        { "no usable value", magicRule("Nothing", "nameContains", { s("x"), s(" ") }, "Nothing"), std::nullopt },
        { "the folder is cleaned", magicRule("Invoices", "nameContains", { s("invoice") }, "Invoices: 2024"),
            QStringList { s("invoice") }, "Invoices 2024", "Invoices" },
        { "digits are a folder", magicRule("Years", "nameContains", { s("20") }, "2024"), QStringList { s("20") },
            "2024", "Years" },
        { "no letter or number", magicRule("What", "nameContains", { s("what") }, "???"), std::nullopt },
        { "a hidden folder is refused", magicRule("Dots", "nameContains", { s("dots") }, "\t.config"), std::nullopt },
        { "an unusable name falls back to the folder", magicRule("\"*\" ", "nameContains", { s("acme") }, "Acme"),
            QStringList { s("acme") }, "Acme", "Acme" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModel model;
        model.replies = { rulesAnswer({ c.rule }) };
        const QList<RuleSuggestion> made = Suggestions::requestRules(s("p"), model);
        // A refused rule yields an empty list, not a suggestion without conditions. The assertion
        // also protects made[0] below.
        ASSERT_EQ(made.size(), c.values ? 1 : 0);
        if (!c.values)
            continue;
        EXPECT_EQ(conditionTexts(made[0]), *c.values);
        EXPECT_EQ(made[0].folderName, s(c.folder));
        EXPECT_EQ(made[0].name, s(c.ruleName));
        EXPECT_TRUE(made[0].isChosen);
        // requestRules is given no files, so it cannot count; a real number appears only after a
        // step that knows the folder, as in suggestRules.
        EXPECT_EQ(made[0].matches, 0);
    }

    // Each test reads as its own condition; a year subfolder when asked.
    FakeModel model;
    // Both rules come from one answer, which also shows that the year setting of the first does
    // not carry over to the second.
    model.replies = { rulesAnswer({ magicRule("Bank", "contentsContains", { s("iban") }, "Bank", true),
        magicRule("Shop", "downloadedFrom", { s("shop.example") }, "Shop") }) };
    const QList<RuleSuggestion> made = Suggestions::requestRules(s("p"), model);
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0].conditions[0].field, Condition::Field::pdfText);
    EXPECT_EQ(made[0].conditions[0].comparison, Condition::Comparison::contains);
    EXPECT_EQ(made[0].subfolder, Engine::SubfolderPattern::year);
    EXPECT_EQ(made[1].conditions[0].field, Condition::Field::source);
    EXPECT_EQ(made[1].subfolder, Engine::SubfolderPattern::none);

    // A rule that reads the contents dates its files by the document.
    const Store::RuleDraft draft = Suggestions::draft(made[0], std::nullopt, s("/home/a/Sorted"));
    // The destination is the given root joined with the suggestion's folder name; the year is kept
    // apart as a subfolder pattern and is not part of this path.
    EXPECT_EQ(draft.destination, s("/home/a/Sorted/Bank"));
    EXPECT_EQ(draft.dateSource, Engine::DateSource::document);
    EXPECT_FALSE(draft.matchAll);
    EXPECT_EQ(draft.subfolder, Engine::SubfolderPattern::year);
}

TEST(ModelRequests, OnlyTheFirstSixAnsweredRulesAreRead)
{
    QList<QJsonObject> rules;
    for (int i = 0; i < 8; ++i)
        rules << magicRule("R", "nameContains", { i == 1 ? s("x") : s("word") }, "Folder");
    FakeModel model;
    model.replies = { rulesAnswer(rules) };
    EXPECT_EQ(Suggestions::requestRules(s("p"), model).size(), 5) << "the seventh is never looked at";
}

TEST(ModelRequests, AnAnswerThatDoesNotFitGivesNothing)
{
    // Both broken rules start from a valid one and differ in a single property, so that property
    // alone explains the refusal.
    QJsonObject withoutYear = magicRule("A", "nameContains", { s("acme") }, "Acme");
    withoutYear.remove(s("byYear"));
    QJsonObject numberValues = magicRule("A", "nameContains", {}, "Acme");
    numberValues[s("values")] = QJsonArray { 1, 2 };
    const struct {
        const char* name;
        std::optional<QJsonObject> answer;
    } cases[] = {
        { "the request failed", std::nullopt },
        { "a test outside the four names",
            rulesAnswer({ magicRule("A", "nameContains", { s("acme") }, "Acme"),
                magicRule("B", "fileName", { s("beta") }, "Beta") }) },
        { "a missing property", rulesAnswer({ withoutYear }) },
        { "an ill-typed value", rulesAnswer({ numberValues }) },
        { "no list of rules", QJsonObject { { s("rules"), s("none") } } },
    };
    // An answer is taken whole or not at all: the valid rule "A" is lost because "B" beside it
    // uses an unknown test. This differs from a value that is merely too short, which costs only
    // its own rule.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModel model;
        model.replies = { c.answer };
        EXPECT_TRUE(Suggestions::requestRules(s("p"), model).isEmpty());
    }
}

TEST(ModelRequests, SharedWordsPromptSamplesTheFolder)
{
    // The expected step is the number of names divided by 40, rounded down, but at least 1. So 79
    // names still give step 1 and list files 0 to 39, 100 names give step 2 and reach file 78, and
    // 400 names give step 10 and reach file 390. With 39 names the whole list is sent.
    const struct {
        int names;
        int listed;
        int step;
    } cases[] = { { 39, 39, 1 }, { 79, 40, 1 }, { 100, 40, 2 }, { 400, 40, 10 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        FakeModel model;
        Suggestions::rulesFromSharedWords(numbered(c.names, "file%1.txt"), {}, model);
        ASSERT_EQ(model.asked.size(), 1);
        const QString files = model.asked[0].prompt.section(s("\nFiles:\n"), 1);
        QStringList expected;
        for (int i = 0; i < c.listed; ++i)
            expected << s("- file%1.txt").arg(i * c.step);
        EXPECT_EQ(files, expected.join(QLatin1Char('\n')) + s("\n")) << "no folder clause without folders";
        // Pins the length of the text before the file list, so changed wording there needs a new
        // number here.
        EXPECT_EQ(model.asked[0].prompt.indexOf(s("Files:")), 352);
    }

    FakeModel model;
    const QString longName = QString(100, QLatin1Char('n'));
    Suggestions::rulesFromSharedWords({ longName }, { s("Acme") }, model);
    ASSERT_EQ(model.asked.size(), 1);
    // A name of 100 characters is cut to 60, and the folder clause comes after the names.
    EXPECT_TRUE(model.asked[0].prompt.endsWith(s("\n- ") + QString(60, QLatin1Char('n'))
        + s("\nFolders that exist already, reuse one when it fits: Acme")));

    FakeModel idle;
    // No names, or no model, must end in no request at all, as the empty asked list below
    // confirms.
    EXPECT_TRUE(Suggestions::rulesFromSharedWords({}, {}, idle).isEmpty());
    idle.available = false;
    EXPECT_TRUE(Suggestions::rulesFromSharedWords({ s("a.txt") }, {}, idle).isEmpty());
    EXPECT_TRUE(idle.asked.isEmpty());
}

TEST(ModelRequests, ExtensionGroupsTakeTheNamesTheModelGives)
{
    // Two groups of two, plus the Fonts kind for one font file.
    const QStringList files { s("a.foo"), s("b.foo"), s("a.qz"), s("b.qz"), s("a.ttf") };
    struct Case {
        const char* name;
        QList<std::pair<const char*, const char*>> kinds;
        QStringList expected;
    };
    // A refused name leaves its group as it was. "Foo Files" is refused for containing the
    // extension, "QZ" for being nothing else. The extension in an answer is tidied first, so ".QZ
    // " finds the group qz. Groups given the same folder are merged and their counts added: 2 and
    // 2 make Spreadsheets 4. The comparison ignores case and keeps the spelling of the kind, so
    // "fonts" joins Fonts as 1 + 2 = 3.
    const Case cases[] = {
        { "a name holding a long extension", { { "foo", "Foo Files" } },
            { s("Fonts → Fonts 1"), s("FOO files → FOO 2"), s("QZ files → QZ 2") } },
        { "a name equal to the extension", { { "qz", "QZ" } },
            { s("Fonts → Fonts 1"), s("FOO files → FOO 2"), s("QZ files → QZ 2") } },
        { "a good name", { { ".QZ ", "Quiz Sheets" } },
            { s("Fonts → Fonts 1"), s("FOO files → FOO 2"), s("Quiz Sheets → Quiz Sheets 2") } },
        { "an extension not asked, a folder too long",
            { { "bar", "Bars" }, { "foo", "A Very Long Name For These Files" } },
            { s("Fonts → Fonts 1"), s("FOO files → FOO 2"), s("QZ files → QZ 2") } },
        { "two groups named alike", { { "foo", "Spreadsheets" }, { "qz", "Spreadsheets" } },
            { s("Fonts → Fonts 1"), s("Spreadsheets → Spreadsheets 4") } },
        { "a group named after a kind", { { "qz", "fonts" } },
            { s("Fonts → Fonts 3"), s("FOO files → FOO 2") } },
        { "a later entry replaces an earlier one", { { "qz", "Quizzes" }, { "qz", "Quiz Sheets" } },
            { s("Fonts → Fonts 1"), s("FOO files → FOO 2"), s("Quiz Sheets → Quiz Sheets 2") } },
        { "a hidden folder", { { "qz", "\t.quiz" } },
            { s("Fonts → Fonts 1"), s("FOO files → FOO 2"), s("QZ files → QZ 2") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModel model;
        model.replies = { kindsAnswer(c.kinds) };
        const QList<RuleSuggestion> named
            = Suggestions::nameExtensionFolders(Suggestions::kindSuggestions(files), model);
        EXPECT_EQ(summary(named), c.expected);
        ASSERT_EQ(model.asked.size(), 1);
        // The ttf file belongs to the Fonts kind, so its extension is not asked about.
        EXPECT_EQ(model.asked[0].prompt, s("Extensions: foo, qz"));
        EXPECT_EQ(model.asked[0].instructions.size(), 282);
    }

    FakeModel merging;
    merging.replies = { kindsAnswer({ { "foo", "Spreadsheets" }, { "qz", "Spreadsheets" } }) };
    const QList<RuleSuggestion> merged
        = Suggestions::nameExtensionFolders(Suggestions::kindSuggestions(files), merging);
    ASSERT_EQ(merged.size(), 2);
    // The merged rule takes the first group's place and holds the conditions of both, so neither
    // extension loses its files.
    EXPECT_EQ(conditionTexts(merged[1]), (QStringList { s("foo"), s("qz") }));

    // Without a model, or when the request fails, the groups keep their names.
    for (const bool available : { false, true }) {
        // The reply queue stays empty, so the available model fails its request. Both rounds
        // expect the same names and differ only in whether a request was made.
        FakeModel model;
        model.available = available;
        EXPECT_EQ(summary(Suggestions::nameExtensionFolders(Suggestions::kindSuggestions(files), model)),
            (QStringList { s("Fonts → Fonts 1"), s("FOO files → FOO 2"), s("QZ files → QZ 2") }));
        EXPECT_EQ(model.asked.size(), available ? 1 : 0);
    }

    // At most twelve extensions are asked about.
    FakeModel many;
    QList<RuleSuggestion> fourteen;
    for (int i = 0; i < 14; ++i)
        fourteen << Suggestions::extensionGroupSuggestions({ s("a.x%1").arg(i), s("b.x%1").arg(i) });
    Suggestions::nameExtensionFolders(fourteen, many);
    ASSERT_EQ(many.asked.size(), 1);
    EXPECT_EQ(many.asked[0].prompt, s("Extensions: ") + numbered(12, "x%1").join(s(", ")));
}

TEST(ModelRequests, SharedWordsComeBeforeTheKinds)
{
    FakeModel model;
    // The first reply answers the shared words request and the second the kinds request; swapped,
    // neither would fit its schema. Of the three rules only Acme survives, without its generic
    // word "img": Photos has nothing distinctive and Bank reads contents.
    model.replies = {
        rulesAnswer({ magicRule("Acme", "nameContains", { s("acme"), s("img") }, "Acme"),
            magicRule("Photos", "nameContains", { s("photos") }, "Photos"),
            magicRule("Bank", "contentsContains", { s("iban") }, "Bank") }),
        kindsAnswer({ { "qz", "Quiz Sheets" } }),
    };
    const QStringList unmatched { s("acme-1.pdf"), s("a.qz"), s("b.qz") };
    const QStringList all = unmatched + QStringList { s("acme-2.pdf") };
    const QList<RuleSuggestion> gathered = Suggestions::gather(QString(), all, unmatched, {}, model);
    // Documents counts 1 although two PDFs exist, because kinds are built from the unmatched
    // names. Acme shows 0 since gather does not count matches for the model's rules.
    EXPECT_EQ(summary(gathered),
        (QStringList { s("Acme → Acme 0"), s("Documents → Documents 1"), s("Quiz Sheets → Quiz Sheets 2") }));
    EXPECT_EQ(conditionTexts(gathered[0]), QStringList { s("acme") });
    ASSERT_EQ(model.asked.size(), 2);
    // The sample for shared words is taken from the full list, so it includes acme-2.pdf, which is
    // not among the unmatched names.
    EXPECT_TRUE(model.asked[0].prompt.contains(s("- acme-1.pdf\n- a.qz\n- b.qz\n- acme-2.pdf\n")));

    // A description asks for rules from it alone.
    FakeModel described;
    described.replies = { rulesAnswer({ magicRule("Quiz", "fileExtension", { s("qz") }, "Quiz") }) };
    EXPECT_EQ(summary(Suggestions::gather(s("quizzes to Quiz"), all, unmatched, {}, described)),
        QStringList { s("Quiz → Quiz 0") });
    // The two qz files would form a group, but with a description neither the kinds nor a second
    // request are added.
    EXPECT_EQ(described.asked.size(), 1);
}

TEST_F(SuggestRules, TheModelsSuggestionsAreTestedAndCounted)
{
    for (const char* name : { "acme-1.xyz", "acme-2.xyz", "a.qz", "b.qz" })
        f.dir.write(s("Inbox/") + QString::fromUtf8(name), "contents");
    f.dir.makeFolder(s("Sorted/Taxes"));
    f.dir.makeFolder(s("Sorted/.hidden"));
    f.dir.makeFolder(s("Sorted/Bills"));
    Shell::AppModel& model = f.makeModel();
    FakeModel fake;
    model.engine().setLanguageModel(&fake);
    fake.replies = {
        rulesAnswer({ magicRule("Acme", "nameContains", { s("acme") }, "Acme") }),
        kindsAnswer({ { "qz", "Quiz Sheets" } }),
    };
    const QString inbox = f.dir.filePath(s("Inbox"));
    const QList<RuleSuggestion> suggestions
        = QCoro::waitFor(model.suggestRules(inbox, QString(), f.dir.filePath(s("Sorted"))));
    // Each suggestion is counted on its own: the two acme files count for Acme and again for XYZ,
    // which reaches 4 with d.xyz and e.xyz.
    EXPECT_EQ(summary(suggestions),
        (QStringList { s("Acme → Acme 2"), s("Documents → Documents 3"), s("XYZ files → XYZ 4"),
            s("Quiz Sheets → Quiz Sheets 2") }));
    ASSERT_EQ(fake.asked.size(), 2);
    // Existing folders are listed by name, not in the order they were made, and .hidden is left
    // out.
    EXPECT_TRUE(fake.asked[0].prompt.endsWith(s("\nFolders that exist already, reuse one when it fits: Bills, Taxes")))
        << fake.asked[0].prompt.toStdString();
    EXPECT_EQ(fake.asked[1].prompt, s("Extensions: xyz, qz"));

    // A described rule is kept with any count, but not under a name the folder has.
    Store::WatchedFolder* folder = f.addFolder(s("Inbox"));
    f.addRule(folder, s("Taken"), 0);
    fake.replies = { rulesAnswer({ magicRule("Taken", "nameContains", { s("acme") }, "Taken"),
        magicRule("Nothing yet", "nameContains", { s("zebra") }, "Zebras") }) };
    const QList<RuleSuggestion> described
        = QCoro::waitFor(model.suggestRules(inbox, s("zebras"), f.dir.filePath(s("Sorted"))));
    // The rule "Taken" would match the two acme files, so it is the name, not the count, that
    // removes it. No file contains "zebra", and that rule stays with 0.
    EXPECT_EQ(summary(described), QStringList { s("Nothing yet → Zebras 0") });
}
