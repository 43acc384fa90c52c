#pragma once

// Turns SIGTERM and SIGINT into an ordinary Qt signal on the GUI thread, so that
// a logout or Ctrl+C quits through the normal path and the engine's termination
// work (handled sets written, store saved) still runs. One per process.

#include <QObject>

#include <signal.h>

class QSocketNotifier;

namespace Platform {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};

// Work the start runs before the event loop (an undo left by the last run,
// a large photo put back from its backup) cannot hear TerminationSignals:
// while one of these lives, SIGTERM and SIGINT stop the file work under way
// between its pieces instead (SafeFile's stop, as the program's end does),
// and the program, told by heard() once that work has returned, ends as a
// quit does. Its end gives both signals back what they did before.
class StopWorkOnSignal {
public:
    StopWorkOnSignal();
    ~StopWorkOnSignal();
    StopWorkOnSignal(const StopWorkOnSignal&) = delete;
    StopWorkOnSignal& operator=(const StopWorkOnSignal&) = delete;

    // A signal came while one lived, in this process.
    static bool heard();

private:
    // What each did before.
    struct sigaction m_term { };
    struct sigaction m_int { };
};

} // namespace Platform
