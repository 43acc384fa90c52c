/*
 * Checks how a file is matched against the rules of a watched folder, first through plain
 * functions and then through the sheet that shows the answer. The WhichRule functions run on
 * folder lists, verdicts and rule specs built in memory, without a model or a window. The sheet
 * tests share a fixture with two folders and a model emptied of rules, and each adds its own
 * before the sheet is made. The sheet's result comes after the call that asks for it, so these
 * tests wait for it before they read verdicts, labels or rows.
 */
#include "app/rules/RuleEditor.h"
#include "app/rules/RuleSheets.h"
#include "app/rules/WhichRule.h"
#include "app/rules/WhichRuleSheet.h"
#include "app/shell/AppModel.h"
#include "tests/shell/ModelFixture.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Ui;
using Field = Engine::Condition::Field;
using Comparison = Engine::Condition::Comparison;
using Case = Engine::RuleVerdict::Kind::Case;

namespace {

// Expected texts hold characters outside ASCII, such as · and …, so the bytes are read as UTF-8.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Equal rows give equal identifiers, so a case can name a rule of kFolders by its number, without
// a store.
Store::PersistentID ruleID(qint64 row)
{
    return { Store::Model::rule, row };
}

struct ContainingCase {
    const char* name;
    const char* file;
    // A row for ruleID(); it need not belong to any folder, as with 99 below.
    std::optional<qint64> selectedRule;
    std::optional<int> expected; // index into the folders
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const ContainingCase& c, std::ostream* out)
{
    *out << c.name;
}

// The uuids differ in each run, so cases name a folder by its index here. Downloads stands before
// the Scans folder inside it: taking the first folder that contains the file would fail the nested
// case.
const QList<WhichRule::FolderEntry> kFolders {
    { QUuid::createUuid(), s("/home/u/Downloads"), s("Downloads"), { ruleID(1) } },
    { QUuid::createUuid(), s("/home/u/Downloads/Scans"), s("Scans"), { ruleID(2) } },
    { QUuid::createUuid(), s("/home/u/Desk"), s("Desk"), { ruleID(3), ruleID(4) } },
};

class FolderContaining : public ::testing::TestWithParam<ContainingCase> { };

TEST_P(FolderContaining, PicksTheFolderTestedByDefault)
{
    const ContainingCase& c = GetParam();
    const std::optional<Store::PersistentID> selected
        = c.selectedRule ? std::optional(ruleID(*c.selectedRule)) : std::nullopt;
    const std::optional<QUuid> expected
        = c.expected ? std::optional(kFolders.at(*c.expected).uuid) : std::nullopt;
    EXPECT_EQ(WhichRule::folderContaining(s(c.file), kFolders, selected), expected);
}

// A folder containing the file wins over the selection: SeveralLevelsDown selects rule 3 of Desk
// and still expects index 0. Outside all folders the selected rule's folder is taken, so rule 4
// gives index 2; an unknown rule or no selection falls back to index 0. The names become test
// suffixes, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, FolderContaining,
    ::testing::Values(ContainingCase { "DirectlyInside", "/home/u/Downloads/a.pdf", std::nullopt, 0 },
        ContainingCase { "SeveralLevelsDown", "/home/u/Downloads/x/y/z/a.pdf", ruleID(3).row, 0 },
        ContainingCase { "InnerOfNestedFolders", "/home/u/Downloads/Scans/2026/a.pdf", std::nullopt, 1 },
        // /home/u/Desk is a text prefix of /home/u/Desktop, not its folder.
        ContainingCase { "PrefixWithoutSeparator", "/home/u/Desktop/a.pdf", std::nullopt, 0 },
        ContainingCase { "OutsideWithSelectedRule", "/tmp/a.pdf", 4, 2 },
        ContainingCase { "OutsideWithUnknownSelection", "/tmp/a.pdf", 99, 0 },
        ContainingCase { "OutsideWithoutSelection", "/tmp/a.pdf", std::nullopt, 0 }),
    [](const auto& tested) { return std::string(tested.param.name); });

