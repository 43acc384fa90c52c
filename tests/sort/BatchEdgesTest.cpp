// The edges of sets carried out together in one worker job: each set is
// recorded, counted, announced and undoable as it lands, whatever the sets
// after it still do; a planned sort starts no set after heat or memory turned
// critical, keeps the rules it started with and lets a new file go first;
// files changed since the preview are sorted as they are then; a partial
// download is sorted once, under its final name.

#include "tests/sort/RecordFixture.h"

#include "engine/MoveJournal.h"

#include <QCoroTask>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace SortTest;
using namespace std::chrono_literals;
using Pause = Sort::SortProgress::Pause;

namespace {

// Downloads, whose rule moves PDFs into Docs, with a few PDFs in it; the
// engine on `clock` when given.
struct Scene {
    explicit Scene(int files, Platform::Clock* clock = nullptr)
    {
        downloads = fx.addFolder(QStringLiteral("Downloads"));
        docs = fx.dir.filePath(QStringLiteral("Docs"));
        fx.addRule(downloads, QStringLiteral("Docs"), QStringLiteral("pdf"), docs);
        fx.makeEngine(clock).observePressure();
        for (int i = 0; i < files; ++i)
            paths.append(fx.dir.write(QStringLiteral("Downloads/paper %1.pdf").arg(i),
                                      contentsFor(QStringLiteral("paper %1").arg(i))));
    }

    // New downloads: scanned, then ready two seconds later; the chain takes them.
    void arrive()
    {
        fx.scan(downloads);
        fx.clock.advance(2s);
    }

    // What a survey of the folder plans now.
    QList<Sort::PlannedMove> planned()
    {
        QList<Engine::RuleSpec> rules;
        for (const Store::Rule* rule : downloads->sortedRules())
            rules.append(rule->spec());
        return QCoro::waitFor(Sort::SortEngine::survey(rules, downloads->path(), false, {}, true, false, {}, true,
                                                       fx.clock.now()))
            .matched;
    }

    QString status(int file) { return statusOf(fx.recordOf(paths.at(file))); }
    qsizetype sorted() const { return namesIn(docs).size(); }
    QString pending() const { return fx.store->filePath() + QStringLiteral("-pending"); }

    EngineFixture fx;
    Store::WatchedFolder* downloads = nullptr;
    QString docs;
    QStringList paths;
};

} // namespace

// Five new files in one batch; the third one's move is held, as a large
// copy to another disk would hold it.
TEST(BatchEdges, SetsDoneBeforeASlowOneAreRecordedCountedAnnouncedAndUndoableWhileItRuns)
{
    Scene scene(5);
    BatchGate gate(2);
    scene.fx.engine->chain().setBatchGate(gate.gate());
    scene.arrive();
    ASSERT_TRUE(scene.fx.settle([&] { return gate.held(); }));
    ASSERT_TRUE(scene.fx.settle([&] { return scene.status(1) == QStringLiteral("moved/"); }));
    EXPECT_EQ(scene.status(0), QStringLiteral("moved/"));
    EXPECT_EQ(scene.status(2), QStringLiteral("skipped/stillWriting"));
    EXPECT_EQ(scene.fx.engine->sortedFiles(), 2);
    EXPECT_EQ(scene.fx.engine->unannounced().size(), 2);
    EXPECT_EQ(scene.fx.notifier.sounds, 1);
    ASSERT_TRUE(undoAndSettle(*scene.fx.engine, scene.fx.recordOf(scene.paths.at(0))));
    EXPECT_TRUE(existsAt(scene.paths.at(0)));

    gate.open();
    ASSERT_TRUE(scene.fx.settleEngine());
    EXPECT_EQ(scene.status(0), QStringLiteral("undone/"));
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(scene.status(i), QStringLiteral("moved/")) << i;
    EXPECT_EQ(scene.fx.engine->sortedFiles(), 4);
    EXPECT_EQ(scene.sorted(), 4);
}

