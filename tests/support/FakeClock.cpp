/*
 * Stands in for real time with three clocks that move only when told to: one that stops during
 * sleep, one that runs through it, and the wall clock. The schedule calls put timers in one list,
 * each tied to one of the clocks. Moving a clock then runs those that have come due, on the
 * caller's thread and before the call returns.
 */
#include "tests/support/FakeClock.h"

#include <QCoreApplication>

namespace TestSupport {

FakeClock::FakeClock(QDateTime start)
    : m_now(std::move(start))
{
}

Platform::Clock::TimerId FakeClock::add(Kind kind, qint64 due, QDateTime deadline, QObject* context,
                                        std::function<void()> action)
{
    const TimerId id = ++m_next;
    m_timers.append({ id, kind, due, std::move(deadline), context, std::move(action) });
    return id;
}

Platform::Clock::TimerId FakeClock::schedule(std::chrono::milliseconds delay, QObject* context,
                                             std::function<void()> action)
{
    // A negative delay counts as none. Even then the action waits for the next move of a clock.
    return add(Kind::monotonic, m_monotonic + std::max<qint64>(0, delay.count()), {}, context, std::move(action));
}

Platform::Clock::TimerId FakeClock::scheduleThroughSleep(std::chrono::milliseconds delay, QObject* context,
                                                         std::function<void()> action)
{
    return add(Kind::boot, m_boot + std::max<qint64>(0, delay.count()), {}, context, std::move(action));
}

Platform::Clock::TimerId FakeClock::scheduleAt(const QDateTime& deadline, QObject* context,
                                               std::function<void()> action)
{
    // Wall timers are judged by their deadline, so the 0 is not used.
    return add(Kind::wall, 0, deadline, context, std::move(action));
}

void FakeClock::cancel(TimerId id)
{
    m_timers.removeIf([id](const Timer& t) { return t.id == id; });
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    // Awake, the three clocks move together; step to each timer due on the way.
    const qint64 target = m_monotonic + by.count();
    // With timers due at 30 and 50, advancing by 100 goes 30, 20, 50, so each action sees its own
    // time. The list is read again every round, which catches timers added on the way.
    for (;;) {
        qint64 step = target - m_monotonic;
        for (const Timer& t : m_timers) {
            if (t.kind == Kind::monotonic)
                step = std::min(step, t.due - m_monotonic);
            else if (t.kind == Kind::boot)
                step = std::min(step, t.due - m_boot);
            else
                step = std::min(step, m_now.msecsTo(t.deadline));
        }
        // An overdue timer would give a negative step; the clocks must not run backwards.
        step = std::max<qint64>(step, 0);
        m_now = m_now.addMSecs(step);
        m_monotonic += step;
        m_boot += step;
        fireDue();
        // Queued events run before the next step, as they may set new timers.
        QCoreApplication::processEvents();
        if (m_monotonic >= target)
            break;
    }
}

void FakeClock::sleep(std::chrono::milliseconds by)
{
    // The monotonic clock stands still. Everything due during the sleep fires at its end, in one
    // go.
    m_now = m_now.addMSecs(by.count());
    m_boot += by.count();
    fireDue();
}

void FakeClock::stepWallClock(std::chrono::milliseconds by)
{
    m_now = m_now.addMSecs(by.count());
    fireDue();
}

bool FakeClock::isDue(const Timer& timer) const
{
    switch (timer.kind) {
    case Kind::monotonic:
        return timer.due <= m_monotonic;
    case Kind::boot:
        return timer.due <= m_boot;
    case Kind::wall:
        return timer.deadline <= m_now;
    }
    return false;
}

void FakeClock::fireDue()
{
    for (;;) {
        // Timers due together run in the order they were added, not by due time.
        auto it = std::find_if(m_timers.begin(), m_timers.end(), [this](const Timer& t) { return isDue(t); });
        if (it == m_timers.end())
            return;
        Timer timer = *it;
        // Removed before its action runs, because the action may add or cancel timers and leave
        // the iterator invalid.
        m_timers.erase(it);
        // Without a context the timer is dropped unrun.
        if (timer.context)
            timer.action();
    }
}

} // namespace TestSupport
