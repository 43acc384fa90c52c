#include "app/shell/AppModel.h"

#include "app/sort/SortEngine.h"
#include "platform/MemoryPressure.h"

#include <QThread>
#include <QThreadPool>

#include <utility>

namespace Shell {

namespace {

// Before the engine hands free memory back after work (five seconds), so
// that the room the records leave goes back with it.
constexpr std::chrono::seconds kLetGo { 3 };
// Records let go in one turn of the event loop: some milliseconds' worth,
// so that letting go of a burst's never holds up a click. The allocator
// merges the small blocks freed at its next larger request, in one go: for
// 2,000 records that merge alone took some 20 ms.
constexpr int kLetGoAtOnce = 500;
// Records of a burst: after so many the store's statements go too.
constexpr int kBurstRecords = 500;

} // namespace

void AppModel::letGoOfRecordsLater()
{
    if (m_letGo)
        m_clock.cancel(*m_letGo);
    m_letGo = m_clock.schedule(kLetGo, this, [this] {
        m_letGo.reset();
        letGoOfRecords();
    });
}

void AppModel::letGoOfRecords()
{
    // Plain pointers to records live only in code that runs to its end
    // within one turn of the event loop, in the engine's work under way
    // (its coroutines and scans), and in held handles. So the records go
    // only from the program's own event loop, never from a loop nested in
    // code that may hold them (a dialog, a menu), nor from code that drives
    // the events itself (a test), and only while the engine is idle. Work
    // still under way or unsaved comes back here after it.
    const int level = QThread::currentThread()->loopLevel();
    if (level == 0)
        return;
    if (level > 1 || !m_engine->isIdle() || m_container.hasChanges()) {
        letGoOfRecordsLater();
        return;
    }
    const int released = m_container.releaseSettled(kLetGoAtOnce);
    m_recordsLetGo += released;
    if (released < kLetGoAtOnce) {
        if (std::exchange(m_recordsLetGo, 0) >= kBurstRecords)
            m_container.letGoOfStatements();
        // The disk too: the log the work left long.
        m_container.shrinkLog();
        QThreadPool::globalInstance()->start([] { Platform::relieveAllocator(); });
        return;
    }
    // The rest in the turns after this one, each looking again at what
    // holds records then.
    QMetaObject::invokeMethod(this, [this] { letGoOfRecords(); }, Qt::QueuedConnection);
}

} // namespace Shell
