/*
 * Tests the rules page from its text helpers up to a real page on top of a model and a store. A
 * page test fills the store through the fixture, builds the page, acts through the model, the
 * widgets or sent events, and reads labels, tree items and model state back. Some changes reach
 * the rows only once events have run, and there the tests wait with settle or process events
 * before they look. Child widgets are found by object name, so renaming one in the page makes the
 * lookup here return null.
 */
#include "app/rules/RulesPage.h"
#include "app/rules/RulesPageTexts.h"
#include "app/shell/AppModel.h"
#include "app/theme/Themed.h"
#include "tests/shell/ModelFixture.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Ui;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(RulesPageTexts, StaleAfterMoreThanThirtyDays)
{
    const Engine::Calendar calendar = Engine::Calendar::gregorian(QTimeZone("Europe/Berlin"));
    const QDateTime now = calendar.moment(2026, 6, 1, 12);
    // 2,592,000 seconds are 30 times 86,400, exactly thirty days. At that age the rule still
    // counts as in use, and one second more makes it stale and swaps the tooltip for the warning.
    const RulesPageTexts::Usage exactly = RulesPageTexts::usage(3, now.addSecs(-2'592'000), now, calendar);
    EXPECT_FALSE(exactly.stale);
    EXPECT_EQ(exactly.tooltip, s("Files this rule has moved, and when it last moved one, as listed in History"));
    const RulesPageTexts::Usage older = RulesPageTexts::usage(3, now.addSecs(-2'592'001), now, calendar);
    EXPECT_TRUE(older.stale);
    EXPECT_EQ(older.tooltip, s("No file in over 30 days. Check the rule still fits, or turn it off."));
    // A rule with no moves has no last date to measure from, so it is not stale and says that it
    // was not used yet.
    const RulesPageTexts::Usage never = RulesPageTexts::usage(0, std::nullopt, now, calendar);
    EXPECT_FALSE(never.stale);
    EXPECT_EQ(never.text, s("Not used yet"));
}

TEST(RulesPageTexts, SummaryEscapesEveryOutsideRun)
{
    // Both clauses can hold names and paths typed by a user and end up in HTML, so each must be
    // escaped on its own; one clause carries bold tags, the other italic tags and an ampersand.
    const QString html = RulesPageTexts::summaryHtml(
        { s("if name contains <b>x</b>"), s("move to ~/<i>y</i> · tagged a&b") }, Qt::gray, Qt::yellow);
    // This also keeps the helper's own formatting from using bare bold or italic tags, which would
    // fail here as well.
    EXPECT_FALSE(html.contains(s("<b>")));
    EXPECT_FALSE(html.contains(s("<i>")));
    EXPECT_TRUE(html.contains(s("&lt;b&gt;x&lt;/b&gt;")));
    EXPECT_TRUE(html.contains(s("a&amp;b")));
    EXPECT_TRUE(html.contains(s(" → ")));
}

TEST(RulesPageTexts, DroppedFileAndFixedTexts)
{
    const QUrl web(s("https://example.com/a.pdf"));
    const QUrl file = QUrl::fromLocalFile(s("/home/u/a.pdf"));
    const QUrl other = QUrl::fromLocalFile(s("/home/u/b.pdf"));
    // Addresses that are not local files are passed over and the first local one wins: from web,
    // a.pdf and b.pdf the result is a.pdf. With none left the result is nullopt, not an empty
    // path.
    EXPECT_EQ(RulesPageTexts::firstFilePath({}), std::nullopt);
    EXPECT_EQ(RulesPageTexts::firstFilePath({ web }), std::nullopt);
    EXPECT_EQ(RulesPageTexts::firstFilePath({ web, file, other }), s("/home/u/a.pdf"));

    EXPECT_EQ(RulesPageTexts::removeTitle(s("PDFs")), s("Remove the rule “PDFs”?"));
    // Without a name the quotes stay, with nothing between them.
    EXPECT_EQ(RulesPageTexts::removeTitle(std::nullopt), s("Remove the rule “”?"));
    // The argument tells whether there is a watched folder. Without one the only button is the one
    // that adds it, as rules need a folder to belong to.
    EXPECT_EQ(RulesPageTexts::emptyState(false).description, s("Add a watched folder first."));
    EXPECT_EQ(RulesPageTexts::emptyState(false).buttons, QStringList { s("Add Folder…") });
    EXPECT_EQ(RulesPageTexts::emptyState(true).buttons, (QStringList { s("Add Rule…"), s("Magic Rules…") }));
}

