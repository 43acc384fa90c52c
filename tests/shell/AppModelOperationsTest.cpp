/*
 * Exercises the application model's commands the way the interface would call them, and reads the
 * outcome from the model, the stored objects, the settings and the disk. A test usually fills the
 * fixture with folders and rules, builds a model with makeModel, then issues commands. Dialog
 * answers are scripted through f.dialogs, and time moves only when a test advances f.clock.
 * Changes made through the model are expected to be saved by it, which is why several tests end by
 * checking that the store has no unsaved changes. Work that goes through the event loop or a
 * worker has to be waited for before its result is read.
 */
#include "tests/shell/ModelFixture.h"
#include "tests/support/Wait.h"

#include "app/sort/SortEngine.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Shell;
using TestSupport::ModelFixture;

namespace {

// Decodes the literal as UTF-8, which matters for the expected messages with curly quotes.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Goes through sortedRules, so the names come in the order the rules apply, not the order they
// were added. Tests compare the whole list, so a lost or doubled rule fails as well as a wrong
// order.
QStringList ruleNames(Store::WatchedFolder* folder)
{
    QStringList names;
    for (const Store::Rule* rule : folder->sortedRules())
        names << rule->name();
    return names;
}

// GoogleTest builds a new object of this class for each test, so settings, store and clock never
// carry over from one test to the next.
class Operations : public ::testing::Test {
protected:
    // Runs before the test body, so both flags are stored before any model is built.
    void SetUp() override
    {
        // Starter rules and the first-run flow stay out of the way.
        f.settings.setBool(s("defaultRules.addedToExistingFolders"), true);
        f.settings.setBool(s("onboarding.done"), true);
    }
    ModelFixture f;
};

TEST_F(Operations, MoveSelectedRuleStaysInsideItsFolder)
{
    Store::WatchedFolder* folder = f.addFolder(s("Downloads"));
    Store::Rule* a = f.addRule(folder, s("A"), 3);
    f.addRule(folder, s("B"), 5);
    Store::Rule* c = f.addRule(folder, s("C"), 8);
    AppModel& model = f.makeModel();
    model.setSidebar(Store::SidebarItem::rules);

    model.setSelectedRule(a->id());
    // A is first already and C, below, is last already. A step past either end must leave the
    // order alone and not wrap round.
    model.moveSelectedRule(-1);
    EXPECT_EQ(ruleNames(folder), (QStringList { s("A"), s("B"), s("C") }));
    model.setSelectedRule(c->id());
    model.moveSelectedRule(1);
    EXPECT_EQ(ruleNames(folder), (QStringList { s("A"), s("B"), s("C") }));

    model.setSelectedRule(a->id());
    // The names become B, A, C, and the values 3, 5, 8 are handed out along that sequence, so A
    // goes from 3 to 5. Numbering afresh from zero would give it 1.
    model.moveSelectedRule(1);
    EXPECT_EQ(ruleNames(folder), (QStringList { s("B"), s("A"), s("C") }));
    // The folder's own order values are dealt out again.
    EXPECT_EQ(a->order(), 5);
    // The selection is not set again between these moves: it names the rule by its id, so it
    // follows A from place to place.
    model.moveSelectedRule(1);
    EXPECT_EQ(ruleNames(folder), (QStringList { s("B"), s("C"), s("A") }));
    model.moveSelectedRule(-1);
    model.moveSelectedRule(-1);
    EXPECT_EQ(ruleNames(folder), (QStringList { s("A"), s("B"), s("C") }));
    // The test itself never saves after a move, so a store without changes shows that
    // moveSelectedRule does.
    EXPECT_FALSE(f.store->hasChanges());
}

TEST_F(Operations, PauseAllTogglesEveryFolder)
{
    AppModel& empty = f.makeModel();
    // With no folders, "every folder is paused" would hold trivially. The model answers false
    // instead, and toggling must not change that.
    EXPECT_FALSE(empty.allPaused());
    empty.togglePauseAll();
    EXPECT_FALSE(empty.allPaused());

    Store::WatchedFolder* one = f.addFolder(s("One"));
    Store::WatchedFolder* two = f.addFolder(s("Two"));
    one->setPaused(true);
    f.store->save();
    AppModel& model = f.makeModel();
    EXPECT_FALSE(model.allPaused());
    // One is paused and Two is not, which counts as not all paused. The toggle therefore pauses
    // the rest first; only the next one, with both paused, resumes them.
    model.togglePauseAll();
    EXPECT_TRUE(one->isPaused());
    EXPECT_TRUE(two->isPaused());
    EXPECT_TRUE(model.allPaused());
    // Takes the enum's type from the call itself, so the type need not be named here.
    EXPECT_TRUE(model.engine().status(*two) == decltype(model.engine().status(*two))::paused);
    model.togglePauseAll();
    EXPECT_FALSE(one->isPaused());
    EXPECT_FALSE(two->isPaused());
    EXPECT_FALSE(f.store->hasChanges());
}

TEST_F(Operations, NewRuleTakesTheSelectedRulesFolder)
{
    Store::WatchedFolder* folder = f.addFolder(s("Downloads"));
    Store::Rule* rule = f.addRule(folder, s("A"), 0);
    AppModel& model = f.makeModel();

    // Nothing is selected yet, so the draft has no folder. An empty ruleID marks a draft for a new
    // rule; editing an existing one fills it in.
    model.newRule();
    ASSERT_TRUE(model.ruleEditor().has_value());
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::rules);
    EXPECT_FALSE(model.ruleEditor()->draft.folderID.has_value());
    EXPECT_FALSE(model.ruleEditor()->ruleID.has_value());
    // Kept to show that a second newRule opens a new editor with its own id, even though the first
    // was never closed.
    const QUuid first = model.ruleEditor()->id;

