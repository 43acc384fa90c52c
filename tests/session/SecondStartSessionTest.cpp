// A second start of the real program in the test's X session, facing a
// running copy that holds the store and never answers (stopped with
// SIGSTOP): after its wait the start says so in a message box and on
// standard error, and ends with a failure status once the box is closed.
// The program waits its full fifteen seconds here: this is the one test
// that does.

#include "tests/session/Session.h"
#include "tests/support/RealProgram.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(SecondStartSession, ARunningCopyThatNeverAnswersIsSaidToInABoxAndOnStandardError)
{
    TW_REQUIRE_SESSION();
    TestSupport::TempDir home;
    // On the session's display and bus.
    const QProcessEnvironment env = TestSupport::programEnvironmentIn(home);

    QProcess running;
    running.setProcessEnvironment(env);
    running.start(s(TIDEWREN_PROGRAM), {});
    const auto endRunning = qScopeGuard([&] {
        // Stopped, it still ends at SIGKILL.
        if (running.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(running.processId()), SIGKILL);
            running.waitForFinished(20000);
        }
    });
    ASSERT_TRUE(running.waitForStarted(10000));
    const QString socket = home.filePath(s("runtime/tidewren.socket"));
    // Its handler for SIGTERM is in place once its start is done and its event loop is about to run.
    ASSERT_TRUE(Session::waitUntil(
        [&] { return QFile::exists(socket) && TestSupport::catchesSignal(running.processId(), SIGTERM); }, 60000))
        << running.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(running.processId()), SIGSTOP), 0);

    QProcess second;
    second.setProcessEnvironment(env);
    QElapsedTimer waited;
    waited.start();
    second.start(s(TIDEWREN_PROGRAM), {});
    const auto endSecond = qScopeGuard([&] {
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished(20000);
        }
    });
    ASSERT_TRUE(second.waitForStarted(10000));
    QByteArray said;
    // The box comes after the program's wait of fifteen seconds.
    const bool boxShown = Session::waitUntil(
        [&] {
            said += second.readAllStandardError();
            return second.state() == QProcess::NotRunning
                || Session::mappedWindowsOf(second.processId()).contains(s("Tidewren"));
        },
        60000);
    ASSERT_TRUE(boxShown && second.state() == QProcess::Running)
        << "the second start ended with status " << second.exitCode() << " after " << waited.elapsed()
        << " ms, showing no box; it said: " << said.toStdString();
    EXPECT_GE(waited.elapsed(), 15000);
    Session::picture(s("second-start-refused"));
    Session::waitUntil([&] {
        said += second.readAllStandardError();
        return said.contains('\n');
    });
    const QByteArray problem = "Tidewren can't start: another copy of Tidewren is using its data in "
        + QFile::encodeName(home.filePath(s(".local/share/Lumkett"))) + " and doesn't answer.";
    EXPECT_TRUE(said.contains(problem)) << said.toStdString();

    // A person closes the box with Return: the start ends, failed.
    ASSERT_TRUE(Session::waitUntil([&] { return Session::processHasXFocus(second.processId()); }));
    Session::pressKeyElsewhere("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    // The stopped copy still holds the store: nothing was handed over to it or taken from it.
    EXPECT_EQ(running.state(), QProcess::Running);
}

} // namespace
