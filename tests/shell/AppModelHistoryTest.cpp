#include "tests/shell/ModelFixture.h"

#include "app/sort/SortEngine.h"
#include "app/shell/HistoryPruner.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Shell;
using namespace std::chrono_literals;
using TestSupport::ModelFixture;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

constexpr qint64 kDay = 86'400;

struct Aged {
    const char* name;
    Store::MoveStatus status;
    qint64 ageSeconds;
};

struct PruneCase {
    const char* name;
    std::optional<QJsonValue> historyDays;
    QList<Aged> records;
    QStringList survivors;
};

void PrintTo(const PruneCase& c, std::ostream* os)
{
    *os << c.name;
}

class HistoryPruning : public ::testing::TestWithParam<PruneCase> { };

TEST_P(HistoryPruning, KeepsWhatTheSettingsSay)
{
    const PruneCase& c = GetParam();
    ModelFixture f;
    if (c.historyDays)
        f.settings.setValue(s("history.days"), *c.historyDays);
    for (const Aged& record : c.records)
        f.addRecord(s(record.name), record.status, record.ageSeconds);

    const AppModel& model = f.makeModel();
    ASSERT_TRUE(TestSupport::settle([&] { return !model.isPruningHistory(); }));

    QStringList left;
    for (const Store::MoveRecord* record : f.store->fetch<Store::MoveRecord>())
        left << record->fileName();
    left.sort();
    QStringList expected = c.survivors;
    expected.sort();
    EXPECT_EQ(left, expected);
}

const QList<Aged> kMixed {
    { "moved366", Store::MoveStatus::moved, 366 * kDay },
    { "moved364", Store::MoveStatus::moved, 364 * kDay },
    { "undone400", Store::MoveStatus::undone, 400 * kDay },
    { "left400", Store::MoveStatus::leftInPlace, 400 * kDay },
    { "failed400", Store::MoveStatus::failed, 400 * kDay },
    { "skipped31", Store::MoveStatus::skipped, 31 * kDay },
    { "skipped29", Store::MoveStatus::skipped, 29 * kDay },
};

INSTANTIATE_TEST_SUITE_P(Table, HistoryPruning,
    ::testing::Values(
        PruneCase { "DefaultIs365Days", std::nullopt, kMixed, { s("moved364"), s("skipped29") } },
        PruneCase { "NotAWholeNumberCountsAsAbsent", QJsonValue(7.5), kMixed, { s("moved364"), s("skipped29") } },
        PruneCase { "TextCountsAsAbsent", QJsonValue(s("7")), kMixed, { s("moved364"), s("skipped29") } },
        PruneCase { "ZeroKeepsAllButOldSkipped", QJsonValue(0), kMixed,
            { s("moved366"), s("moved364"), s("undone400"), s("left400"), s("failed400"), s("skipped29") } },
        PruneCase { "NegativeKeepsAllButOldSkipped", QJsonValue(-5), kMixed,
            { s("moved366"), s("moved364"), s("undone400"), s("left400"), s("failed400"), s("skipped29") } },
        PruneCase { "LongHistoryStillDropsOldSkipped", QJsonValue(3650), kMixed,
            { s("moved366"), s("moved364"), s("undone400"), s("left400"), s("failed400"), s("skipped29") } },
        PruneCase { "SevenDaysKeepsSkippedFor30",
            QJsonValue(7),
            { { "moved8", Store::MoveStatus::moved, 8 * kDay }, { "moved6", Store::MoveStatus::moved, 6 * kDay }, { "skipped29", Store::MoveStatus::skipped, 29 * kDay },
                { "skipped31", Store::MoveStatus::skipped, 31 * kDay } },
            { s("moved6"), s("skipped29") } },
        PruneCase { "ExactCutOffsStay", QJsonValue(7),
            { { "movedAt7", Store::MoveStatus::moved, 7 * kDay }, { "skippedAt30", Store::MoveStatus::skipped, 30 * kDay },
                { "movedPast7", Store::MoveStatus::moved, 7 * kDay + 1 }, { "skippedPast30", Store::MoveStatus::skipped, 30 * kDay + 1 } },
            { s("movedAt7"), s("skippedAt30") } },
        PruneCase { "AbsurdDayCountNeverPrunesEverything", QJsonValue(1e15), kMixed,
            { s("moved366"), s("moved364"), s("undone400"), s("left400"), s("failed400"), s("skipped29") } },
        PruneCase { "BeyondExactWholeNumbersCountsAsAbsent", QJsonValue(1e300), kMixed,
            { s("moved364"), s("skipped29") } }),
    [](const auto& param) { return std::string(param.param.name); });