    model.setSelectedRule(rule->id());
    model.newRule();
    // Drafts refer to a folder by uuid(), while selections use id(). The two are not
    // interchangeable.
    EXPECT_EQ(model.ruleEditor()->draft.folderID, folder->uuid());
    EXPECT_NE(model.ruleEditor()->id, first);

    // A selection naming a rule that is gone counts as none.
    f.store->remove(rule);
    f.store->save();
    model.newRule();
    EXPECT_FALSE(model.ruleEditor()->draft.folderID.has_value());
}

TEST_F(Operations, EndBreakClearsThePauseAndScansAgain)
{
    f.addFolder(s("Downloads"));
    AppModel& model = f.makeModel();
    // startBreak takes the moment the pause ends, not its length. That end is held in the engine
    // and also in the settings.
    model.startBreak(f.clock.now().addSecs(3600));
    EXPECT_TRUE(model.engine().isPaused());
    EXPECT_TRUE(f.settings.contains(s("pause.until")));
    model.endBreak();
    EXPECT_FALSE(model.engine().isPaused());
    EXPECT_FALSE(f.settings.contains(s("pause.until")));
    // The cancelled pause does not end a later one.
    model.startBreak(f.clock.now().addSecs(7200));
    // This reaches the end of the first, cancelled pause, 3600 seconds in. The second runs to
    // 7200, so a timer left over from the first would show up here by ending it early.
    f.clock.advance(std::chrono::seconds(3600));
    EXPECT_TRUE(model.engine().isPaused());

    // Without a pause running it still forgets the setting.
    f.settings.setDate(s("pause.until"), f.clock.now().addSecs(-5));
    model.endBreak();
    EXPECT_FALSE(f.settings.contains(s("pause.until")));
}

