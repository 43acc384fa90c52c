#include "platform/SingleInstance.h"
#include "tests/support/Fifo.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSysInfo>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <future>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using Platform::SingleInstance;
using Claim = Platform::SingleInstance::Claim;

namespace {

const QString kName = QStringLiteral("tidewren");

// What a start came to: its claim, and whether it runs as the primary copy.
using Outcome = std::pair<Claim, bool>;

// A start beside the running copy, claiming from a thread of its own.
std::future<Outcome> startBeside(const QString& lockFolder, const QString& socketFolder,
                                 std::chrono::milliseconds patience = SingleInstance::kPatience)
{
    return std::async(std::launch::async, [=] {
        SingleInstance copy(lockFolder, socketFolder, kName);
        const Claim claim = copy.claim(patience);
        return Outcome(claim, copy.isPrimary());
    });
}

// Runs the event loop, as the running copy's does, until the start is done.
Outcome finishBeside(std::future<Outcome>& claiming)
{
    while (claiming.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return claiming.get();
}

// Runs the event loop until the start is done: it handed over to the running
// copy, which was asked once to show itself.
void expectHandedOver(std::future<Outcome>& claiming, const QSignalSpy& shown)
{
    const auto [claim, primary] = finishBeside(claiming);
    EXPECT_EQ(claim, Claim::handedOver);
    EXPECT_FALSE(primary);
    EXPECT_EQ(shown.count(), 1);
}

Claim claimBeside(const QString& lockFolder, const QString& socketFolder,
                  std::chrono::milliseconds patience = SingleInstance::kPatience)
{
    auto claiming = startBeside(lockFolder, socketFolder, patience);
    return finishBeside(claiming).first;
}

Claim claimBeside(const QString& folder, std::chrono::milliseconds patience = SingleInstance::kPatience)
{
    return claimBeside(folder, folder, patience);
}

// The number of times the file at `path` is opened, as the kernel tells.
class Opens {
public:
    explicit Opens(const QString& path)
        : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd >= 0)
            (void)::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~Opens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Waits, in bounded time, until the file was opened `count` times.
    bool reach(int count)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_count < count && waited.elapsed() < 20000) {
            pollfd ready { m_fd, POLLIN, 0 };
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                m_count += (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_count >= count;
    }

private:
    int m_fd;
    int m_count = 0;
};

TEST(SingleInstance, SecondCopyHandsOverToTheRunningOne)
{
    TestSupport::TempDir dir;
    SingleInstance first(dir.path(), kName);
    ASSERT_EQ(first.claim(), Claim::running);
    QSignalSpy shown(&first, &SingleInstance::activationRequested);

    EXPECT_EQ(claimBeside(dir.path()), Claim::handedOver);
    EXPECT_EQ(shown.count(), 1) << "answered once it had shown itself";
}

// This process's one listening local socket, the running copy's; -1 when
// there is none, or more than one.
int listeningDescriptor()
{
    int found = -1;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = entry.toInt();
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_storage address {};
        socklen_t addressSize = sizeof address;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) != 0
            || address.ss_family != AF_UNIX)
            continue;
        if (found >= 0)
            return -1;
        found = fd;
    }
    return found;
}

// Waits, in bounded time and without running the event loop, until a start
// has connected to the running copy and waits to be accepted.
bool connectionWaiting()
{
    const int fd = listeningDescriptor();
    if (fd < 0)
        return false;
    pollfd ready { fd, POLLIN, 0 };
    return ::poll(&ready, 1, 20000) == 1;
}

// A copy busy with its start holds the lock and listens before its event
// loop runs: the request waits in its socket, the start waits for the
// answer, and the copy shows itself once it gets to it.
TEST(SingleInstance, ACopyStillStartingIsHandedOverToLater)
{
    TestSupport::TempDir dir;
    SingleInstance first(dir.path(), kName);
    ASSERT_EQ(first.claim(), Claim::running);
    QSignalSpy shown(&first, &SingleInstance::activationRequested);

    auto claiming = startBeside(dir.path(), dir.path());
    ASSERT_TRUE(connectionWaiting());
    // The start is done: the event loop runs.
    expectHandedOver(claiming, shown);
}