// Prunes and waits for the pruning's end; how many records it deleted.
int prune(AppModel& model, std::optional<qint64> days, const QDateTime& now)
{
    QSignalSpy pruned(&model, &AppModel::historyPruned);
    model.pruneHistory(days, now);
    if (!TestSupport::settle([&] { return !pruned.isEmpty(); }))
        return -1;
    return pruned.constFirst().constFirst().toInt();
}

TEST(HistoryPruning, NothingOldEnoughSavesNothing)
{
    ModelFixture f;
    f.addRecord(s("fresh"), Store::MoveStatus::moved, kDay);
    AppModel& model = f.makeModel();
    ASSERT_TRUE(TestSupport::settle([&] { return !model.isPruningHistory(); }));
    QSignalSpy saved(f.store.get(), &Store::Context::saved);
    EXPECT_EQ(prune(model, std::nullopt, f.clock.now()), 0);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(prune(model, 0, f.clock.now().addSecs(400 * kDay)), 0);
    EXPECT_EQ(prune(model, 1, f.clock.now().addSecs(2 * kDay)), 1);
}

// A start with much to prune watches its folders at once and prunes in
// steps after it, each a save the views follow: the rule's count and the
// records the views hear of lose what went.
TEST(HistoryPruning, PrunesInStepsAfterTheStartAndTellsTheViews)
{
    ModelFixture f;
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    Store::Rule* documents = f.addRule(downloads, s("Documents"), 0);
    const int old = 2 * HistoryPruner::stepSize + 10;
    for (int i = 0; i <= old; ++i) {
        auto* record = new Store::MoveRecord(s("f%1.pdf").arg(i), downloads->path() + s("/f%1.pdf").arg(i),
            f.dir.filePath(s("dst/f%1.pdf").arg(i)), s("Documents"));
        // The last one is new.
        record->setDate(f.clock.now().addSecs(i < old ? -400 * kDay - i : -kDay));
        f.store->insert(record);
    }
    ASSERT_TRUE(f.store->save());

    AppModel& model = f.makeModel();
    QSignalSpy pruned(&model, &AppModel::historyPruned);
    QSignalSpy changes(&model, &AppModel::changesSaved);
    EXPECT_TRUE(model.isPruningHistory());
    EXPECT_EQ(model.engine().status(*downloads), Store::FolderStatus::watching);
    EXPECT_EQ(model.ruleStats(*documents).sorted, old + 1);

    ASSERT_TRUE(TestSupport::settle([&] { return !pruned.isEmpty(); }));
    EXPECT_EQ(pruned.constFirst().constFirst().toInt(), old);
    EXPECT_EQ(f.store->count<Store::MoveRecord>(), 1);
    EXPECT_EQ(model.ruleStats(*documents).sorted, 1);
    QSet<qint64> deleted;
    for (const QList<QVariant>& args : std::as_const(changes))
        for (const qint64 row : args.constFirst().value<Store::SavedChanges>().rows(
                 Store::Model::moveRecord, Store::SavedChanges::Kind::deleted))
            deleted.insert(row);
    EXPECT_EQ(deleted.size(), old);
    EXPECT_GE(changes.size(), 3) << "a step of at most a thousand records a save";
}

