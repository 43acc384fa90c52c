/*
 * Checks how rule drafts are validated, saved and filled in, and how rules are reordered, against
 * a real store in a temporary folder. The fixture puts folders and rules into the store and also
 * keeps them in two lists, which the tests pass to RuleOps beside the draft. Validation gives a
 * message per field and changes nothing, while saving and reordering write to the store themselves
 * and leave no pending changes. The last test goes the other way and makes drafts from files and
 * extensions.
 */
#include "app/shell/RuleOperations.h"

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/DefaultRule.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace Shell;
using Engine::Condition;
using Engine::RuleAction;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Expected in the destination slot, although a keep rule needs no destination.
const QString kKeepMessage = s("Add a new name or a tag. A rule that keeps a file in place has to change something.");

class RuleStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A store that fails to open ends the set-up with a fatal failure, and the test body is
        // then not run on a null context.
        auto opened = Store::Context::open(m_dir.filePath(s("store/Lumkett.store")));
        ASSERT_TRUE(opened.ok());
        m_context = std::move(opened.value());
    }

    // The list grows in the order of creation, oldest first, and a test below depends on that.
    Store::WatchedFolder* folder(const QString& path)
    {
        auto* f = new Store::WatchedFolder(path);
        m_context->insert(f);
        m_folders.append(f);
        return f;
    }

    // The caller picks the order value, because the reordering tests need gaps and ties. The
    // destination follows from the name: rule A gets /dest/A.
    Store::Rule* rule(const QString& name, Store::WatchedFolder* owner, qint64 order)
    {
        auto* r = new Store::Rule(name, owner, s("/dest/") + name);
        r->setOrder(order);
        m_context->insert(r);
        m_rules.append(r);
        return r;
    }

    // Valid as it stands when a folder is watched, so a test that changes one field sees the
    // effect of that change alone. No folder is chosen and no tag is set.
    Store::RuleDraft completeDraft() const
    {
        Store::RuleDraft draft;
        draft.name = s("Invoices");
        draft.conditions = { Condition { Condition::Field::name, Condition::Comparison::contains, s("invoice") } };
        draft.destination = s("/home/u/Invoices");
        return draft;
    }

    // Declared before the context, so it is destroyed after it: the store is closed before its
    // folder goes.
    TestSupport::TempDir m_dir;
    std::unique_ptr<Store::Context> m_context;
    QList<Store::WatchedFolder*> m_folders;
    QList<Store::Rule*> m_rules;
};

