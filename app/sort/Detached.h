#pragma once

// Detached work of the engine: listings, facts and file jobs run on worker
// threads at a priority and hand back a plain value, awaited with co_await.
// Each priority has its own pool in each lane, whose threads carry the matching nice level
// (a thread's nice level can be raised but not lowered again without
// privileges, so pools are never shared between levels).

#include "app/sort/SortEngine.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrentRun>

#include <coroutine>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Sort {

QThreadPool& workPool(WorkPriority priority, WorkLane lane = WorkLane::quick);
// Gives the calling worker thread the nice level of the priority, once.
void applyPriority(WorkPriority priority);
// Ends the threads of every pool that has no work (the engine's and the
// application's): a thread's cache of blocks it freed goes back to its heap
// only as the thread ends, and spread over the heap a burst grew, those
// blocks keep megabytes of it from being handed back. A pool with work keeps
// its threads; the next work makes new ones. Never from a pool's thread.
void endIdleWorkers();
// The program's end: drops the work not yet started, tells the work running
// on every pool to stop (a copy stops before its next part, its partial copy
// removed; the set's journal stays for the next start) and waits for it.
// Called before the program's objects and its statics (the collator, the
// type database) that such work reads are destroyed, so it takes at most a
// part of a copy, never a whole large file on a slow disk. The futures of
// dropped work never finish: nothing may wait on them from here on, and an
// owner that needs its work done at the end does it itself.
void finishWork();

template <typename F>
auto detached(WorkPriority priority, WorkLane lane, F fn) -> QFuture<std::invoke_result_t<F>>
{
    return QtConcurrent::run(&workPool(priority, lane), [priority, fn = std::move(fn)]() mutable {
        applyPriority(priority);
        return fn();
    });
}

template <typename F>
auto detached(WorkPriority priority, F fn) -> QFuture<std::invoke_result_t<F>>
{
    return detached(priority, WorkLane::quick, std::move(fn));
}

// Lets go of plain values on a worker: freeing what a burst left (thousands
// of listed files, planned moves, registry entries) takes the GUI thread tens
// of milliseconds in one turn. The values must be of no use to anyone but
// their last owner, and safe to destroy on another thread.
template <typename... T>
void releaseOnWorker(T... values)
{
    (void)detached(WorkPriority::background, WorkLane::lengthy,
        [held = std::make_tuple(std::move(values)...)]() mutable { [[maybe_unused]] auto gone = std::move(held); });
}

} // namespace Sort
