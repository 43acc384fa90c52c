// Group commits: records of finished sets are committed together and each
// set's journal stays until its records are committed. A crash on either side
// of a commit loses no file and leaves each file with one record after the
// restart; a commit that fails keeps the journal, says so and is tried again.

#include "tests/sort/RecordFixture.h"
#include "tests/support/LockedStore.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/StoreReadBack.h"

#include "app/store/Reader.h"
#include "engine/MoveJournal.h"

#include <QCoroTask>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

#include <unistd.h>

#include <vector>

using namespace SortTest;

namespace {

constexpr int kFiles = 100;

QString fileName(int i)
{
    return QStringLiteral("scan ") + QString::number(i) + QStringLiteral(".pdf");
}

// Each file with the waiting record a scan gives it.
void dropFiles(EngineFixture& fx, const QString& folder)
{
    for (int i = 0; i < kFiles; ++i) {
        const QString path = folder + QLatin1Char('/') + fileName(i);
        writeAt(path, contentsFor(fileName(i), 64));
        auto* waiting = new Store::MoveRecord(fileName(i), path, QString(), QString());
        waiting->setStatus(Store::MoveStatus::skipped);
        waiting->setSkipReason(Engine::SkipReason::stillWriting);
        fx.store->insert(waiting);
    }
    fx.store->save();
}

// A paused watched folder (only planned sorts move its files) whose one rule
// moves PDFs into Scans.
Store::WatchedFolder* folderSortingScans(EngineFixture& fx, QString& scans)
{
    Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
    folder->setPaused(true);
    scans = fx.dir.filePath(QStringLiteral("Scans"));
    fx.addRule(folder, QStringLiteral("Scans"), QStringLiteral("pdf"), scans);
    return folder;
}

class GroupCommitCrash : public ::testing::TestWithParam<const char*> { };

TEST_P(GroupCommitCrash, RestartLosesNoFileAndLeavesOneRecordEach)
{
    EngineFixture fx;
    QString scans;
    Store::WatchedFolder* folder = folderSortingScans(fx, scans);
    dropFiles(fx, folder->path());
    const QString storePath = fx.store->filePath();

    QProcess child;
    child.start(QStringLiteral(TW_GROUP_COMMIT_HELPER), { storePath, QString::fromLatin1(GetParam()) });
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.exitCode();
    const QString pending = storePath + QStringLiteral("-pending");
    EXPECT_FALSE(namesIn(pending).isEmpty()) << "the journals of the group outlive the crash";

    // The next start, on the store as the crash left it.
    fx.store.reset();
    fx.store = std::move(Store::Context::open(storePath).value());
    Store::WatchedFolder* reopened = fx.store->fetch<Store::WatchedFolder>().first();
    Sort::SortEngine& engine = fx.makeEngine();
    engine.start();
    EXPECT_TRUE(namesIn(pending).isEmpty());
    const int movedBefore = static_cast<int>(namesIn(scans).size());
    EXPECT_GT(movedBefore, 0);
    EXPECT_EQ(movedBefore + namesIn(reopened->path()).size(), kFiles);
    for (const QString& name : namesIn(scans)) {
        int records = 0;
        for (Store::MoveRecord* record : fx.records())
            records += record->fileName() == name ? 1 : 0;
        EXPECT_EQ(records, 1) << name.toStdString();
    }

    // The rest sorts as usual: every file once in History, moved.
    EXPECT_EQ(QCoro::waitFor(sortAll(engine, reopened)), kFiles - movedBefore);
    EXPECT_EQ(namesIn(scans).size(), kFiles);
    const QList<Store::MoveRecord*> records = fx.records();
    EXPECT_EQ(records.size(), kFiles);
    QSet<QString> names;
    for (Store::MoveRecord* record : records) {
        EXPECT_EQ(statusOf(record), QStringLiteral("moved/")) << record->fileName().toStdString();
        names.insert(record->fileName());
    }
    EXPECT_EQ(names.size(), kFiles);
    EXPECT_TRUE(namesIn(pending).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(GroupCommit, GroupCommitCrash, ::testing::Values("before", "after"),
                         [](const ::testing::TestParamInfo<const char*>& each) {
                             return std::string(each.param) == "before" ? "BeforeTheCommit" : "AfterTheCommit";
                         });

// Sets planned together share one journal file. A group committed while the
// batch is being recorded records only the sets before: the file must stay
// for the sets not yet recorded, or a crash then would leave files moved
// with neither a record nor a journal. The first set is already filed, so it
// is recorded (and a group committed) before the sets that moved.
TEST(GroupCommit, ABatchFileStaysUntilTheCommitOfItsLastSet)
{
    EngineFixture fx;
    QString scans;
    Store::WatchedFolder* folder = folderSortingScans(fx, scans);
    constexpr int files = 4;
    for (int i = 0; i < files; ++i)
        writeAt(folder->path() + QLatin1Char('/') + fileName(i), contentsFor(fileName(i), 64));
    writeAt(scans + QLatin1Char('/') + fileName(0), contentsFor(fileName(0), 64));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString pending = fx.store->filePath() + QStringLiteral("-pending");

    int committed = 0; // files moved whose records are committed
    bool forced = false;
    int unjournaled = 0; // moments a moved file had neither
    const auto check = [&] {
        const int moved = static_cast<int>(namesIn(scans).size()) - 1;
        if (moved > committed && namesIn(pending).isEmpty())
            ++unjournaled;
    };
    QObject::connect(fx.store.get(), &Store::Context::saved, fx.store.get(), [&] {
        const QList<Store::MoveRecord*> records = fx.records();
        committed = static_cast<int>(std::count_if(records.cbegin(), records.cend(), [](Store::MoveRecord* r) {
            return r->status() == Store::MoveStatus::moved;
        }));
    });
    QObject::connect(fx.store.get(), &Store::Context::recordsChanged, fx.store.get(), [&](Store::Model model) {
        if (model == Store::Model::moveRecord)
            check();
    });
    // The group's span runs out as soon as the first set is done.
    QObject::connect(&engine, &Sort::SortEngine::progressChanged, &engine, [&] {
        if (engine.progress() && engine.progress()->done == 1) {
            forced = true;
            EXPECT_TRUE(engine.commitGroup());
            check();
        }
    });

    EXPECT_EQ(QCoro::waitFor(sortAll(engine, folder)), files);
    EXPECT_TRUE(forced);
    EXPECT_EQ(unjournaled, 0);
    EXPECT_EQ(namesIn(scans).size(), files);
    ASSERT_NE(fx.recordOf(folder->path() + QLatin1Char('/') + fileName(0)), nullptr);
    EXPECT_EQ(statusOf(fx.recordOf(folder->path() + QLatin1Char('/') + fileName(0))),
              QStringLiteral("skipped/alreadyFiled"));
    EXPECT_TRUE(namesIn(pending).isEmpty());
}

// While a batch's worker is held before a set (a slow copy), the sets it
// did are in History within the group's span: committed, so another reader
// of the store sees them. And the batch's journal file, which the held set
// still needs, outlives every commit before that set is recorded.
TEST(GroupCommit, SetsDoneBeforeASlowOneAreCommittedWithinTheSpanAndTheBatchFileStays)
{
    EngineFixture fx;
    QString scans;
    Store::WatchedFolder* folder = folderSortingScans(fx, scans);
    constexpr int files = 4;
    for (int i = 0; i < files; ++i)
        writeAt(folder->path() + QLatin1Char('/') + fileName(i), contentsFor(fileName(i), 64));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString storePath = fx.store->filePath();
    const QString pending = storePath + QStringLiteral("-pending");
    const auto committedMoves = [&storePath] {
        return Store::Reader::count(storePath, Store::Model::moveRecord, Store::statusIs(Store::MoveStatus::moved))
            .value_or(-1);
    };
    BatchGate gate(files - 1);
    engine.chain().setBatchGate(gate.gate());

    QCoro::Task<int> sorting = sortAll(engine, folder);
    ASSERT_TRUE(fx.settle([&] { return gate.held() && engine.progress() && engine.progress()->done == files - 1; }));
    EXPECT_EQ(namesIn(scans).size(), files - 1);
    fx.clock.advance(Sort::MoveBookkeeping::kGroupSpan);
    EXPECT_TRUE(fx.settle([&] { return committedMoves() == files - 1; })) << committedMoves();
    waitForRemovals(engine.bookkeeping());
    EXPECT_EQ(namesIn(pending).size(), 1) << "the held set's journal went before it moved";

    gate.open();
    EXPECT_EQ(QCoro::waitFor(std::move(sorting)), files);
    EXPECT_EQ(namesIn(scans).size(), files);
    EXPECT_EQ(committedMoves(), files);
    EXPECT_TRUE(namesIn(pending).isEmpty());
}

TEST(GroupCommit, FailedSaveKeepsTheJournalSaysSoAndIsTriedAgain)
{
    EngineFixture fx;
    QString scans;
    Store::WatchedFolder* folder = folderSortingScans(fx, scans);
    writeAt(folder->path() + QStringLiteral("/invoice.pdf"), contentsFor(QStringLiteral("invoice"), 64));
    const QString storePath = fx.store->filePath();
    fx.store.reset();
    fx.store = std::move(Store::Context::open(storePath, Store::Context::Options { 10 }).value());
    folder = fx.store->fetch<Store::WatchedFolder>().first();
    Sort::SortEngine& engine = fx.makeEngine();

    // Another program holds the store's write lock while the file moves.
    {
        TestSupport::LockedStore other(storePath);
        ASSERT_TRUE(other.locked());

        EXPECT_EQ(QCoro::waitFor(sortAll(engine, folder)), 1);
        EXPECT_TRUE(existsAt(scans + QStringLiteral("/invoice.pdf")));
        EXPECT_EQ(namesIn(storePath + QStringLiteral("-pending")).size(), 1) << "kept until the record is committed";
        EXPECT_TRUE(engine.saveProblem().has_value());
        EXPECT_EQ(engine.uncommittedJournals(), 1);

        // Still locked at the first retry: nothing is dropped.
        fx.clock.advance(Sort::MoveBookkeeping::kSaveRetry);
        EXPECT_EQ(namesIn(storePath + QStringLiteral("-pending")).size(), 1);
        EXPECT_TRUE(engine.saveProblem().has_value());

        ASSERT_TRUE(other.release());
        fx.clock.advance(Sort::MoveBookkeeping::kSaveRetry);
        EXPECT_FALSE(engine.saveProblem().has_value());
        waitForRemovals(engine.bookkeeping());
        EXPECT_TRUE(namesIn(storePath + QStringLiteral("-pending")).isEmpty());

        EXPECT_EQ(other.value(QStringLiteral("SELECT COUNT(*) FROM MoveRecord WHERE statusRaw = 'moved'")), 1);
    }
}

const char* const kFullVolumeVariable = "TIDEWREN_TEST_FULL_VOLUME";

} // namespace

// A save that failed on a full disk is not tried again while the disk stays
// full, and is made at the first retry after room was freed: the records
// reach the store file, the journal goes and the problem is cleared.
TEST(GroupCommit, AFailedSaveIsMadeOnceTheFullDiskHasRoomAgain)
{
    const QString volume = qEnvironmentVariable(kFullVolumeVariable);
    if (volume.isEmpty()) {
        // The test again, in a program of its own with a small disk at a
        // folder of the test's: the machine's own mounts never change.
        TestSupport::TempDir dir;
        const QString point = dir.makeFolder(QStringLiteral("volume"));
        const int status = TestSupport::runTestAgainOnSmallVolume(kFullVolumeVariable, point, 4 << 20, false);
        if (status == TestSupport::noSmallVolume)
            GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(status, 0) << "the test on the small disk failed: see its output above";
        return;
    }

    // On the small disk.
    const QString storePath = volume + QStringLiteral("/Lumkett/Lumkett.store");
    auto opened = Store::Context::open(storePath);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    std::unique_ptr<Store::Context> store = std::move(opened.value());
    TestSupport::FakeClock clock;
    const QString journals = storePath + QStringLiteral("-pending");
    int saves = 0;
    Sort::MoveBookkeeping books(*store, clock, journals, [&saves] { ++saves; });
    const Engine::MoveJournal journal = Engine::MoveJournal::make();
    ASSERT_TRUE(journal.write(journals).ok());
    books.takeJournal(journal.id);
    Sort::RecordRow row;
    row.fileName = QStringLiteral("invoice.pdf");
    row.sourcePath = QStringLiteral("/home/u/Downloads/invoice.pdf");
    row.destinationPath = QStringLiteral("/home/u/Documents/invoice.pdf");
    row.ruleName = QStringLiteral("Documents");
    books.record({ row }, clock.now());

    ASSERT_TRUE(TestSupport::fillUp(volume));
    EXPECT_FALSE(books.commit());
    ASSERT_TRUE(books.saveProblem().has_value());
    EXPECT_TRUE(books.saveProblem()->contains(QStringLiteral(" is full. Free some space on it")))
        << books.saveProblem()->toStdString();
    EXPECT_EQ(saves, 1);

    // Still full at the retry: nothing is tried in vain, nothing is dropped.
    clock.advance(Sort::MoveBookkeeping::kSaveRetry);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(books.saveProblem().has_value());
    EXPECT_EQ(namesIn(journals).size(), 1);

    ASSERT_TRUE(QFile::remove(volume + QStringLiteral("/filler")));
    clock.advance(Sort::MoveBookkeeping::kSaveRetry);
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(books.saveProblem().has_value()) << books.saveProblem().value_or(QString()).toStdString();
    waitForRemovals(books);
    EXPECT_FALSE(store->hasChanges());
    EXPECT_TRUE(namesIn(journals).isEmpty());
    EXPECT_EQ(TestSupport::readBack(storePath,
                       QStringLiteral("SELECT COUNT(*) FROM MoveRecord WHERE statusRaw = 'moved' AND fileName = "
                                      "'invoice.pdf'")),
              QVariant(1));
}