// Undone while the batch's journal is still on the disk, and the program
// stops before the journal goes: the next start leaves the file where the
// undo put it, and adds no record.
TEST(BatchEdges, AFileUndoneBeforeItsBatchIsCommittedStaysUndoneAfterARestart)
{
    Scene scene(4);
    BatchGate gate(2);
    scene.fx.engine->chain().setBatchGate(gate.gate());
    scene.arrive();
    ASSERT_TRUE(scene.fx.settle([&] { return gate.held(); }));
    ASSERT_TRUE(scene.fx.settle([&] { return scene.status(1) == QStringLiteral("moved/"); }));
    ASSERT_GT(scene.fx.engine->uncommittedJournals(), 0);
    ASSERT_TRUE(undoAndSettle(*scene.fx.engine, scene.fx.recordOf(scene.paths.at(0))));
    const QString kept = scene.fx.dir.makeFolder(QStringLiteral("kept"));
    for (const QString& name : namesIn(scene.pending()))
        ASSERT_TRUE(QFile::copy(scene.pending() + QLatin1Char('/') + name, kept + QLatin1Char('/') + name));
    ASSERT_FALSE(namesIn(kept).isEmpty());

    gate.open();
    ASSERT_TRUE(scene.fx.settleEngine());
    waitForRemovals(scene.fx.engine->bookkeeping());
    for (Engine::MoveJournal& journal : Engine::MoveJournal::pending(kept))
        ASSERT_TRUE(journal.write(scene.pending()).ok());
    scene.fx.engine.reset();
    scene.fx.makeEngine().recovery().recoverJournal();

    EXPECT_TRUE(namesIn(scene.pending()).isEmpty());
    EXPECT_TRUE(existsAt(scene.paths.at(0)));
    EXPECT_EQ(scene.sorted(), 3);
    EXPECT_EQ(scene.fx.records().size(), 4);
    EXPECT_EQ(scene.status(0), QStringLiteral("undone/"));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(scene.status(i), QStringLiteral("moved/")) << i;
}

// The program quits the moment a set's file has moved, before the event
// loop came back to record it: the quit records it, and commits the record
// with the rest. A set not begun stays where it is, still waiting.
TEST(BatchEdges, AQuitRecordsTheSetsAlreadyMoved)
{
    Scene scene(2);
    BatchGate first(0);
    BatchGate second(1);
    scene.fx.engine->chain().setBatchGate([a = first.gate(), b = second.gate()](qsizetype i) {
        a(i);
        b(i);
    });
    scene.arrive();
    ASSERT_TRUE(scene.fx.settle([&] { return first.held(); }));
    ASSERT_EQ(scene.status(0), QStringLiteral("skipped/stillWriting"));
    first.open();
    // The first set is moved and handed back once the job reaches the
    // second; this thread runs no event meanwhile.
    QElapsedTimer waited;
    waited.start();
    while (!second.held() && waited.elapsed() < TestSupport::settleTimeoutMs)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(second.held());
    ASSERT_EQ(scene.sorted(), 1);

    scene.fx.engine->stopForQuit();
    EXPECT_EQ(scene.status(0), QStringLiteral("moved/"));
    EXPECT_FALSE(scene.fx.store->hasChanges());

    second.open();
    ASSERT_TRUE(scene.fx.settleEngine());
    EXPECT_EQ(scene.sorted(), 1);
    EXPECT_TRUE(existsAt(scene.paths.at(1)));
    EXPECT_EQ(scene.status(1), QStringLiteral("skipped/stillWriting"));
    EXPECT_EQ(scene.fx.records().size(), 2);
}

// The quit comes while the first set's recording still sets the pace: the
// second set, handed back since, waits for the next recording, which the
// event loop would bring. The quit records it at once all the same.
TEST(BatchEdges, AQuitRecordsASetHandedBackWithinThePaceOfTheLastRecording)
{
    Scene scene(3);
    // Far longer than the test: the second set surely lands within it.
    scene.fx.engine->chain().setRecordPace(1h);
    BatchGate second(1);
    BatchGate third(2);
    scene.fx.engine->chain().setBatchGate([a = second.gate(), b = third.gate()](qsizetype i) {
        a(i);
        b(i);
    });
    scene.arrive();
    ASSERT_TRUE(scene.fx.settle([&] { return second.held() && scene.status(0) == QStringLiteral("moved/"); }));
    second.open();
    ASSERT_TRUE(scene.fx.settle([&] { return third.held(); }));
    ASSERT_EQ(scene.sorted(), 2);
    QCoreApplication::processEvents();
    ASSERT_EQ(scene.status(1), QStringLiteral("skipped/stillWriting")) << "the pace did not hold the set back";

    scene.fx.engine->stopForQuit();
    EXPECT_EQ(scene.status(1), QStringLiteral("moved/"));
    EXPECT_FALSE(scene.fx.store->hasChanges());

    third.open();
    ASSERT_TRUE(scene.fx.settleEngine());
    EXPECT_EQ(scene.sorted(), 2);
    EXPECT_EQ(scene.status(2), QStringLiteral("skipped/stillWriting"));
}

