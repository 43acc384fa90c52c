#include "tests/sort/RecordFixture.h"

#include "tests/support/FakePressure.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace SortTest;
using Platform::ThermalState;
using Pause = Sort::SortProgress::Pause;

namespace {

struct PlannedFixture : EngineFixture {
    PlannedFixture()
    {
        Sort::SortEngine& e = makeEngine();
        e.observePressure();
        downloads = addFolder(QStringLiteral("Downloads"));
        addRule(downloads, QStringLiteral("Docs"), QStringLiteral("pdf"), dir.filePath(QStringLiteral("Docs")));
    }

    QList<Sort::PlannedMove> planned(int files)
    {
        for (int i = 0; i < files; ++i)
            dir.write(QStringLiteral("Downloads/file %1.pdf").arg(i), "pdf");
        QList<Engine::RuleSpec> rules;
        for (const Store::Rule* rule : downloads->sortedRules())
            rules.append(rule->spec());
        return QCoro::waitFor(Sort::SortEngine::survey(rules, downloads->path(), false, {}, true, false, {}, true, clock.now()))
            .matched;
    }

    int sortedCount() { return static_cast<int>(namesIn(dir.filePath(QStringLiteral("Docs"))).size()); }

    Store::WatchedFolder* downloads = nullptr;
};

} // namespace

TEST(PlannedTest, SortsEverySetWithProgressAndEndsClean)
{
    PlannedFixture fx;
    const auto moves = fx.planned(3);
    ASSERT_EQ(moves.size(), 3);
    QList<Sort::SortProgress> seen;
    QObject::connect(fx.engine.get(), &Sort::SortEngine::progressChanged, fx.engine.get(), [&] {
        if (fx.engine->progress())
            seen.append(*fx.engine->progress());
    });
    EXPECT_EQ(QCoro::waitFor(fx.engine->sortNow(moves, fx.downloads)), 3);
    EXPECT_EQ(fx.sortedCount(), 3);
    EXPECT_EQ(fx.engine->progress(), std::nullopt);
    EXPECT_FALSE(fx.engine->stopRequested());
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen.first(), (Sort::SortProgress { Sort::SortProgress::Phase::sorting, 0, 3, std::nullopt }));
    EXPECT_EQ(seen.last(), (Sort::SortProgress { Sort::SortProgress::Phase::sorting, 3, 3, std::nullopt }));

    EXPECT_EQ(QCoro::waitFor(fx.engine->sortNow({}, fx.downloads)), 0);
}

TEST(PlannedTest, FilesAlreadyThereGetNoSecondLookForTheirSource)
{
    PlannedFixture fx;
    const auto moves = fx.planned(3);
    ASSERT_EQ(moves.size(), 3);
    // By the time the sort runs, only a rule on the download source is left,
    // and the files have none: the files are not new, so no rule is waited for.
    Store::Rule* docs = fx.downloads->sortedRules().first();
    docs->setConditionsData(Engine::encodeConditions({ Engine::Condition {
        Engine::Condition::Field::source, Engine::Condition::Comparison::contains, QStringLiteral("example.com") } }));
    fx.store->save();
    const QDateTime before = fx.clock.now();
    fx.engine->sortNow(moves, fx.downloads);
    EXPECT_TRUE(fx.settle([&] { return !fx.engine->progress(); })) << "waited on the clock";
    EXPECT_EQ(fx.clock.now(), before);
    ASSERT_EQ(fx.records().size(), 3);
    for (Store::MoveRecord* record : fx.records())
        EXPECT_EQ(statusOf(record), QStringLiteral("skipped/noRule"));
}