TEST_F(RuleStore, ValidationMessages)
{
    // Without a watched folder each case would also get the message about the missing folder.
    folder(s("/home/u/Downloads"));
    const Condition thisYear { Condition::Field::dateAdded, Condition::Comparison::isThisYear, QString() };
    const Condition blank { Condition::Field::name, Condition::Comparison::contains, s(" ") };
    const Condition pdf { Condition::Field::fileExtension, Condition::Comparison::equals, s("pdf") };

    struct Case {
        const char* name;
        std::function<void(Store::RuleDraft&)> change;
        // In the order name, condition, destination, folder; an empty text means that the field
        // has no problem.
        Store::RuleProblems expected;
    };
    // Paths are compared as folders, not as text: the slash at the end of /home/u/Downloads/ does
    // not hide that it is the watched folder itself.
    const QList<Case> cases {
        { "complete", [](Store::RuleDraft&) {}, {} },
        { "blankName", [](Store::RuleDraft& d) { d.name = s("  \t"); }, { s("Give the rule a name."), {}, {}, {} } },
        { "thisYearNeedsNoValue", [&](Store::RuleDraft& d) { d.conditions = { thisYear }; }, {} },
        { "noCondition", [](Store::RuleDraft& d) { d.conditions.clear(); }, { {}, s("Type what to look for."), {}, {} } },
        { "blankValueAmongThree", [&](Store::RuleDraft& d) { d.conditions = { pdf, blank, blank }; },
            { {}, s("Type what to look for."), {}, {} } },
        { "moveWithoutDestination", [](Store::RuleDraft& d) { d.destination.clear(); },
            { {}, {}, s("Choose a destination folder."), {} } },
        { "keepChangingNothing",
            [](Store::RuleDraft& d) {
                d.action = RuleAction::keep;
                // A pattern of spaces and tags made only of commas and spaces both count as
                // nothing, so this rule would change no file.
                d.renamePattern = s(" ");
                d.tags = s(" , ,");
            },
            { {}, {}, kKeepMessage, {} } },
        { "keepWithATag",
            [](Store::RuleDraft& d) {
                d.action = RuleAction::keep;
                // No complaint about the empty destination is expected: one real tag, "work", is
                // enough for a keep rule.
                d.destination.clear();
                d.tags = s(" , work,");
            },
            {} },
        { "destinationIsTheWatchedFolder", [](Store::RuleDraft& d) { d.destination = s("/home/u/Downloads/"); },
            { {}, {}, s("Files moved here would be sorted again: Downloads is a watched folder inside it."), {} } },
        { "destinationAboveTheWatchedFolder", [](Store::RuleDraft& d) { d.destination = s("/home/u"); },
            { {}, {}, s("Files moved here would be sorted again: Downloads is a watched folder inside it."), {} } },
        { "copyBesideTheWatchedFolder",
            [](Store::RuleDraft& d) {
                d.action = RuleAction::copy;
                // Begins with the same letters as the watched folder but lies beside it, so
                // neither contains the other.
                d.destination = s("/home/u/Downloads2");
            },
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh draft for each case, so no change carries over to the next.
        Store::RuleDraft draft = completeDraft();
        c.change(draft);
        const Store::RuleProblems problems = RuleOps::validate(draft, m_folders);
        EXPECT_EQ(problems.name, c.expected.name);
        EXPECT_EQ(problems.condition, c.expected.condition);
        EXPECT_EQ(problems.destination, c.expected.destination);
        EXPECT_EQ(problems.folder, c.expected.folder);
    }
}

TEST_F(RuleStore, WithoutFoldersEveryFieldIsStillCheckedAndNothingSaves)
{
    Store::RuleDraft draft = completeDraft();
    draft.name.clear();
    // Both problems come back from one call: the missing folder does not cut short the check of
    // the other fields.
    Store::RuleProblems problems = RuleOps::validate(draft, {});
    EXPECT_EQ(problems.name, s("Give the rule a name."));
    EXPECT_EQ(problems.folder, s("Add a watched folder first."));

    // This draft is complete, so the empty folder list alone is what stops the save. Callers have
    // to expect a null result.
    EXPECT_EQ(RuleOps::saveRule(*m_context, completeDraft(), std::nullopt, {}, {}), nullptr);
    EXPECT_EQ(m_context->count<Store::Rule>(), 0);
}

TEST_F(RuleStore, TheOlderOfTwoFoldersInsideTheDestinationIsNamed)
{
    // Both folders lie inside /home/u, but one is named. By alphabet it would be Desktop;
    // Downloads is named because it was added first.
    folder(s("/home/u/Downloads"));
    folder(s("/home/u/Desktop"));
    Store::RuleDraft draft = completeDraft();
    draft.destination = s("/home/u");
    EXPECT_EQ(RuleOps::validate(draft, m_folders).destination,
        s("Files moved here would be sorted again: Downloads is a watched folder inside it."));
}

TEST_F(RuleStore, NewRuleStandsLastWithTrimmedNameAndTagsJoined)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    Store::WatchedFolder* desktop = folder(s("/home/u/Desktop"));
    rule(s("A"), downloads, 0);
    // The highest order here is 5, so the new rule gets 5 + 1 = 6. Counting the rules instead
    // would give a lower value and not place it last.
    rule(s("B"), desktop, 5);
    rule(s("C"), downloads, 1);

    Store::RuleDraft draft = completeDraft();
    draft.name = s("  Invoices \t");
    // Desktop is second in the list, so finding the rule there shows that the id decided.
    draft.folderID = desktop->uuid();
    // Stored cleaned: the dot, the double slash and the slash at the end go, which leaves
    // /home/u/Invoices/2026.
    draft.destination = s("/home/u/./Invoices//2026/");
    // Split at the commas, trimmed, emptied of blanks and joined again, this becomes "work, paid".
    draft.tags = s(" work ,, paid,  ");
    draft.renamePattern = s(" {date} {name} ");
    draft.subfolder = Engine::SubfolderPattern::yearMonth;
    draft.dateSource = Engine::DateSource::document;
    draft.fillsMissingDate = true;

    Store::Rule* saved = RuleOps::saveRule(*m_context, draft, std::nullopt, m_folders, m_rules);
    ASSERT_NE(saved, nullptr);
    // saveRule() has saved the context itself, so its caller has nothing left to save.
    EXPECT_FALSE(m_context->hasChanges());
    EXPECT_EQ(saved->name(), s("Invoices"));
    EXPECT_EQ(saved->folder(), desktop);
    EXPECT_EQ(saved->order(), 6);
    EXPECT_TRUE(saved->isEnabled());
    EXPECT_EQ(saved->destinationPath(), s("/home/u/Invoices/2026"));
    EXPECT_EQ(saved->tagsRaw(), s("work, paid"));
    EXPECT_EQ(saved->renamePattern(), s("{date} {name}"));
    EXPECT_EQ(saved->subfolderRaw(), s("yearMonth"));
    EXPECT_EQ(saved->dateSourceRaw(), s("document"));
    EXPECT_TRUE(saved->fillsMissingDate());
    EXPECT_EQ(saved->conditions(), draft.conditions);
}

