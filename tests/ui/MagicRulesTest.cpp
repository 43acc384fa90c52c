// The Magic Rules sheet: its texts as tables, and the sheet on real folders,
// from the suggestions for a folder's files to the rules it adds, an answer
// that arrives for a folder left meanwhile, and a base the suggestions cannot
// file into.

#include "app/suggestions/MagicRulesSheet.h"
#include "app/suggestions/MagicRulesState.h"
#include "platform/LanguageModel.h"
#include "tests/ui/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAtomicInt>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

using namespace Shell;
namespace MR = Ui::MagicRules;

namespace {

// A model that answers nothing, and only once let go: the request stays in
// flight for as long as a test needs, however fast the workers are.
class HeldModel final : public Platform::LanguageModel {
public:
    // Opens the gate also when a failed ASSERT leaves the test before its own letGo(), so a worker
    // blocked in wait() gets a permit.
    ~HeldModel() override { letGo(); }
    bool isAvailable() const override { return true; }
    std::optional<QString> respond(const QString&, const QString&) override { return wait(); }
    std::optional<QJsonObject> generate(const QString&, const QString&, const QJsonObject&) override
    {
        // The wait's empty string answer is dropped, since the return type differs; a JSON request
        // is held just as a text one is.
        wait();
        return std::nullopt;
    }
    // One call opens the gate for good, because each request that passes gives its permit back.
    // Calling it again only adds permits.
    void letGo() { m_gate.release(1000); }
    // How many requests reached the model.
    int asked() const { return m_asked.loadAcquire(); }

private:
    // Blocks the calling thread until letGo(), then answers nothing.
    std::optional<QString> wait()
    {
        // Counted before blocking, so asked() includes requests still held at the gate.
        m_asked.fetchAndAddOrdered(1);
        // Taking a permit and returning it at once leaves the total as it was: 1000 falls to 999
        // and goes back to 1000. Without the release, the permits would run out after 1000
        // requests.
        m_gate.acquire();
        m_gate.release();
        return std::nullopt;
    }
    // Starts with no permits, so the gate is closed until letGo().
    QSemaphore m_gate;
    // Atomic because requests may arrive on worker threads while the test reads the count on its
    // own.
    QAtomicInt m_asked;
};


// Reads the literal as UTF-8, which the expected texts with "…" and "→" need.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds a suggestion with one condition, extension equals pdf, whose folder is named like the
// rule. The id is new on each call, so two suggestions of the same name can still be told apart in
// a set of refused ids.
RuleSuggestion suggestion(const char* name, bool chosen, int matches = 0)
{
    RuleSuggestion made;
    made.id = QUuid::createUuid();
    made.name = s(name);
    made.conditions = { Engine::Condition { Engine::Condition::Field::fileExtension,
        Engine::Condition::Comparison::equals, s("pdf") } };
    made.folderName = s(name);
    made.matches = matches;
    made.isChosen = chosen;
    return made;
}

TEST(MagicRulesTexts, TitlesCountsAndFooters)
{
    const struct {
        int count;
        const char* title;
    } titles[] = { { 0, "Add Rules" }, { 1, "Add 1 Rule" }, { 3, "Add 3 Rules" } };
    // The streamed count tells which row failed, as all rows share one EXPECT line.
    for (const auto& row : titles)
        EXPECT_EQ(MR::addTitle(row.count), s(row.title)) << row.count;

    const struct {
        int matches;
        const char* text;
    } counts[] = { { 0, "" }, { 1, "1 file now" }, { 12, "12 files now" } };
    for (const auto& row : counts)
        EXPECT_EQ(MR::matchesText(row.matches), s(row.text)) << row.matches;

    // Only an empty description counts as none: a single space already gets the wording for a
    // described wish. thinkingText() below draws the same line, with two spaces.
    EXPECT_EQ(MR::emptyAnswerText({}), s("No group of files here needs a rule. Describe one instead."));
    EXPECT_EQ(MR::emptyAnswerText(s(" ")), s("No rule came out of that. Say what kind of file, and where it goes."));
    // The trailing slash must not leave the folder name empty; the last part with text, Downloads,
    // is shown.
    EXPECT_EQ(MR::thinkingText({}, s("/home/a/Downloads/")), s("Looking at the files in Downloads…"));
    EXPECT_EQ(MR::thinkingText(s("  "), s("/home/a/Downloads")), s("Writing rules…"));
    // The footer needs both a folder and that folder not being watched yet; either one missing
    // gives an empty text.
    EXPECT_EQ(MR::watchFooter(s("/x/Inbox"), false), s("Tidewren starts watching Inbox when you add the rules."));
    EXPECT_EQ(MR::watchFooter(s("/x/Inbox"), true), QString());
    EXPECT_EQ(MR::watchFooter({}, false), QString());

    RuleSuggestion papers = suggestion("Papers", true);
    // Two conditions on the same field and comparison are told as one, "Extension is pdf, md", and
    // the year subfolder is appended to the folder name.
    papers.conditions << Engine::Condition { Engine::Condition::Field::fileExtension,
        Engine::Condition::Comparison::equals, s("md") };
    papers.subfolder = Engine::SubfolderPattern::year;
    EXPECT_EQ(MR::summary(papers), s("Extension is pdf, md → Papers/Year"));
}

TEST(MagicRulesTexts, CountsOnlyWhatCanBeAdded)
{
    const QList<RuleSuggestion> list { suggestion("A", true), suggestion("B", true), suggestion("C", false) };
    // Movies is in both sets and drops out, which leaves Archives as the one starter to add.
    const QSet<QString> starters = MR::newStarters({ s("Archives"), s("Movies") }, { s("Movies") });
    EXPECT_EQ(starters, QSet<QString> { s("Archives") });
    // A and B are chosen, C is not, and one starter is new: 2 + 1 = 3. Refusing A below leaves 1 +
    // 1 = 2.
    EXPECT_EQ(MR::addCount(list, {}, starters), 3);
    EXPECT_EQ(MR::addCount(list, { list[0].id }, starters), 2) << "a refused suggestion is not counted";
    EXPECT_EQ(MR::addCount(std::nullopt, {}, {}), 0);

    // An answer counts only when both its request number and its folder equal the current ones;
    // each of the next two lines breaks one of them.
    EXPECT_TRUE(MR::acceptsAnswer(2, s("/a"), 2, s("/a")));
    EXPECT_FALSE(MR::acceptsAnswer(2, s("/a"), 2, s("/b"))) << "the folder changed meanwhile";
    EXPECT_FALSE(MR::acceptsAnswer(1, s("/a"), 2, s("/a"))) << "a later request was made";
}

class MagicRulesSheetTest : public ::testing::Test {
protected:
    Ui::MagicRulesSheet* sheet()
    {
        // The cast gives null when no sheet is open or it is of another class, so tests assert the
        // result before using it.
        return qobject_cast<Ui::MagicRulesSheet*>(f.window->sheet(Ui::MainWindow::Sheet::magicRules));
    }

