#include "app/sort/Detached.h"

#include "platform/SafeFile.h"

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

// Every pool of the engine, in every lane and at every priority.
template <typename F>
void eachWorkPool(F use)
{
    for (const WorkLane lane : { WorkLane::quick, WorkLane::lengthy })
        for (const WorkPriority priority : { WorkPriority::userInitiated, WorkPriority::utility, WorkPriority::background })
            use(workPool(priority, lane));
}

} // namespace

QThreadPool& workPool(WorkPriority priority, WorkLane lane)
{
    // Few threads: file work is disk-bound and the chain runs one set at a
    // time. A lane's pools make their threads only when work comes.
    static QThreadPool pools[2][3];
    static const bool sized = [] {
        for (auto& lanePools : pools)
            for (QThreadPool& pool : lanePools)
                pool.setMaxThreadCount(2);
        // A process that ends without the quit's own finishWork() (a test, a
        // helper program) waits for the work as its application object goes:
        // later, the pools would wait at exit while the statics their work
        // uses are already taken down.
        qAddPostRoutine(finishWork);
        return true;
    }();
    Q_UNUSED(sized);
    return pools[static_cast<int>(lane)][static_cast<int>(priority)];
}

void endIdleWorkers()
{
    // A wait of no time ends an idle pool's threads and returns at once
    // when the pool has work.
    eachWorkPool([](QThreadPool& pool) { (void)pool.waitForDone(0); });
    (void)QThreadPool::globalInstance()->waitForDone(0);
}

void finishWork()
{
    eachWorkPool([](QThreadPool& pool) { pool.clear(); });
    Platform::SafeFile::setStopping(true);
    eachWorkPool([](QThreadPool& pool) { pool.waitForDone(); });
    // Work started after this, by a test that goes on in the same process,
    // runs whole again.
    Platform::SafeFile::setStopping(false);
}

void applyPriority(WorkPriority priority)
{
    thread_local bool applied = false;
    if (applied)
        return;
    applied = true;
    const int level = niceLevel(priority);
    if (level > 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), level);
}

} // namespace Sort