// Holds the store, the model and the page for one test. The page is not built in the constructor,
// so a test can set up folders and rules first and decide when the page gets to see them.
class RulesPageTest : public ::testing::Test {
protected:
    RulesPageTest()
    {
        model = &fixture.makeModel();
    }

    // Removes the rules the model lists and saves. Tests call it after adding their folders and
    // before adding rules, so that the sections hold only what the test itself put in.
    void clearRules()
    {
        for (Store::Rule* rule : model->rules())
            fixture.store->remove(rule);
        fixture.store->save();
    }

    // Reads the tree as text, one entry for each section, such as "Downloads:A,B,C". The folder's
    // name is what stands before the first comma of the section's accessible text, so a folder
    // with a comma in its name would come out cut short. The page must have been built before.
    QStringList sections()
    {
        QStringList names;
        for (int i = 0; i < page->tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* section = page->tree()->topLevelItem(i);
            QStringList rules;
            for (int j = 0; j < section->childCount(); ++j)
                rules << section->child(j)->data(0, Qt::AccessibleTextRole).toString();
            names << section->data(0, Qt::AccessibleTextRole).toString().section(QLatin1Char(','), 0, 0)
                    + QLatin1Char(':') + rules.join(QLatin1Char(','));
        }
        return names;
    }

    TestSupport::ModelFixture fixture;
    Shell::AppModel* model = nullptr;
    // As the last member it is destroyed first, while the fixture and the model it was built on
    // are still there.
    std::unique_ptr<RulesPage> page;
};

TEST_F(RulesPageTest, EmptyStateWithoutFoldersAndWithoutRules)
{
    // Built before there is any folder, so the page starts in the state that asks for one.
    page = std::make_unique<RulesPage>(*model);
    page->show();
    EXPECT_EQ(page->findChild<QLabel*>(s("emptyDescriptionLabel"))->text(), s("Add a watched folder first."));
    // Adding a rule takes a folder, and asking which rule applies takes a rule. So both buttons
    // start out disabled, and a folder without rules enables only the first of the two.
    EXPECT_FALSE(page->findChild<QToolButton*>(s("whichRuleButton"))->isEnabled());
    EXPECT_FALSE(page->findChild<QToolButton*>(s("addRuleButton"))->isEnabled());

    fixture.addFolder(s("Downloads"));
    clearRules();
    // Brings the page up to date directly, so the checks below need not wait for events.
    page->rebuild();
    EXPECT_EQ(page->findChild<QLabel*>(s("emptyDescriptionLabel"))->text(),
        s("A rule tells Tidewren where a kind of file goes."));
    EXPECT_TRUE(page->findChild<QToolButton*>(s("addRuleButton"))->isEnabled());
    EXPECT_FALSE(page->findChild<QToolButton*>(s("whichRuleButton"))->isEnabled());
    // A file dropped while no folder has a rule is refused.
    EXPECT_FALSE(page->dropUrls({ QUrl::fromLocalFile(fixture.dir.write(s("a.pdf"))) }));
    // A refused drop must leave the model alone too, not just return false.
    EXPECT_FALSE(model->whichRule().has_value());
}

