/*
 * Gives the sorting benchmarks their scratch location, test files, timing and reports, and runs
 * the plain loop they are compared with. Stopwatch adds up timed parts, whose totals reportCpu
 * divides by the number of files. Baselines live in a table in process memory, so noteBaseline has
 * to run before a reportRatio with the same key, in the same process. The environment variables
 * TW_BENCH_DIR and TW_BENCH_FILES override the folder and the file count.
 */
#include "bench/BenchDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <QHash>

namespace BenchDisk {

namespace {

QString scratchRoot()
{
    const QString given = qEnvironmentVariable("TW_BENCH_DIR");
    // An unset variable and an empty one both lead to the working folder.
    return given.isEmpty() ? QDir::currentPath() : given;
}

} // namespace

QString scratchTemplate()
{
    // Only builds a path and creates nothing; the trailing XXXXXX is the placeholder that
    // QTemporaryDir replaces with a unique suffix.
    return QDir(scratchRoot()).filePath(QStringLiteral("tw-bench-XXXXXX"));
}

void describeScratch()
{
    static bool told = false;
    if (told)
        return;
    // Set before statfs, so a failed query is not repeated by later calls either.
    told = true;
    struct statfs info {};
    const QByteArray root = QFile::encodeName(scratchRoot());
    if (::statfs(root.constData(), &info) != 0)
        return;
    const bool tmpfs = info.f_type == TMPFS_MAGIC;
    std::fprintf(stderr, "Scratch folders in %s (%s)\n", root.constData(),
                 tmpfs ? "tmpfs: no flush cost, set TW_BENCH_DIR to a folder on a disk" : "on a disk");
}

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec now {};
    ::clock_gettime(clock, &now);
    // 2 s and 500,000,000 ns give 2.5.
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

namespace {

// A call that looks for a name that is never there, so that a trace of the
// benchmark (bench/count-syscalls) finds where the timed part begins and ends.
void markTrace(const char* what)
{
    (void)::faccessat(AT_FDCWD, what, F_OK, 0);
}

} // namespace

void Stopwatch::start()
{
    // The marker comes before the clock readings here and after them in stop(), which keeps the
    // cost of its system call out of the measured times.
    markTrace("/.tw-bench-timed/start");
    m_startedNs = std::chrono::steady_clock::now();
    m_guiCpuStarted = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    m_processCpuStarted = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

void Stopwatch::stop()
{
    // Adds to the totals, so several start/stop pairs sum up. Each stop() needs its own start():
    // the start values are not cleared, and a second stop() would count the same interval again.
    m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startedNs).count();
    // This clock belongs to the calling thread, so the difference means something only when
    // start() ran on the same thread.
    m_guiCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m_guiCpuStarted;
    m_processCpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - m_processCpuStarted;
    markTrace("/.tw-bench-timed/stop");
}

void reportCpu(benchmark::State& state, const QString& what, const Stopwatch& watch, double files)
{
    if (files <= 0)
        return;
    // Seconds per file in microseconds: 0.5 s over 1000 files is 500.
    const double gui = watch.guiCpuSeconds() / files * 1e6;
    const double workers = watch.workerCpuSeconds() / files * 1e6;
    state.counters["gui_cpu_us_per_file"] = gui;
    state.counters["worker_cpu_us_per_file"] = workers;
    std::fprintf(stderr, "%s: CPU %.1f us/file on the GUI thread, %.1f us/file on workers\n", qPrintable(what), gui,
                 workers);
}

namespace {
QHash<QString, double>& baselines()
{
    // Created on first use and kept until the process ends, so that separate benchmark functions
    // can share it.
    static QHash<QString, double> kept;
    return kept;
}
} // namespace

void noteBaseline(benchmark::State& state, const QString& key, double secondsPerFile)
{
    // A repeated key replaces the earlier value, so the latest run of a baseline counts.
    baselines().insert(key, secondsPerFile);
    state.counters["us_per_file"] = secondsPerFile * 1e6;
}

void reportRatio(benchmark::State& state, const QString& key, const QString& what, double secondsPerFile)
{
    state.counters["us_per_file"] = secondsPerFile * 1e6;
    const auto it = baselines().constFind(key);
    // Without a baseline, for example when a filter left it out, or with one of zero there is
    // nothing to divide by; the absolute time is still reported.
    if (it == baselines().constEnd() || *it <= 0) {
        std::fprintf(stderr, "%s: %.0f us/file (no baseline \"%s\" in this run)\n", qPrintable(what),
                     secondsPerFile * 1e6, qPrintable(key));
        return;
    }
    // 300 us against a baseline of 200 us gives 1.50x; below 1 is faster than the baseline.
    const double ratio = secondsPerFile / *it;
    state.counters["vs_baseline"] = ratio;
    std::fprintf(stderr, "%s: %.0f us/file = %.2fx %s (%.0f us/file)\n", qPrintable(what), secondsPerFile * 1e6,
                 ratio, qPrintable(key), *it * 1e6);
}

int filesArg(int fallback)
{
    // Yields 0 when the variable is unset or not a number, so those cases use the fallback, as do
    // negative values.
    const int given = qEnvironmentVariableIntValue("TW_BENCH_FILES");
    return given > 0 ? given : fallback;
}

QStringList makeFiles(const QString& folder, int count, const QString& stem, const QString& extension,
                      const QByteArray& bytes)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Numbering starts at 0: stem "file" and extension "pdf" give "file 0.pdf", then "file
        // 1.pdf".
        const QString path = folder + QLatin1Char('/') + stem + QLatin1Char(' ') + QString::number(i)
            + QLatin1Char('.') + extension;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        paths.append(path);
    }
    return paths;
}