// An empty list has no first folder to fall back to, so even a selected rule gives nothing.
TEST(WhichRuleTexts, NoFolderGivesNone)
{
    EXPECT_EQ(WhichRule::folderContaining(s("/a/b.pdf"), {}, ruleID(1)), std::nullopt);
}

TEST(WhichRuleTexts, VerdictRows)
{
    using Verdict = Engine::RuleVerdict;
    const Verdict catches { s("PDFs"), Verdict::Kind::catches(), s("Extension is pdf") };
    // This kind carries the name of the rule ahead of it, which the row shows in place of the
    // reason.
    const Verdict also { s("Docs"), Verdict::Kind::alsoMatches(s("PDFs")), s("Extension is pdf") };
    const Verdict misses { s("Photos"), Verdict::Kind::misses(), s("Kind is not Image") };
    const Verdict off { s("Old"), Verdict::Kind::off(), s("Off") };
    EXPECT_EQ(WhichRule::verdictDetail(catches), s("Catches it · Extension is pdf"));
    EXPECT_EQ(WhichRule::verdictDetail(also), s("Matches too, but PDFs comes first"));
    EXPECT_EQ(WhichRule::verdictDetail(misses), s("Kind is not Image"));
    EXPECT_EQ(WhichRule::verdictDetail(off), s("Off, so it decides nothing"));
    EXPECT_EQ(WhichRule::verdictSymbol(catches), s("checkmark.circle.fill"));
    EXPECT_EQ(WhichRule::verdictSymbol(also), s("checkmark.circle"));
    EXPECT_EQ(WhichRule::verdictSymbol(misses), s("xmark.circle"));
    EXPECT_EQ(WhichRule::verdictSymbol(off), s("minus.circle"));

    EXPECT_EQ(WhichRule::actionPhrase(Engine::RuleAction::copy), s("Copies it to"));
    EXPECT_EQ(WhichRule::actionPhrase(Engine::RuleAction::keep), s("Renames it in place:"));
    // With no action given, the phrase is that of a move.
    EXPECT_EQ(WhichRule::actionPhrase(std::nullopt), s("Moves it to"));
    EXPECT_EQ(WhichRule::noRuleText(s("Downloads")), s("It stays in Downloads. Add a rule, or change one below."));
    // An empty folder name must not leave a gap in the sentence.
    EXPECT_EQ(WhichRule::noRuleText({}), s("It stays in its folder. Add a rule, or change one below."));
}

// Makes a spec with a single condition, on the extension. The action keeps the spec's default,
// which the next test expects to come out as a move.
Engine::RuleSpec rule(const char* name, const char* extension, const QString& destination = s("/srv/Docs"))
{
    Engine::RuleSpec spec;
    spec.name = s(name);
    spec.conditions = { { Field::fileExtension, Comparison::equals, s(extension) } };
    spec.destination = destination;
    return spec;
}

// The order of the rules decides. For report.pdf, Off would match but is disabled, Images wants
// jpg, First catches, and Second matches too late. Off must not count as the rule ahead: Second
// has to name First.
TEST(WhichRuleEvaluation, VerdictsForEveryRuleAndTheCatchingDestination)
{
    TestSupport::TempDir dir;
    const QString file = dir.write(s("Downloads/report.pdf"));
    Engine::RuleSpec off = rule("Off", "pdf");
    off.isEnabled = false;
    Engine::RuleSpec first = rule("First", "pdf");
    first.renamePattern = s("{name} {counter}");
    // The second list holds one id for each spec, in the same order. The result hands the ids back
    // in that order, so a verdict's index also finds its rule.
    const WhichRule::Rules rules { { off, rule("Images", "jpg"), first, rule("Second", "pdf") },
        { QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid() } };
    // A name already taken is not looked at: the counter starts at 001.
    dir.write(s("Docs/report 001.pdf"));

    const WhichRule::Result result = WhichRule::evaluate(file, rules, dir.filePath(s("Downloads")));
    ASSERT_EQ(result.verdicts.size(), 4);
    EXPECT_EQ(result.ruleIDs, rules.ids);
    EXPECT_EQ(result.verdicts.at(0).kind.value, Case::off);
    EXPECT_EQ(result.verdicts.at(1).kind.value, Case::misses);
    EXPECT_EQ(result.verdicts.at(2).kind.value, Case::catches);
    EXPECT_EQ(result.verdicts.at(3).kind, Engine::RuleVerdict::Kind::alsoMatches(s("First")));
    // {name} gives "report" and {counter} gives "001"; the extension is added although the pattern
    // does not mention it.
    EXPECT_EQ(result.destination, s("/srv/Docs/report 001.pdf"));
    EXPECT_EQ(result.action, Engine::RuleAction::move);

    // A rule that misses still gets its verdict, but with no catching rule there is neither a
    // destination nor an action.
    const WhichRule::Result none
        = WhichRule::evaluate(file, { { rule("Images", "jpg") }, { QUuid::createUuid() } }, dir.path());
    EXPECT_EQ(none.verdicts.size(), 1);
    EXPECT_EQ(none.destination, std::nullopt);
    EXPECT_EQ(none.action, std::nullopt);
}

