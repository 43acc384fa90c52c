#pragma once

// Lets worker threads and queued work finish: runs the event loop until
// `done` holds, in bounded real time. No timer of a fake clock fires. The
// deadline only ends a wait that failed: it is generous for a two-core
// machine under load, where a survey of thousands of files or a sort that
// flushes to a busy disk takes seconds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace TestSupport {

inline constexpr int settleTimeoutMs = 30000;

inline bool settle(const std::function<bool()>& done, int timeoutMs = settleTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return true;
}

} // namespace TestSupport
