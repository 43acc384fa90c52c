#include "platform/SingleInstance.h"
#include "tests/support/Fifo.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSysInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using Platform::SingleInstance;
using Claim = Platform::SingleInstance::Claim;

namespace {

const QString kName = QStringLiteral("tidewren");

TEST(SingleInstance, SecondCopyHandsOverToTheRunningOne)
{
    TestSupport::TempDir dir;
    SingleInstance first(dir.path(), kName);
    ASSERT_EQ(first.claim(), Claim::running);
    QSignalSpy shown(&first, &SingleInstance::activationRequested);

    SingleInstance second(dir.path(), kName);
    EXPECT_EQ(second.claim(), Claim::handedOver);
    EXPECT_FALSE(second.isPrimary());
    EXPECT_TRUE(shown.wait(5000));
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, AStartWithAnotherRuntimeFolderFindsTheLockBesideTheStore)
{
    TestSupport::TempDir dir;
    const QString data = dir.makeFolder(QStringLiteral("data"));
    SingleInstance first(data, dir.makeFolder(QStringLiteral("runtime-a")), kName);
    ASSERT_EQ(first.claim(), Claim::running);
    QSignalSpy shown(&first, &SingleInstance::activationRequested);
    // The files beside the store are the user's alone, whatever the umask.
    for (const QString& name : QDir(data).entryList(QDir::Files | QDir::Hidden))
        EXPECT_EQ(QFileInfo(data + QLatin1Char('/') + name).permissions() & 0x0077, 0) << name.toStdString();

    SingleInstance second(data, dir.makeFolder(QStringLiteral("runtime-b")), kName);
    EXPECT_EQ(second.claim(), Claim::handedOver);
    EXPECT_TRUE(shown.wait(5000));
}

// Only the kernel's lock of a live process counts, never what the file says:
// a power loss leaves it empty, a crash leaves the number of a process that
// may by now be someone else's.
TEST(SingleInstance, ALockFileThatNoLiveProcessLocksIsTakenWhateverItHolds)
{
    const QList<std::pair<const char*, QByteArray>> leftovers {
        { "empty", QByteArray() },
        { "garbage", QByteArray("\x00\xff not a number \n\n", 18) },
        { "a live process of another user", "1\ntidewren\n" + QSysInfo::machineHostName().toUtf8() + "\n" },
        { "a gone process", "999999999\ntidewren\n" + QSysInfo::machineHostName().toUtf8() + "\n" },
    };
    for (const auto& [what, contents] : leftovers) {
        SCOPED_TRACE(what);
        TestSupport::TempDir dir;
        dir.write(kName + QStringLiteral(".lock"), contents);
        dir.write(kName + QStringLiteral(".socket"), "stale");
        SingleInstance copy(dir.path(), kName);
        EXPECT_EQ(copy.claim(), Claim::running);
        EXPECT_TRUE(copy.problem().isEmpty());

        QSignalSpy shown(&copy, &SingleInstance::activationRequested);
        SingleInstance later(dir.path(), kName);
        EXPECT_EQ(later.claim(), Claim::handedOver);
        EXPECT_TRUE(shown.wait(5000));
    }
}

TEST(SingleInstance, TheLockOfAProcessThatDiedIsFree)
{
    TestSupport::TempDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(kName + QStringLiteral(".lock")));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
        const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &locked, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(locked, 'y');

    // Held by a live process that does not answer: not this copy's to take.
    SingleInstance whileAlive(dir.path(), kName);
    EXPECT_EQ(whileAlive.claim(), Claim::handedOver);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    SingleInstance afterwards(dir.path(), kName);
    EXPECT_EQ(afterwards.claim(), Claim::running);
}

TEST(SingleInstance, ALockPathThatIsNoFileIsNamedWithAWayOutAndNeverWaitedOn)
{
    {
        TestSupport::TempDir dir;
        dir.makeFolder(kName + QStringLiteral(".lock"));
        SingleInstance copy(dir.path(), kName);
        EXPECT_EQ(copy.claim(), Claim::refused);
        EXPECT_EQ(copy.problem(),
                  QStringLiteral("Tidewren can't start: its lock file ") + copy.lockPath()
                      + QStringLiteral(" is a folder. Move that folder away or remove it, then start Tidewren again."));
    }
    {
        TestSupport::TempDir dir;
        TestSupport::FifoGuard fifo(dir.filePath(kName + QStringLiteral(".lock")));
        ASSERT_TRUE(fifo.made());
        SingleInstance copy(dir.path(), kName);
        EXPECT_EQ(copy.claim(), Claim::refused);
        EXPECT_FALSE(fifo.hadToUnblock());
        EXPECT_EQ(copy.problem(),
                  QStringLiteral("Tidewren can't start: its lock file ") + copy.lockPath()
                      + QStringLiteral(" is not a regular file. Remove it (for example with rm in a terminal), then "
                                       "start Tidewren again."));
    }
}

TEST(SingleInstance, ReleasingTheRunningCopyLetsTheNextOneRun)
{
    TestSupport::TempDir dir;
    {
        SingleInstance first(dir.path(), kName);
        ASSERT_EQ(first.claim(), Claim::running);
    }
    SingleInstance next(dir.path(), kName);
    EXPECT_EQ(next.claim(), Claim::running);
}

} // namespace
