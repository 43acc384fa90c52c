/*
 * Checks the model's longer-running duties: timed pauses and the put-back window, weekly counts,
 * the rules for which folders may be watched, and creating or editing sorting rules. Timers are
 * driven by f.clock, whose advance, sleep and stepWallClock stand for time passing, the computer
 * sleeping and the clock being set. Changes on disk are real, so tests wait for the engine or a
 * watcher with settle. Counts follow saves of the store, so a test has to save before it expects
 * new figures. Refusals and failures come back as messages on the model, in refusedFolder and
 * notice.
 */
#include "tests/shell/ModelFixture.h"

#include "app/sort/SortEngine.h"
#include "app/shell/RuleOperations.h"
#include "engine/FolderWatcher.h"
#include "engine/SorterFiles.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Shell;
using namespace std::chrono_literals;
using TestSupport::ModelFixture;

namespace {

// The expected messages contain curly quotes and a curly apostrophe, so literals are decoded as
// UTF-8.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Initialised before any test runs, which works because s() depends on no other global. The key is
// present exactly while a pause is remembered, so an empty date means there is none.
const QString kPauseUntil = s("pause.until");

// Each test gets its own fixture, with both first-run flags stored before its model is built.
class ModelServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.settings.setBool(s("defaultRules.addedToExistingFolders"), true);
        f.settings.setBool(s("onboarding.done"), true);
    }
    ModelFixture f;
};

// ---- Pauses ------------------------------------------------------------------

TEST_F(ModelServices, PauseEndsAtItsDeadlineAndRemovesTheKey)
{
    AppModel& model = f.makeModel();
    const QDateTime end = f.clock.now().addSecs(3600);
    model.startBreak(end);
    // The end is kept in two places, the engine and the settings. Both must be set here and both
    // cleared when the pause is over.
    EXPECT_EQ(model.engine().pausedUntil(), end);
    EXPECT_EQ(f.settings.dateValue(kPauseUntil), end);
    EXPECT_TRUE(model.engine().isPaused());

    // Pausing again replaces the end; the first end does nothing.
    const QDateTime later = end.addSecs(600);
    model.startBreak(later);
    // The ends lie 3600 and 4200 seconds after the start. This step reaches the first, which must
    // do nothing; the 600 seconds after it reach the second.
    f.clock.advance(3600s);
    EXPECT_EQ(model.engine().pausedUntil(), later);
    f.clock.advance(600s);
    EXPECT_EQ(model.engine().pausedUntil(), std::nullopt);
    EXPECT_FALSE(f.settings.dateValue(kPauseUntil));
}

TEST_F(ModelServices, PauseEndsOnWakingWhenTheComputerSleptThroughIt)
{
    AppModel& model = f.makeModel();
    model.startBreak(f.clock.now().addSecs(3600));
    // Two hours of sleep cover the whole one-hour pause. It must be found over on waking, with no
    // further advance of the clock.
    f.clock.sleep(2h);
    EXPECT_EQ(model.engine().pausedUntil(), std::nullopt);
    EXPECT_FALSE(f.settings.dateValue(kPauseUntil));
}

TEST_F(ModelServices, PauseAndPutBackCountRealTimeWhateverTheWallClockSays)
{
    Store::MoveRecord* undone = f.addRecord(s("a.pdf"), Store::MoveStatus::undone, 10);
    AppModel& model = f.makeModel();
    model.startBreak(f.clock.now().addSecs(3600));
    model.armPutBack(undone);

    // Network time sets the clock two hours on: neither ends early.
    f.clock.stepWallClock(2h);
    // By the wall clock the end is now an hour past, so comparing it with the current time would
    // wrongly end the pause here.
    EXPECT_TRUE(model.engine().isPaused());
    f.clock.advance(9s);
    EXPECT_EQ(model.popoverPutBack(), undone);
    // Completes 9 + 1 = 10 seconds of real time, the length of the put-back window.
    f.clock.advance(1s);
    EXPECT_EQ(model.popoverPutBack(), nullptr);

    // Set three hours back: the pause is not stretched either.
    f.clock.stepWallClock(-3h);
    // Ten seconds have run already, so 10 + 3589 = 3599 leaves the pause one second short of its
    // hour. Going by the wall clock, now set an hour behind overall, would make it last too long.
    f.clock.advance(3589s);
    EXPECT_TRUE(model.engine().isPaused());
    f.clock.advance(1s);
    EXPECT_FALSE(model.engine().isPaused());
    EXPECT_FALSE(f.settings.dateValue(kPauseUntil));
}

