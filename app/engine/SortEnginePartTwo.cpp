// The operations of the engine's second part that start() and the chain
// call: undo and redo, recovery at start, leaving files in place, move once,
// surveys, planned sorts, work priority and memory pressure. Each moves to a
// file of its own (SortEngineRecovery.cpp, SortEnginePressure.cpp, ...) when it
// is built, and its placeholder here goes.

#include "app/engine/SortEngine.h"

namespace Sort {

// Recovery at start
void SortEngine::recoverJournal() { }
void SortEngine::cleanUpLeftovers() { }
void SortEngine::reloadLeftInPlace() { }

// Work priority and memory pressure
void SortEngine::observePressure()
{
    m_memorySourceInstalled = true;
}
void SortEngine::scheduleRelief() { }
void SortEngine::setMemoryLevel(MemoryLevel level)
{
    setObserved(m_memoryLevel, level, &SortEngine::memoryLevelChanged);
}
void SortEngine::resumeCalmWaiters() { }
WorkPriority SortEngine::workPriority() const
{
    return WorkPriority::utility;
}

} // namespace Sort
