#pragma once

// New files through the live path as the running program sorts them: a model
// (the engine, with History observed as the window observes it) on a fresh
// store whose one watched folder has one rule; the files are dropped, noticed
// by the watcher, scanned, planned, moved and recorded. The engine's own waits
// (the watcher's batching, the size check) are skipped with a hand-moved clock.

#include <benchmark/benchmark.h>

#include <QString>

#include <functional>

namespace Store {
class Rule;
}

namespace BenchDisk {

struct LiveSort {
    // Gives the rule its conditions and shape; its destination is "Sorted".
    std::function<void(Store::Rule&)> shapeRule;
    // Puts the files into the watched folder; the number of files.
    std::function<int(const QString& folder)> drop;
    // How the figure is printed, and the baseline it is compared with.
    QString what;
    QString baseline;
};

// One timed run per iteration; an error when not every file was sorted.
void runLiveSort(benchmark::State& state, const LiveSort& live);

} // namespace BenchDisk
