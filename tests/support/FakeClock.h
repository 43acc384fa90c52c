#pragma once

// A clock the test moves by hand: timers fire, in due order, only inside
// advance(). Single-threaded, like the code it drives.

#include "platform/Clock.h"

#include <QList>

namespace TestSupport {

class FakeClock final : public Platform::Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 7), QTime(10, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    TimerId schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override;
    TimerId scheduleAt(const QDateTime& deadline, QObject* context, std::function<void()> action) override;
    void cancel(TimerId id) override;

    // Moves time on, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by);
    // The wall clock jumps (a computer that slept): monotonic timers do not move,
    // wall-clock deadlines that passed fire.
    void jumpWallClock(std::chrono::milliseconds by);
    int pendingTimers() const { return static_cast<int>(m_timers.size()); }

private:
    struct Timer {
        TimerId id;
        qint64 dueMonotonic; // -1 for a wall-clock deadline
        QDateTime deadline;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    void fireDue();

    QDateTime m_now;
    qint64 m_monotonic = 0;
    TimerId m_next = 0;
    QList<Timer> m_timers;
};

} // namespace TestSupport