TEST_F(ModelServices, PauseInThePastEndsAtOnce)
{
    AppModel& model = f.makeModel();
    model.startBreak(f.clock.now().addSecs(-5));
    // The end is past already, but the test still moves the clock a little so that a timer that is
    // due gets to run.
    f.clock.advance(1ms);
    EXPECT_EQ(model.engine().pausedUntil(), std::nullopt);
    EXPECT_FALSE(f.settings.dateValue(kPauseUntil));
}

TEST_F(ModelServices, RunningPauseIsTakenUpAtStartAndAPastOneDropped)
{
    const QDateTime future = f.clock.now().addSecs(900);
    // Stored before the model is built, as if an earlier run had left it behind.
    f.settings.setDate(kPauseUntil, future);
    {
        // The braces limit the name to this block, so a second model can be declared below under
        // the same name.
        AppModel& model = f.makeModel();
        EXPECT_EQ(model.engine().pausedUntil(), future);
        EXPECT_TRUE(model.engine().isPaused());
        // A pause taken up from the settings must also end by itself, so the model has to set its
        // timer at start.
        f.clock.advance(900s);
        EXPECT_EQ(model.engine().pausedUntil(), std::nullopt);
        EXPECT_FALSE(f.settings.dateValue(kPauseUntil));
    }

    f.settings.setDate(kPauseUntil, f.clock.now().addSecs(-60));
    AppModel& model = f.makeModel();
    // Read without advancing the clock: a pause that is over is dropped while the model is being
    // built.
    EXPECT_EQ(model.engine().pausedUntil(), std::nullopt);
    EXPECT_FALSE(f.settings.dateValue(kPauseUntil));
}

TEST_F(ModelServices, PutBackWindowLastsTenSecondsFromTheLatestUndo)
{
    Store::MoveRecord* first = f.addRecord(s("a.pdf"), Store::MoveStatus::undone, 10);
    Store::MoveRecord* second = f.addRecord(s("b.pdf"), Store::MoveStatus::undone, 5);
    AppModel& model = f.makeModel();

    model.armPutBack(first);
    f.clock.advance(6s);
    model.armPutBack(second);
    // This is 15 seconds after the first undo but only 9 after the second, so the window is still
    // open and shows the second record. One more second makes 10 and closes it.
    f.clock.advance(9s);
    EXPECT_EQ(model.popoverPutBack(), second);
    f.clock.advance(1s);
    EXPECT_EQ(model.popoverPutBack(), nullptr);

    model.armPutBack(first);
    // Passing null closes the window at once. Its timer must go too, or the count below would be
    // 2.
    model.armPutBack(nullptr);
    EXPECT_EQ(model.popoverPutBack(), nullptr);
    EXPECT_EQ(f.clock.pendingTimers(), 1) << "only the hourly loop is left";
}

// ---- Counts ------------------------------------------------------------------

TEST_F(ModelServices, CountsAreASnapshotUntilTheNextSave)
{
    Store::WatchedFolder* folder = f.addFolder(s("Downloads"));
    Store::Rule* docs = f.addRule(folder, s("Documents"), 0);
    AppModel& model = f.makeModel();
    // Builds a record from a path relative to the folder, so "/sub/c.pdf" gives a file that came
    // from a subfolder. No file is written, since the counts read only records.
    auto moved = [&](const QString& relative) {
        auto* r = new Store::MoveRecord(Engine::Text::lastComponent(relative), folder->path() + relative,
            s("/dst/x"), s("Documents"));
        r->setDate(f.clock.now());
        f.store->insert(r);
        return r;
    };
    // The same three figures each time: all folders, this folder, and the rule Documents.
    auto figures = [&] {
        return QList<qint64> { model.sortedThisWeek(), model.sortedThisWeek(*folder), model.ruleStats(*docs).sorted };
    };
    moved(s("/a.pdf"));
    f.store->save();
    EXPECT_EQ(figures(), (QList<qint64> { 1, 1, 1 }));

    // Unsaved records (which fetches see) change nothing until a save.
    Store::MoveRecord* b = moved(s("/b.pdf"));
    moved(s("/sub/c.pdf"));
    EXPECT_EQ(figures(), (QList<qint64> { 1, 1, 1 }));
    f.store->save();
    // The total counts a, b and c. The folder and its rule count only a and b, because c came from
    // a subfolder and subfolders are not included yet.
    EXPECT_EQ(figures(), (QList<qint64> { 3, 2, 2 }));

    // An undone move leaves every figure that counted it.
    b->setStatus(Store::MoveStatus::undone);
    // The changed status is not saved yet, so the old figures still stand. After the save b drops
    // out of all three.
    EXPECT_EQ(figures(), (QList<qint64> { 3, 2, 2 }));
    f.store->save();
    EXPECT_EQ(figures(), (QList<qint64> { 2, 1, 1 }));

    // Subfolders change the keys, so the numbers are made afresh at once.
    folder->setIncludesSubfolders(true);
    // With b undone, a and c remain. Including subfolders brings c in, so 1 becomes 2 for the
    // folder and its rule, and here without a save.
    EXPECT_EQ(model.sortedThisWeek(*folder), 2);
    EXPECT_EQ(model.ruleStats(*docs).sorted, 2);
}