    QList<QCheckBox*> suggestionBoxes(Ui::MagicRulesSheet* open)
    {
        // Found by object name, which keeps the starters' check boxes out of the list.
        return open->findChildren<QCheckBox*>(s("suggestionBox"));
    }

    // GoogleTest builds a new object for each TEST_F, so no store, window or folder carries over
    // between tests.
    TestSupport::WindowFixture f;
};

TEST_F(MagicRulesSheetTest, NoFolderDisablesSuggestAndAdd)
{
    f.start();
    f.model().openMagicRules(nullptr);
    Ui::MagicRulesSheet* open = sheet();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->findChild<QComboBox*>(s("folderPicker"))->currentText(), s("Choose Folder"));
    EXPECT_EQ(open->findChild<QLabel*>(s("baseLabel"))->text(), s("No folder chosen"));
    EXPECT_FALSE(open->findChild<QPushButton*>(s("suggestButton"))->isEnabled());
    auto* add = open->findChild<QPushButton*>(s("addButton"));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(add->text(), s("Add Rules"));
    // isVisibleTo() tells whether the section would show once the sheet does, so the check does
    // not depend on the window being on screen.
    EXPECT_FALSE(open->findChild<QWidget*>(s("suggestionsSection"))->isVisibleTo(open));
    EXPECT_FALSE(open->findChild<QWidget*>(s("wishField"))->isEnabled()) << "no language model here";
}