TEST_F(Operations, ChoosingAFolderAddsItWithStarterRules)
{
    AppModel& model = f.makeModel();
    model.setSidebar(Store::SidebarItem::history);

    // No folder answer is scripted yet, so the dialog yields none. The sidebar switches all the
    // same, but no folder is added.
    model.chooseFolderToWatch();
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::folders);
    EXPECT_EQ(f.dialogs.messages.value(0), s("Choose a folder to watch for new files."));
    // Lets queued work run before the result is read. Without it the empty list might only mean
    // that nothing had been handled yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.folders().isEmpty());

    const QString path = f.dir.makeFolder(s("Downloads"));
    // Another spelling of the same path. The folder must be stored in its plain form, or one
    // directory could be watched twice under two names.
    f.dialogs.folderAnswer = path + s("/./");
    model.chooseFolderToWatch();
    QCoreApplication::processEvents();
    ASSERT_EQ(model.folders().size(), 1);
    Store::WatchedFolder* folder = model.folders().constFirst();
    EXPECT_EQ(folder->path(), path);
    EXPECT_EQ(model.selectedFolder(), folder->id());
    EXPECT_EQ(ruleNames(folder), (QStringList { s("Archives"), s("Movies"), s("Pictures"), s("Documents") }));

    // The same folder again is only selected.
    model.setSelectedFolder(std::nullopt);
    // The selection was cleared first, so its return comes from this call. The counts stay at 1
    // and 4: no second folder and no second set of starter rules.
    model.chooseFolderToWatch();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.folders().size(), 1);
    EXPECT_EQ(folder->rules().size(), 4);
    EXPECT_EQ(model.selectedFolder(), folder->id());

    // A folder inside a rule's destination is refused.
    f.dialogs.folderAnswer = f.dir.makeFolder(s("Downloads/Documents/2026"));
    model.chooseFolderToWatch();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.folders().size(), 1);
    EXPECT_EQ(model.refusedFolder(),
        s("It is inside the destination of the rule “Documents”. Files moved there would be sorted again."));
}

TEST_F(Operations, TheFolderListFollowsEveryFolderThatComesGoesOrChanges)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    AppModel& model = f.makeModel();
    // Asks the store directly, ordered by addedAt, as an independent answer to compare the model's
    // list with.
    const auto fetched = [this] {
        return f.store->fetch<Store::WatchedFolder>({ {}, { { s("addedAt"), true } }, 0, 0 });
    };
    EXPECT_EQ(model.folders(), QList { downloads });

    // Added outside the model, unsaved and then saved; a change of a
    // folder's fields is seen on the same object.
    auto* desktop = new Store::WatchedFolder(f.dir.makeFolder(s("Desktop")));
    // This bypasses the model, which has to learn of the folder from the store, and does so before
    // the save.
    f.store->insert(desktop);
    EXPECT_EQ(model.folders(), (QList { downloads, desktop }));
    ASSERT_TRUE(f.store->save());
    model.setDelay(60, desktop);
    // The lists hold pointers, so equality means the very same objects in the same order.
    EXPECT_EQ(model.folders(), fetched());
    EXPECT_EQ(model.folders().constLast()->delaySeconds(), 60);

    model.removeFolder(downloads);
    EXPECT_EQ(model.folders(), QList { desktop });
    EXPECT_EQ(model.folders(), fetched());
    // Removed in the store and not saved, yet the model's list is empty at once.
    f.store->remove(desktop);
    EXPECT_TRUE(model.folders().isEmpty());
}

TEST_F(Operations, WhichRuleStartsInTheFirstFolder)
{
    Store::WatchedFolder* folder = f.addFolder(s("Downloads"));
    AppModel& model = f.makeModel();
    // No file answer is scripted, so only the dialog's starting folder is recorded and no panel
    // opens.
    model.chooseFileForWhichRule();
    EXPECT_EQ(f.dialogs.startFolders.value(0), folder->path());
    EXPECT_FALSE(model.whichRule().has_value());

    // The test does not create this file, and it lies outside the watched folder. The path is
    // taken as given.
    f.dialogs.fileAnswer = s("/tmp/a.pdf");
    model.chooseFileForWhichRule();
    ASSERT_TRUE(model.whichRule().has_value());
    EXPECT_EQ(model.whichRule()->filePath, s("/tmp/a.pdf"));
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::rules);
}