// A pruned record of a file left in place takes its size along; another
// record of the same path, not pruned, gives the size again.
TEST(HistoryPruning, TheSizesLeftInPlaceFollowThePrunedRecords)
{
    ModelFixture f;
    const auto left = [&f](const char* name, qint64 ageSeconds, qint64 size) {
        Store::MoveRecord* record = f.addRecord(s(name), Store::MoveStatus::leftInPlace, ageSeconds);
        record->setSeenSize(size);
        f.store->save();
        return record->sourcePath();
    };
    const QString kept = left("kept.txt", 10 * kDay, 3);
    // The record made later of a path wins: here the older one, pruned first.
    const QString twice = left("twice.txt", 10 * kDay, 2);
    left("twice.txt", 200 * kDay, 1);
    const QString old = left("old.txt", 200 * kDay, 7);
    AppModel& model = f.makeModel();
    Sort::SortEngine& engine = model.engine();
    ASSERT_TRUE(TestSupport::settle([&] { return !engine.leftSizesLoading(); }));
    EXPECT_EQ(engine.leftSizes(), (QHash<QString, qint64> { { kept, 3 }, { twice, 1 }, { old, 7 } }));

    EXPECT_EQ(prune(model, 100, f.clock.now()), 2);
    EXPECT_EQ(engine.leftSizes(), (QHash<QString, qint64> { { kept, 3 }, { twice, 2 } }));
}

// A step reads the store's file on a worker; a record sorted again before
// the step is taken is new now, whatever the file said, and stays in History.
TEST(HistoryPruning, ARecordSortedAgainWhileAStepIsReadStays)
{
    ModelFixture f;
    Store::MoveRecord* again = f.addRecord(s("again.pdf"), Store::MoveStatus::undone, 100 * kDay);
    f.addRecord(s("old.pdf"), Store::MoveStatus::moved, 100 * kDay);
    f.addRecord(s("fresh.pdf"), Store::MoveStatus::moved, kDay);
    AppModel& model = f.makeModel();
    ASSERT_TRUE(TestSupport::settle([&] { return !model.isPruningHistory(); }));
    ASSERT_EQ(f.store->count<Store::MoveRecord>(), 3);

    QSignalSpy pruned(&model, &AppModel::historyPruned);
    model.pruneHistory(30, f.clock.now());
    // Not saved yet: whenever the worker reads the file, it finds the record
    // as it was.
    again->setStatus(Store::MoveStatus::moved);
    again->setDate(f.clock.now());
    ASSERT_TRUE(TestSupport::settle([&] { return !pruned.isEmpty(); }));
    EXPECT_EQ(pruned.constFirst().constFirst().toInt(), 1);
    ASSERT_TRUE(f.store->save());

    QStringList left;
    for (const Store::MoveRecord* record : f.store->fetch<Store::MoveRecord>())
        left << record->fileName() + u'/' + record->statusRaw();
    left.sort();
    EXPECT_EQ(left, (QStringList { s("again.pdf/moved"), s("fresh.pdf/moved") }));
}

TEST(HistoryGeneration, GrowsByOnePerTurnWithSaves)
{
    ModelFixture f;
    AppModel& model = f.makeModel();
    QCoreApplication::processEvents();
    const qint64 start = model.historyGeneration();
    QSignalSpy spy(&model, &AppModel::historyGenerationChanged);
    QSignalSpy changes(&model, &AppModel::changesSaved);

    // Three saves in one turn are one change for the views, after the turn,
    // and the views hear what all three wrote.
    Store::MoveRecord* a = f.addRecord(s("a"), Store::MoveStatus::moved, 0);
    Store::MoveRecord* b = f.addRecord(s("b"), Store::MoveStatus::skipped, 0);
    auto* c = new Store::MoveRecord(s("c"), s("/c"), s("/d/c"), s("R"));
    f.store->insert(c);
    f.store->save();
    EXPECT_EQ(model.historyGeneration(), start);
    EXPECT_EQ(changes.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.historyGeneration(), start + 1);
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(changes.count(), 1);
    const auto written = changes.at(0).at(0).value<Store::SavedChanges>();
    EXPECT_EQ(written.rows(Store::Model::moveRecord, Store::SavedChanges::Kind::inserted),
        (QList<qint64> { a->id().row, b->id().row, c->id().row }));
    EXPECT_EQ(written.ruleNames(), (QSet<QString> { a->ruleName(), b->ruleName(), s("R") }));

    // A save with nothing to write, never.
    f.store->save();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(changes.count(), 1);
    f.addRecord(s("d"), Store::MoveStatus::moved, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.historyGeneration(), start + 2);
}

