// Files of another user bound for another disk. A program that is not the
// administrator takes no lease on such a file and cannot look at that user's
// processes: a writer can be neither seen in /proc nor ruled out. The file
// moves once it has kept its state for the quiet time; a writer the folder
// watchers heard keeps its file for as long as it is paused.

#include "tests/sort/EngineFixture.h"

#include "app/sort/QuietWaits.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "platform/Writers.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using namespace SortTest;
using namespace std::chrono_literals;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

struct FaultsReset {
    ~FaultsReset() { Platform::SafeFile::setTestFaults({}); }
};

// A writer of another user (nobody) that has written the start of a file it
// made and pauses with it open, as a download stalls, until it is let go.
class PausedWriter {
public:
    bool start(const QString& path)
    {
        m_process.start(s("setpriv"),
                        { s("--reuid=65534"), s("--regid=65534"), s("--clear-groups"), s("sh"), s("-c"),
                          s("exec 3>>\"$1\" && printf 'first megabyte' >&3 && echo ready && read line"), s("sh"),
                          path });
        return m_process.waitForStarted() && m_process.waitForReadyRead(10000)
            && m_process.readAllStandardOutput().contains("ready");
    }
    ~PausedWriter()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

// A watched Downloads folder whose ISO images go to another file system, as
// a user who is not the administrator sees another user's files there.
class UnseenWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs the administrator to run a writer of another user";
        otherFolder = TestSupport::folderOnOtherFileSystem(f.dir.path());
        if (!otherFolder)
            GTEST_SKIP() << "no second file system of the test's own";
        folder = f.addFolder(s("Downloads"));
        downloads = folder->path();
        ASSERT_EQ(::chmod(QFile::encodeName(f.dir.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(downloads).constData(), 0777), 0);
        if (!TestSupport::nobodyReaches(downloads))
            GTEST_SKIP() << "nobody cannot reach the test's folders here";
        images = otherFolder->path() + s("/Images");
        f.addRule(folder, s("Images"), s("iso"), images);

        Platform::SafeFile::TestFaults faults;
        faults.lease = EACCES;
        faults.writersUnseen = true;
        Platform::SafeFile::setTestFaults(faults);
        f.makeEngine().start();
    }

    // A file of nobody's in Downloads.
    QString othersFile(const char* name, const QByteArray& contents)
    {
        const QString path = f.dir.write(s("Downloads/") + s(name), contents);
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), TestSupport::nobody, TestSupport::nobody), 0);
        return path;
    }

    static constexpr std::chrono::milliseconds quiet =
        std::chrono::duration_cast<std::chrono::milliseconds>(Sort::QuietWaits::kQuietFor);

    const FaultsReset reset;
    EngineFixture f;
    std::unique_ptr<QTemporaryDir> otherFolder;
    Store::WatchedFolder* folder = nullptr;
    QString downloads;
    QString images;
};

} // namespace

TEST_F(UnseenWriters, AnotherUsersFinishedFileMovesAfterTheQuietTimeAPausedWritersNever)
{
    const QString finished = othersFile("finished.iso", "made with sudo, long done");
    const QString stalled = downloads + s("/stalled.iso");
    PausedWriter writer;
    if (!writer.start(stalled))
        GTEST_SKIP() << "cannot run a writer as another user here";
    ASSERT_TRUE(f.settle([&] { return Platform::Writers::isWriting(stalled); }));

    f.scan(folder);
    // Every half minute until just before the quiet time ends: each pass
    // looks at both files again.
    std::chrono::milliseconds passed = 0ms;
    for (; passed + 30s < quiet; passed += 30s) {
        f.advance(30s);
        EXPECT_EQ(statusOf(f.recordOf(finished)), s("skipped/stillWriting")) << passed.count();
        EXPECT_EQ(statusOf(f.recordOf(stalled)), s("skipped/stillWriting")) << passed.count();
    }
    EXPECT_TRUE(QFile::exists(finished));
    EXPECT_FALSE(QFile::exists(images + s("/finished.iso")));

    for (int step = 0; step < 4 && QFile::exists(finished); ++step)
        f.advance(30s);
    Store::MoveRecord* moved = f.recordOf(finished);
    ASSERT_TRUE(moved);
    EXPECT_EQ(statusOf(moved), s("moved/"));
    EXPECT_EQ(moved->destinationPath(), images + s("/finished.iso"));
    EXPECT_TRUE(moved->note().contains(Sort::QuietWaits::waitedNote())) << moved->note().toStdString();
    EXPECT_FALSE(QFile::exists(finished));
    EXPECT_EQ(TestSupport::readAll(images + s("/finished.iso")), QByteArray("made with sudo, long done"));

    // The paused writer is heard: however long it stays quiet, its file stays whole.
    for (int step = 0; step < 12; ++step)
        f.advance(60s);
    EXPECT_EQ(statusOf(f.recordOf(stalled)), s("skipped/stillWriting"));
    EXPECT_EQ(TestSupport::readAll(stalled), QByteArray("first megabyte"));
    EXPECT_FALSE(QFile::exists(images + s("/stalled.iso")));
}

// A file that changes during its wait (a copy of another user's that went
// on) waits the quiet time again from its change, and then moves as it
// stands after it.
TEST_F(UnseenWriters, AFileThatChangesDuringItsWaitMovesOnceQuietAgain)
{
    const QString growing = othersFile("growing.iso", "first part");
    f.scan(folder);
    EXPECT_EQ(statusOf(f.recordOf(growing)), s("skipped/stillWriting"));
    f.advance(quiet / 2);
    {
        QFile file(growing);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(" and the rest"), 13);
    }
    // Its change is heard; its wait starts again from there.
    std::chrono::milliseconds passed = 0ms;
    for (; passed + 30s < quiet; passed += 30s) {
        f.advance(30s);
        EXPECT_EQ(statusOf(f.recordOf(growing)), s("skipped/stillWriting")) << passed.count();
    }
    EXPECT_FALSE(QFile::exists(images + s("/growing.iso")));

    for (int step = 0; step < 4 && QFile::exists(growing); ++step)
        f.advance(30s);
    Store::MoveRecord* moved = f.recordOf(growing);
    ASSERT_TRUE(moved);
    EXPECT_EQ(statusOf(moved), s("moved/"));
    EXPECT_FALSE(QFile::exists(growing));
    EXPECT_EQ(TestSupport::readAll(images + s("/growing.iso")), QByteArray("first part and the rest"));
}
