// Work priority and memory pressure: planned sorts drop to background
// priority when the computer saves power or runs hot; the memory level follows
// the system's pressure events, holds back scans and planned sorts while it is
// critical and gives memory back; planned sorts paused for heat or memory wait
// on the calm waiters; free heap memory is handed back, on a worker, five
// seconds after work.

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"

#include "engine/FolderNames.h"
#include "platform/MemoryPressure.h"
#include "platform/Observed.h"
#include "platform/PowerProfile.h"
#include "platform/Thermal.h"

#include <QMetaObject>

#include <chrono>

namespace Sort {

namespace {

using namespace std::chrono_literals;

constexpr auto reliefDelay = 5s;

// Handing free memory back walks the whole heap and has the kernel drop
// each free page: tens of milliseconds, which a click must not wait for.
void relieveAllocatorAside()
{
    (void)detached(WorkPriority::background, [] { Platform::relieveAllocator(); });
}

SortEngine::MemoryLevel levelOf(Platform::MemoryEvents events)
{
    if (events.testFlag(Platform::MemoryEvent::critical))
        return SortEngine::MemoryLevel::critical;
    if (events.testFlag(Platform::MemoryEvent::warning))
        return SortEngine::MemoryLevel::warning;
    return SortEngine::MemoryLevel::normal;
}

} // namespace

void SortEngine::setPressureSources(Platform::ThermalSource* thermal, Platform::PowerProfileSource* power,
                                    Platform::MemoryPressureSource* memory)
{
    m_thermal = thermal;
    m_power = power;
    m_memorySource = memory;
}

void SortEngine::observePressure()
{
    if (m_memorySourceInstalled)
        return;
    m_memorySourceInstalled = true;
    if (!m_thermal)
        m_thermal = new Platform::SystemThermal(m_clock, QStringLiteral("/sys/class/thermal"), this);
    if (!m_power)
        m_power = new Platform::SystemPowerProfile(QStringLiteral("/sys/firmware/acpi/platform_profile"), this);
    if (!m_memorySource)
        m_memorySource = new Platform::PsiMemoryPressure(m_clock, QStringLiteral("/proc/pressure/memory"), this);
    // A resumed planned sort reads the new state itself.
    connect(m_thermal, &Platform::ThermalSource::thermalStateChanged, this, [this] {
        notePressure();
        resumeCalmWaiters();
    });
    connect(m_memorySource, &Platform::MemoryPressureSource::pressureEvent, this,
            [this](Platform::MemoryEvents events) { setMemoryLevel(levelOf(events)); });
}

Platform::ThermalState SortEngine::thermalState() const
{
    return m_thermal ? m_thermal->thermalState() : Platform::ThermalState::nominal;
}

bool SortEngine::isLowPower() const
{
    return m_power && m_power->isLowPower();
}

WorkPriority SortEngine::workPriority() const
{
    const Platform::ThermalState heat = thermalState();
    if (isLowPower() || heat == Platform::ThermalState::serious || heat == Platform::ThermalState::critical)
        return WorkPriority::background;
    return WorkPriority::utility;
}

void SortEngine::setMemoryLevel(MemoryLevel level)
{
    Platform::setObserved(this, m_memoryLevel, level, &SortEngine::memoryLevelChanged);
    notePressure();
    if (level == MemoryLevel::critical) {
        relieveMemory();
        resumeCalmWaiters();
        return;
    }
    const QSet<QString> deferred = std::exchange(m_deferredScans, {});
    for (const QString& path : deferred)
        scheduleScan(path);
    if (level == MemoryLevel::warning)
        relieveMemory();
    resumeCalmWaiters();
}

void SortEngine::notePressure()
{
    // Read by the workers of planned sorts before each set they start.
    m_holdToken->store(thermalState() == Platform::ThermalState::critical || m_memoryLevel == MemoryLevel::critical
                       || (m_plannedTurns && !m_plannedTurns->waiting.empty()));
}

void SortEngine::relieveMemory()
{
    commitGroup();
    m_handledSets.clear();
    m_handledByDevice.clear();
    m_kept.clear();
    Engine::FolderNames::forgetAll();
    relieveAllocatorAside();
}

void SortEngine::scheduleRelief()
{
    if (m_relief)
        m_clock.cancel(*m_relief);
    m_relief = m_clock.schedule(reliefDelay, this, [this] {
        m_relief.reset();
        relieveAllocatorAside();
    });
}

void SortEngine::resumeCalmWaiters()
{
    // Taken first, so that a waiter that waits again joins the next round.
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(m_calmWaiters);
    for (std::coroutine_handle<> handle : waiters)
        QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace Sort
