#include "app/sort/WorkPressure.h"

#include "app/sort/Detached.h"

#include "engine/FolderNames.h"
#include "platform/MemoryPressure.h"
#include "platform/Observed.h"
#include "platform/PowerProfile.h"
#include "platform/Thermal.h"

#include <QMetaObject>

#include <chrono>
#include <utility>

namespace Sort {

namespace {

using namespace std::chrono_literals;

constexpr auto reliefDelay = 5s;
// Handed back once more at rest: what the owners let go of on workers as the
// work settled (a burst's listings, surveys and tables, tens of megabytes)
// can still be freeing when the first hand-back walks the heap, and would
// stay with the process for as long as it then idles.
constexpr auto restReliefDelay = 5s;
// Sets handled that make a burst worth ending the idle workers for.
constexpr qsizetype kBurstSets = 500;

MemoryLevel levelOf(Platform::MemoryEvents events)
{
    if (events.testFlag(Platform::MemoryEvent::critical))
        return MemoryLevel::critical;
    if (events.testFlag(Platform::MemoryEvent::warning))
        return MemoryLevel::warning;
    return MemoryLevel::normal;
}

} // namespace

WorkPressure::WorkPressure(Platform::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

void WorkPressure::setSources(Platform::ThermalSource* thermal, Platform::PowerProfileSource* power,
                              Platform::MemoryPressureSource* memory)
{
    m_thermal = thermal;
    m_power = power;
    m_memorySource = memory;
}

void WorkPressure::observe()
{
    if (m_observing)
        return;
    m_observing = true;
    if (!m_thermal)
        m_thermal = new Platform::SystemThermal(m_clock, QStringLiteral("/sys/class/thermal"), this);
    if (!m_power)
        m_power = new Platform::SystemPowerProfile(QStringLiteral("/sys/firmware/acpi/platform_profile"), this);
    if (!m_memorySource)
        m_memorySource = new Platform::PsiMemoryPressure(m_clock, QStringLiteral("/proc/pressure/memory"), this);
    connect(m_thermal, &Platform::ThermalSource::thermalStateChanged, this, &WorkPressure::heatChanged);
    connect(m_memorySource, &Platform::MemoryPressureSource::pressureEvent, this,
            [this](Platform::MemoryEvents events) { Q_EMIT memoryReported(levelOf(events)); });
}

Platform::ThermalState WorkPressure::thermalState() const
{
    return m_thermal ? m_thermal->thermalState() : Platform::ThermalState::nominal;
}

bool WorkPressure::isLowPower() const
{
    return m_power && m_power->isLowPower();
}

WorkPriority WorkPressure::workPriority() const
{
    const Platform::ThermalState heat = thermalState();
    if (isLowPower() || heat == Platform::ThermalState::serious || heat == Platform::ThermalState::critical)
        return WorkPriority::background;
    return WorkPriority::utility;
}

void WorkPressure::setMemoryLevel(MemoryLevel level)
{
    Platform::setObserved(this, m_memoryLevel, level, &WorkPressure::memoryLevelChanged);
}

// Handing free memory back walks the whole heap and has the kernel drop
// each free page: tens of milliseconds, which a click must not wait for.
// The names the work added to the identical-copy test's folders go into
// blocks of their own first, so that the memory they were spread over is
// free to go back with the rest.
void WorkPressure::relieveAllocatorAside()
{
    (void)detached(WorkPriority::background, [] {
        Engine::FolderNames::layOutChanges();
        Platform::relieveAllocator();
    });
}

void WorkPressure::scheduleRelief(qsizetype sets)
{
    m_setsSinceRest += sets;
    if (m_relief)
        m_clock.cancel(*m_relief);
    if (m_restRelief)
        m_clock.cancel(*std::exchange(m_restRelief, std::nullopt));
    m_relief = m_clock.schedule(reliefDelay, this, [this] {
        m_relief.reset();
        if (m_underWay && m_underWay()) {
            // Giving back now would drop what the work still uses, and the
            // hand-back's walk of the heap would slow it: after it instead.
            scheduleRelief(0);
            return;
        }
        Q_EMIT workSettled();
        relieveAllocatorAside();
        m_restRelief = m_clock.schedule(restReliefDelay, this, [this] {
            m_restRelief.reset();
            if (std::exchange(m_setsSinceRest, 0) >= kBurstSets)
                endIdleWorkers();
            relieveAllocatorAside();
        });
    });
}

void WorkPressure::resumeCalmWaiters()
{
    // Taken first, so that a waiter that waits again joins the next round.
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(m_calmWaiters);
    for (std::coroutine_handle<> handle : waiters)
        QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace Sort