namespace {

// Stands for a clock that goes with the engine: every use of it after
// retire() is counted, where the one it stands for would be read after it
// was destroyed.
class RetiringClock final : public Platform::Clock {
public:
    explicit RetiringClock(Platform::Clock& inner)
        : m_inner(inner)
    {
    }
    void retire() { m_retired = true; }
    int usesAfterRetired() const { return m_late; }

    QDateTime now() const override
    {
        note();
        return m_inner.now();
    }
    TimerId schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override
    {
        note();
        return m_inner.schedule(delay, context, std::move(action));
    }
    TimerId scheduleThroughSleep(std::chrono::milliseconds delay, QObject* context,
                                 std::function<void()> action) override
    {
        note();
        return m_inner.scheduleThroughSleep(delay, context, std::move(action));
    }
    TimerId scheduleAt(const QDateTime& deadline, QObject* context, std::function<void()> action) override
    {
        note();
        return m_inner.scheduleAt(deadline, context, std::move(action));
    }
    void cancel(TimerId id) override
    {
        note();
        m_inner.cancel(id);
    }

private:
    void note() const
    {
        if (m_retired)
            ++m_late;
    }

    Platform::Clock& m_inner;
    std::atomic<bool> m_retired = false;
    mutable std::atomic<int> m_late = 0;
};

} // namespace

// The engine goes while a batch's job is still at work, as the program's
// objects go in a process whose event loop turns on (a test's): once the job
// is back, the batch ends without touching the engine, whose clock went with it.
TEST(BatchEdges, ABatchOutlivingItsEngineTouchesNothingOfItOnceItsJobIsBack)
{
    TestSupport::FakeClock time { QDateTime::currentDateTimeUtc() };
    RetiringClock clock(time);
    Scene scene(2, &clock);
    BatchGate gate(1);
    // Held by the batch until it ends.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> batch = held;
    scene.fx.engine->chain().setBatchGate([g = gate.gate(), held = std::move(held)](qsizetype i) { g(i); });
    scene.fx.scan(scene.downloads);
    time.advance(2s);
    ASSERT_TRUE(scene.fx.settle([&] { return gate.held() && scene.status(0) == QStringLiteral("moved/"); }));

    scene.fx.engine.reset();
    clock.retire();
    gate.open();
    ASSERT_TRUE(scene.fx.settle([&] { return batch.expired(); })) << "the batch never ended";
    EXPECT_EQ(clock.usesAfterRetired(), 0);
}

namespace {

struct PressureCase {
    const char* name;
    std::function<void(Scene&, bool critical)> set;
    Pause cause;
};

void PrintTo(const PressureCase& each, std::ostream* os)
{
    *os << each.name;
}

class BatchPressure : public ::testing::TestWithParam<PressureCase> { };

} // namespace