TEST_F(RulesPageTest, SectionsFollowFoldersWithRulesAndTheirOrder)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    // Gets no rule, so no section may appear for it.
    Store::WatchedFolder* empty = fixture.addFolder(s("Empty"));
    Store::WatchedFolder* desk = fixture.addFolder(s("Desk"));
    clearRules();
    (void)empty;
    // Orders count across folders: Downloads holds 0, 2 and 3 and Desk holds 1. A section
    // therefore has to cope with gaps in its numbers.
    fixture.addRule(downloads, s("A"), 0);
    fixture.addRule(desk, s("D"), 1);
    fixture.addRule(downloads, s("B"), 2);
    fixture.addRule(downloads, s("C"), 3);
    page = std::make_unique<RulesPage>(*model);
    page->show();
    EXPECT_EQ(sections(), (QStringList { s("Downloads:A,B,C"), s("Desk:D") }));

    // The last row of a section to the top: only that folder's orders change.
    model->moveRules(downloads, { 2 }, 0);
    // Row 2 is C, and at offset 0 it turns A,B,C into C,A,B. The result of the wait is not
    // checked, since the comparison below prints the sections it found if they differ. value(0)
    // gives an empty string while the tree has no section, where at(0) would be out of range.
    TestSupport::settle([&] { return sections().value(0) == s("Downloads:C,A,B"); });
    EXPECT_EQ(sections(), (QStringList { s("Downloads:C,A,B"), s("Desk:D") }));
    // No rule here is given the order -1, so the check also fails if D is not found at all.
    qint64 deskOrder = -1;
    for (const Store::Rule* rule : model->rules())
        if (rule->name() == s("D"))
            deskOrder = rule->order();
    EXPECT_EQ(deskOrder, 1);
}

TEST_F(RulesPageTest, ADragMovesARuleWithinItsFolderOnly)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    Store::WatchedFolder* desk = fixture.addFolder(s("Desk"));
    clearRules();
    fixture.addRule(downloads, s("A"), 0);
    fixture.addRule(downloads, s("B"), 1);
    fixture.addRule(downloads, s("C"), 2);
    fixture.addRule(desk, s("D"), 3);
    page = std::make_unique<RulesPage>(*model);
    // The page needs a size and must be shown, or the rows would have no useful rectangles to aim
    // at.
    page->resize(600, 500);
    page->show();
    RulesTree* tree = page->tree();
    QTreeWidgetItem* section = tree->topLevelItem(0);
    QTreeWidgetItem* last = section->child(2);
    const QRect first = tree->visualItemRect(section->child(0));
    // The points lie a quarter of the row's height above and below its middle. In the upper half
    // the rule goes before the row, offset 0; in the lower half it goes after it, offset 1.
    EXPECT_EQ(tree->dropOffset(last, first.center() - QPoint(0, first.height() / 4)), 0);
    EXPECT_EQ(tree->dropOffset(last, first.center() + QPoint(0, first.height() / 4)), 1);
    // On the folder's own line the rule goes to the top of that folder.
    EXPECT_EQ(tree->dropOffset(last, tree->visualItemRect(section).center()), 0);
    // Never into another folder.
    EXPECT_EQ(tree->dropOffset(last, tree->visualItemRect(tree->topLevelItem(1)->child(0)).center()), -1);
    // A section cannot be dragged itself; as above, -1 stands for no place to drop.
    EXPECT_EQ(tree->dropOffset(section, first.center()), -1);
}

TEST_F(RulesPageTest, SwitchedOffRulesAreDimmedLessWithMoreContrast)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    clearRules();
    fixture.addRule(downloads, s("On"), 0);
    fixture.addRule(downloads, s("Off"), 1)->setEnabled(false);
    fixture.store->save();
    page = std::make_unique<RulesPage>(*model);
    page->show();
    // Gives the opacity of a row's text block, or nullopt if it has no opacity effect. The effect
    // is looked up on the parent of the name label, not on the label, so moving the label into
    // another container would break this.
    const auto dimming = [this](int row) -> std::optional<qreal> {
        QWidget* widget = page->tree()->itemWidget(page->tree()->topLevelItem(0)->child(row), 0);
        auto* title = widget->findChild<QLabel*>(s("ruleNameLabel"))->parentWidget();
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(title->graphicsEffect()))
            return effect->opacity();
        return std::nullopt;
    };
    EXPECT_EQ(dimming(0), std::nullopt);
    EXPECT_EQ(dimming(1), 0.5);
    // Must reach the rows already shown: the switched off one goes from 0.5 to 0.8, and the one
    // that is on still gets no effect.
    page->setHighContrast(true);
    EXPECT_EQ(dimming(0), std::nullopt);
    EXPECT_EQ(dimming(1), 0.8);
}

