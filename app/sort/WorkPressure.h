#pragma once

// How hard the engine may work now: heat and power saving set the priority of
// planned sorts, the system's memory pressure sets the memory level, and
// planned sorts paused for heat or memory wait here until it is calm again.
// Free heap memory is handed back, on a worker, a few seconds after work.
//
// GUI thread only: the sources report there and the waiters resume from its
// event loop. What a planned sort's workers must see of the pressure is the
// engine's to hand them (its hold token).

#include "app/sort/WorkPriority.h"
#include "platform/Clock.h"

#include <QObject>

#include <coroutine>
#include <functional>
#include <optional>
#include <vector>

namespace Platform {
class MemoryPressureSource;
class PowerProfileSource;
class ThermalSource;
enum class ThermalState;
}

namespace Sort {

enum class MemoryLevel { normal, warning, critical };

class WorkPressure final : public QObject {
    Q_OBJECT

public:
    explicit WorkPressure(Platform::Clock& clock, QObject* parent = nullptr);

    // Set before observe(); the system's own are made there for those unset.
    void setSources(Platform::ThermalSource* thermal, Platform::PowerProfileSource* power,
                    Platform::MemoryPressureSource* memory);
    // Listens to the sources, once.
    void observe();

    Platform::ThermalState thermalState() const;
    bool isLowPower() const;
    // Background while the computer saves power or runs hot, else utility.
    WorkPriority workPriority() const;

    MemoryLevel memoryLevel() const { return m_memoryLevel; }
    void setMemoryLevel(MemoryLevel level);

    // Hands free heap memory back on a worker: now, or a few seconds after
    // the last call (work coming in a burst hands it back once, after
    // workSettled() has let its owners give back what the work left, and
    // once more a few seconds later, when what they let go of on workers
    // is freed).
    static void relieveAllocatorAside();
    // After work that handled `sets` sets of files. Once a burst (hundreds of
    // sets) has settled, the hand-back at rest ends the idle workers first:
    // what their threads keep would hold pages of the heap the burst grew.
    // After a file or two they stay, ready for the next.
    void scheduleRelief(qsizetype sets);
    // Whether work is under way: a link of the chain can run for longer than
    // the relief's delay, and its work has not settled while it runs.
    void setWorkUnderWay(std::function<bool()> underWay) { m_underWay = std::move(underWay); }

    // `co_await waitForCalm()`: resumes at the next resumeCalmWaiters().
    struct CalmWait {
        WorkPressure& pressure;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { pressure.m_calmWaiters.push_back(handle); }
        void await_resume() const noexcept { }
    };
    CalmWait waitForCalm() { return CalmWait { *this }; }
    // From the event loop, never inside the caller.
    void resumeCalmWaiters();
    int calmWaiterCount() const { return static_cast<int>(m_calmWaiters.size()); }

Q_SIGNALS:
    // The thermal source changed its state.
    void heatChanged();
    // The memory source reported pressure at this level.
    void memoryReported(MemoryLevel level);
    void memoryLevelChanged();
    // A few seconds after the last work: what it grew to may go now, before
    // the free memory is handed back.
    void workSettled();

private:
    Platform::Clock& m_clock;
    Platform::ThermalSource* m_thermal = nullptr;
    Platform::PowerProfileSource* m_power = nullptr;
    Platform::MemoryPressureSource* m_memorySource = nullptr;
    bool m_observing = false;
    std::vector<std::coroutine_handle<>> m_calmWaiters;
    std::optional<Platform::Clock::TimerId> m_relief;
    std::optional<Platform::Clock::TimerId> m_restRelief;
    std::function<bool()> m_underWay;
    // Sets of files handled since the last hand-back at rest.
    qsizetype m_setsSinceRest = 0;
    MemoryLevel m_memoryLevel = MemoryLevel::normal;
};

} // namespace Sort
