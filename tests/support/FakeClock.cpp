#include "tests/support/FakeClock.h"

#include <QCoreApplication>

namespace TestSupport {

FakeClock::FakeClock(QDateTime start)
    : m_now(std::move(start))
{
}

Platform::Clock::TimerId FakeClock::schedule(std::chrono::milliseconds delay, QObject* context,
                                             std::function<void()> action)
{
    const TimerId id = ++m_next;
    m_timers.append({ id, m_monotonic + std::max<qint64>(0, delay.count()), {}, context, std::move(action) });
    return id;
}

Platform::Clock::TimerId FakeClock::scheduleAt(const QDateTime& deadline, QObject* context,
                                               std::function<void()> action)
{
    const TimerId id = ++m_next;
    m_timers.append({ id, -1, deadline, context, std::move(action) });
    return id;
}

void FakeClock::cancel(TimerId id)
{
    m_timers.removeIf([id](const Timer& t) { return t.id == id; });
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_monotonic + by.count();
    const QDateTime wallTarget = m_now.addMSecs(by.count());
    for (;;) {
        // The next monotonic timer due on the way, if any.
        qint64 next = target;
        for (const Timer& t : m_timers)
            if (t.dueMonotonic >= 0 && t.dueMonotonic < next)
                next = t.dueMonotonic;
        m_now = m_now.addMSecs(next - m_monotonic);
        m_monotonic = next;
        fireDue();
        QCoreApplication::processEvents();
        if (m_monotonic >= target)
            break;
    }
    m_now = wallTarget;
    fireDue();
}

void FakeClock::jumpWallClock(std::chrono::milliseconds by)
{
    m_now = m_now.addMSecs(by.count());
    fireDue();
}

void FakeClock::fireDue()
{
    for (;;) {
        auto it = std::find_if(m_timers.begin(), m_timers.end(), [this](const Timer& t) {
            return t.dueMonotonic >= 0 ? t.dueMonotonic <= m_monotonic : t.deadline <= m_now;
        });
        if (it == m_timers.end())
            return;
        Timer timer = *it;
        m_timers.erase(it);
        if (timer.context)
            timer.action();
    }
}

} // namespace TestSupport