TEST(HistoryGeneration, CountsFollowTheGeneration)
{
    ModelFixture f;
    AppModel& model = f.makeModel();
    EXPECT_EQ(model.counts().latestUndoable, nullptr);
    f.addRecord(s("older"), Store::MoveStatus::moved, 60);
    Store::MoveRecord* newest = f.addRecord(s("newest"), Store::MoveStatus::moved, 10);
    f.addRecord(s("skipped"), Store::MoveStatus::skipped, 0);
    EXPECT_EQ(model.counts().latestUndoable, newest);
}

QStringList ruleNames(Store::WatchedFolder* folder)
{
    QStringList names;
    for (const Store::Rule* rule : folder->sortedRules())
        names << rule->name();
    return names;
}

TEST(StarterRules, AddedOnceToFoldersThatExisted)
{
    ModelFixture f;
    Store::WatchedFolder* lower = f.addFolder(s("Lower"));
    f.addRule(lower, s("pictures"), 4);
    Store::WatchedFolder* exact = f.addFolder(s("Exact"));
    f.addRule(exact, s("Pictures"), 9);

    f.makeModel();

    // "pictures" is another name than "Pictures".
    EXPECT_EQ(ruleNames(lower),
        (QStringList { s("pictures"), s("Archives"), s("Movies"), s("Pictures"), s("Documents") }));
    EXPECT_EQ(ruleNames(exact), (QStringList { s("Pictures"), s("Archives"), s("Movies"), s("Documents") }));
    // New rules stand after every existing rule, in template order.
    const QList<Store::Rule*> added = lower->sortedRules().mid(1);
    for (int i = 0; i < added.size(); ++i)
        EXPECT_EQ(added.at(i)->order(), 10 + i);
    EXPECT_EQ(added.at(0)->destinationPath(), lower->path() + s("/Archives"));
    EXPECT_FALSE(added.at(0)->matchAll());
    EXPECT_EQ(added.at(2)->dateSourceRaw(), s("taken"));
    EXPECT_TRUE(added.at(2)->fillsMissingDate());
    EXPECT_FALSE(added.at(3)->fillsMissingDate());
    EXPECT_EQ(f.settings.boolValue(s("defaultRules.addedToExistingFolders")), true);

    // The next start gives no folder starter rules, also not one that has none.
    Store::WatchedFolder* later = f.addFolder(s("Later"));
    f.makeModel();
    EXPECT_TRUE(later->rules().isEmpty());
    EXPECT_EQ(lower->rules().size(), 5);
}

// A settings file a full disk left empty or cut short says nothing, though
// the pass ran long ago: the rules a user deleted since stay deleted.
TEST(StarterRules, ASettingsFileThatNoLongerReadsBringsNoRuleBack)
{
    const QByteArray spoiled[] = { QByteArray(), QByteArray(4096, '\0'), QByteArray(R"({"onboarding.done":tr)") };
    for (const QByteArray& bytes : spoiled) {
        SCOPED_TRACE(bytes.size());
        ModelFixture f(bytes);
        Store::WatchedFolder* folder = f.addFolder(s("Downloads"));
        f.addRule(folder, s("Invoices"), 0);
        f.makeModel();
        EXPECT_EQ(ruleNames(folder), QStringList { s("Invoices") });
        EXPECT_EQ(f.settings.boolValue(s("defaultRules.addedToExistingFolders")), true);
    }
}

TEST(StarterRules, FirstLaunchWithoutFolderOnlySetsTheFlag)
{
    ModelFixture f;
    f.makeModel();
    EXPECT_EQ(f.settings.boolValue(s("defaultRules.addedToExistingFolders")), true);
    EXPECT_TRUE(f.store->fetch<Store::Rule>().isEmpty());
}

} // namespace