TEST(WhichRuleEvaluation, AKeepRuleLeavesTheFileInTheTestedFolder)
{
    TestSupport::TempDir dir;
    const QString file = dir.write(s("Elsewhere/scan.pdf"));
    Engine::RuleSpec keep = rule("Stamp", "pdf", {});
    keep.action = Engine::RuleAction::keep;
    keep.renamePattern = s("Scan {title}");
    const WhichRule::Result result = WhichRule::evaluate(file, { { keep }, { QUuid::createUuid() } }, s("/home/u/Downloads"));
    // The path starts from the folder passed to evaluate(), not from Elsewhere, where the file
    // lies. {title} stays in the name as written.
    EXPECT_EQ(result.destination, s("/home/u/Downloads/Scan {title}.pdf"));
    EXPECT_EQ(result.action, Engine::RuleAction::keep);
}

class WhichRuleSheetTest : public ::testing::Test {
protected:
    WhichRuleSheetTest()
    {
        downloads = fixture.addFolder(s("Downloads"));
        desk = fixture.addFolder(s("Desk"));
        model = &fixture.makeModel();
        // Rules already in the model are removed, so that the number of verdicts and their indexes
        // depend only on what a test adds.
        for (Store::Rule* existing : model->rules())
            fixture.store->remove(existing);
        fixture.store->save();
    }

    // `order` sets the rule's place: rules of one folder added with 0 and 1 are expected as
    // verdicts 0 and 1.
    Store::Rule* addRule(Store::WatchedFolder* folder, const char* name, const char* extension, qint64 order)
    {
        Store::Rule* added = fixture.addRule(folder, s(name), order);
        added->setConditions({ { Field::fileExtension, Comparison::equals, s(extension) } });
        fixture.store->save();
        return added;
    }

    // The tester opened as the program opens it, on a file of Downloads, once it has a result.
    WhichRuleSheet* testFile(const char* relative)
    {
        sheets = std::make_unique<RuleSheets>(*model, &window);
        model->showWhichRule(fixture.dir.write(s("Downloads/") + s(relative)));
        WhichRuleSheet* sheet = sheets->tester();
        if (sheet) {
            // An ASSERT cannot stand in a function that returns a value, so a timeout is only
            // recorded here and the sheet is returned all the same. Callers check both the pointer
            // and the result before using them.
            EXPECT_TRUE(TestSupport::settle([&] { return sheet->result().has_value(); }, 30000));
        }
        return sheet;
    }

    TestSupport::ModelFixture fixture;
    Store::WatchedFolder* downloads = nullptr;
    Store::WatchedFolder* desk = nullptr;
    Shell::AppModel* model = nullptr;
    QWidget window;
    // Declared last so that it is destroyed first, while the window and the fixture it was built
    // on still exist.
    std::unique_ptr<RuleSheets> sheets;
};