// A long folder path keeps to its line beside Choose…, cut in the middle:
// both its start and its last folder show.
TEST_F(MagicRulesSheetTest, ALongBaseFolderIsCutInTheMiddle)
{
    f.start();
    auto* folder = new Store::WatchedFolder(
        f.dir.makeFolder(s("Projects/Client Work 2026/Scans and Receipts from the Scanner in the Hall")));
    f.store().insert(folder);
    f.store().save();
    // The label is cut to its laid out width, so the window has to be shown here.
    f.window->show();
    f.model().openMagicRules(folder);
    Ui::MagicRulesSheet* open = sheet();
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(TestSupport::settle([&] { return open->isVisible(); }));
    auto* label = open->findChild<QLabel*>(s("baseLabel"));
    // Cut once the sheet has its width.
    TestSupport::settle([&] {
        // Both conditions are needed: an ellipsis alone could come from a cut made for another
        // width.
        return label->text().contains(QChar(0x2026))
            && label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    });
    // The wait above is not asserted, so when it times out the checks below still run and print
    // the text that was shown.
    const QString shown = label->text();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << qPrintable(shown);
    // A cut at either end would lose the leading slash or the last words of the folder name.
    EXPECT_TRUE(shown.startsWith(s("/")) && shown.endsWith(s("in the Hall"))) << qPrintable(shown);
    EXPECT_EQ(label->toolTip(), folder->path());
}

TEST_F(MagicRulesSheetTest, SuggestionsAndAStarterBecomeRules)
{
    f.start();
    const QString downloads = f.dir.makeFolder(s("Downloads"));
    for (const char* name : { "Downloads/a.pdf", "Downloads/b.pdf", "Downloads/c.jpg", "Downloads/d.png",
             "Downloads/e.png" })
        f.dir.write(s(name));
    Store::WatchedFolder* folder = f.model().addFolder(downloads, false);
    ASSERT_NE(folder, nullptr);
    f.model().openMagicRules(folder);
    Ui::MagicRulesSheet* open = sheet();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->findChild<QComboBox*>(s("folderPicker"))->currentText(), s("Downloads"));
    EXPECT_FALSE(open->findChild<QWidget*>(s("watchFooter"))->isVisibleTo(open));

    HeldModel model;
    // Holding the request keeps the thinking state in place long enough for the two checks after
    // the click.
    f.model().engine().setLanguageModel(&model);
    open->findChild<QPushButton*>(s("suggestButton"))->click();
    EXPECT_TRUE(open->isThinking());
    EXPECT_EQ(open->findChild<QLabel*>(s("thinkingLabel"))->text(), s("Looking at the files in Downloads…"));
    // The model returns nothing, so the suggestions awaited here cannot be its work: two pdf files
    // make Documents, one jpg and two png make Pictures.
    model.letGo();
    ASSERT_TRUE(TestSupport::settle([&] { return open->suggestions().has_value(); }));
    QStringList shown;
    for (const RuleSuggestion& each : *open->suggestions())
        shown << each.name + QLatin1Char(' ') + MR::matchesText(each.matches);
    EXPECT_TRUE(shown.contains(s("Documents 2 files now"))) << shown.join(s("; ")).toStdString();
    EXPECT_TRUE(shown.contains(s("Pictures 3 files now"))) << shown.join(s("; ")).toStdString();

    // Exactly Documents and Pictures stay ticked, with one starter on top.
    for (QCheckBox* box : suggestionBoxes(open)) {
        const bool wanted = box->accessibleName() == s("Documents") || box->accessibleName() == s("Pictures");
        // click() acts as a user would and also emits clicked(), which setChecked() does not.
        if (box->isChecked() != wanted)
            box->click();
    }
    open->findChild<QCheckBox*>(s("starterArchives"))->click();
    auto* add = open->findChild<QPushButton*>(s("addButton"));
    EXPECT_EQ(add->text(), s("Add 3 Rules"));
    add->click();
    // Rules are read only after the model has dropped its sheet state, which marks the adding as
    // finished.
    ASSERT_TRUE(TestSupport::settle([&] { return !f.model().magicRules().has_value(); }));
    QStringList names;
    for (const Store::Rule* rule : folder->sortedRules())
        names << rule->name();
    // Sorted by name, because the order of the rules is not what is checked here.
    names.sort();
    EXPECT_EQ(names, (QStringList { s("Archives"), s("Documents"), s("Pictures") }));
}

TEST_F(MagicRulesSheetTest, AnAnswerForAFolderLeftMeanwhileIsDropped)
{
    f.start();
    const QString first = f.dir.makeFolder(s("First"));
    const QString second = f.dir.makeFolder(s("Second"));
    f.dir.write(s("First/a.pdf"));
    f.dir.write(s("First/b.pdf"));
    f.model().openMagicRules(nullptr);
    Ui::MagicRulesSheet* open = sheet();
    ASSERT_NE(open, nullptr);
    // Without a held model the answer could arrive before the switch to Second, and nothing would
    // be left to drop.
    HeldModel model;
    f.model().engine().setLanguageModel(&model);
    open->chooseFolder(first);
    open->suggest();
    ASSERT_TRUE(open->isThinking());
    open->chooseFolder(second);
    // First's request is still out, so choosing another folder does not free the button.
    EXPECT_FALSE(open->findChild<QPushButton*>(s("suggestButton"))->isEnabled()) << "one request at a time";
    model.letGo();
    ASSERT_TRUE(TestSupport::settle([&] { return !open->isThinking(); }));
    EXPECT_FALSE(open->suggestions().has_value()) << "the answer for First does not show for Second";
    EXPECT_EQ(open->findChild<QComboBox*>(s("folderPicker"))->currentText(), s("Second"));
    EXPECT_TRUE(open->findChild<QLabel*>(s("watchFooter"))->text().contains(s("Second")));
}

