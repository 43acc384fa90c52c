#pragma once

// The one way timed work reads the time and waits, so that tests can drive the
// program's waits with a fake clock instead of sleeping. The system clock lives
// for the whole process; timers fire on their context object's thread and never
// after that object is gone.

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <functional>

namespace Platform {

class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    // Runs `action` once `delay` has passed on the monotonic clock, which stops
    // while the computer sleeps: for short waits that are about the program's
    // own activity (latencies, second looks, flashes).
    virtual TimerId schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) = 0;
    // Runs `action` once `delay` has passed on the boot-time clock, which keeps
    // counting while the computer sleeps and is never moved by a manual or
    // network step of the wall clock: for waits the user counts in real time
    // (a sort delay, a one-hour pause, hourly tasks, a put-back window).
    virtual TimerId scheduleThroughSleep(std::chrono::milliseconds delay, QObject* context,
                                         std::function<void()> action) = 0;
    // Runs `action` once the wall clock reaches `deadline`, on time also after
    // the computer slept; a step of the wall clock moves it.
    virtual TimerId scheduleAt(const QDateTime& deadline, QObject* context, std::function<void()> action) = 0;
    virtual void cancel(TimerId id) = 0;

    // The real clock.
    static Clock& system();
};

// `co_await Platform::sleepFor(clock, 2s, this)`: resumes on the context's
// thread after the delay; never resumes when the context is destroyed first.
struct SleepAwaiter {
    Clock& clock;
    std::chrono::milliseconds delay;
    QObject* context;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        clock.schedule(delay, context, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept { }
};

inline SleepAwaiter sleepFor(Clock& clock, std::chrono::milliseconds delay, QObject* context)
{
    return SleepAwaiter { clock, delay, context };
}

} // namespace Platform
