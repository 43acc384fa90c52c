/*
 * Reads the process's CPU time, memory and age from the kernel, and times the GUI thread between
 * polls of its event loop. The CPU and /proc readers keep no state. StallMeter is one shared
 * object that gathers figures from install() on, until reset() clears them. settle() runs an event
 * loop of its own and takes samples until the engine is idle and the CPU nearly unused, then
 * returns the sample at which that quiet spell began.
 */
#include "bench/ProgramMeasures.h"

#include "app/sort/SortEngine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace BenchDisk {

namespace {

qint64 nowNs(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec t {};
    ::clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

} // namespace

// RUSAGE_SELF adds up all threads of this process but leaves out its child processes.
double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double processKernelCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_stime);
}

double threadKernelCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return seconds(usage.ru_stime);
}

double threadCpuSeconds()
{
    return double(nowNs(CLOCK_THREAD_CPUTIME_ID)) / 1e9;
}

double statusMegabytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double secondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces, in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The list starts at the line's third field, so item 19 is field 22: the start time in clock
    // ticks since boot. At 100 ticks a second, 12345 is 123.45 s.
    const double started = fields.value(19).toDouble() / double(::sysconf(_SC_CLK_TCK));
    // The first number of /proc/uptime also counts from boot, so the difference is the process's
    // age.
    return uptime.readAll().split(' ').first().toDouble() - started;
}

StallMeter& StallMeter::instance()
{
    static StallMeter meter;
    return meter;
}

void StallMeter::install()
{
    // A second pass would save the wrapper as the poll to call, and poll() would then call itself
    // without end.
    if (m_poll)
        return;
    GMainContext* context = g_main_context_default();
    m_poll = g_main_context_get_poll_func(context);
    g_main_context_set_poll_func(context, &StallMeter::poll);
}

void StallMeter::reset()
{
    // Zero means no return seen yet, so poll() leaves out the spell now under way. m_poll stays,
    // and with it the wrapper.
    m_returned = 0;
    m_longestNs = 0;
    m_over16 = 0;
    m_polls = 0;
}

gint StallMeter::poll(GPollFD* fds, guint count, gint timeout)
{
    // GLib hands a poll function no user data, so the meter is reached through instance().
    StallMeter& meter = instance();
    const qint64 entered = nowNs();
    if (meter.m_returned > 0) {
        const qint64 busy = entered - meter.m_returned;
        meter.m_longestNs = std::max(meter.m_longestNs, busy);
        if (busy > 16'000'000) {
            ++meter.m_over16;
            static const bool logs = qEnvironmentVariableIsSet("TW_BENCH_STALL_LOG");
            // The thread's CPU time in the stall tells work from a wait (a
            // lock, the disk, the scheduler of a loaded machine).
            if (logs)
                std::fprintf(stderr, "stall %.6f %.6f cpu %.1f ms\n", double(meter.m_returned) / 1e9,
                    double(entered) / 1e9, double(nowNs(CLOCK_THREAD_CPUTIME_ID) - meter.m_returnedCpu) / 1e6);
        }
    }
    ++meter.m_polls;
    const gint result = meter.m_poll(fds, count, timeout);
    // Read after the real poll, so that its wait for events never counts as busy.
    meter.m_returned = nowNs();
    meter.m_returnedCpu = nowNs(CLOCK_THREAD_CPUTIME_ID);
    return result;
}

Moment moment()
{
    return { secondsSinceProcessStart(), processCpuSeconds(), threadCpuSeconds(), processKernelCpuSeconds() };
}

Moment settle(Sort::SortEngine& engine, std::chrono::milliseconds window)
{
    // Sampled every 50 ms: the wall time comes from a timer started at the
    // first sample, not from /proc, so that the sampling itself costs the
    // program's figures next to nothing.
    const Moment began = moment();
    QElapsedTimer waited;
    waited.start();
    const auto sample = [&] {
        return Moment { began.wall + double(waited.nsecsElapsed()) / 1e9, processCpuSeconds(), threadCpuSeconds(),
            processKernelCpuSeconds() };
    };
    QList<Moment> samples { began };
    QEventLoop loop;
    QTimer tick;
    // A window of 2,000 ms makes 40 steps of 50 ms, which takes 41 samples to span.
    const int perWindow = int(window.count() / 50);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        samples.append(sample());
        // Work in the engine starts the window again from the newest sample.
        if (!engine.isIdle())
            samples = { samples.constLast() };
        if (samples.size() > perWindow) {
            const Moment& first = samples.at(samples.size() - 1 - perWindow);
            // For a window of 2,000 ms the limit is 0.02 s of CPU, over all threads.
            if (samples.constLast().cpu - first.cpu < 0.01 * double(window.count()) / 1000.0) {
                // Keeps the window's first sample, so the result dates the start of the quiet and
                // not its end.
                samples = { first };
                loop.quit();
            }
        }
        if (waited.elapsed() > 120'000) {
            std::fprintf(stderr, "the program did not settle within two minutes\n");
            samples = { samples.constLast() };
            loop.quit();
        }
    });
    tick.start(50);
    loop.exec();
    return samples.constFirst();
}

void say(const char* key, double value)
{
    std::printf("%s %.6f\n", key, value);
    // Stdout to a pipe is buffered in blocks; flushing lets a figure reach the reader even if the
    // process dies later.
    std::fflush(stdout);
}

double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Ten values at 0.5 give index 5, the sixth smallest; a share of 1 would give 10 and is held
    // to 9.
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(share * double(values.size()))));
}

QByteArray loadAverages()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').mid(0, 3).join(' ') : QByteArray();
}

double loadAverage()
{
    return loadAverages().split(' ').first().toDouble();
}

} // namespace BenchDisk
