/*
 * Keeps pending timers in one unsorted list, with due times in milliseconds on current(), which is
 * real elapsed time plus skipped time. The schedule calls all end in add(), and a change to the
 * list is followed by arm(), which sets one real QTimer for the earliest entry. Timers fire
 * through fireDue(), reached from that QTimer or from skipToNext(). The two helpers at the end run
 * the Qt event loop with limits in real time, so skipped time does not use them up.
 */
#include "bench/SkipClock.h"

#include "app/sort/SortEngine.h"
#include "engine/FolderWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace BenchDisk {

SkipClock::SkipClock()
    : m_started(QDateTime::currentDateTimeUtc())
{
    m_elapsed.start();
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_wake, &QTimer::timeout, [this] { fireDue(); });
}

SkipClock::~SkipClock() = default;

QDateTime SkipClock::now() const
{
    return m_started.addMSecs(current());
}

Platform::Clock::TimerId SkipClock::schedule(std::chrono::milliseconds delay, QObject* context,
                                             std::function<void()> action)
{
    return add(current() + std::max<qint64>(delay.count(), 0), context, std::move(action));
}

Platform::Clock::TimerId SkipClock::scheduleThroughSleep(std::chrono::milliseconds delay, QObject* context,
                                                         std::function<void()> action)
{
    return schedule(delay, context, std::move(action));
}

Platform::Clock::TimerId SkipClock::scheduleAt(const QDateTime& deadline, QObject* context,
                                               std::function<void()> action)
{
    // The deadline becomes a distance from now(), which includes skipped time: after a 3000 ms
    // skip, a deadline set 10 s past the start is at most 7 s away. A past deadline is due at
    // once.
    return add(current() + std::max<qint64>(now().msecsTo(deadline), 0), context, std::move(action));
}

void SkipClock::cancel(TimerId id)
{
    m_timers.removeIf([id](const Timer& timer) { return timer.id == id; });
    arm();
}

Platform::Clock::TimerId SkipClock::add(qint64 due, QObject* context, std::function<void()> action)
{
    const TimerId id = ++m_next;
    m_timers.append({ id, due, context, std::move(action) });
    arm();
    return id;
}

bool SkipClock::skipToNext(std::chrono::milliseconds limit)
{
    const auto next = std::min_element(m_timers.cbegin(), m_timers.cend(),
        [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (next == m_timers.cend())
        return false;
    const qint64 wait = next->due - current();
    if (wait > limit.count())
        return false;
    // With 3000 ms left, m_skipped grows by 3000, so current() reaches next->due and fireDue()
    // finds the timer. An overdue timer has a negative wait and adds nothing.
    m_skipped += std::max<qint64>(wait, 0);
    fireDue();
    return true;
}

void SkipClock::fireDue()
{
    // Each action may schedule or cancel timers: take one due timer at a time.
    for (;;) {
        // Read anew on each pass, so timers that come due while an action runs fire in the same
        // call.
        const qint64 at = current();
        auto next = std::min_element(m_timers.begin(), m_timers.end(),
            [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == m_timers.end() || next->due > at)
            break;
        // Taken off the list before its action runs, since add() or cancel() inside the action may
        // invalidate the iterator.
        const Timer timer = std::move(*next);
        m_timers.erase(next);
        // An entry whose context is null by now is dropped without running.
        if (timer.context)
            timer.action();
    }
    arm();
}

void SkipClock::arm()
{
    const auto next = std::min_element(m_timers.cbegin(), m_timers.cend(),
        [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (next == m_timers.cend()) {
        m_wake.stop();
        return;
    }
    m_wake.start(std::chrono::milliseconds(std::max<qint64>(next->due - current(), 0)));
}

bool pumpUntil(SkipClock& clock, Sort::SortEngine& engine, const std::function<bool()>& done,
               std::chrono::seconds limit)
{
    using namespace std::chrono_literals;
    QTimer guard; // wakes the loop, so that a wait is never missed
    guard.start(20);
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > std::chrono::milliseconds(limit).count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            break;
        // Time is skipped only while the engine is idle, and done() is tested again after a skip
        // before the loop may block.
        if (engine.isIdle() && clock.skipToNext(10s))
            continue;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool waitForNotice(Sort::SortEngine& engine, std::chrono::seconds limit)
{
    const auto noticed = [&engine] {
        if (!engine.isIdle())
            return true;
        const auto& watchers = engine.watchers();
        return std::any_of(watchers.cbegin(), watchers.cend(),
                           [](const auto& entry) { return entry.second->hasPendingChange(); });
    };
    QTimer guard;
    guard.start(20);
    QElapsedTimer waited;
    waited.start();
    while (!noticed()) {
        if (waited.elapsed() > std::chrono::milliseconds(limit).count())
            return false;
        // The guard timer ends a block after about 20 ms, so the limit is tested even when no
        // other event comes.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace BenchDisk
