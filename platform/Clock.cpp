/*
 * Runs callbacks after a delay or at a wall-clock time, through Qt's event loop. The schedule
 * methods file a QTimer or a QSocketNotifier under a fresh id, with the context object as its
 * parent. Firing, cancelling and the death of the context each remove the entry, so the two maps
 * hold only waits that are still pending.
 */
#include "platform/Clock.h"

#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

namespace Platform {

namespace {

// Monotonic timers stop while the computer sleeps; wall-clock deadlines are
// therefore re-checked at least this often.
constexpr std::chrono::milliseconds kWallClockRecheck { 30000 };

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    TimerId schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override
    {
        // One counter serves both maps, so an id names a single wait in either of them. The first
        // id is 1.
        const TimerId id = ++m_next;
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        m_timers.insert(id, timer);
        QObject::connect(timer, &QTimer::timeout, context, [this, id, timer, action = std::move(action)] {
            // The entry goes before the action runs, so an action that cancels its own id finds
            // nothing. Deletion is deferred because the timer is still emitting its signal.
            m_timers.remove(id);
            timer->deleteLater();
            action();
        });
        // A context that dies first deletes the timer as its child; without this, cancel would
        // find a dangling pointer.
        QObject::connect(timer, &QObject::destroyed, [this, id] { m_timers.remove(id); });
        timer->start(std::max(delay, std::chrono::milliseconds(0)));
        return id;
    }

    TimerId scheduleThroughSleep(std::chrono::milliseconds delay, QObject* context,
                                 std::function<void()> action) override
    {
        // Qt's timers run on the monotonic clock; a timer file on the boot-time
        // clock fires on waking when its time passed during sleep.
        const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        // Without a timer file the wait still happens, but on the monotonic clock, so time asleep
        // is not counted.
        if (fd < 0)
            return schedule(delay, context, std::move(action));
        const qint64 ms = std::max<qint64>(delay.count(), 0);
        itimerspec spec {};
        // Whole seconds and the rest in nanoseconds: 90500 ms becomes 90 s and 500000000 ns.
        spec.it_value.tv_sec = static_cast<time_t>(ms / 1000);
        spec.it_value.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
        if (ms == 0)
            spec.it_value.tv_nsec = 1; // zero would disarm it
        if (::timerfd_settime(fd, 0, &spec, nullptr) != 0) {
            ::close(fd);
            return schedule(delay, context, std::move(action));
        }
        const TimerId id = ++m_next;
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
        m_sleepers.insert(id, notifier);
        // No context object: the notifier goes with its context, whose own
        // connections are already cut by then, and its id must still be forgotten.
        QObject::connect(notifier, &QObject::destroyed, [this, id, fd] {
            m_sleepers.remove(id);
            ::close(fd);
        });
        QObject::connect(notifier, &QSocketNotifier::activated, context,
                         [this, id, fd, notifier, action = std::move(action)] {
                             quint64 expirations = 0;
                             // EAGAIN means the timer has not expired: the wake-up was a false one
                             // and the wait stays in place.
                             if (::read(fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN)
                                 return;
                             // Stops further activations until the deferred deletion, whose
                             // destroyed signal closes the descriptor.
                             notifier->setEnabled(false);
                             m_sleepers.remove(id);
                             notifier->deleteLater();
                             action();
                         });
        return id;
    }

    TimerId scheduleAt(const QDateTime& deadline, QObject* context, std::function<void()> action) override
    {
        const TimerId id = ++m_next;
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        m_timers.insert(id, timer);
        auto arm = [this, timer, deadline] {
            // A deadline 70 s away is waited for in steps of 30, 30 and 10 s; one already past
            // gives 0 and fires on the next turn of the event loop.
            const qint64 left = std::max<qint64>(0, now().msecsTo(deadline));
            timer->start(std::min(std::chrono::milliseconds(left), kWallClockRecheck));
        };
        QObject::connect(timer, &QTimer::timeout, context, [this, id, timer, deadline, arm, action = std::move(action)] {
            if (now() < deadline) {
                arm();
                return;
            }
            m_timers.remove(id);
            timer->deleteLater();
            action();
        });
        QObject::connect(timer, &QObject::destroyed, [this, id] { m_timers.remove(id); });
        arm();
        return id;
    }

    void cancel(TimerId id) override
    {
        // take gives null for an unknown id, so cancelling twice or after firing does nothing.
        if (QTimer* timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
        if (QSocketNotifier* notifier = m_sleepers.take(id)) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }

private:
    TimerId m_next = 0;
    QHash<TimerId, QTimer*> m_timers;
    QHash<TimerId, QSocketNotifier*> m_sleepers;
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace Platform
