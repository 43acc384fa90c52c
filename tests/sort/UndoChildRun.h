#pragma once

// A run of the undo tests' child program (the real engine in a process of
// its own, on a store and a watched folder the test made), and what it said.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <csignal>
#include <optional>
#include <string>

#include <unistd.h>

namespace SortTest {

struct ChildRun {
    bool finished = false; // ran to its end, not killed
    QByteArray output;
    // How it ended, for a failure's message.
    std::string how() const { return output.toStdString(); }
};

// Runs the child; with a kill, SIGKILL comes `killAfterUs` after it says
// "go", and `tookUs` is how long the work from "go" to "done" took when it
// was not killed.
inline ChildRun runChild(const QStringList& arguments, std::optional<qint64> killAfterUs = {},
                         qint64* tookUs = nullptr)
{
    ChildRun run;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(TW_UNDO_CHILD), arguments);
    if (!child.waitForStarted(10000))
        return run;
    QElapsedTimer since;
    bool went = false;
    while (child.state() == QProcess::Running && !went) {
        if (!child.waitForReadyRead(60000))
            break;
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            run.output += line;
            if (line == "go\n") {
                since.start();
                went = true;
            }
        }
    }
    if (went && killAfterUs) {
        ::usleep(static_cast<useconds_t>(*killAfterUs));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    }
    child.waitForFinished(120000);
    run.output += child.readAll();
    if (tookUs && went)
        *tookUs = since.nsecsElapsed() / 1000;
    run.finished = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!run.finished && !killAfterUs)
        run.output += QByteArray(child.exitStatus() == QProcess::CrashExit ? "crashed" : "exit code ")
            + QByteArray::number(child.exitCode()) + " after " + QByteArray::number(since.isValid() ? since.elapsed() : -1)
            + " ms from go";
    return run;
}

// The files the child said it sorted ("sorted N"); -1 when it did not say.
inline int sortedBy(const ChildRun& run)
{
    const qsizetype at = run.output.lastIndexOf("sorted ");
    return at < 0 ? -1 : run.output.mid(at + 7).trimmed().toInt();
}

} // namespace SortTest
