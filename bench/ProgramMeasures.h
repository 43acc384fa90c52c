#pragma once

// What the benchmarks of the program's own process read of it: CPU time of
// the process and of the GUI thread, resident memory, the time since exec,
// the GUI thread's longest turn, and the moment the program is quiet again.
// GUI thread, under a QApplication.

#include <QByteArray>
#include <QList>

#include <glib.h>

#include <chrono>

namespace Sort {
class SortEngine;
}

namespace BenchDisk {

double processCpuSeconds();
double threadCpuSeconds();
// The share of the process's, or the calling thread's, CPU spent in the
// kernel: mostly its file system calls, whose cost also grows with a
// folder's size.
double processKernelCpuSeconds();
double threadKernelCpuSeconds();
// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMegabytes(const char* key);
// Seconds since the process was started, exec and loading included.
double secondsSinceProcessStart();

// How long the GUI thread goes without looking for input: the time from one
// return of its event loop's poll to the next call, the longest a click or a
// paint could wait. The GUI thread's loop is GLib's default context; its poll
// is wrapped (from the benchmark, not the program) to read the clock on the
// way in and out.
class StallMeter {
public:
    static StallMeter& instance();
    // Called once, on the GUI thread, after the application object exists.
    void install();
    // The next busy spell counted starts at the next poll.
    void reset();
    // Negative when the loop never polled through the wrapper.
    double longestMs() const { return m_polls > 0 ? double(m_longestNs) / 1e6 : -1; }
    int over16ms() const { return m_over16; }

private:
    static gint poll(GPollFD* fds, guint count, gint timeout);

    GPollFunc m_poll = nullptr;
    qint64 m_returned = 0;
    qint64 m_returnedCpu = 0;
    qint64 m_longestNs = 0;
    int m_over16 = 0;
    qint64 m_polls = 0;
};

struct Moment {
    double wall = 0;
    double cpu = 0;
    double guiCpu = 0;
    double kernelCpu = 0;
};

Moment moment();

// Runs the event loop until the program is quiet: the engine idle and less
// than 1% of one core used over `window`. The moment the quiet began; an
// unsettled run after two minutes says so on stderr.
Moment settle(Sort::SortEngine& engine, std::chrono::milliseconds window);

// Prints a figure as "key value" on stdout, for the benchmark's process.
void say(const char* key, double value);

// The value at `share` (0 to 1) of the values in order; 0 for none.
double percentile(QList<double> values, double share);

// The load average over the last minute, and the three of /proc/loadavg as
// they read there.
double loadAverage();
QByteArray loadAverages();

} // namespace BenchDisk