// The Rules page asks for a rule's use without counting it on the GUI
// thread: none at first, then, once ruleStatsCounted() says so, the use as
// History holds it, with a save that landed while it was counted in it once.
TEST(RuleUse, IsCountedOffTheGuiThreadWithTheSavesThatLandMeanwhile)
{
    ModelFixture f;
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    Store::Rule* documents = f.addRule(downloads, s("Documents"), 0);
    Store::Rule* pictures = f.addRule(downloads, s("Pictures"), 1);
    const auto moved = [&](const QString& rule, int i) {
        auto* record = new Store::MoveRecord(s("f%1.pdf").arg(i), downloads->path() + s("/f%1.pdf").arg(i),
            f.dir.filePath(s("dst/f%1.pdf").arg(i)), rule);
        record->setDate(f.clock.now().addSecs(-kDay + i));
        f.store->insert(record);
    };
    for (int i = 0; i < 40; ++i)
        moved(i % 4 == 0 ? s("Pictures") : s("Documents"), i);
    ASSERT_TRUE(f.store->save());
    AppModel& model = f.makeModel();
    QSignalSpy counted(&model, &AppModel::ruleStatsCounted);
    const auto told = [&] { return !f.store->hasChanges() && f.store->everyCommitTold(); };

    EXPECT_EQ(model.ruleStatsIfCounted(*pictures), std::nullopt);
    ASSERT_TRUE(TestSupport::settle([&] { return counted.size() == 1; }));
    EXPECT_EQ(model.ruleStatsIfCounted(*pictures), (RuleStats { 10, f.clock.now().addSecs(-kDay + 36) }));

    // Saved in the background, as the engine saves, while the count runs.
    EXPECT_EQ(model.ruleStatsIfCounted(*documents), std::nullopt);
    moved(s("Documents"), 40);
    f.store->saveInBackground();
    ASSERT_TRUE(TestSupport::settle([&] { return counted.size() == 2 && told(); }));
    EXPECT_EQ(model.ruleStatsIfCounted(*documents), (RuleStats { 31, f.clock.now().addSecs(-kDay + 40) }));

    // Kept from then on: a save moves it by what it wrote.
    moved(s("Documents"), 41);
    f.store->saveInBackground();
    ASSERT_TRUE(TestSupport::settle(told));
    EXPECT_EQ(model.ruleStatsIfCounted(*documents)->sorted, 32);
    EXPECT_EQ(counted.size(), 2);
}

// What work loaded or wrote is let go some seconds after the last save, from
// the program's own event loop only: what the counts and the popover hold
// stays, and a record let go loads again as it was stored.
TEST(LettingGo, HistoryRecordsGoAfterWorkButWhatTheViewsHoldStays)
{
    ModelFixture f;
    AppModel& model = f.makeModel();
    Store::MoveRecord* latest = f.addRecord(s("latest"), Store::MoveStatus::moved, 10);
    Store::MoveRecord* waiting = f.addRecord(s("waiting"), Store::MoveStatus::skipped, 20);
    Store::MoveRecord* undone = f.addRecord(s("undone"), Store::MoveStatus::undone, 30);
    for (int i = 0; i < 20; ++i)
        f.addRecord(s("old%1").arg(i), Store::MoveStatus::moved, 100 + i);
    const Store::PersistentID oldest = f.store->fetch<Store::MoveRecord>(
        { Store::Predicate::equals(s("fileName"), s("old19")) }).value(0)->id();
    EXPECT_EQ(model.latestUndoable(), latest);
    EXPECT_EQ(model.skipped(), QList<Store::MoveRecord*> { waiting });
    model.armPutBack(undone);
    ASSERT_EQ(f.store->loadedMoveRecords(), 23);

    // Time passing in code that drives the events itself lets nothing go:
    // such code may hold records of its own.
    f.clock.advance(5s);
    EXPECT_EQ(f.store->loadedMoveRecords(), 23);

    f.addRecord(s("older"), Store::MoveStatus::moved, 500);
    // Nothing goes while the engine works: the test waits for its start to end.
    ASSERT_TRUE(TestSupport::settle([&] { return model.engine().isIdle() && !f.store->hasChanges(); }));
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        f.clock.advance(2s);
        EXPECT_EQ(f.store->loadedMoveRecords(), 24) << "not before the last save is some seconds old";
        f.clock.advance(2s);
        loop.quit();
    });
    loop.exec();
    EXPECT_EQ(f.store->loadedMoveRecords(), 3);
    EXPECT_EQ(model.latestUndoable(), latest);
    EXPECT_EQ(model.skipped(), QList<Store::MoveRecord*> { waiting });
    EXPECT_EQ(model.popoverPutBack(), undone);

    Store::MoveRecord* again = f.store->record<Store::MoveRecord>(oldest);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fileName(), s("old19"));
    EXPECT_EQ(again->status(), Store::MoveStatus::moved);
    EXPECT_EQ(model.counts().sortedThisWeek, 22);
}
