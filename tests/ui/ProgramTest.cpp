// The program as a user starts it: a second start hands over to the running
// copy and leaves, and a termination signal quits the running copy normally.

#include "tests/support/RealProgram.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Offscreen: the program needs no display here.
QProcessEnvironment environmentIn(const TestSupport::TempDir& home, const QString& runtimeName = s("runtime"))
{
    QProcessEnvironment env = TestSupport::programEnvironmentIn(home, runtimeName);
    env.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
    return env;
}

// What the program says when it cannot start, up to `until`; it shows the
// same in a dialog and waits there.
QByteArray saidOnStart(QProcess& program, const TestSupport::TempDir& home, const char* until)
{
    program.setProcessEnvironment(environmentIn(home));
    program.start(s(TIDEWREN_PROGRAM), {});
    QByteArray said;
    if (!program.waitForStarted(10000))
        return said;
    waitFor([&] {
        program.waitForReadyRead(50);
        said += program.readAllStandardError();
        return said.contains(until);
    }, 20000);
    return said;
}

TEST(Program, SecondStartHandsOverAndSignalsQuitNormally)
{
    TestSupport::TempDir home;
    const QString runtime = home.filePath(s("runtime"));
    const QProcessEnvironment env = environmentIn(home);

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(s(TIDEWREN_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString store = home.filePath(s(".local/share/Lumkett/Lumkett.store"));
    const QString socket = runtime + s("/tidewren.socket");
    // Only once the program catches SIGTERM does a termination quit it normally.
    ASSERT_TRUE(waitFor(
        [&] { return QFile::exists(socket) && TestSupport::catchesSignal(first.processId(), SIGTERM); }, 60000))
        << first.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(store));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(s(TIDEWREN_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The running copy let go of its socket on the way out.
    EXPECT_FALSE(QFile::exists(socket));
}

TEST(Program, AStartWithAnotherRuntimeFolderNeverOpensTheSameStore)
{
    // A start from ssh, cron or a second login has its own runtime folder,
    // but the same store: it must hand over too, and its data stay private.
    TestSupport::TempDir home;
    QProcess first;
    first.setProcessEnvironment(environmentIn(home, s("runtime-a")));
    first.start(s(TIDEWREN_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString store = home.filePath(s(".local/share/Lumkett/Lumkett.store"));
    const QString socket = home.filePath(s("runtime-a/tidewren.socket"));
    // Only once the program catches SIGTERM does a termination quit it normally.
    ASSERT_TRUE(waitFor(
        [&] { return QFile::exists(socket) && TestSupport::catchesSignal(first.processId(), SIGTERM); }, 60000))
        << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(environmentIn(home, s("runtime-b")));
    second.start(s(TIDEWREN_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    for (const char* folder : { ".local/share/Lumkett", ".local/state/Tidewren", ".local/state" })
        EXPECT_EQ(QFileInfo(home.filePath(s(folder))).permissions() & 0x0077, 0) << folder;
    EXPECT_EQ(QFileInfo(store).permissions() & 0x0077, 0);
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
}

// A folder or a FIFO where the lock file belongs (what a mistaken command
// leaves) is named with a way out, on standard error too, where a start
// from a script or the session's log shows it; no copy is said to run.
TEST(Program, ALockPathThatIsNoFileSaysWhatToDo)
{
    for (const bool folder : { true, false }) {
        SCOPED_TRACE(folder ? "a folder" : "a FIFO");
        TestSupport::TempDir home;
        const QString lock = home.filePath(s(".local/share/Lumkett/tidewren.lock"));
        QDir().mkpath(QFileInfo(lock).absolutePath());
        if (folder)
            ASSERT_TRUE(QDir().mkpath(lock));
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        QProcess program;
        const QByteArray said = saidOnStart(program, home, "start Tidewren again");
        ASSERT_TRUE(said.contains("start Tidewren again")) << said.toStdString();
        const QByteArray named = QFile::encodeName(lock) + (folder ? " is a folder" : " is not a regular file");
        EXPECT_TRUE(said.contains(named)) << said.toStdString();
        EXPECT_FALSE(said.contains("already running")) << said.toStdString();
        EXPECT_FALSE(QFile::exists(home.filePath(s(".local/share/Lumkett/Lumkett.store"))));
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(5000));
    }
}

TEST(Program, AStoreThatIsNoDatabaseSaysWhatToDoAndASignalEndsTheDialog)
{
    TestSupport::TempDir home;
    const QString store = home.write(s(".local/share/Lumkett/Lumkett.store"), QByteArray(8192, 'x'));
    QProcess program;
    const QByteArray said = saidOnStart(program, home, "start afresh");
    ASSERT_TRUE(said.contains("start afresh")) << said.toStdString();
    EXPECT_TRUE(said.contains(QFile::encodeName(store))) << said.toStdString();
    // The error dialog is up now; a logout sends SIGTERM.
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(TestSupport::readAll(store), QByteArray(8192, 'x'));
}

} // namespace
