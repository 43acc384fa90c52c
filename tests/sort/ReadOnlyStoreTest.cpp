// A store that is not the user's to write, as a start with sudo leaves it:
// SQLite opens it for reading only, and no save succeeds until the program
// opens it again. The failure names the cause and what to do, and no save
// is tried again in vain.

#include "tests/sort/RecordFixture.h"

#include "app/sort/MoveBookkeeping.h"
#include "tests/support/AsNobody.h"
#include "tests/support/RootsStore.h"
#include "tests/support/TestEnvironment.h"

#include <QCoroTask>

#include <unistd.h>

using namespace SortTest;
using Sort::MoveBookkeeping;

namespace {

// Checks in two passes what the program does over a store it may read but not write. The first
// pass finds the environment variable empty, builds a store of root's inside a folder of nobody's,
// and starts the test again as nobody with a path in that variable. The second pass finds the
// path, opens the store and makes the checks. One test drives the bookkeeping alone and looks at
// its message and its timers, the other drives a whole engine and looks at the files on disk.
const char* const kStoreVariable = "TIDEWREN_TEST_READ_ONLY_STORE";

} // namespace

// Drives MoveBookkeeping without an engine, so that the one commit below and the fake clock are
// the whole cause of what the counter shows.
TEST(ReadOnlyStore, ASaveSaysWhoTheStoreBelongsToAndIsNotTriedAgainInVain)
{
    // The variable alone decides which half runs, so the return at the end of this block matters:
    // without it the first pass would go on with an empty path.
    if (qEnvironmentVariableIsEmpty(kStoreVariable)) {
        // The administrator's store in a folder of nobody's, opened by nobody.
        std::string whyNot;
        const auto temporary = TestSupport::folderOfNobodys(whyNot);
        // Where no such folder can be had the test is skipped with the reason, not failed.
        if (!temporary)
            GTEST_SKIP() << whyNot;
        const QString storePath = temporary->filePath(QStringLiteral("Lumkett/Lumkett.store"));
        ASSERT_TRUE(TestSupport::leaveRootsStore(temporary->path(), [](Store::Context& store) {
            store.insert(new Store::WatchedFolder(QStringLiteral("/home/u/Downloads")));
        }));
        TestSupport::runAgainAsNobody(temporary->path(), kStoreVariable, storePath, 60000);
        return;
    }

    // As nobody.
    const QString storePath = qEnvironmentVariable(kStoreVariable);
    // Opening succeeds although the store cannot be written. The refusal shows up later, at the
    // commit.
    auto opened = Store::Context::open(storePath);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    std::unique_ptr<Store::Context> store = std::move(opened.value());
    EXPECT_TRUE(store->isReadOnly());
    EXPECT_EQ(store->fetch<Store::WatchedFolder>().size(), 1) << "what is stored still reads";

    TestSupport::FakeClock clock;
    int attempts = 0;
    // The callback counts save attempts. It holds a reference to attempts, which is declared first
    // and so outlives books.
    MoveBookkeeping books(*store, clock, storePath + QStringLiteral("-pending"), [&attempts] { ++attempts; });
    Sort::RecordRow row;
    row.fileName = QStringLiteral("report.pdf");
    row.sourcePath = QStringLiteral("/home/u/Downloads/report.pdf");
    row.destinationPath = QStringLiteral("/home/u/Documents/report.pdf");
    // The record has to be handed over first, so that the commit has something to save and can
    // fail.
    books.record({ row }, clock.now());
    EXPECT_FALSE(books.commit());
    // Has to stop the test on failure, because the next statement dereferences the optional.
    ASSERT_TRUE(books.saveProblem().has_value());
    const QString problem = *books.saveProblem();
    // Only the start and the end of the sentence are compared. What follows "chown -R" is left
    // open, so a change to that argument does not fail here.
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Tidewren couldn't save History. ") + storePath
                                   + QStringLiteral(" belongs to the user root, and you have no permission to write "
                                                    "to it. Give it back to your user, for example with sudo chown -R ")))
        << problem.toStdString();
    EXPECT_TRUE(problem.endsWith(QStringLiteral(" Then quit Tidewren and start it again: it saves nothing until then.")))
        << problem.toStdString();
    EXPECT_EQ(attempts, 1);
    // Twelve retry intervals go by at once, so a retry set for the usual interval would have
    // raised the counter to 2 or more.
    clock.advance(MoveBookkeeping::kSaveRetry * 12);
    EXPECT_EQ(attempts, 1) << "a save that cannot succeed is not tried again";
    // The counter alone would miss a retry set for later than twelve intervals. An empty timer
    // list rules that out too.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// The same store, and files the user may move: a planned sort, a move once
