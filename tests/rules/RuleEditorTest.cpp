/*
 * Drives the rule editor sheet through its real widgets, looked up by object name, and checks what
 * it shows against the draft it holds and the rules the model stores. Tests type, click and pick
 * as a user would, then read back `editor->draft()`, the visible labels and `model->rules()`. The
 * helpers hide the Qt details of that, and the fixture class gives each test its own model with
 * one watched folder. Previews run asynchronously, so those tests set up a signal spy before the
 * click and wait on it with `settle`. The last test covers `RuleSheets`, which opens and closes
 * the editor as the model's request comes and goes.
 */
#include "app/rules/ConditionRow.h"
#include "app/rules/PlannedMoveList.h"
#include "app/rules/RuleEditor.h"
#include "app/rules/RuleSheets.h"
#include "app/rules/RulePreview.h"
#include "app/shell/AppModel.h"
#include "tests/shell/ModelFixture.h"
#include "tests/support/Wait.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace Ui;
using Field = Engine::Condition::Field;
using Comparison = Engine::Condition::Comparison;

namespace {

QString s(const char* text)
{
    // Decodes as UTF-8, which the arrow in the example bar text depends on.
    return QString::fromUtf8(text);
}

// Finds a descendant at any depth by object name. A missing widget fails the test but does not
// stop it, so the caller still gets null. Where several rows hold a widget of the same name, pass
// the row as parent, or the first match is returned.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(s(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// A choice made by the user: the widgets listen to activation only.
void pick(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    // ASSERT leaves only this helper, not the calling test. It keeps a missing entry's -1 from
    // being selected, which would clear the combo.
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    // `setCurrentIndex` does not emit `activated`, which Qt reserves for user choices, so the
    // signal is sent by hand once the index is in place.
    Q_EMIT combo->activated(index);
}

void click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// A problem line is shown while its row is.
std::optional<QString> problemLine(QWidget* editor, const char* name)
{
    // Returns nullopt for a hidden row, which differs from a visible row with empty text.
    // `isVisibleTo` asks whether the row would show if the editor did, so the answer does not
    // depend on the editor itself being on screen.
    auto* label = child<QLabel>(editor, name);
    if (!label->parentWidget()->isVisibleTo(editor))
        return std::nullopt;
    return label->text();
}

// Googletest builds a fresh instance for each test, so rules and folders never carry over. The raw
// pointers are borrowed from `fixture` and are not deleted here. Editors are locals of the test
// body, so they are destroyed before the model they refer to.
class RuleEditorTest : public ::testing::Test {
protected:
    RuleEditorTest()
    {
        // This folder is the one an editor opened with an empty draft works on: the save test
        // finds its rule in it without touching the folder picker.
        downloads = fixture.addFolder(s("Downloads"));
        model = &fixture.makeModel();
        // The model's start-up may add starter rules; tests count from here.
        rulesAtStart = model->rules().size();
    }

    // Without `ruleID` the editor adds a new rule; with one it edits that stored rule, which
    // changes the title, the save button and what Cancel does. Each call makes a new request ID.
    // The caller owns the editor, and it goes at the end of the caller's scope.
    std::unique_ptr<RuleEditor> open(const Store::RuleDraft& draft = {}, std::optional<QUuid> ruleID = {})
    {
        auto editor = std::make_unique<RuleEditor>(*model, Shell::RuleEditorRequest { QUuid::createUuid(), draft, ruleID });
        editor->show();
        return editor;
    }

    // Counts against the start-up total, so with 3 starter rules and 4 now the result is 1. Rules
    // added through `fixture.addRule` count too, so a test that does this must take `rulesAtStart`
    // again before relying on the difference.
    qsizetype addedRules() { return model->rules().size() - rulesAtStart; }