TEST_F(RuleStore, EditedRuleKeepsItsOrderAndSwitchAndAKeepRuleNoDestination)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    Store::Rule* existing = rule(s("Old"), downloads, 3);
    // A new rule starts switched on, so only a rule that is off can show that an edit leaves the
    // switch alone.
    existing->setEnabled(false);
    // If the edit were handled as a new rule, it would land behind this one with order 10 instead
    // of keeping 3.
    rule(s("Other"), downloads, 9);

    Store::RuleDraft draft = Store::RuleDraft::fromRule(*existing);
    draft.name = s("New");
    draft.conditions = { Condition { Condition::Field::fileExtension, Condition::Comparison::equals, s("pdf") } };
    draft.action = RuleAction::keep;
    draft.tags = s("work");
    // The id makes this an edit: the same object comes back and the store still holds two rules.
    // The old destination, /dest/Old, is cleared because the action is now keep.
    Store::Rule* saved = RuleOps::saveRule(*m_context, draft, existing->uuid(), m_folders, m_rules);
    EXPECT_EQ(saved, existing);
    EXPECT_EQ(saved->name(), s("New"));
    EXPECT_EQ(saved->order(), 3);
    EXPECT_FALSE(saved->isEnabled());
    EXPECT_EQ(saved->actionRaw(), s("keep"));
    EXPECT_EQ(saved->destinationPath(), QString());
    EXPECT_EQ(m_context->count<Store::Rule>(), 2);
}

TEST_F(RuleStore, ReorderingDealsTheFolderOwnOrderValues)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    Store::WatchedFolder* desktop = folder(s("/home/u/Desktop"));
    Store::Rule* a = rule(s("A"), downloads, 2);
    Store::Rule* b = rule(s("B"), downloads, 7);
    Store::Rule* c = rule(s("C"), downloads, 9);
    Store::Rule* other = rule(s("X"), desktop, 8);

    // Positions count in the sorted list, so 2 is C. The new sequence C, A, B is dealt the values
    // the folder already had, 2, 7 and 9, in rising order. X in the other folder keeps its 8,
    // although that lies between them.
    RuleOps::moveRules(*downloads, { 2 }, 0);
    EXPECT_EQ(c->order(), 2);
    EXPECT_EQ(a->order(), 7);
    EXPECT_EQ(b->order(), 9);
    EXPECT_EQ(other->order(), 8);
    EXPECT_FALSE(m_context->hasChanges());

    // Down one: the target offset counts in the list before the move.
    RuleOps::moveRules(*downloads, { 0 }, 2);
    // From C, A, B the first rule goes to offset 2, the gap between A and B. Counted after C was
    // taken out, the same offset would have put it last.
    EXPECT_EQ(downloads->sortedRules(), (QList<Store::Rule*> { a, c, b }));
}