// and an undo are each refused by the engine itself, and every file stays
// where History says it is.
TEST(ReadOnlyStore, NothingMovesOrGoesBackThatTheStoreCouldNotRecord)
{
    // A variable of its own, since it carries the folder, while kStoreVariable carries the path of
    // the store itself.
    const char* const variable = "TIDEWREN_TEST_READ_ONLY_STORE_FOLDER";
    if (qEnvironmentVariableIsEmpty(variable)) {
        std::string whyNot;
        const auto temporary = TestSupport::folderOfNobodys(whyNot);
        if (!temporary)
            GTEST_SKIP() << whyNot;
        const QString downloads = temporary->filePath(QStringLiteral("Downloads"));
        // One file for each direction: report.pdf still waits to be sorted, and letter.pdf already
        // stands where its record below says it went.
        writeAt(downloads + QStringLiteral("/report.pdf"), contentsFor(QStringLiteral("report")));
        writeAt(downloads + QStringLiteral("/Documents/letter.pdf"), contentsFor(QStringLiteral("letter")));
        ASSERT_TRUE(TestSupport::leaveRootsStore(temporary->path(), [&](Store::Context& store) {
            auto* folder = new Store::WatchedFolder(downloads);
            store.insert(folder);
            // The rule catches pdf files and leads to Downloads/Documents, so report.pdf has a
            // place to go and stays only because the engine refuses.
            auto* rule = new Store::Rule(QStringLiteral("PDFs"), folder, downloads + QStringLiteral("/Documents"));
            rule->setConditionsData(Engine::encodeConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
                Engine::Condition::Comparison::equals, QStringLiteral("pdf") } }));
            store.insert(rule);
            auto* moved = new Store::MoveRecord(QStringLiteral("letter.pdf"), downloads + QStringLiteral("/letter.pdf"),
                downloads + QStringLiteral("/Documents/letter.pdf"), QStringLiteral("PDFs"));
            // Makes the record one that can be undone. The undo further down relies on it.
            moved->setStatus(Store::MoveStatus::moved);
            store.insert(moved);
        }));
        // The two folders change hands as well as the files, because a rename needs write
        // permission on the folders. Otherwise a file could stay put for lack of permission and
        // the test would pass without the engine refusing anything.
        for (const QString& path : QStringList { downloads, downloads + QStringLiteral("/Documents"),
                 downloads + QStringLiteral("/report.pdf"), downloads + QStringLiteral("/Documents/letter.pdf") })
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), TestSupport::nobody, TestSupport::nobody), 0);

        TestSupport::runAgainAsNobody(temporary->path(), variable, temporary->path(), 60000);
        return;
    }

    // As nobody, who may move the files but not write the store.
    const QString folder = qEnvironmentVariable(variable);
    const QString downloads = folder + QStringLiteral("/Downloads");
    EngineFixture f;
    auto opened = Store::Context::open(folder + QStringLiteral("/Lumkett/Lumkett.store"));
    ASSERT_TRUE(opened) << opened.error().toStdString();
    // The read-only store replaces the fixture's own before makeEngine is called, so that the
    // engine is built over it.
    f.store = std::move(opened.value());
    ASSERT_TRUE(f.store->isReadOnly());
    Sort::SortEngine& engine = f.makeEngine();
    const QList<Store::WatchedFolder*> folders = f.store->fetch<Store::WatchedFolder>();
    ASSERT_EQ(folders.size(), 1);

    // The result is the number of files sorted.
    EXPECT_EQ(QCoro::waitFor(sortAll(engine, folders.first())), 0);
    EXPECT_TRUE(existsAt(downloads + QStringLiteral("/report.pdf")));
    EXPECT_FALSE(existsAt(downloads + QStringLiteral("/Documents/report.pdf")));

    // This record lives only in memory, as the store cannot save it. It gives sortSkippedNow a
    // skipped file to act on.
    auto* skipped = new Store::MoveRecord(QStringLiteral("report.pdf"), downloads + QStringLiteral("/report.pdf"),
        downloads + QStringLiteral("/report.pdf"), QString());
    skipped->setStatus(Store::MoveStatus::skipped);
    f.store->insert(skipped);
    EXPECT_FALSE(QCoro::waitFor(engine.sortSkippedNow(skipped, downloads + QStringLiteral("/Documents"))));
    EXPECT_TRUE(existsAt(downloads + QStringLiteral("/report.pdf")));

    // A scan sorts nothing either, however long it is given.
    f.scan(folders.first());
    // Far longer than the two seconds a file's size must hold still, so waiting to settle cannot
    // be why the file stays.
    f.advance(std::chrono::minutes(10));
    EXPECT_TRUE(existsAt(downloads + QStringLiteral("/report.pdf")));

    // Looked up by source path, the place the letter would return to.
    Store::MoveRecord* moved = f.recordOf(downloads + QStringLiteral("/letter.pdf"));
    ASSERT_NE(moved, nullptr);
    // False means refused at once, not begun and failed later.
    EXPECT_FALSE(engine.undo(moved));
    EXPECT_TRUE(existsAt(downloads + QStringLiteral("/Documents/letter.pdf")));
    EXPECT_FALSE(existsAt(downloads + QStringLiteral("/letter.pdf")));
    EXPECT_EQ(moved->status(), Store::MoveStatus::moved);
    // Problems are kept by record id, so the refusal is found under the record it concerns.
    EXPECT_EQ(engine.undoProblems().value(moved->id()),
        QStringLiteral("Tidewren can't save History, so it undoes nothing."));
    // The file is looked at once more after the engine has settled, in case work begun by the
    // calls above was still running.
    EXPECT_TRUE(f.settleEngine());
    EXPECT_TRUE(existsAt(downloads + QStringLiteral("/Documents/letter.pdf")));
}