// On the selected row the name, the summary (its grey clause and its arrow
// too) and the use are drawn in the selection's text colour, also after a
// switch to dark; a row no longer selected takes the list's colours again.
TEST_F(RulesPageTest, TheSelectedRowsTextsTakeTheSelectionsColour)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    clearRules();
    fixture.addRule(downloads, s("First"), 0);
    fixture.addRule(downloads, s("Second"), 1);
    fixture.store->save();
    page = std::make_unique<RulesPage>(*model);
    page->show();
    QTreeWidget* tree = page->tree();
    // Looks the widget up on each call, so a row that was made again in between is not read
    // through an old pointer.
    const auto row = [tree](int index) { return tree->itemWidget(tree->topLevelItem(0)->child(index), 0); };
    // Gives the colours of name, summary and use in this order, which at(0) and at(2) below rely
    // on. The label is asked for its foreground role, as it may draw its text with another role
    // than WindowText.
    const auto colours = [](QWidget* rowWidget) {
        QList<QColor> found;
        for (const char* name : { "ruleNameLabel", "ruleSummaryLabel", "usageLabel" }) {
            auto* label = rowWidget->findChild<QLabel*>(s(name));
            found << label->palette().color(QPalette::Active, label->foregroundRole());
        }
        return found;
    };
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette light = QApplication::palette();
    for (const QPalette& look : { light, Ui::Themed::darkPalette() }) {
        QApplication::setPalette(look);
        // Lets the widgets handle the change of palette before their colours are read.
        QCoreApplication::processEvents();
        const QColor selectedText = look.color(QPalette::Active, QPalette::HighlightedText);
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        for (const QColor& colour : colours(row(0)))
            EXPECT_EQ(colour, selectedText);
        const QString summary = row(0)->findChild<QLabel*>(s("ruleSummaryLabel"))->text();
        // The summary is HTML with colours written into it, which a new palette does not change by
        // itself. The selection's colour must stand in it twice, for the grey clause and for the
        // arrow.
        EXPECT_EQ(summary.count(selectedText.name()), 2) << qPrintable(summary);
        EXPECT_NE(colours(row(1)).at(0), selectedText);

        tree->setCurrentItem(tree->topLevelItem(0)->child(1));
        // The two labels go back to different roles: the name to WindowText, the use to
        // PlaceholderText. Resetting both to one colour would fail here.
        EXPECT_EQ(colours(row(0)).at(0), look.color(QPalette::Active, QPalette::WindowText));
        EXPECT_EQ(colours(row(0)).at(2), look.color(QPalette::Active, QPalette::PlaceholderText));
        EXPECT_EQ(colours(row(1)).at(0), selectedText);
    }
    QApplication::setPalette(light);
}

