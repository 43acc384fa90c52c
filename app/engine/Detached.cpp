/*
 * Keeps three small thread pools, one for each work priority, and the means to lower a worker
 * thread's priority and to end all work. workPool() picks a pool by the enum's number, so the
 * values of WorkPriority must stay within 0 to 2. The pools are shared by the whole process and
 * are sized on first use.
 */
#include "app/engine/Detached.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Sort {

namespace {

int niceLevel(WorkPriority priority)
{
    switch (priority) {
    case WorkPriority::userInitiated: return 0;
    case WorkPriority::utility: return 5;
    case WorkPriority::background: return 10;
    }
    return 0;
}

} // namespace

QThreadPool& workPool(WorkPriority priority)
{
    // Few threads: file work is disk-bound and the chain runs one set at a time.
    static QThreadPool pools[3];
    static const bool sized = [] {
        for (QThreadPool& pool : pools)
            pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(sized);
    return pools[static_cast<int>(priority)];
}

void finishWork()
{
    // Every queue is emptied before the first wait, so no pool starts queued work while another is
    // waited for.
    for (const WorkPriority priority : { WorkPriority::userInitiated, WorkPriority::utility, WorkPriority::background })
        workPool(priority).clear();
    for (const WorkPriority priority : { WorkPriority::userInitiated, WorkPriority::utility, WorkPriority::background })
        workPool(priority).waitForDone();
}

void applyPriority(WorkPriority priority)
{
    thread_local bool applied = false;
    if (applied)
        return;
    applied = true;
    const int level = niceLevel(priority);
    // On Linux a thread ID here changes that thread alone, not the process.
    if (level > 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), level);
}

} // namespace Sort