int plainDurableLoop(const QString& workFolder, const QStringList& sources,
                     const std::function<QString(const QString&)>& destinationFor)
{
    const QString journal = workFolder + QStringLiteral("/pending");
    QDir().mkpath(journal);
    // Qt keeps connections in a process-wide table by name; a fresh name keeps repeated calls from
    // replacing each other's connection.
    const QString connection = QUuid::createUuid().toString();
    int moved = 0;
    {
        // The database handle and both queries live in this inner block because they must be gone
        // before removeDatabase, which otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(workFolder + QStringLiteral("/plain.sqlite"));
        db.open();
        QSqlQuery setup(db);
        setup.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // In WAL mode, NORMAL syncs at checkpoints rather than at each commit, so the per-file
        // flush is the fsync of the journal file.
        setup.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        setup.exec(QStringLiteral("CREATE TABLE moves (id INTEGER PRIMARY KEY AUTOINCREMENT, fileName TEXT, "
                                  "sourcePath TEXT, destinationPath TEXT, ruleName TEXT, date TEXT)"));
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO moves (fileName, sourcePath, destinationPath, ruleName, date) "
                                      "VALUES (?, ?, ?, ?, ?)"));
        QString madeFolder;
        for (int i = 0; i < sources.size(); ++i) {
            const QString& source = sources.at(i);
            const QString name = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
            const QString destination = destinationFor(source);
            const QString folder = destination.left(destination.lastIndexOf(QLatin1Char('/')));
            // Remembers only the last folder, so a run of files with one destination folder costs
            // a single mkpath.
            if (folder != madeFolder) {
                QDir().mkpath(folder);
                madeFolder = folder;
            }
            const QString entry = journal + QLatin1Char('/') + QString::number(i) + QStringLiteral(".json");
            const QByteArray json = QJsonDocument(QJsonObject { { QStringLiteral("source"), source },
                                                                 { QStringLiteral("destination"), destination } })
                                        .toJson(QJsonDocument::Compact);
            const QByteArray entryPath = QFile::encodeName(entry);
            // The entry is written and flushed before the rename, so that a record of the intended
            // move is on disk first; it is unlinked only after the row is inserted.
            const int fd = ::open(entryPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            (void)::write(fd, json.constData(), static_cast<size_t>(json.size()));
            ::fsync(fd);
            ::close(fd);
            // RENAME_NOREPLACE makes the call fail when the destination exists instead of
            // overwriting it; such a file is not counted as moved.
            if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                            QFile::encodeName(destination).constData(), RENAME_NOREPLACE)
                == 0)
                ++moved;
            insert.addBindValue(name);
            insert.addBindValue(source);
            insert.addBindValue(destination);
            insert.addBindValue(QStringLiteral("Rule"));
            insert.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
            // No transaction is opened around the loop, so each insert commits by itself.
            insert.exec();
            ::unlink(entryPath.constData());
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return moved;
}

} // namespace BenchDisk
