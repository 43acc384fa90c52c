#pragma once

// What the sorting benchmarks share: a scratch folder on a real disk (a
// tmpfs has no flush cost and would flatter both sides), and the baseline
// they are measured against, a plain loop doing the durable steps of a sort
// directly: per file a journal file written and flushed, the move with
// renameat2, one SQLite row, the journal file removed.

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace BenchDisk {

// A fresh folder for one run below TW_BENCH_DIR, else below the working
// folder; when that lies on a tmpfs the benchmark says so on stderr.
QString scratchTemplate();
// Prints, once, which file system the scratch folders are on.
void describeScratch();

// Moves every source into destinationFor(source) (a folder made when
// missing) with the plain durable steps; the number moved.
int plainDurableLoop(const QString& workFolder, const QStringList& sources,
                     const std::function<QString(const QString&)>& destinationFor);

// "file", "file 1", ... with the given extension and bytes.
QStringList makeFiles(const QString& folder, int count, const QString& stem, const QString& extension,
                      const QByteArray& bytes);

// Wall time of the timed parts of one benchmark, and the CPU time spent in
// them on the calling (GUI) thread and on every other thread of the process.
// Started and stopped on the same thread.
class Stopwatch {
public:
    void start();
    void stop();
    double seconds() const { return m_seconds; }
    double guiCpuSeconds() const { return m_guiCpu; }
    double workerCpuSeconds() const { return m_processCpu - m_guiCpu; }

private:
    double m_seconds = 0;
    double m_guiCpu = 0;
    double m_processCpu = 0;
    std::chrono::steady_clock::time_point m_startedNs;
    double m_guiCpuStarted = 0;
    double m_processCpuStarted = 0;
};

// Keeps a baseline's time per file under a key, for later figures of the same run.
void noteBaseline(benchmark::State& state, const QString& key, double secondsPerFile);
// Prints (and adds as the counter "vs_baseline") a time per file as a multiple
// of the baseline under the key.
void reportRatio(benchmark::State& state, const QString& key, const QString& what, double secondsPerFile);
// Prints (and adds as counters) the CPU time per file on the GUI thread and
// on the workers; these hold on a loaded machine where wall times do not.
void reportCpu(benchmark::State& state, const QString& what, const Stopwatch& watch, double files);

// The files per iteration: TW_BENCH_FILES when set.
int filesArg(int fallback);

} // namespace BenchDisk