// A set the user leaves in place before its files are moved stays where it
// is and is passed over without a record of the sort; it still counts as
// done. The moment: while its batch moves the sets before it, or while it
// waits for the next batch.
struct LeftCase {
    const char* name;
    int holdAtCall; // the worker is held before the set it reaches at this call
    int left;       // the planned move left in place meanwhile
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const LeftCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlannedLeft : public ::testing::TestWithParam<LeftCase> { };

TEST_P(PlannedLeft, ASetLeftInPlaceWhileItWaitsIsNotSorted)
{
    PlannedFixture fx;
    const int files = Sort::SortChain::kBatchSets + 1;
    const auto moves = fx.planned(files);
    ASSERT_EQ(moves.size(), files);
    BatchGate gate(GetParam().holdAtCall);
    fx.engine->chain().setBatchGate(gate.gate());
    QCoro::Task<int> sorting = fx.engine->sortNow(moves, fx.downloads);
    ASSERT_TRUE(fx.settle([&] { return gate.held(); }));

    const Sort::FileEntry& left = moves.at(GetParam().left).file;
    fx.engine->leaveInPlace(QList<Sort::FileEntry> { left });
    gate.open();
    EXPECT_EQ(QCoro::waitFor(std::move(sorting)), files);
    EXPECT_EQ(fx.sortedCount(), files - 1);
    EXPECT_TRUE(QFile::exists(left.path));
    ASSERT_NE(fx.recordOf(left.path), nullptr);
    EXPECT_EQ(fx.recordOf(left.path)->statusRaw(), QStringLiteral("leftInPlace"));
    EXPECT_EQ(fx.records().size(), files);
    EXPECT_TRUE(namesIn(fx.store->filePath() + QStringLiteral("-pending")).isEmpty());
    EXPECT_EQ(fx.engine->uncommittedJournals(), 0);
}

INSTANTIATE_TEST_SUITE_P(PlannedTest, PlannedLeft,
    ::testing::Values(LeftCase { "InItsBatch", 1, 1 }, LeftCase { "BeforeItsBatch", 0, Sort::SortChain::kBatchSets }),
    [](const ::testing::TestParamInfo<LeftCase>& each) { return std::string(each.param.name); });

// A batch of sets is carried out in one worker job with one journal: a stop
// heard while its records are written ends the sort before the next batch,
// and the journal goes with the batch's records committed.
TEST(PlannedTest, AStopDuringABatchEndsTheSortBeforeTheNextAndLeavesNoJournal)
{
    PlannedFixture fx;
    const int batch = Sort::SortChain::kBatchSets;
    const auto moves = fx.planned(batch + 8);
    QObject::connect(fx.engine.get(), &Sort::SortEngine::progressChanged, fx.engine.get(), [&] {
        if (fx.engine->progress() && fx.engine->progress()->done == 1)
            fx.engine->requestStop();
    });
    const int done = QCoro::waitFor(fx.engine->sortNow(moves, fx.downloads));
    EXPECT_GE(done, 1);
    EXPECT_LE(done, batch);
    EXPECT_EQ(fx.sortedCount(), done);
    EXPECT_EQ(fx.records().size(), done);
    EXPECT_TRUE(namesIn(fx.store->filePath() + QStringLiteral("-pending")).isEmpty());
    EXPECT_EQ(fx.engine->uncommittedJournals(), 0);
}

// What a survey read and planned serves the sort while the file is the one
// surveyed and the rules are the same; otherwise the file is read again. The
// survey's plan is bent to another folder to show which was used.
struct ReuseCase {
    const char* name;
    std::function<void(const QString& path, PlannedFixture& fx)> change;
    bool surveyUsed;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const ReuseCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlannedReuse : public ::testing::TestWithParam<ReuseCase> { };

TEST_P(PlannedReuse, UsesTheSurveyOnlyForUnchangedFiles)
{
    PlannedFixture fx;
    auto moves = fx.planned(1);
    ASSERT_EQ(moves.size(), 1);
    ASSERT_TRUE(moves.first().surveyed.lead);
    Sort::SurveyedLead bent = *moves.first().surveyed.lead;
    ASSERT_TRUE(bent.plan);
    const QString kept = fx.dir.filePath(QStringLiteral("Kept"));
    bent.plan->folder = kept;
    moves.first().surveyed.lead = std::make_shared<const Sort::SurveyedLead>(bent);

    GetParam().change(moves.first().file.path, fx);
    EXPECT_EQ(QCoro::waitFor(fx.engine->sortNow(moves, fx.downloads)), 1);
    EXPECT_EQ(namesIn(kept).size(), GetParam().surveyUsed ? 1 : 0);
    EXPECT_EQ(fx.sortedCount(), GetParam().surveyUsed ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    PlannedTest, PlannedReuse,
    ::testing::Values(
        ReuseCase { "Unchanged", [](const QString&, PlannedFixture&) {}, true },
        ReuseCase { "WrittenSince",
                    [](const QString& path, PlannedFixture&) {
                        QFile file(path);
                        ASSERT_TRUE(file.open(QIODevice::Append));
                        file.write("more");
                    },
                    false },
        ReuseCase { "ModifiedTimeChanged",
                    [](const QString& path, PlannedFixture&) {
                        QFile file(path);
                        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3),
                                                     QFileDevice::FileModificationTime));
                    },
                    false },
        // As a download manager leaves a file: the server's modification
        // time, so only the file's identity tells it from the one surveyed.
        ReuseCase { "ReplacedByAnotherFileOfTheSameSizeAndTime",
                    [](const QString& path, PlannedFixture&) {
                        const QString replacement = path + QStringLiteral(".new");
                        writeAt(replacement, TestSupport::readAll(path));
                        QFile file(replacement);
                        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                        ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime));
                        file.close();
                        ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                           QFile::encodeName(path).constData()),
                                  0);
                    },
                    false },
        ReuseCase { "RulesChanged",
                    [](const QString&, PlannedFixture& fx) {
                        fx.downloads->sortedRules().first()->setName(QStringLiteral("Papers"));
                        fx.store->save();
                    },
                    false }),
    [](const ::testing::TestParamInfo<ReuseCase>& param) { return std::string(param.param.name); });