TEST_F(RulesPageTest, SwitchRemoveAndDrops)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    clearRules();
    // A name that looks like HTML shows whether the row and the dialog below treat it as plain
    // text.
    Store::Rule* rule = fixture.addRule(downloads, s("<b>x</b>"), 0);
    page = std::make_unique<RulesPage>(*model);
    page->show();
    QTreeWidgetItem* item = page->tree()->topLevelItem(0)->child(0);
    QWidget* row = page->tree()->itemWidget(item, 0);
    // Stops the test here, since the lines below call into the row.
    ASSERT_NE(row, nullptr);
    auto* name = row->findChild<QLabel*>(s("ruleNameLabel"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), s("<b>x</b>"));
    auto* toggle = row->findChild<QCheckBox*>(s("ruleSwitch"));
    EXPECT_EQ(toggle->accessibleName(), s("<b>x</b> is on"));
    // The box starts out on, so one click turns it off. The rule is expected to change at once,
    // without waiting for events.
    toggle->click();
    EXPECT_FALSE(rule->isEnabled());

    // A web address alone is refused; with a file, the file is tested.
    const QUrl web(s("https://example.com/a.pdf"));
    EXPECT_FALSE(page->dropUrls({ web }));
    const QString file = fixture.dir.write(s("Downloads/a.pdf"));
    // The web address comes first and is passed over, and of the two files the first is the one
    // tested. The page also takes the user to the rules in the sidebar.
    EXPECT_TRUE(page->dropUrls({ web, QUrl::fromLocalFile(file), QUrl::fromLocalFile(fixture.dir.write(s("b.pdf"))) }));
    ASSERT_TRUE(model->whichRule().has_value());
    EXPECT_EQ(model->whichRule()->filePath, file);
    EXPECT_EQ(model->sidebar(), Store::SidebarItem::rules);

    // Folders dropped with a file are added; the file is ignored.
    model->setWhichRule(std::nullopt);
    // The drop counts as taken because of the folder, and the sidebar moves to the folders instead
    // of the rules.
    EXPECT_TRUE(page->dropUrls({ QUrl::fromLocalFile(fixture.dir.makeFolder(s("New"))), QUrl::fromLocalFile(file) }));
    EXPECT_FALSE(model->whichRule().has_value());
    EXPECT_EQ(model->sidebar(), Store::SidebarItem::folders);

    // Selected first, so that removing the rule has a selection to clear.
    model->setSelectedRule(rule->id());
    // Naming the rule in the model is what opens the dialog; the page does so at once, as the next
    // line reads it without a wait.
    model->setRuleToRemove(rule);
    ASSERT_NE(page->removeDialog(), nullptr);
    EXPECT_EQ(page->removeDialog()->text(), s("Remove the rule “<b>x</b>”?"));
    EXPECT_EQ(page->removeDialog()->textFormat(), Qt::PlainText);
    QTest::mouseClick(page->removeDialog()->findChild<QPushButton*>(s("removeRuleButton")), Qt::LeftButton);
    EXPECT_EQ(model->ruleToRemove(), nullptr);
    EXPECT_EQ(model->selectedRule(), std::nullopt);
    // Compared by name, so the pointer to the removed rule is not used again.
    for (const Store::Rule* left : model->rules())
        EXPECT_NE(left->name(), s("<b>x</b>"));
}

TEST_F(RulesPageTest, FolderPathLosesItsHeadWhenShort)
{
    // Nested deep enough that the path cannot fit into a page 420 wide.
    Store::WatchedFolder* deep = fixture.addFolder(
        s("a folder with a long name/and another one below it/and one more for good measure/Downloads"));
    clearRules();
    fixture.addRule(deep, s("PDFs"), 0);
    page = std::make_unique<RulesPage>(*model);
    page->resize(420, 400);
    page->show();
    // The path is shortened to the width its label really gets, which is settled only after the
    // layout has run.
    QCoreApplication::processEvents();
    auto* path = page->tree()->itemWidget(page->tree()->topLevelItem(0), 0)->findChild<QLabel*>(s("folderPathLabel"));
    ASSERT_NE(path, nullptr);
    const QString shown = path->text();
    // 0x2026 is the ellipsis. The cut is made at the front because the last folder is the part
    // that tells one path from another.
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(s("/Downloads"))) << shown.toStdString();
    // An ellipsis alone would not be enough: the shortened text must fit the label, or its end
    // would be cut off after all.
    EXPECT_LE(path->fontMetrics().horizontalAdvance(shown), path->contentsRect().width());
}

// The program a drop came from learns whether the page took it.
TEST_F(RulesPageTest, ARefusedDropIsNotReportedAsTaken)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    clearRules();
    fixture.addRule(downloads, s("PDFs"), 0);
    page = std::make_unique<RulesPage>(*model);
    page->resize(600, 400);
    page->show();
    // An item view receives drags and drops through its viewport, so the events are sent there and
    // not to the tree.
    QWidget* viewport = page->tree()->viewport();
    const QPoint at = viewport->rect().center();
    // Plays a drag that enters and is dropped, and returns what the source program would learn.
    // The drop is sent even if the enter was refused, so the drop handler has to answer correctly
    // by itself. sendEvent returns only after the event was handled, so the data may live on the
    // stack.
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &dropped);
        return dropped.isAccepted();
    };
    EXPECT_FALSE(drop({ QUrl(s("https://example.com/a.pdf")) }));
    EXPECT_FALSE(model->whichRule().has_value());
    EXPECT_TRUE(drop({ QUrl::fromLocalFile(fixture.dir.write(s("Downloads/a.pdf"))) }));
    EXPECT_TRUE(model->whichRule().has_value());
}

