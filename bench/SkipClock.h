#pragma once

// The real clock, with waits that a benchmark can skip: time passes as it
// does for the running program, and skipToNext() moves the clock on to the
// next timer that is due and fires it at once, as if the wait had passed.
// The time skipped stays added to now() and to every later deadline, so the
// program sees one consistent clock. GUI thread only, like the timers it
// stands in for.

#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace Sort {
class SortEngine;
}

namespace BenchDisk {

class SkipClock final : public Platform::Clock {
public:
    SkipClock();
    ~SkipClock() override;

    QDateTime now() const override;
    TimerId schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override;
    TimerId scheduleThroughSleep(std::chrono::milliseconds delay, QObject* context,
                                 std::function<void()> action) override;
    TimerId scheduleAt(const QDateTime& deadline, QObject* context, std::function<void()> action) override;
    void cancel(TimerId id) override;

    // Moves on to the next timer due within `limit` and fires what is due
    // then; false (and no skip) when none is.
    bool skipToNext(std::chrono::milliseconds limit);
    // All the time skipped so far.
    qint64 skippedMs() const { return m_skipped; }

private:
    struct Timer {
        TimerId id;
        qint64 due; // on current()
        QPointer<QObject> context;
        std::function<void()> action;
    };
    qint64 current() const { return m_elapsed.elapsed() + m_skipped; }
    TimerId add(qint64 due, QObject* context, std::function<void()> action);
    void fireDue();
    void arm();

    QElapsedTimer m_elapsed;
    QDateTime m_started;
    qint64 m_skipped = 0;
    TimerId m_next = 0;
    QList<Timer> m_timers;
    QTimer m_wake;
};

// Runs the event loop until done() holds, or for at most `limit`; whenever
// the engine has nothing to do before its next timer, the clock skips to it.
// Whether done() holds.
bool pumpUntil(SkipClock& clock, Sort::SortEngine& engine, const std::function<bool()>& done,
               std::chrono::seconds limit);

// Runs the event loop, without skipping, until the engine has noticed a
// change in a watched folder (a watcher waits out its batching, or a scan
// runs), or for at most `limit`: the moment dropped files have arrived.
// Whether it noticed.
bool waitForNotice(Sort::SortEngine& engine, std::chrono::seconds limit);

} // namespace BenchDisk