TEST(PlannedTest, CriticalHeatPausesUntilTheStateChanges)
{
    PlannedFixture fx;
    const auto moves = fx.planned(2);
    fx.thermal.set(ThermalState::critical);
    fx.engine->setMemoryLevel(Sort::SortEngine::MemoryLevel::critical); // heat wins
    auto task = fx.engine->sortNow(moves, fx.downloads);
    ASSERT_TRUE(fx.settle([&] { return fx.engine->progress() && fx.engine->progress()->paused; }));
    EXPECT_EQ(fx.engine->progress()->paused, Pause::heat);
    EXPECT_EQ(fx.sortedCount(), 0);
    EXPECT_EQ(fx.engine->calmWaiterCount(), 1);

    fx.thermal.set(ThermalState::serious); // memory still critical
    ASSERT_TRUE(fx.settle([&] { return fx.engine->progress()->paused == Pause::memory; }));
    EXPECT_EQ(fx.sortedCount(), 0);

    fx.engine->setMemoryLevel(Sort::SortEngine::MemoryLevel::warning);
    EXPECT_EQ(QCoro::waitFor(std::move(task)), 2);
    EXPECT_EQ(fx.sortedCount(), 2);
}

TEST(PlannedTest, StopWhilePausedEndsWithoutTheRest)
{
    PlannedFixture fx;
    const auto moves = fx.planned(2);
    fx.thermal.set(ThermalState::critical);
    auto task = fx.engine->sortNow(moves, fx.downloads);
    ASSERT_TRUE(fx.settle([&] { return fx.engine->calmWaiterCount() == 1; }));
    fx.engine->requestStop();
    EXPECT_EQ(QCoro::waitFor(std::move(task)), 0);
    EXPECT_EQ(fx.sortedCount(), 0);
    EXPECT_EQ(fx.engine->progress(), std::nullopt);
    EXPECT_FALSE(fx.engine->stopRequested());
    // Stopped files stay handled, so scans of new files leave them alone.
    const QSet<quint64> handled = fx.engine->handledSet(*fx.downloads);
    for (const auto& move : moves)
        EXPECT_TRUE(handled.contains(move.file.id));
}

// A stopped sort leaves each of its sets handled whole, a photo's raw file
// with it: a scan meanwhile takes none of them, not even the raw file alone.
// The next Sort Now starts afresh and sorts every set, and ends.
TEST(PlannedTest, AfterAStopTheSetsWaitWholeForTheNextSortNow)
{
    PlannedFixture fx;
    const QString photos = fx.dir.filePath(QStringLiteral("Photos"));
    fx.addRule(fx.downloads, QStringLiteral("Photos"), QStringLiteral("jpg"), photos);
    const QString raw = fx.dir.write(QStringLiteral("Downloads/IMG_1.ARW"), "raw");
    fx.dir.write(QStringLiteral("Downloads/IMG_1.JPG"), "jpg");
    const auto moves = fx.planned(2);
    ASSERT_EQ(moves.size(), 3);

    fx.thermal.set(ThermalState::critical);
    auto stopped = fx.engine->sortNow(moves, fx.downloads);
    ASSERT_TRUE(fx.settle([&] { return fx.engine->calmWaiterCount() == 1; }));
    fx.engine->requestStop();
    EXPECT_EQ(QCoro::waitFor(std::move(stopped)), 0);
    fx.thermal.set(ThermalState::nominal);
    // What keeps a scan off the raw file, whichever way it groups the folder.
    EXPECT_TRUE(fx.engine->handledSet(*fx.downloads).contains(Engine::Sorter::fileNumber(raw).value_or(0)));

    fx.scan(fx.downloads);
    EXPECT_EQ(statusOf(fx.recordOf(raw)), QStringLiteral("(none)"));
    EXPECT_TRUE(fx.records().isEmpty());
    EXPECT_TRUE(existsAt(raw));

    auto again = fx.engine->sortNow(moves, fx.downloads);
    const bool ended = fx.settle([&] { return !fx.engine->progress(); });
    EXPECT_TRUE(ended) << "the second sort never ended";
    if (!ended)
        fx.engine->requestStop();
    EXPECT_EQ(QCoro::waitFor(std::move(again)), ended ? 3 : 0);
    EXPECT_EQ(fx.sortedCount(), 2);
    EXPECT_EQ(namesIn(photos), (QStringList { QStringLiteral("IMG_1.ARW"), QStringLiteral("IMG_1.JPG") }));
    EXPECT_TRUE(namesIn(fx.downloads->path()).isEmpty());
    EXPECT_EQ(fx.records().size(), 4);
}