// ---- Folders -----------------------------------------------------------------

TEST_F(ModelServices, AddingAFolderRefusesDestinationsAndSelectsTheSamePath)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    Store::Rule* archive = f.addRule(downloads, s("Archive"), 0);
    archive->setDestinationPath(f.dir.filePath(s("Archive")));
    Store::Rule* kept = f.addRule(downloads, s("Kept"), 1);
    // A rule with this action does not count as filing into its destination, so a folder inside
    // Kept may be watched, unlike one inside Archive.
    kept->setActionRaw(s("keep"));
    kept->setDestinationPath(f.dir.filePath(s("Kept")));
    f.store->save();
    AppModel& model = f.makeModel();

    // The same directory spelled differently: the existing object comes back and is selected, and
    // no second folder is made.
    EXPECT_EQ(model.addFolder(downloads->path() + s("/./"), false), downloads);
    EXPECT_EQ(model.selectedFolder(), downloads->id());
    EXPECT_EQ(model.folders().size(), 1);

    // A refusal returns null and leaves the reason in refusedFolder.
    EXPECT_EQ(model.addFolder(f.dir.makeFolder(s("Archive/2026")), false), nullptr);
    EXPECT_EQ(model.refusedFolder(),
        s("It is inside the destination of the rule “Archive”. Files moved there would be sorted again."));
    EXPECT_EQ(model.folders().size(), 1);

    // What lies in a new folder already is left alone: a newly added
    // Downloads is not sorted all at once.
    const QString old = f.dir.write(s("Kept/inner/old.pdf"));
    Store::WatchedFolder* keptFolder = model.addFolder(f.dir.filePath(s("Kept/inner")), false);
    ASSERT_NE(keptFolder, nullptr);
    EXPECT_EQ(keptFolder->path(), f.dir.filePath(s("Kept/inner")));
    // Handled files are remembered by file number, not by path. The number is in the set as soon
    // as addFolder returns.
    EXPECT_TRUE(model.engine().handledSet(*keptFolder).contains(*Engine::Sorter::fileNumber(old)));
    // Waits until the engine has nothing left to do; a count of zero read earlier could merely
    // mean it had not started.
    ASSERT_TRUE(TestSupport::settle([&] { return model.engine().isIdle(); }));
    EXPECT_EQ(f.store->count<Store::MoveRecord>(), 0);
}