TEST_F(RuleStore, ReorderingRulesWithTiedOrdersTakesEffect)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    Store::Rule* a = rule(s("A"), downloads, 4);
    Store::Rule* b = rule(s("B"), downloads, 4);
    Store::Rule* c = rule(s("C"), downloads, 4);

    // Dealing out 4, 4, 4 again would change nothing, so the values have to rise: the first stays
    // at 4 and the next two become 5 and 6.
    RuleOps::moveRules(*downloads, { 2 }, 0);
    EXPECT_EQ(downloads->sortedRules(), (QList<Store::Rule*> { c, a, b }));
    EXPECT_EQ(c->order(), 4);
    EXPECT_EQ(a->order(), 5);
    EXPECT_EQ(b->order(), 6);
}

TEST_F(RuleStore, DraftsFromAFileAnExtensionAndASkippedFile)
{
    const QString base = m_dir.makeFolder(s("Downloads"));
    Store::WatchedFolder* downloads = folder(base);

    Store::MoveRecord fetched(s("Scan.PDF"), base + s("/Scan.PDF"), QString(), QString());
    // Of the three origins only the second has a host, and that host alone becomes the source
    // condition, without path or query. The extension is lowered from PDF to pdf.
    const Store::RuleDraft fromFile = RuleOps::draftFromFile(fetched, downloads->uuid(),
        { s("file:///tmp/Scan.PDF"), s("https://bank.example.com/statements?id=1"), s("not a url") });
    EXPECT_EQ(fromFile.conditions,
        (QList<Condition> { { Condition::Field::fileExtension, Condition::Comparison::equals, s("pdf") },
            { Condition::Field::source, Condition::Comparison::contains, s("bank.example.com") } }));
    EXPECT_TRUE(fromFile.matchAll);
    EXPECT_TRUE(fromFile.name.isEmpty());
    // With no origins only the condition on the extension is left.
    EXPECT_EQ(RuleOps::draftFromFile(fetched, std::nullopt, {}).conditions.size(), 1);

    const Store::RuleDraft forExtension = RuleOps::draftForExtension(s("epub"), *downloads);
    EXPECT_EQ(forExtension.name, s("EPUB files"));
    EXPECT_EQ(forExtension.folderID, downloads->uuid());
    // Without an extension the name stays empty rather than becoming a bare " files".
    EXPECT_EQ(RuleOps::draftForExtension(QString(), *downloads).name, QString());

    Store::MoveRecord photo(s("IMG_1.HEIC"), base + s("/IMG_1.HEIC"), QString(), QString());
    const std::optional<Store::RuleDraft> pictures = RuleOps::draftForSkipped(photo, m_folders);
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->name, s("Pictures"));
    // One condition for each extension of the starter rule. A file has a single extension, so
    // asking for all of them at once would match nothing.
    EXPECT_FALSE(pictures->matchAll);
    EXPECT_EQ(pictures->destination, base + s("/Pictures"));
    EXPECT_EQ(pictures->conditions.size(), Engine::DefaultRule::starters().at(2).extensions.size());

    Store::MoveRecord odd(s("data.xyz"), base + s("/data.xyz"), QString(), QString());
    // No starter rule covers xyz, so the draft falls back to one for the extension alone.
    EXPECT_EQ(RuleOps::draftForSkipped(odd, m_folders)->name, s("XYZ files"));
    Store::MoveRecord bare(s("README"), base + s("/README"), QString(), QString());
    // Neither a starter rule nor an extension to go by, so there is no draft.
    EXPECT_FALSE(RuleOps::draftForSkipped(bare, m_folders));
    // The file lies in sub, which is not itself watched. Being somewhere below a watched folder is
    // not enough for a draft, even with a known extension.
    Store::MoveRecord nested(s("a.pdf"), base + s("/sub/a.pdf"), QString(), QString());
    EXPECT_FALSE(RuleOps::draftForSkipped(nested, m_folders));
}

} // namespace