// The pressure turns critical while the third set of the batch is about to
// start: neither it nor any later set starts until the pressure eases.
TEST_P(BatchPressure, NoSetStartsAfterItTurnsCritical)
{
    Scene scene(6);
    const auto moves = scene.planned();
    ASSERT_EQ(moves.size(), 6);
    BatchGate gate(2);
    scene.fx.engine->chain().setBatchGate(gate.gate());
    QCoro::Task<int> sorting = scene.fx.engine->sortNow(moves, scene.downloads);
    ASSERT_TRUE(scene.fx.settle([&] { return gate.held(); }));
    GetParam().set(scene, true);
    gate.open();
    ASSERT_TRUE(scene.fx.settle([&] {
        return scene.fx.engine->progress() && scene.fx.engine->progress()->paused == GetParam().cause;
    }));
    EXPECT_EQ(scene.sorted(), 2);
    EXPECT_EQ(scene.fx.engine->progress()->done, 2);

    GetParam().set(scene, false);
    EXPECT_EQ(QCoro::waitFor(std::move(sorting)), 6);
    EXPECT_EQ(scene.sorted(), 6);
    EXPECT_EQ(scene.fx.records().size(), 6);
    EXPECT_TRUE(namesIn(scene.pending()).isEmpty());
    EXPECT_EQ(scene.fx.engine->uncommittedJournals(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BatchEdges, BatchPressure,
    ::testing::Values(
        PressureCase { "Heat",
                       [](Scene& scene, bool critical) {
                           scene.fx.thermal.set(critical ? Platform::ThermalState::critical
                                                         : Platform::ThermalState::nominal);
                       },
                       Pause::heat },
        PressureCase { "Memory",
                       [](Scene& scene, bool critical) {
                           scene.fx.engine->setMemoryLevel(critical ? Sort::SortEngine::MemoryLevel::critical
                                                                    : Sort::SortEngine::MemoryLevel::normal);
                       },
                       Pause::memory }),
    [](const ::testing::TestParamInfo<PressureCase>& each) { return std::string(each.param.name); });

// A rule edited while the sort runs, and the sort held by heat in between:
// the sets after the pause still go where the rules said when it started.
TEST(BatchEdges, APlannedSortKeepsItsRulesWhenOneIsEditedMidway)
{
    Scene scene(6);
    const auto moves = scene.planned();
    BatchGate gate(1);
    scene.fx.engine->chain().setBatchGate(gate.gate());
    QCoro::Task<int> sorting = scene.fx.engine->sortNow(moves, scene.downloads);
    ASSERT_TRUE(scene.fx.settle([&] { return gate.held(); }));
    const QString other = scene.fx.dir.filePath(QStringLiteral("Other"));
    scene.downloads->sortedRules().first()->setDestinationPath(other);
    scene.fx.store->save();
    scene.fx.thermal.set(Platform::ThermalState::critical);
    gate.open();
    ASSERT_TRUE(scene.fx.settle([&] { return scene.fx.engine->calmWaiterCount() == 1; }));
    scene.fx.thermal.set(Platform::ThermalState::nominal);
    EXPECT_EQ(QCoro::waitFor(std::move(sorting)), 6);
    EXPECT_EQ(scene.sorted(), 6);
    EXPECT_TRUE(namesIn(other).isEmpty());
}

// A new download while a planned sort runs goes at the sort's next set,
// not after its last one.
TEST(BatchEdges, ANewFileDuringAPlannedSortIsSortedBeforeTheSortEnds)
{
    Scene scene(6);
    const auto moves = scene.planned();
    BatchGate gate(2);
    scene.fx.engine->chain().setBatchGate(gate.gate());
    QCoro::Task<int> sorting = scene.fx.engine->sortNow(moves, scene.downloads);
    ASSERT_TRUE(scene.fx.settle([&] { return gate.held(); }));

    int linked = 0;
    QObject::connect(scene.fx.engine.get(), &Sort::SortEngine::sortChainChanged, scene.fx.engine.get(),
                     [&linked] { ++linked; });
    const QString fresh = scene.fx.dir.write(QStringLiteral("Downloads/fresh.pdf"), contentsFor(QStringLiteral("fresh")));
    scene.fx.engine->scheduleScan(scene.downloads->path());
    // Seen once; ready when its size holds two seconds later.
    ASSERT_TRUE(scene.fx.settle([&] { return scene.fx.engine->hasRecheck(scene.downloads->path()); }));
    scene.fx.clock.advance(2s);
    ASSERT_TRUE(scene.fx.settle([&] { return linked == 1; }));
    gate.open();
    ASSERT_TRUE(scene.fx.settle([&] { return statusOf(scene.fx.recordOf(fresh)) == QStringLiteral("moved/"); }));
    ASSERT_TRUE(scene.fx.engine->progress().has_value());
    EXPECT_LT(scene.fx.engine->progress()->done, 6);

    EXPECT_EQ(QCoro::waitFor(std::move(sorting)), 6);
    ASSERT_TRUE(scene.fx.settleEngine());
    EXPECT_EQ(scene.sorted(), 7);
    EXPECT_TRUE(namesIn(scene.pending()).isEmpty());
    EXPECT_EQ(scene.fx.engine->uncommittedJournals(), 0);
}

namespace {

// What happens to the second of three previewed files before the sort starts.
struct SinceCase {
    const char* name;
    std::function<void(const QString& path)> change;
    // The bytes Docs then holds under its name; empty when none is there.
    QByteArray filed;
};

void PrintTo(const SinceCase& each, std::ostream* os)
{
    *os << each.name;
}

class SinceThePreview : public ::testing::TestWithParam<SinceCase> { };

void replaceWith(const QString& path, const QByteArray& bytes)
{
    const QString other = path + QStringLiteral(".new");
    writeAt(other, bytes);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
}

} // namespace

TEST_P(SinceThePreview, APlannedSortTakesTheFilesAsTheyAreWhenItReachesThem)
{
    Scene scene(3);
    const auto moves = scene.planned();
    ASSERT_EQ(moves.size(), 3);
    const QString path = scene.paths.at(1);
    GetParam().change(path);

    EXPECT_EQ(QCoro::waitFor(scene.fx.engine->sortNow(moves, scene.downloads)), 3);
    EXPECT_TRUE(existsAt(scene.docs + QStringLiteral("/paper 0.pdf")));
    EXPECT_TRUE(existsAt(scene.docs + QStringLiteral("/paper 2.pdf")));
    const QString filed = scene.docs + QStringLiteral("/paper 1.pdf");
    Store::MoveRecord* record = scene.fx.recordOf(path);
    if (GetParam().filed.isEmpty()) {
        EXPECT_EQ(scene.sorted(), 2);
        EXPECT_NE(statusOf(record), QStringLiteral("moved/"));
    } else {
        EXPECT_EQ(TestSupport::readAll(filed), GetParam().filed);
        ASSERT_EQ(statusOf(record), QStringLiteral("moved/"));
        EXPECT_EQ(record->movedFileID(), static_cast<qint64>(*Engine::Sorter::fileNumber(filed)));
    }
    // Whatever was renamed stays where it is, unsorted.
    EXPECT_EQ(existsAt(scene.downloads->path() + QStringLiteral("/renamed.pdf")),
              QString::fromUtf8(GetParam().name) == QStringLiteral("Renamed"));
    EXPECT_TRUE(namesIn(scene.pending()).isEmpty());
    EXPECT_EQ(scene.fx.engine->uncommittedJournals(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BatchEdges, SinceThePreview,
    ::testing::Values(
        SinceCase { "Deleted", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }, {} },
        SinceCase { "Changed",
                    [](const QString& path) {
                        QFile file(path);
                        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                        file.write("rewritten");
                    },
                    "rewritten" },
        SinceCase { "Replaced", [](const QString& path) { replaceWith(path, "another file"); }, "another file" },
        SinceCase { "Renamed",
                    [](const QString& path) {
                        const QString to = path.left(path.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/renamed.pdf");
                        ASSERT_TRUE(QFile::rename(path, to));
                    },
                    {} }),
    [](const ::testing::TestParamInfo<SinceCase>& each) { return std::string(each.param.name); });

// A browser's partial download, then the same file under its final name.
TEST(BatchEdges, APartialDownloadRenamedToItsFinalNameIsSortedOnceUnderThatName)
{
    Scene scene(0);
    const QString partial = scene.fx.dir.write(QStringLiteral("Downloads/report.pdf.crdownload"), "report");
    scene.fx.scan(scene.downloads);
    EXPECT_EQ(statusOf(scene.fx.recordOf(partial)), QStringLiteral("skipped/stillWriting"));

    const QString final = scene.downloads->path() + QStringLiteral("/report.pdf");
    ASSERT_TRUE(QFile::rename(partial, final));
    scene.fx.scan(scene.downloads);
    scene.fx.advance(2s);
    ASSERT_TRUE(scene.fx.settleEngine());

    EXPECT_EQ(namesIn(scene.docs), QStringList { QStringLiteral("report.pdf") });
    EXPECT_FALSE(existsAt(final));
    const QList<Store::MoveRecord*> records = scene.fx.records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(statusOf(records.first()), QStringLiteral("moved/"));
    EXPECT_EQ(records.first()->fileName(), QStringLiteral("report.pdf"));
    EXPECT_EQ(records.first()->sourcePath(), final);
}