TEST_F(ModelServices, RelocationIsCheckedLikeANewFolder)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    Store::WatchedFolder* desktop = f.addFolder(s("Desktop"));
    Store::Rule* docs = f.addRule(downloads, s("Documents"), 0);
    AppModel& model = f.makeModel();

    // The trailing slash must not hide that this is the path of Downloads. A refused move leaves
    // the folder's own path unchanged.
    model.moveFolder(desktop, downloads->path() + s("/"));
    EXPECT_EQ(model.refusedFolder(), s("It is watched already as “Downloads”."));
    EXPECT_EQ(desktop->path(), f.dir.filePath(s("Desktop")));

    // Cleared by hand, so the next message can only come from the next call.
    model.setRefusedFolder(std::nullopt);
    model.moveFolder(desktop, f.dir.makeFolder(s("Downloads/Documents/old")));
    EXPECT_EQ(model.refusedFolder(),
        s("It is inside the destination of the rule “Documents”. Files moved there would be sorted again."));
    EXPECT_EQ(desktop->path(), f.dir.filePath(s("Desktop")));
    EXPECT_EQ(docs->folder(), downloads);

    // A free place: the folder moves there, standardised, and is watched there.
    model.setRefusedFolder(std::nullopt);
    const QString moved = f.dir.makeFolder(s("Elsewhere/Desktop"));
    // Written before the move, so the file counts as already there when the folder arrives.
    f.dir.write(s("Elsewhere/Desktop/old.pdf"));
    f.dialogs.folderAnswer = moved + s("//");
    // Asks for the new place through the dialog, where moveFolder is handed a path. The doubled
    // slash at the end of the answer must not reach the stored path.
    model.relocateFolder(desktop);
    EXPECT_EQ(f.dialogs.messages.constLast(), s("Where is “Desktop” now? Its rules and settings stay."));
    EXPECT_EQ(model.refusedFolder(), std::nullopt);
    EXPECT_EQ(desktop->path(), moved);
    EXPECT_TRUE(desktop->bookmark());
    EXPECT_FALSE(model.engine().handledSet(*desktop).isEmpty()) << "files already there count as handled";
    EXPECT_FALSE(f.store->hasChanges());
    EXPECT_EQ(model.engine().status(*desktop), Store::FolderStatus::watching);
}

TEST_F(ModelServices, RemovingAFolderKeepsItsHistory)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    f.addRule(downloads, s("Documents"), 0);
    f.addRecord(s("a.pdf"), Store::MoveStatus::moved, 60);
    AppModel& model = f.makeModel();
    model.setSelectedFolder(downloads->id());

    model.removeFolder(downloads);
    EXPECT_EQ(model.selectedFolder(), std::nullopt);
    EXPECT_TRUE(model.folders().isEmpty());
    // The rule goes with its folder, while the move record stays: history outlives the folder it
    // came from.
    EXPECT_TRUE(model.rules().isEmpty());
    EXPECT_EQ(f.store->count<Store::MoveRecord>(), 1);
    EXPECT_FALSE(f.store->hasChanges());
}

TEST_F(ModelServices, SwitchingSubfoldersOnWatchesThemAndLeavesTheirFilesAlone)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    const QString nested = f.dir.write(s("Downloads/sub/a.pdf"));
    AppModel& model = f.makeModel();
    const std::optional<quint64> number = Engine::Sorter::fileNumber(nested);
    ASSERT_TRUE(number);
    // While subfolders are off, a file inside one is not among the handled ones.
    EXPECT_FALSE(model.engine().handledSet(*downloads).contains(*number));

    // Files already in subfolders have to be marked as handled at the switch, or turning it on
    // would sort them all at once.
    model.setIncludesSubfolders(true, downloads);
    EXPECT_TRUE(downloads->includesSubfolders());
    EXPECT_TRUE(model.engine().handledSet(*downloads).contains(*number));
    // The folder is watched anew with its subfolders: a file saved into one
    // is noticed at once, not at some unrelated event or the next start.
    f.dir.write(s("Downloads/sub/b.pdf"));
    const auto& watchers = model.engine().watchers();
    // Ends the test here if the folder has no watcher, before at() is asked for a missing key.
    ASSERT_EQ(watchers.count(downloads->path()), 1u);
    // The notice of a new file arrives from the system some time after the write, so it is waited
    // for.
    EXPECT_TRUE(TestSupport::settle([&] { return watchers.at(downloads->path())->hasPendingChange(); }));
    model.setDelay(300, downloads);
    EXPECT_EQ(downloads->delaySeconds(), 300);
    EXPECT_FALSE(f.store->hasChanges());
}

TEST_F(ModelServices, SortOffersOpenOneAtATime)
{
    Store::WatchedFolder* a = f.addFolder(s("A"));
    Store::WatchedFolder* b = f.addFolder(s("B"));
    Store::WatchedFolder* c = f.addFolder(s("C"));
    AppModel& model = f.makeModel();

    model.offerSortExisting(a);
    // A is on offer already, so B and C wait their turn in the order they were offered.
    model.offerSortExisting(b);
    model.offerSortExisting(c);
    EXPECT_EQ(model.sortExistingFolder(), a);
    f.store->remove(b);
    // The sheet closes: the next folder still watched is offered.
    model.setSortExistingFolder(nullptr);
    // B was removed while it waited, so it is passed over. With the queue used up, the next close
    // leaves nothing on offer.
    EXPECT_EQ(model.sortExistingFolder(), c);
    model.setSortExistingFolder(nullptr);
    EXPECT_EQ(model.sortExistingFolder(), nullptr);
}