// Holding the lock, a copy that starts makes its socket a moment later. A
// start meanwhile finds nobody listening, asks again, and hands over once
// the copy listens.
TEST(SingleInstance, AStartWhileTheRunningCopyIsNotListeningYetHandsOverOnceItIs)
{
    TestSupport::TempDir dir;
    const QString data = dir.makeFolder(QStringLiteral("data"));
    const QString runtime = dir.makeFolder(QStringLiteral("runtime"));
    SingleInstance first(data, runtime, kName);
    ASSERT_EQ(first.claim(), Claim::running);
    QSignalSpy shown(&first, &SingleInstance::activationRequested);
    // Not listening yet, as far as a start can tell: no socket where the address says.
    const QString socket = first.socketPath();
    const QString aside = dir.filePath(QStringLiteral("socket-not-yet"));
    ASSERT_TRUE(QFile::rename(socket, aside));

    Opens opens(first.addressPath());
    auto claiming = startBeside(data, dir.makeFolder(QStringLiteral("runtime-b")));
    // The start looked for the socket twice, and found nobody either time.
    ASSERT_TRUE(opens.reach(2));
    EXPECT_EQ(claiming.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_TRUE(QFile::rename(aside, socket));
    expectHandedOver(claiming, shown);
}

// A copy that takes the request and never answers (stopped with SIGSTOP, or
// hung) is not handed over to: the user would be left with no window and no
// word. After the wait the start says so.
TEST(SingleInstance, ARunningCopyThatNeverAnswersIsSaidToAfterTheWait)
{
    TestSupport::TempDir dir;
    SingleInstance silent(dir.path(), kName);
    ASSERT_EQ(silent.claim(), Claim::running);
    QSignalSpy shown(&silent, &SingleInstance::activationRequested);

    // This thread runs no event loop while the start waits: the copy listens and never answers.
    SingleInstance start(dir.path(), kName);
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(start.claim(std::chrono::milliseconds(300)), Claim::refused);
    EXPECT_GE(waited.elapsed(), 300);
    EXPECT_FALSE(start.isPrimary());
    EXPECT_EQ(start.problem(),
              QStringLiteral("Tidewren can't start: another copy of Tidewren is using its data in ") + dir.path()
                  + QStringLiteral(" and doesn't answer. If it is quitting, start Tidewren again in a moment; if "
                                   "not, quit that copy (or end it in a system monitor), then start Tidewren again."));
    EXPECT_EQ(shown.count(), 0);
}

// The running copy is ending: it no longer answers, and holds the lock until
// it is gone. A start meanwhile waits for it and then runs; handed over to
// the copy that is ending, it would leave none running.
TEST(SingleInstance, AStartWhileTheRunningCopyEndsWaitsForItAndThenRuns)
{
    TestSupport::TempDir dir;
    const QString data = dir.makeFolder(QStringLiteral("data"));
    const QString runtime = dir.makeFolder(QStringLiteral("runtime"));
    auto ending = std::make_unique<SingleInstance>(data, runtime, kName);
    ASSERT_EQ(ending->claim(), Claim::running);
    ending->stopAnswering();
    EXPECT_FALSE(QFileInfo::exists(ending->addressPath()));

    Opens opens(ending->lockPath());
    auto claiming = startBeside(data, runtime);
    // Opened twice: the start found the lock held at least once, and tries again.
    EXPECT_TRUE(opens.reach(2));
    ending.reset();
    const auto [claim, primary] = claiming.get();
    EXPECT_EQ(claim, Claim::running);
    EXPECT_TRUE(primary);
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

    EXPECT_EQ(claimBeside(data, dir.makeFolder(QStringLiteral("runtime-b"))), Claim::handedOver);
    EXPECT_EQ(shown.count(), 1);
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
        EXPECT_EQ(claimBeside(dir.path()), Claim::handedOver);
        EXPECT_EQ(shown.count(), 1);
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

    // Held by a live process that does not answer: not this copy's to take,
    // and after a while of waiting for it, said so.
    SingleInstance whileAlive(dir.path(), kName);
    EXPECT_EQ(whileAlive.claim(std::chrono::milliseconds(300)), Claim::refused);
    EXPECT_FALSE(whileAlive.isPrimary());
    EXPECT_EQ(whileAlive.problem(),
              QStringLiteral("Tidewren can't start: another copy of Tidewren is using its data in ") + dir.path()
                  + QStringLiteral(" and doesn't answer. If it is quitting, start Tidewren again in a moment; if "
                                   "not, quit that copy (or end it in a system monitor), then start Tidewren again."));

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