// What the page will refuse at the drop it refuses while the drag hovers, on
// the list and around it, so that the pointer never promises a drop.
TEST_F(RulesPageTest, ADropItWouldRefuseIsRefusedAtHover)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    clearRules();
    fixture.addRule(downloads, s("PDFs"), 0);
    page = std::make_unique<RulesPage>(*model);
    page->resize(600, 400);
    page->show();
    // Tells whether a drag over the middle of the target would be taken. For the page an accepted
    // enter settles it; for the list's viewport the answer to a move counts as well.
    const auto hovers = [&](QWidget* target, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // A widget that refuses the enter gets no moves from Qt, so there is nothing more to ask.
        if (!enter.isAccepted() || target != page->tree()->viewport())
            return enter.isAccepted();
        // The list answers every move over it too.
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        return move.isAccepted();
    };
    const QList<QUrl> web { QUrl(s("https://example.com/a.pdf")) };
    const QList<QUrl> file { QUrl::fromLocalFile(fixture.dir.write(s("Downloads/a.pdf"))) };
    // The list's viewport and the page around it handle their events separately, so both must give
    // the same answers.
    for (QWidget* target : { static_cast<QWidget*>(page->tree()->viewport()), static_cast<QWidget*>(page.get()) }) {
        // Names the target in a failure, as both go through the same two checks.
        SCOPED_TRACE(target->objectName().toStdString());
        EXPECT_FALSE(hovers(target, web));
        EXPECT_TRUE(hovers(target, file));
    }
}

// On the selected row the on/off box keeps a tick that shows: the row's texts
// take the selection's colour, the box does not.
TEST_F(RulesPageTest, TheSelectedRowsSwitchShowsItsTick)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    clearRules();
    fixture.addRule(downloads, s("First"), 0);
    page = std::make_unique<RulesPage>(*model);
    page->show();
    QTreeWidget* tree = page->tree();
    const QPalette light = QApplication::palette();
    for (const QPalette& look : { light, Ui::Themed::darkPalette() }) {
        QApplication::setPalette(look);
        QCoreApplication::processEvents();
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        QCoreApplication::processEvents();
        auto* toggle = tree->itemWidget(tree->topLevelItem(0)->child(0), 0)->findChild<QCheckBox*>(s("ruleSwitch"));
        ASSERT_TRUE(toggle);
        const QPalette shown = toggle->palette();
        // The box keeps the look's own Text colour, while the labels of this row have switched to
        // HighlightedText.
        EXPECT_EQ(shown.color(QPalette::Active, QPalette::Text), look.color(QPalette::Active, QPalette::Text));
        // Base is the ground that Text is meant to be read on; if the two were equal, a tick drawn
        // in Text would vanish.
        EXPECT_NE(shown.color(QPalette::Active, QPalette::Text), shown.color(QPalette::Active, QPalette::Base));
    }
    QApplication::setPalette(light);
}

