// A store that is not the user's to write, as a start with sudo leaves it:
// SQLite opens it for reading only, and no save succeeds until the program
// opens it again. The failure names the cause and what to do, and no save
// is tried again in vain.

#include "tests/sort/RecordFixture.h"

#include "app/sort/MoveBookkeeping.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TestEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace SortTest;
using Sort::MoveBookkeeping;

namespace {

const char* const kStoreVariable = "TIDEWREN_TEST_READ_ONLY_STORE";

} // namespace

TEST(ReadOnlyStore, ASaveSaysWhoTheStoreBelongsToAndIsNotTriedAgainInVain)
{
    if (qEnvironmentVariableIsEmpty(kStoreVariable)) {
        // The administrator's store in a folder of nobody's, opened by nobody.
        std::string whyNot;
        const auto temporary = TestSupport::folderOfNobodys(whyNot);
        if (!temporary)
            GTEST_SKIP() << whyNot;
        const QString data = temporary->filePath(QStringLiteral("Lumkett"));
        const QString storePath = data + QStringLiteral("/Lumkett.store");
        {
            auto opened = Store::Context::open(storePath);
            ASSERT_TRUE(opened) << opened.error().toStdString();
            opened.value()->insert(new Store::WatchedFolder(QStringLiteral("/home/u/Downloads")));
            ASSERT_TRUE(opened.value()->save());
        }
        ASSERT_EQ(::chown(QFile::encodeName(data).constData(), TestSupport::nobody, TestSupport::nobody), 0);
        for (const char* suffix : { "", "-wal", "-shm" })
            (void)::chmod(QFile::encodeName(storePath + QLatin1String(suffix)).constData(), 0644);

        const auto passed = TestSupport::passesAsNobody(temporary->path(), kStoreVariable, storePath, 60000, whyNot);
        if (!whyNot.empty())
            GTEST_SKIP() << whyNot;
        EXPECT_TRUE(passed);
        return;
    }

    // As nobody.
    const QString storePath = qEnvironmentVariable(kStoreVariable);
    auto opened = Store::Context::open(storePath);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    std::unique_ptr<Store::Context> store = std::move(opened.value());
    EXPECT_TRUE(store->isReadOnly());
    EXPECT_EQ(store->fetch<Store::WatchedFolder>().size(), 1) << "what is stored still reads";

    TestSupport::FakeClock clock;
    int attempts = 0;
    MoveBookkeeping books(*store, clock, storePath + QStringLiteral("-pending"), [&attempts] { ++attempts; });
    Sort::RecordRow row;
    row.fileName = QStringLiteral("report.pdf");
    row.sourcePath = QStringLiteral("/home/u/Downloads/report.pdf");
    row.destinationPath = QStringLiteral("/home/u/Documents/report.pdf");
    books.record({ row }, clock.now());
    EXPECT_FALSE(books.commit());
    ASSERT_TRUE(books.saveProblem().has_value());
    const QString problem = *books.saveProblem();
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Tidewren couldn't save History. ") + storePath
                                   + QStringLiteral(" belongs to the user root, and you have no permission to write "
                                                    "to it. Give it back to your user, for example with sudo chown -R ")))
        << problem.toStdString();
    EXPECT_TRUE(problem.endsWith(QStringLiteral(" Then quit Tidewren and start it again: it saves nothing until then.")))
        << problem.toStdString();
    EXPECT_EQ(attempts, 1);
    clock.advance(MoveBookkeeping::kSaveRetry * 12);
    EXPECT_EQ(attempts, 1) << "a save that cannot succeed is not tried again";
    EXPECT_EQ(clock.pendingTimers(), 0);
}