    TestSupport::ModelFixture fixture;
    Store::WatchedFolder* downloads = nullptr;
    Shell::AppModel* model = nullptr;
    qsizetype rulesAtStart = 0;
};

TEST_F(RuleEditorTest, DefaultDraftSavedShowsTheThreeProblemLines)
{
    auto editor = open();
    EXPECT_EQ(editor->windowTitle(), s("Add Rule"));
    EXPECT_EQ(child<QPushButton>(editor.get(), "saveButton")->text(), s("Add Rule"));
    // An empty draft is already invalid, yet nothing is flagged until the first attempt to save.
    EXPECT_EQ(problemLine(editor.get(), "nameProblemLabel"), std::nullopt);
    EXPECT_EQ(problemLine(editor.get(), "conditionProblemLabel"), std::nullopt);
    EXPECT_EQ(problemLine(editor.get(), "destinationProblemLabel"), std::nullopt);

    // `finished` is emitted when a dialog is accepted or rejected, so a count of 0 after the click
    // means the sheet stayed open.
    QSignalSpy finished(editor.get(), &QDialog::finished);
    click(child<QPushButton>(editor.get(), "saveButton"));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(problemLine(editor.get(), "nameProblemLabel"), s("Give the rule a name."));
    EXPECT_EQ(problemLine(editor.get(), "conditionProblemLabel"), s("Type what to look for."));
    EXPECT_EQ(problemLine(editor.get(), "destinationProblemLabel"), s("Choose a destination folder."));

    // Each line goes as soon as its problem is fixed.
    QTest::keyClicks(child<QLineEdit>(editor.get(), "nameEdit"), s("Invoices"));
    EXPECT_EQ(problemLine(editor.get(), "nameProblemLabel"), std::nullopt);
    // Fixing one field must not clear the problems of the others.
    EXPECT_EQ(problemLine(editor.get(), "conditionProblemLabel"), s("Type what to look for."));
    EXPECT_EQ(addedRules(), 0);
}

TEST_F(RuleEditorTest, CancelAsksBeforeDiscardingANewRuleWithContent)
{
    {
        // With nothing typed there is nothing to lose, so Cancel closes at once and no question is
        // created.
        auto untouched = open();
        QSignalSpy finished(untouched.get(), &QDialog::finished);
        click(child<QPushButton>(untouched.get(), "cancelButton"));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(untouched->discardDialog(), nullptr);
    }

    auto editor = open();
    QSignalSpy finished(editor.get(), &QDialog::finished);
    QTest::keyClicks(child<QLineEdit>(editor.get(), "nameEdit"), s("Taxes"));
    click(child<QPushButton>(editor.get(), "cancelButton"));
    ASSERT_NE(editor->discardDialog(), nullptr);
    EXPECT_EQ(editor->discardDialog()->text(), s("Discard this rule?"));
    click(child<QPushButton>(editor->discardDialog(), "keepEditingButton"));
    // Answering the question clears the pointer, so null here also means that a later non-null
    // value is a new question.
    EXPECT_EQ(editor->discardDialog(), nullptr);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(editor->draft().name, s("Taxes"));

    // Escape asks the same.
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    ASSERT_NE(editor->discardDialog(), nullptr);
    click(child<QPushButton>(editor->discardDialog(), "discardRuleButton"));
    // Exactly one signal over both rounds: neither the first Cancel nor Keep Editing closed the
    // sheet.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(addedRules(), 0);
}

TEST_F(RuleEditorTest, CancelDropsEditsOfAStoredRuleWithoutAsking)
{
    Store::Rule* rule = fixture.addRule(downloads, s("PDFs"), 0);
    // The draft is filled from the rule and the uuid is passed along with it; the uuid is what
    // marks this as an edit and not a new rule.
    auto editor = open(Store::RuleDraft::fromRule(*rule), rule->uuid());
    EXPECT_EQ(editor->windowTitle(), s("Edit Rule"));
    EXPECT_EQ(child<QPushButton>(editor.get(), "saveButton")->text(), s("Save"));
    QSignalSpy finished(editor.get(), &QDialog::finished);
    QTest::keyClicks(child<QLineEdit>(editor.get(), "nameEdit"), s(" changed"));
    click(child<QPushButton>(editor.get(), "cancelButton"));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(editor->discardDialog(), nullptr);
    // Typing changed only the editor's draft. The stored rule is written on save, so dropping the
    // sheet is enough to undo the edit.
    EXPECT_EQ(rule->name(), s("PDFs"));
}

TEST_F(RuleEditorTest, FieldChangeResetsComparisonAndValue)
{
    Store::RuleDraft draft;
    draft.conditions = { { Field::fileExtension, Comparison::equals, s("pdf") } };
    auto editor = open(draft);
    // Rows are named by position, counting from 0.
    auto* row = child<ConditionRow>(editor.get(), "conditionRow0");
    auto* value = child<QLineEdit>(row, "valueEdit");
    auto* kind = child<QComboBox>(row, "kindCombo");
    auto* comparison = child<QComboBox>(row, "comparisonCombo");

    pick(child<QComboBox>(row, "fieldCombo"), s("Name"));
    // The old value "pdf" is dropped, because text meant for one field makes no sense for another.
    EXPECT_EQ(editor->draft().conditions.at(0), (Engine::Condition { Field::name, Comparison::equals, {} }));
    EXPECT_TRUE(value->isVisibleTo(row));
    EXPECT_EQ(value->text(), QString());
    EXPECT_EQ(value->placeholderText(), s("faktura"));

    pick(child<QComboBox>(row, "fieldCombo"), s("Kind"));
    // This "pdf" is the kind picker's own default, not the old extension: the step before left the
    // value empty.
    EXPECT_EQ(editor->draft().conditions.at(0), (Engine::Condition { Field::kind, Comparison::equals, s("pdf") }));
    EXPECT_FALSE(value->isVisibleTo(row));
    EXPECT_TRUE(kind->isVisibleTo(row));
    EXPECT_EQ(kind->currentText(), s("PDF"));
    pick(kind, s("Image"));
    // The picker shows "Image" while the draft stores the identifier "image".
    EXPECT_EQ(editor->draft().conditions.at(0).value, s("image"));

    pick(child<QComboBox>(row, "fieldCombo"), s("Date added"));
    // "This year" needs no operand, so both the text field and the kind picker are hidden.
    // Choosing "is in year" below brings the text field back.
    EXPECT_EQ(editor->draft().conditions.at(0), (Engine::Condition { Field::dateAdded, Comparison::isThisYear, {} }));
    EXPECT_FALSE(value->isVisibleTo(row));
    EXPECT_FALSE(kind->isVisibleTo(row));
    pick(comparison, s("is in year"));
    EXPECT_TRUE(value->isVisibleTo(row));
    EXPECT_EQ(value->placeholderText(), s("2026"));

    // A comparison change alone keeps the value.
    pick(child<QComboBox>(row, "fieldCombo"), s("Extension"));
    // The field change has just emptied the text, so the keys give exactly "pdf". The 2026 seen
    // above was only a placeholder.
    QTest::keyClicks(value, s("pdf"));
    pick(comparison, s("contains"));
    EXPECT_EQ(editor->draft().conditions.at(0), (Engine::Condition { Field::fileExtension, Comparison::contains, s("pdf") }));
}

TEST_F(RuleEditorTest, StoredConditionsAreShownAsTheyStand)
{
    Store::RuleDraft draft;
    // A pair the pickers do not offer for Kind, with no value, as a stored rule may still hold it.
    draft.conditions = { { Field::kind, Comparison::contains, {} } };
    auto editor = open(draft);
    auto* row = child<ConditionRow>(editor.get(), "conditionRow0");
    // An index of -1 is a combo box with nothing selected. Falling back to the first entry would
    // show the user a condition the rule does not have.
    EXPECT_EQ(child<QComboBox>(row, "comparisonCombo")->currentIndex(), -1);
    EXPECT_EQ(child<QComboBox>(row, "kindCombo")->currentIndex(), -1);
    // Opening the sheet must not rewrite the condition, or saving an unrelated edit would change
    // what the rule matches.
    EXPECT_EQ(editor->draft().conditions.at(0), draft.conditions.at(0));
}

TEST_F(RuleEditorTest, MatchPickerAndRemoveButtonsWithTwoConditions)
{
    Store::RuleDraft draft;
    draft.conditions = { { Field::fileExtension, Comparison::equals, s("pdf") } };
    auto editor = open(draft);
    auto* match = child<QComboBox>(editor.get(), "matchCombo");
    // With one condition, "all" and "any" mean the same, so the picker is hidden. The remove
    // button is hidden too, which keeps at least one condition in the draft.
    EXPECT_FALSE(match->isVisibleTo(editor.get()));
    EXPECT_FALSE(child<QToolButton>(editor.get(), "removeConditionButton")->isVisibleTo(editor.get()));

    click(child<QToolButton>(editor.get(), "addConditionButton"));
    ASSERT_EQ(editor->draft().conditions.size(), 2);
    EXPECT_EQ(editor->draft().conditions.at(1), Engine::Condition {});
    EXPECT_TRUE(match->isVisibleTo(editor.get()));
    EXPECT_EQ(match->currentText(), s("All conditions"));
    auto* first = child<ConditionRow>(editor.get(), "conditionRow0");
    auto* second = child<ConditionRow>(editor.get(), "conditionRow1");
    // Both rows have a button of this name, so each is looked up from its own row.
    EXPECT_TRUE(child<QToolButton>(first, "removeConditionButton")->isVisibleTo(editor.get()));
    EXPECT_TRUE(child<QToolButton>(second, "removeConditionButton")->isVisibleTo(editor.get()));
    pick(match, s("Any condition"));
    EXPECT_FALSE(editor->draft().matchAll);

    click(child<QToolButton>(first, "removeConditionButton"));
    // The row may go only after the click has returned, so the events are given time to run before
    // the draft is read.
    TestSupport::settle([&] { return editor->draft().conditions.size() == 1; });
    // The default condition was the second one; finding it alone proves that the first row was
    // removed and not the last.
    EXPECT_EQ(editor->draft().conditions, (QList<Engine::Condition> { Engine::Condition {} }));
    EXPECT_FALSE(match->isVisibleTo(editor.get()));
    // The choice outlives its hidden picker, so adding a condition again would still match on any.
    EXPECT_FALSE(editor->draft().matchAll);
}

// The sheet grows with what Preview found, up to its limit: nothing of the
// result sits under the example bar, and a sheet that still fits does not scroll.
TEST_F(RuleEditorTest, SheetGrowsWithThePreview)
{
    // Six matches and one non-match make the result fill both the list and the line about files
    // that do not match.
    for (int index = 0; index < 6; ++index)
        fixture.dir.write(s("Downloads/file%1.pdf").arg(index));
    fixture.dir.write(s("Downloads/c.txt"));
    Store::RuleDraft draft;
    draft.name = s("PDFs");
    draft.conditions = { { Field::fileExtension, Comparison::equals, s("pdf") } };
    draft.destination = fixture.dir.makeFolder(s("Docs"));
    auto editor = open(draft);
    editor->show();
    QCoreApplication::processEvents();
    // Taken after the pending layout events have run; otherwise the sheet's first layout could
    // pass for growth caused by the preview.
    const int before = editor->height();
    QSignalSpy shown(editor->preview(), &RulePreview::previewShown);
    click(child<QPushButton>(editor.get(), "previewButton"));
    ASSERT_TRUE(TestSupport::settle([&] { return !shown.isEmpty(); }, 30000));
    auto* scroll = child<QScrollArea>(editor.get(), "ruleEditorScroll");
    auto* line = child<QLabel>(editor.get(), "nonMatchLabel");
    TestSupport::settle([&] { return editor->height() > before; }, 2000);
    QCoreApplication::processEvents();
    EXPECT_GT(editor->height(), before);
    // At most 720, and never past the screen's free area.
    const int limit = std::min(720, editor->screen()->availableGeometry().height());
    EXPECT_LE(editor->height(), limit);
    // At the limit the sheet can grow no further and scrolling is expected, so the checks below
    // apply only under it.
    if (editor->height() < limit) {
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the sheet scrolls while it could grow";
        // The label lies inside the scrolled content, so its own geometry is relative to an inner
        // parent. `mapTo` turns its corner into sheet coordinates.
        const QRect onSheet(line->mapTo(editor.get(), QPoint(0, 0)), line->size());
        EXPECT_LE(onSheet.bottom(), scroll->geometry().bottom()) << "the result line sits under the example bar";
    }
}

// The wheel over a picker the user is scrolling past scrolls the form and
// leaves the picker as it was; a picker that holds the keys takes the wheel.
TEST_F(RuleEditorTest, WheelOverAPickerScrollsTheForm)
{
    auto editor = open();
    editor->resize(editor->width(), 300);
    editor->show();
    QCoreApplication::processEvents();
    auto* scroll = child<QScrollArea>(editor.get(), "ruleEditorScroll");
    // Squeezes the form below its content height. Without something to scroll, the check on the
    // scroll bar value at the end could not pass.
    scroll->setFixedHeight(200);
    QCoreApplication::processEvents();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    auto* picker = child<QComboBox>(editor.get(), "actionCombo");
    const int chosen = picker->currentIndex();
    const auto wheel = [&] {
        const QPointF at = QPointF(picker->rect().center());
        // An angle delta of -120 is one notch downwards on an ordinary wheel. The event goes
        // straight to the picker; if the picker ignores it, Qt passes it on to the parents, which
        // is how it reaches the scroll area.
        QWheelEvent event(at, picker->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(picker, &event);
        QCoreApplication::processEvents();
    };
    wheel();
    EXPECT_EQ(picker->currentIndex(), chosen);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(picker->hasFocus());
    // With `Qt::WheelFocus` a turn of the wheel would give the picker the keyboard focus, and from
    // then on it would take the wheel for itself.
    EXPECT_NE(picker->focusPolicy(), Qt::WheelFocus);
}

TEST_F(RuleEditorTest, InsertMenuAppendsTokensAndTitleNeedsAModel)
{
    auto editor = open();
    auto* menu = child<QMenu>(editor.get(), "insertMenu");
    // Matches the whole text of an action and returns null if there is none.
    auto item = [menu](const char* text) {
        for (QAction* action : menu->actions())
            if (action->text() == s(text))
                return action;
        // The cast makes both return statements yield `QAction*`; a bare `nullptr` has another
        // type and the lambda's return type could not be deduced.
        return static_cast<QAction*>(nullptr);
    };
    item("Date (2026-11-14)")->trigger();
    EXPECT_EQ(editor->draft().renamePattern, s("{date}"));
    // The keys go back to the name, after the part just added.
    editor->show();
    // Moves the focus away first, so that the focus check below shows the menu action brought it
    // back.
    editor->findChild<QWidget*>(s("chooseDestinationButton"))->setFocus();
    item("Year")->trigger();
    // The second token is appended after a space, not put in place of the first.
    EXPECT_EQ(editor->draft().renamePattern, s("{date} {year}"));
    auto* rename = child<QLineEdit>(editor.get(), "renameEdit");
    EXPECT_EQ(editor->focusWidget(), rename);
    EXPECT_EQ(rename->cursorPosition(), rename->text().size());
    EXPECT_EQ(child<QLineEdit>(editor.get(), "renameEdit")->text(), s("{date} {year}"));

    auto* notice = child<QLabel>(editor.get(), "titleNoticeLabel");
    EXPECT_FALSE(item("Title from Contents")->isEnabled());
    EXPECT_FALSE(notice->parentWidget()->isVisibleTo(editor.get()));
    // The menu entry is disabled, but the token can still be typed by hand, so the notice has to
    // follow the text and not the menu.
    QTest::keyClicks(child<QLineEdit>(editor.get(), "renameEdit"), s(" {title}"));
    EXPECT_TRUE(notice->parentWidget()->isVisibleTo(editor.get()));
    EXPECT_EQ(notice->text(),
        s("{title} needs an on-device language model, which is not available on this system. Files keep their name."));
}

TEST_F(RuleEditorTest, KeepHidesTheDestinationAndShowsItsNote)
{
    // The fixture's dialogs answer the folder chooser with this path and record each prompt in
    // `messages`, the first at index 0 and the second at 1.
    fixture.dialogs.folderAnswer = fixture.dir.makeFolder(s("Archive"));
    auto editor = open();
    auto* destination = child<QLabel>(editor.get(), "destinationLabel");
    EXPECT_EQ(destination->text(), s("No folder chosen"));
    click(child<QPushButton>(editor.get(), "chooseDestinationButton"));
    EXPECT_EQ(fixture.dialogs.messages.value(0), s("Choose the folder this rule moves files into."));
    EXPECT_EQ(editor->draft().destination, *fixture.dialogs.folderAnswer);

    auto* action = child<QComboBox>(editor.get(), "actionCombo");
    pick(action, s("Keep in the same folder"));
    EXPECT_FALSE(destination->isVisibleTo(editor.get()));
    EXPECT_FALSE(child<QPushButton>(editor.get(), "chooseDestinationButton")->isVisibleTo(editor.get()));
    EXPECT_FALSE(child<QComboBox>(editor.get(), "subfolderCombo")->isVisibleTo(editor.get()));
    EXPECT_TRUE(child<QLabel>(editor.get(), "keepNoteLabel")->isVisibleTo(editor.get()));

    // Name and condition are filled in so that only the destination row can still hold the save
    // back.
    QTest::keyClicks(child<QLineEdit>(editor.get(), "nameEdit"), s("Stamp"));
    QTest::keyClicks(child<QLineEdit>(child<ConditionRow>(editor.get(), "conditionRow0"), "valueEdit"), s("pdf"));
    click(child<QPushButton>(editor.get(), "saveButton"));
    // The destination row carries this message too, even though its folder controls are hidden
    // while files stay in place.
    EXPECT_EQ(problemLine(editor.get(), "destinationProblemLabel"),
        s("Add a new name or a tag. A rule that keeps a file in place has to change something."));
    EXPECT_EQ(problemLine(editor.get(), "nameProblemLabel"), std::nullopt);

    // Back to copy: the destination chosen earlier is still there.
    pick(action, s("Copy to"));
    EXPECT_TRUE(destination->isVisibleTo(editor.get()));
    EXPECT_EQ(destination->toolTip(), *fixture.dialogs.folderAnswer);
    EXPECT_EQ(problemLine(editor.get(), "destinationProblemLabel"), std::nullopt);
    click(child<QPushButton>(editor.get(), "chooseDestinationButton"));
    // The prompt follows the action: "moves files into" before, "files copies into" now that Copy
    // is chosen. `value(1)` would give an empty string, not a crash, if no second prompt had been
    // recorded.
    EXPECT_EQ(fixture.dialogs.messages.value(1), s("Choose the folder this rule files copies into."));

    // A fill toggle hidden with another date source keeps its value.
    auto* fill = child<QCheckBox>(editor.get(), "fillDateCheck");
    EXPECT_FALSE(fill->isVisibleTo(editor.get()));
    pick(child<QComboBox>(editor.get(), "dateSourceCombo"), s("Date taken"));
    EXPECT_TRUE(fill->isVisibleTo(editor.get()));
    fill->click();
    pick(child<QComboBox>(editor.get(), "dateSourceCombo"), s("Date added"));
    EXPECT_FALSE(fill->isVisibleTo(editor.get()));
    // Hiding the check box must not reset the draft, so that going back to "Date taken" finds the
    // user's choice again.
    EXPECT_TRUE(editor->draft().fillsMissingDate);
}

TEST_F(RuleEditorTest, AValidDraftSavesWithTheNextOrderAndJoinedTags)
{
    fixture.addRule(downloads, s("First"), 40);
    // Counts again because the rule just added would otherwise be taken for one the editor saved.
    rulesAtStart = model->rules().size();
    fixture.dialogs.folderAnswer = fixture.dir.makeFolder(s("Invoices"));
    auto editor = open();
    QSignalSpy finished(editor.get(), &QDialog::finished);
    QTest::keyClicks(child<QLineEdit>(editor.get(), "nameEdit"), s("Invoices"));
    QTest::keyClicks(child<QLineEdit>(child<ConditionRow>(editor.get(), "conditionRow0"), "valueEdit"), s("pdf"));
    click(child<QPushButton>(editor.get(), "chooseDestinationButton"));
    // Splitting at commas gives " Work", "", " Tax " and "". Trimmed and without the empty ones,
    // they are joined as "Work, Tax".
    QTest::keyClicks(child<QLineEdit>(editor.get(), "tagsEdit"), s(" Work,, Tax ,"));
    click(child<QPushButton>(editor.get(), "saveButton"));

    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    ASSERT_EQ(addedRules(), 1);
    const Store::Rule* saved = model->rules().constLast();
    EXPECT_EQ(saved->name(), s("Invoices"));
    // Worked out over the other rules, since starter rules may have orders of their own. If none
    // is above the 40 added here, the saved rule gets 41.
    qint64 highest = 0;
    for (const Store::Rule* rule : model->rules())
        if (rule != saved)
            highest = qMax(highest, rule->order());
    EXPECT_EQ(saved->order(), highest + 1);
    EXPECT_EQ(saved->tagsRaw(), s("Work, Tax"));
    EXPECT_EQ(saved->folder(), downloads);
    EXPECT_EQ(saved->destinationPath(), *fixture.dialogs.folderAnswer);
    EXPECT_EQ(model->selectedRule(), saved->id());
}

TEST_F(RuleEditorTest, PreviewListsWhatTheRuleCatchesAndDropsAnotherFoldersResult)
{
    fixture.dir.write(s("Downloads/a.pdf"));
    fixture.dir.write(s("Downloads/b.pdf"));
    fixture.dir.write(s("Downloads/c.txt"));
    Store::WatchedFolder* other = fixture.addFolder(s("Other"));
    Store::RuleDraft draft;
    draft.name = s("PDFs");
    draft.conditions = { { Field::fileExtension, Comparison::equals, s("pdf") } };
    draft.destination = fixture.dir.makeFolder(s("Docs"));
    auto editor = open(draft);
    RulePreview* preview = editor->preview();
    auto* button = child<QPushButton>(editor.get(), "previewButton");
    EXPECT_EQ(button->toolTip(), s("Show which files in Downloads match now. Nothing is moved."));
    auto* resultLine = child<QLabel>(editor.get(), "previewResultLabel");
    EXPECT_FALSE(resultLine->isVisibleTo(editor.get()));

    QSignalSpy shown(preview, &RulePreview::previewShown);
    click(button);
    ASSERT_TRUE(TestSupport::settle([&] { return !shown.isEmpty(); }, 30000));
    EXPECT_FALSE(preview->isLoading());
    EXPECT_EQ(resultLine->text(), s("2 files match. Nothing is moved."));
    auto* list = child<PlannedMoveList>(editor.get(), "previewList");
    EXPECT_TRUE(list->isVisibleTo(editor.get()));
    EXPECT_EQ(list->model()->rowCount(), 2);
    // Only the start is compared; the reason why c.txt does not match follows the colon.
    EXPECT_TRUE(child<QLabel>(editor.get(), "nonMatchLabel")->text().startsWith(s("1 file does not match. For example c.txt: ")));
    EXPECT_EQ(fixture.dir.filePath(s("Downloads/a.pdf")), preview->preview()->at(0).file.path);

    // Another folder: the old result goes at once, and a run under way for
    // the old folder never shows.
    click(button);
    pick(child<QComboBox>(editor.get(), "folderCombo"), s("Other"));
    EXPECT_EQ(editor->draft().folderID, other->uuid());
    // Checked with no waiting in between: the result and the loading state are cleared by the
    // folder change itself, not by a later event.
    EXPECT_FALSE(preview->preview().has_value());
    EXPECT_FALSE(preview->isLoading());
    EXPECT_FALSE(resultLine->isVisibleTo(editor.get()));
    EXPECT_FALSE(list->isVisibleTo(editor.get()));

    // A fast survey may end before the folder changed; what counts is that
    // nothing of the old folder shows after the change.
    const qsizetype before = shown.count();
    click(button);
    ASSERT_TRUE(TestSupport::settle([&] { return shown.count() > before; }, 30000));
    EXPECT_TRUE(TestSupport::settle([&] { return !preview->isLoading(); }));
    // The condition is never true, so this simply waits out the 200. A late result for Downloads
    // would arrive in that time and push the count past `before + 1`.
    TestSupport::settle([] { return false; }, 200);
    EXPECT_EQ(shown.count(), before + 1);
    EXPECT_EQ(resultLine->text(), s("No file in Other matches."));
    EXPECT_FALSE(list->isVisibleTo(editor.get()));
}

// Uses no fixture class, because that one always adds a folder. The editor is declared last and so
// is destroyed before the model it refers to.
TEST(RuleEditorWithoutFolders, PreviewDoesNothing)
{
    TestSupport::ModelFixture fixture;
    Shell::AppModel& model = fixture.makeModel();
    RuleEditor editor(model, Shell::RuleEditorRequest { QUuid::createUuid(), {}, std::nullopt });
    auto* button = child<QPushButton>(&editor, "previewButton");
    // With no folder to name, the tooltip falls back to "the folder".
    EXPECT_EQ(button->toolTip(), s("Show which files in the folder match now. Nothing is moved."));
    click(button);
    EXPECT_FALSE(editor.preview()->isLoading());
    EXPECT_FALSE(editor.preview()->preview().has_value());
    // No folder is selected, which is why the click above starts no run and leaves no result.
    EXPECT_EQ(child<QComboBox>(&editor, "folderCombo")->currentIndex(), -1);
}

TEST_F(RuleEditorTest, ExampleBarFollowsTheDraft)
{
    auto editor = open();
    auto* bar = child<ExampleBar>(editor.get(), "exampleBar");
    EXPECT_EQ(bar->text(), s("Choose a destination to see an example."));
    pick(child<QComboBox>(editor.get(), "actionCombo"), s("Keep in the same folder"));
    // Keeping files in place needs no destination, so an example can be shown at once. With no
    // rename pattern the new name equals the old one.
    EXPECT_EQ(bar->text(), s("Example: Invoice.pdf → renamed Invoice.pdf"));
}

} // namespace

namespace {

TEST_F(RuleEditorTest, SheetFollowsTheModelsRequest)
{
    // Declared before the sheets object, so the window that serves as its parent outlives it.
    QWidget window;
    Ui::RuleSheets sheet(*model, &window);
    EXPECT_EQ(sheet.editor(), nullptr);

    model->newRule();
    RuleEditor* first = sheet.editor();
    ASSERT_NE(first, nullptr);
    // The ID ties the open sheet to the request the model holds. `newRule` has opened the sheet by
    // the time it returns, so no waiting is needed.
    EXPECT_EQ(first->requestID(), model->ruleEditor()->id);
    EXPECT_TRUE(first->isVisible());
    // Window modality blocks the parent window only, not the whole application.
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);

    // A new request replaces the open sheet.
    model->newRule();
    RuleEditor* second = sheet.editor();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->requestID(), first->requestID());

    // Closing the sheet withdraws the request.
    click(child<QPushButton>(second, "cancelButton"));
    EXPECT_FALSE(model->ruleEditor().has_value());
    // Both sides are cleared: the model no longer holds a request and the sheets object no longer
    // reports an editor.
    EXPECT_EQ(sheet.editor(), nullptr);
}

} // namespace