TEST_F(Operations, RestartOnboardingKeepsTheFolderItAdded)
{
    Store::WatchedFolder* folder = f.addFolder(s("Downloads"));
    AppModel& model = f.makeModel();
    model.onboarding().setPath(folder->path());
    model.onboarding().useFolder();
    ASSERT_EQ(model.onboarding().folder(), folder);
    // Moved away from its default so that the reset by restart can be seen.
    model.onboarding().setStarterRules(false);

    model.onboarding().restart();
    EXPECT_EQ(model.onboarding().step(), OnboardingStep::welcome);
    EXPECT_EQ(model.onboarding().folder(), nullptr);
    EXPECT_TRUE(model.onboarding().starterRules());
    // The flow drops its own pointer to the folder, but the folder stays watched and its path
    // counts as one that was there before the flow.
    EXPECT_EQ(model.onboarding().preFlowPaths(), QSet<QString> { folder->path() });
    EXPECT_EQ(model.folders().size(), 1);
    EXPECT_FALSE(model.firstRunWindow());
}

TEST_F(Operations, UndoLatestTakesTheSelectionOnlyWhileItCanBeUndone)
{
    Store::WatchedFolder* folder = f.addFolder(s("Downloads"));
    AppModel& model = f.makeModel();
    model.undoLatest(); // nothing moved yet: nothing happens

    // Two files moved into Documents; the older one was undone since.
    const auto moved = [&](const char* name, Store::MoveStatus status, qint64 age) {
        // The file is written at its destination and not at its origin, as after a real move, so
        // an undo has a file to bring back and a free place for it.
        const QString destination = f.dir.write(s("Downloads/Documents/") + s(name), "pdf");
        auto* record = new Store::MoveRecord(s(name), folder->path() + s("/") + s(name), destination, s("Documents"));
        record->setStatus(status);
        record->setDate(f.clock.now().addSecs(-age));
        f.store->insert(record);
        f.store->save();
        return record;
    };
    Store::MoveRecord* undone = moved("old.pdf", Store::MoveStatus::undone, 600);
    Store::MoveRecord* older = moved("older.pdf", Store::MoveStatus::moved, 300);
    Store::MoveRecord* newest = moved("newest.pdf", Store::MoveStatus::moved, 60);

    // Each undo's file goes back on a worker; its record changes once it is back.
    const auto undoneOnce = [&] { return TestSupport::settle([&] { return !model.engine().undoing().isBusy(); }); };
    model.setSelectedMove(undone->id());
    // The selected record is undone already, so the call falls back to the latest move that can
    // still be undone: the one 60 seconds old, not the one 300 seconds old.
    model.undoLatest();
    ASSERT_TRUE(undoneOnce());
    EXPECT_EQ(newest->status(), Store::MoveStatus::undone);
    EXPECT_TRUE(QFile::exists(folder->path() + s("/newest.pdf")));
    EXPECT_EQ(older->status(), Store::MoveStatus::moved);

    model.setSelectedMove(older->id());
    model.undoLatest();
    ASSERT_TRUE(undoneOnce());
    EXPECT_EQ(older->status(), Store::MoveStatus::undone);
    EXPECT_TRUE(QFile::exists(folder->path() + s("/older.pdf")));
}

// Raw values run from 0 to 3, so -1 and 4 lie just outside. Captions count from one: preview is
// raw 3 and reads "Step 4 of 4".
TEST(OnboardingStep, RawValuesAndCaptions)
{
    EXPECT_FALSE(onboardingStepFromRaw(4).has_value());
    EXPECT_FALSE(onboardingStepFromRaw(-1).has_value());
    EXPECT_EQ(onboardingStepFromRaw(3), OnboardingStep::preview);
    EXPECT_EQ(label(OnboardingStep::preview), s("Step 4 of 4"));
    EXPECT_EQ(label(OnboardingStep::welcome), s("Step 1 of 4"));
}

} // namespace
