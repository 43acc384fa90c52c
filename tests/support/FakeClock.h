#pragma once

// A clock the test moves by hand: timers fire, in due order, only inside
// advance(), sleep() and stepWallClock(). It keeps the three clocks a computer
// has apart: the wall clock, the monotonic clock (stops while asleep) and the
// boot-time clock (counts sleep, ignores wall-clock steps). Single-threaded,
// like the code it drives.

#include "platform/Clock.h"

#include <QList>

namespace TestSupport {

class FakeClock final : public Platform::Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 7), QTime(10, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    TimerId schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override;
    TimerId scheduleThroughSleep(std::chrono::milliseconds delay, QObject* context,
                                 std::function<void()> action) override;
    TimerId scheduleAt(const QDateTime& deadline, QObject* context, std::function<void()> action) override;
    void cancel(TimerId id) override;

    // Time passes with the computer awake: all three clocks move, and every
    // timer that falls due on the way fires in order.
    void advance(std::chrono::milliseconds by);
    // The computer sleeps for `by` and wakes: the wall and boot-time clocks
    // moved, the monotonic one did not.
    void sleep(std::chrono::milliseconds by);
    // The wall clock is set (by hand or by network time), forward or back:
    // only wall-clock deadlines notice.
    void stepWallClock(std::chrono::milliseconds by);
    int pendingTimers() const { return static_cast<int>(m_timers.size()); }

private:
    enum class Kind { monotonic, boot, wall };
    struct Timer {
        TimerId id;
        Kind kind;
        qint64 due; // on the monotonic or boot-time clock
        QDateTime deadline; // on the wall clock
        QPointer<QObject> context;
        std::function<void()> action;
    };
    TimerId add(Kind kind, qint64 due, QDateTime deadline, QObject* context, std::function<void()> action);
    bool isDue(const Timer& timer) const;
    void fireDue();

    QDateTime m_now;
    qint64 m_monotonic = 0;
    qint64 m_boot = 0;
    TimerId m_next = 0;
    QList<Timer> m_timers;
};

} // namespace TestSupport
