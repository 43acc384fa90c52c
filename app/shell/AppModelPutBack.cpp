#include "app/shell/AppModel.h"

#include "app/sort/SortEngine.h"

namespace Shell {

namespace {

// Counted on the boot-time clock: time asleep counts, a wall-clock step does not.
constexpr std::chrono::seconds kPutBack { 10 };

} // namespace

void AppModel::armPutBack(Store::MoveRecord* record)
{
    setPopoverPutBack(record);
    if (m_putBackTask)
        m_clock.cancel(*m_putBackTask);
    if (!record)
        return;
    m_putBackTask = m_clock.scheduleThroughSleep(kPutBack, this, [this] {
        if (m_popoverPutBack)
            setPopoverPutBack(nullptr);
    });
}

bool AppModel::redoPutBack(Store::MoveRecord* record)
{
    // Sorted again, it would move with no record to undo it by.
    if (refusedForStore())
        return false;
    if (!record || !m_engine->redo(record))
        return false;
    if (m_popoverPutBack)
        setPopoverPutBack(nullptr);
    if (m_putBackTask)
        m_clock.cancel(*m_putBackTask);
    return true;
}

} // namespace Shell