TEST_F(MagicRulesSheetTest, ABaseTheSuggestionsCannotFileIntoIsShownBeforeAdd)
{
    f.start();
    const QString downloads = f.dir.makeFolder(s("Downloads"));
    f.dir.write(s("Downloads/a.pdf"));
    f.dir.write(s("Downloads/b.pdf"));
    // A watched folder inside Elsewhere/Documents: rules filing there would sort again.
    ASSERT_NE(f.model().addFolder(f.dir.makeFolder(s("Elsewhere/Documents/Inbox")), false), nullptr);
    Store::WatchedFolder* folder = f.model().addFolder(downloads, false);
    f.model().openMagicRules(folder);
    Ui::MagicRulesSheet* open = sheet();
    ASSERT_NE(open, nullptr);
    open->suggest();
    ASSERT_TRUE(TestSupport::settle([&] { return open->suggestions().has_value(); }));
    // Two pdf files give a single suggestion, so refusing it below leaves nothing to add.
    ASSERT_EQ(open->suggestions()->size(), 1);
    auto* add = open->findChild<QPushButton*>(s("addButton"));
    EXPECT_EQ(add->text(), s("Add 1 Rule"));

    // With this base the suggestion would file into Elsewhere/Documents, the folder that holds the
    // watched Inbox.
    open->chooseBase(f.dir.filePath(s("Elsewhere")));
    EXPECT_TRUE(open->refused().contains(open->suggestions()->constFirst().id));
    QCheckBox* box = suggestionBoxes(open).value(0);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    bool explained = false;
    // Other captions may share the object name, so one matching label is enough.
    for (QLabel* label : open->findChildren<QLabel*>(s("captionLabel")))
        explained |= label->text().startsWith(s("Cannot be added here: Files moved here would be sorted again"));
    EXPECT_TRUE(explained);
    EXPECT_EQ(add->text(), s("Add Rules"));
    EXPECT_FALSE(add->isEnabled());
}

TEST_F(MagicRulesSheetTest, ReturnInTheDescriptionAsksAgainAndAddsNothing)
{
    f.start();
    const QString downloads = f.dir.makeFolder(s("Downloads"));
    f.dir.write(s("Downloads/a.pdf"));
    f.dir.write(s("Downloads/b.pdf"));
    Store::WatchedFolder* folder = f.model().addFolder(downloads, false);
    HeldModel model;
    // Opened in advance: this test needs the model for its count of requests, not to hold them.
    model.letGo();
    f.model().engine().setLanguageModel(&model);
    f.model().openMagicRules(folder);
    Ui::MagicRulesSheet* open = sheet();
    ASSERT_NE(open, nullptr);
    open->suggest();
    ASSERT_TRUE(TestSupport::settle([&] { return open->suggestions().has_value(); }));
    auto* add = open->findChild<QPushButton*>(s("addButton"));
    // Add must be enabled before Return is pressed; a disabled button could not be triggered, and
    // the unchanged rule count would show nothing.
    ASSERT_TRUE(add->isEnabled());
    const auto rulesBefore = folder->sortedRules().size();

    // The field is open where the desktop has a language model; this machine has none.
    auto* wish = open->findChild<QLineEdit*>(s("wishField"));
    wish->setEnabled(true);
    QTest::keyClicks(wish, s("Invoices go to Paperwork"));
    // Taken after the typing, so that only requests made from Return on raise the count.
    const int asked = model.asked();
    QTest::keyClick(wish, Qt::Key_Return);
    // Not thinking is also true before the request starts, so the wait asks for a higher count as
    // well.
    ASSERT_TRUE(TestSupport::settle([&] { return !open->isThinking() && model.asked() > asked; }))
        << "Return asks for suggestions";
    EXPECT_TRUE(f.model().magicRules().has_value()) << "the sheet stays open";
    EXPECT_EQ(folder->sortedRules().size(), rulesBefore);
}

} // namespace
