#include "app/shell/Suggestions.h"

#include "tests/shell/ModelFixture.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using Engine::Condition;
using Shell::RuleSuggestion;
namespace Suggestions = Shell::Suggestions;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList summary(const QList<RuleSuggestion>& suggestions)
{
    QStringList lines;
    for (const RuleSuggestion& suggestion : suggestions)
        lines << suggestion.name + s(" → ") + suggestion.folderName + s(" ") + QString::number(suggestion.matches);
    return lines;
}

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
        ASSERT_EQ(kept.has_value(), c.kept.has_value());
        if (!kept)
            continue;
        QStringList values;
        for (const Condition& condition : kept->conditions)
            values << condition.value;
        EXPECT_EQ(values, *c.kept);
    }
    RuleSuggestion contents = nameRule({ s("acme") });
    contents.conditions << Condition { Condition::Field::pdfText, Condition::Comparison::contains, s("acme") };
    EXPECT_FALSE(Suggestions::keepingDistinctiveWords(contents, {}));
}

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
    EXPECT_EQ(summary(suggestions), (QStringList { s("Documents → Documents 3"), s("XYZ files → XYZ 2") }));

    // Added above every rule, in order, into a folder watched for them.
    Store::WatchedFolder* other = f.addFolder(s("Other"));
    f.addRule(other, s("Old"), 0);
    const QList<Store::Rule*> added = model.addSuggestions(suggestions, inbox, f.dir.filePath(s("Sorted")));
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0]->name(), s("Documents"));
    EXPECT_EQ(added[0]->order(), -2);
    EXPECT_EQ(added[1]->order(), -1);
    EXPECT_EQ(added[0]->destinationPath(), f.dir.filePath(s("Sorted/Documents")));
    EXPECT_FALSE(added[0]->matchAll());
    EXPECT_EQ(added[0]->folder()->path(), inbox);
    EXPECT_EQ(model.selectedRule(), added[0]->id());

    // Now the folder has those rules: its files are caught and the names are taken.
    const QList<RuleSuggestion> again
        = QCoro::waitFor(model.suggestRules(inbox, QString(), f.dir.filePath(s("Sorted"))));
    EXPECT_TRUE(again.isEmpty()) << summary(again).join(s("; ")).toStdString();
}

TEST_F(SuggestRules, AddingNothingClearsTheSelection)
{
    Shell::AppModel& model = f.makeModel();
    Store::WatchedFolder* folder = f.addFolder(s("Watched"));
    Store::Rule* rule = f.addRule(folder, s("Old"), 0);
    model.setSelectedRule(rule->id());
    EXPECT_TRUE(model.addSuggestions({}, folder->path(), folder->path()).isEmpty());
    EXPECT_EQ(model.selectedRule(), std::nullopt);
}
