#pragma once

// A clock whose timers fire only when the benchmark moves it, so that the
// engine's own waits (the watcher's batching, the size check) are skipped.

#include "platform/Clock.h"

#include <QList>
#include <QPointer>

#include <algorithm>

namespace BenchDisk {

// Timers fire only when the benchmark moves the clock.
class ManualClock final : public Platform::Clock {
public:
    QDateTime now() const override { return m_now; }
    TimerId schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override
    {
        m_timers.append({ ++m_next, m_now.addMSecs(delay.count()), context, std::move(action) });
        return m_next;
    }
    TimerId scheduleThroughSleep(std::chrono::milliseconds delay, QObject* context,
                                 std::function<void()> action) override
    {
        return schedule(delay, context, std::move(action));
    }
    TimerId scheduleAt(const QDateTime& deadline, QObject* context, std::function<void()> action) override
    {
        m_timers.append({ ++m_next, deadline, context, std::move(action) });
        return m_next;
    }
    void cancel(TimerId id) override
    {
        m_timers.removeIf([id](const Timer& t) { return t.id == id; });
    }
    void advance(std::chrono::milliseconds by)
    {
        m_now = m_now.addMSecs(by.count());
        for (;;) {
            auto it = std::find_if(m_timers.begin(), m_timers.end(), [this](const Timer& t) { return t.due <= m_now; });
            if (it == m_timers.end())
                return;
            Timer timer = *it;
            m_timers.erase(it);
            if (timer.context)
                timer.action();
        }
    }

private:
    struct Timer {
        TimerId id;
        QDateTime due;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QDateTime m_now = QDateTime::currentDateTimeUtc();
    TimerId m_next = 0;
    QList<Timer> m_timers;
};

// Runs the event loop until done() holds.
void waitFor(const std::function<bool()>& done);

} // namespace BenchDisk