// Use figures are counted first off the GUI thread (the page shows at once,
// its rows without use until the count is back), then again only for the
// rules a save touched, and only while the page is on screen.
TEST_F(RulesPageTest, SavedMovesUpdateTheUseOfTheRowsShown)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    clearRules();
    fixture.addRule(downloads, s("PDFs"), 0);
    page = std::make_unique<RulesPage>(*model);
    page->show();
    // Finds the label anew on each call, so it stays right if the row is made again during a wait.
    const auto usage = [&] {
        QWidget* row = page->tree()->itemWidget(page->tree()->topLevelItem(0)->child(0), 0);
        return row->findChild<QLabel*>(s("usageLabel"))->text();
    };
    // Read before any events are processed after show(), so the count cannot have been delivered
    // yet and the label is empty.
    EXPECT_EQ(usage(), QString());
    ASSERT_TRUE(TestSupport::settle([&] { return usage() == s("Not used yet"); })) << usage().toStdString();
    page->hide();
    // Saves one finished move that names the rule "PDFs", which is how it comes to count for that
    // row. The date is the fixture's clock, so the row says "today".
    const auto moved = [&](const char* name) {
        auto* record = new Store::MoveRecord(s(name), downloads->path() + QLatin1Char('/') + s(name), s("/x"), s("PDFs"));
        record->setDate(fixture.clock.now());
        fixture.store->insert(record);
        fixture.store->save();
    };
    moved("a.pdf");
    // The condition is never true, so settle runs events until its limit is up. A hidden page that
    // counted anyway would have the time to show it.
    TestSupport::settle([] { return false; }, 50);
    EXPECT_EQ(usage(), s("Not used yet")) << "hidden, the page waits";
    page->show();
    // No wait here: the figure missed while hidden must be right as soon as show() returns.
    EXPECT_EQ(usage(), s("1 sorted · today"));
    moved("b.pdf");
    ASSERT_TRUE(TestSupport::settle([&] { return usage() == s("2 sorted · today"); })) << usage().toStdString();
}

// A sorted batch saves the folder's handled files and its moves: the rows
// stay as they are (only the use of the rule named changes); a change of
// what a row shows makes the rows again.
TEST_F(RulesPageTest, SavesThatChangeNothingShownLeaveTheRowsBe)
{
    Store::WatchedFolder* downloads = fixture.addFolder(s("Downloads"));
    clearRules();
    Store::Rule* pdfs = fixture.addRule(downloads, s("PDFs"), 0);
    fixture.addRule(downloads, s("Images"), 1);
    fixture.store->save();
    page = std::make_unique<RulesPage>(*model);
    page->show();
    QCoreApplication::processEvents();
    const auto row = [&](int index) -> QWidget* {
        return page->tree()->itemWidget(page->tree()->topLevelItem(0)->child(index), 0);
    };
    const auto usage = [&](int index) { return row(index)->findChild<QLabel*>(s("usageLabel"))->text(); };
    // A QPointer turns null when its widget is deleted. A plain pointer could still compare equal
    // if a new row were made at the same address.
    const QPointer<QWidget> first = row(0);
    const QPointer<QWidget> second = row(1);

    downloads->setHandledData(Store::WatchedFolder::handledDataFrom({ 1, 2, 3 }));
    auto* record = new Store::MoveRecord(s("a.pdf"), downloads->path() + s("/a.pdf"), s("/x/a.pdf"), s("PDFs"));
    record->setDate(fixture.clock.now());
    fixture.store->insert(record);
    fixture.store->save();
    // The record names "PDFs", so the first row goes to 1. The next lines make sure that the new
    // text was put into the same widget.
    ASSERT_TRUE(TestSupport::settle([&] { return usage(0) == s("1 sorted · today"); })) << usage(0).toStdString();
    EXPECT_EQ(row(0), first.data());
    EXPECT_EQ(row(1), second.data());
    // The second row has no moves, but it stays blank until the first count is back, so this has
    // to wait too.
    ASSERT_TRUE(TestSupport::settle([&] { return usage(1) == s("Not used yet"); })) << usage(1).toStdString();

    // The name is something a row shows, so this save, unlike the one before, must replace the
    // rows.
    pdfs->setName(s("Documents"));
    fixture.store->save();
    // Waits until the old row is gone; read any sooner, row(0) could still be the widget with the
    // old name.
    ASSERT_TRUE(TestSupport::settle([&] { return first.isNull(); }));
    EXPECT_EQ(sections(), QStringList { s("Downloads:Documents,Images") });
    EXPECT_EQ(row(0)->findChild<QLabel*>(s("ruleNameLabel"))->text(), s("Documents"));
}

} // namespace
