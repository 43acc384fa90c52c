// What the engine does as the pressure changes (WorkPressure.h holds the
// sources, the level and the calm waiters): memory turned critical holds
// scans and planned sorts back and gives memory back; memory calm again lets
// the scans held back run; the jobs of planned sorts are told through the
// hold token.

#include "app/sort/SortEngine.h"

#include "engine/FolderNames.h"
#include "platform/Thermal.h"

namespace Sort {

void SortEngine::setPressureSources(Platform::ThermalSource* thermal, Platform::PowerProfileSource* power,
                                    Platform::MemoryPressureSource* memory)
{
    m_pressure.setSources(thermal, power, memory);
}

void SortEngine::observePressure()
{
    m_pressure.observe();
}

void SortEngine::setMemoryLevel(MemoryLevel level)
{
    m_pressure.setMemoryLevel(level);
    notePressure();
    if (level == MemoryLevel::critical) {
        relieveMemory();
        resumeCalmWaiters();
        return;
    }
    m_scanner.resumeDeferred();
    if (level == MemoryLevel::warning)
        relieveMemory();
    resumeCalmWaiters();
}

void SortEngine::notePressure()
{
    // Read by the workers of planned sorts before each set they start.
    m_holdToken->store(thermalState() == Platform::ThermalState::critical
                       || memoryLevel() == MemoryLevel::critical
                       || (m_plannedTurns && !m_plannedTurns->waiting.empty()));
}

void SortEngine::relieveMemory()
{
    commitGroup();
    m_handled.forgetSets();
    m_scanner.releaseListings();
    Engine::FolderNames::forgetAll();
    WorkPressure::relieveAllocatorAside();
}

void SortEngine::scheduleRelief()
{
    m_pressure.scheduleRelief();
}

} // namespace Sort