TEST_F(WhichRuleSheetTest, ShowsTheCatchingRuleAndOnlyTheNewestResult)
{
    addRule(downloads, "PDFs", "pdf", 0);
    addRule(desk, "Texts", "txt", 1);
    const QString pdf = fixture.dir.write(s("Downloads/a.pdf"));
    WhichRuleSheet sheet(*model, { QUuid::createUuid(), pdf });
    EXPECT_EQ(sheet.filePath(), pdf);
    EXPECT_EQ(sheet.folderID(), downloads->uuid());

    // Another folder before the first evaluation ends: only the new one shows.
    QSignalSpy shown(&sheet, &WhichRuleSheet::resultShown);
    auto* folders = sheet.findChild<QComboBox*>(s("rulesOfCombo"));
    ASSERT_EQ(folders->count(), 2);
    // No event loop is run by the test between making the sheet and this call, so the evaluation
    // for Downloads is overtaken before its result is shown.
    sheet.chooseFolder(desk->uuid());
    ASSERT_TRUE(TestSupport::settle([&] { return !shown.isEmpty(); }, 30000));
    // The condition is never true, so this waits the whole 200 ms: time for a late result of
    // Downloads to arrive and raise the count to 2.
    TestSupport::settle([] { return false; }, 200);
    EXPECT_EQ(shown.count(), 1);
    ASSERT_TRUE(sheet.result().has_value());
    EXPECT_EQ(sheet.result()->verdicts.at(0).ruleName, s("Texts"));
    EXPECT_EQ(sheet.findChild<QLabel*>(s("resultTitleLabel"))->text(), s("No rule catches it"));

    sheet.chooseFolder(downloads->uuid());
    // The spy keeps counting from the start: one result for Desk, and now the second for
    // Downloads.
    ASSERT_TRUE(TestSupport::settle([&] { return shown.count() == 2; }, 30000));
    EXPECT_EQ(sheet.findChild<QLabel*>(s("resultTitleLabel"))->text(), s("PDFs catches it"));
}

// Both rules have the same name, so a lookup by name could open the txt rule. The verdict's index
// has to lead to the rule's own id.
TEST_F(WhichRuleSheetTest, EditRuleOpensTheVerdictsOwnRuleWhenNamesRepeat)
{
    addRule(downloads, "Same", "txt", 0);
    Store::Rule* second = addRule(downloads, "Same", "pdf", 1);
    WhichRuleSheet* sheet = testFile("a.pdf");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->result().has_value());
    ASSERT_EQ(sheet->result()->verdicts.size(), 2);
    EXPECT_EQ(sheet->result()->verdicts.at(1).kind.value, Case::catches);

    // Editing ends the tester's request and starts the editor's in the model. The sheet pointer is
    // not used after this call.
    sheet->editRule(1);
    EXPECT_FALSE(model->whichRule().has_value());
    ASSERT_TRUE(model->ruleEditor().has_value());
    EXPECT_EQ(model->ruleEditor()->ruleID, second->uuid());
    ASSERT_NE(sheets->editor(), nullptr);
    EXPECT_EQ(sheets->editor()->draft().conditions.at(0).value, s("pdf"));
}

TEST_F(WhichRuleSheetTest, VerdictRowsTakeTheFocusAndOpenTheirMenuFromTheKeyboard)
{
    Store::Rule* pdfs = addRule(downloads, "PDFs", "pdf", 0);
    WhichRuleSheet* sheet = testFile("a.pdf");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->result().has_value());
    auto* row = sheet->findChild<QWidget*>(s("verdictRow0"));
    ASSERT_NE(row, nullptr);
    // The policy is a set of flags; testing the one bit also accepts policies that add focus by
    // click or wheel.
    EXPECT_TRUE(row->focusPolicy() & Qt::TabFocus);

    // Shift+F10 is the usual key for a context menu. The menu must open without blocking, or
    // keyClick() would not return while it is up.
    QTest::keyClick(row, Qt::Key_F10, Qt::ShiftModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList offered;
    for (QAction* action : menu->actions())
        offered << action->text();
    EXPECT_EQ(offered, QStringList { s("Edit Rule…") });
    menu->findChild<QAction*>(s("editRuleAction"))->trigger();
    // Triggering an action from code does not close its popup, so the menu is closed here.
    menu->close();
    ASSERT_TRUE(model->ruleEditor().has_value());
    EXPECT_EQ(model->ruleEditor()->ruleID, pdfs->uuid());
}

} // namespace