// ---- Rules -------------------------------------------------------------------

TEST_F(ModelServices, SavingAndEditingRulesThroughTheModel)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    AppModel& model = f.makeModel();
    Store::RuleDraft draft = RuleOps::draftForExtension(s("pdf"), *downloads);
    draft.destination = f.dir.filePath(s("Papers"));
    // Empty entries are dropped, the rest are trimmed and joined with a comma and a space, so this
    // is stored as "work, paid".
    draft.tags = s("work,,  paid ");

    // An empty destination entry means there is no objection to that field.
    EXPECT_FALSE(model.validate(draft).destination);
    // Without an id a new rule is made and selected. With the uuid of a rule, as further down,
    // that rule would be changed instead.
    Store::Rule* rule = model.saveRule(draft, std::nullopt);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(model.selectedRule(), rule->id());
    EXPECT_EQ(rule->tagsRaw(), s("work, paid"));

    model.setSidebar(Store::SidebarItem::folders);
    model.editRule(*rule);
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::rules);
    ASSERT_TRUE(model.ruleEditor());
    EXPECT_EQ(model.ruleEditor()->ruleID, rule->uuid());
    EXPECT_EQ(model.ruleEditor()->draft.tags, s("work, paid"));

    // A draft that would file into the watched folder itself is not stored.
    draft.destination = downloads->path();
    // Files put into the watched folder itself would be found there again. The save returns null
    // and the rule keeps its earlier destination.
    EXPECT_EQ(model.saveRule(draft, rule->uuid()), nullptr);
    EXPECT_EQ(rule->destinationPath(), f.dir.filePath(s("Papers")));

    model.setEnabled(false, rule);
    EXPECT_FALSE(rule->isEnabled());
    EXPECT_FALSE(f.store->hasChanges());
}

TEST_F(ModelServices, RuleFromADownloadedFileAsksForItsSite)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    const QString file = f.dir.write(s("Downloads/statement.PDF"));
    // The attribute in which a download's source address is recorded. Not every file system
    // supports it, so a failed write skips the test and does not fail it.
    if (Platform::FileSystem::writeAttribute(file, s("user.xdg.origin.url"), "https://bank.example/s.pdf") != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    AppModel& model = f.makeModel();
    // A local record that is never put into the store; the draft is made from its fields and the
    // file on disk.
    Store::MoveRecord record(s("statement.PDF"), file, QString(), QString());
    record.setStatus(Store::MoveStatus::skipped);

    model.setSidebar(Store::SidebarItem::history);
    model.newRuleFromFile(record);
    ASSERT_TRUE(model.ruleEditor());
    // Unlike newRule and editRule, this opens the editor without leaving the current sidebar item.
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::history);
    EXPECT_EQ(model.ruleEditor()->draft.folderID, downloads->uuid());
    EXPECT_EQ(model.ruleEditor()->ruleID, std::nullopt);
    ASSERT_EQ(model.ruleEditor()->draft.conditions.size(), 2);
    // The extension "PDF" becomes lower case in the condition. The second condition holds only the
    // host of the source address, without scheme or path.
    EXPECT_EQ(model.ruleEditor()->draft.conditions.at(0).value, s("pdf"));
    EXPECT_EQ(model.ruleEditor()->draft.conditions.at(1).value, s("bank.example"));
}

TEST_F(ModelServices, RevealingAFileThatWasMovedAwaySaysSo)
{
    AppModel& model = f.makeModel();
    // Neither file is created, so there is nothing to reveal at the destination. The notice names
    // the file alone, not its path.
    Store::MoveRecord record(s("a.pdf"), f.dir.filePath(s("src/a.pdf")), f.dir.filePath(s("dst/a.pdf")), QString());
    model.revealMovedFile(record);
    EXPECT_EQ(model.notice(), s("Tidewren can’t find a.pdf. It was moved or renamed after sorting."));
}

} // namespace
