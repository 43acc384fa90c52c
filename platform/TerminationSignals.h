#pragma once

// Turns SIGTERM and SIGINT into an ordinary Qt signal on the GUI thread, so that
// a logout or Ctrl+C quits through the normal path and the engine's termination
// work (handled sets written, store saved) still runs. One per process.

#include <QObject>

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

} // namespace Platform
