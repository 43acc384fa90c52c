#include "platform/Clock.h"

#include <QHash>
#include <QTimer>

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
        const TimerId id = ++m_next;
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        m_timers.insert(id, timer);
        QObject::connect(timer, &QTimer::timeout, context, [this, id, timer, action = std::move(action)] {
            m_timers.remove(id);
            timer->deleteLater();
            action();
        });
        QObject::connect(timer, &QObject::destroyed, context, [this, id] { m_timers.remove(id); });
        timer->start(std::max(delay, std::chrono::milliseconds(0)));
        return id;
    }

    TimerId scheduleAt(const QDateTime& deadline, QObject* context, std::function<void()> action) override
    {
        const TimerId id = ++m_next;
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        m_timers.insert(id, timer);
        auto arm = [this, timer, deadline] {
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
        QObject::connect(timer, &QObject::destroyed, context, [this, id] { m_timers.remove(id); });
        arm();
        return id;
    }

    void cancel(TimerId id) override
    {
        if (QTimer* timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    TimerId m_next = 0;
    QHash<TimerId, QTimer*> m_timers;
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace Platform
