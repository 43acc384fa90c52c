// The first sort's look at the open move records ("skipped" or "left in
// place") in a History of 100,000 records, 10,000 of them open: the GUI
// thread's CPU from the first ask until the kept rows are in use, and its
// longest turn, against the same rows read and made into the same maps on
// the calling thread, as the store did before a worker read them.

#include "app/store/Context.h"
#include "app/store/Models.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <time.h>

using namespace Store;

namespace {

constexpr int historySize = 100'000;
// One record in ten is open.
constexpr int openEvery = 10;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QString sourceOf(int i)
{
    return s("/home/u/Downloads/file %1.pdf").arg(i);
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The store file, made once for every benchmark of the run.
const QString& storePath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(s("Lumkett/Lumkett.store"));
        auto opened = Context::open(file);
        if (!opened.ok())
            qFatal("cannot open the store");
        Context& context = *opened.value();
        for (int start = 0; start < historySize; start += 10'000) {
            {
                const Context::Batch batch(context);
                for (int i = start; i < start + 10'000; ++i) {
                    const QString name = s("file %1.pdf").arg(i);
                    auto* record = new MoveRecord(name, sourceOf(i), s("/home/u/Documents/") + name, s("Documents"));
                    if (i % openEvery == 0)
                        record->setStatus(i % (2 * openEvery) == 0 ? MoveStatus::skipped : MoveStatus::leftInPlace);
                    context.insert(record);
                }
            }
            context.save();
        }
        return file;
    }();
    return path;
}

// What a first sort asks: a few dozen paths, some with an open record.
QStringList askedPaths()
{
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths.append(sourceOf(i * 7));
    return paths;
}

void BM_OpenRowsOnAWorker(benchmark::State& state)
{
    const QString& path = storePath();
    const QStringList asked = askedPaths();
    double guiCpu = 0;
    double longest = 0;
    double firstAsk = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto opened = Context::open(path);
        Context& context = *opened.value();
        state.ResumeTiming();
        double before = threadCpuMs();
        const auto first = context.openMoveRecords(asked);
        double turn = threadCpuMs() - before;
        firstAsk += turn;
        guiCpu += turn;
        longest = std::max(longest, turn);
        while (!context.openRowsKnown()) {
            before = threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            turn = threadCpuMs() - before;
            guiCpu += turn;
            longest = std::max(longest, turn);
        }
        before = threadCpuMs();
        const auto kept = context.openMoveRecords(asked);
        turn = threadCpuMs() - before;
        guiCpu += turn;
        longest = std::max(longest, turn);
        if (!first || !kept || *first != *kept)
            state.SkipWithError("the kept rows differ from those looked up");
        found += kept ? kept->size() : 0;
        state.PauseTiming();
        opened.value().reset();
        state.ResumeTiming();
    }
    state.counters["gui_cpu_ms"] = benchmark::Counter(guiCpu, benchmark::Counter::kAvgIterations);
    state.counters["longest_turn_ms"] = longest;
    // The paths looked up on their index while the rows are read.
    state.counters["first_ask_ms"] = benchmark::Counter(firstAsk, benchmark::Counter::kAvgIterations);
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenRowsOnAWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Baseline: the rows read on the calling thread into the same maps, as the
// store's first sort did before.
void BM_BaselineOpenRowsOnTheCallingThread(benchmark::State& state)
{
    const QString& path = storePath();
    const QStringList asked = askedPaths();
    double guiCpu = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = s("baseline-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), name);
            db.setDatabaseName(path);
            db.open();
            state.ResumeTiming();
            const double before = threadCpuMs();
            QHash<QString, QList<qint64>> byPath;
            QHash<qint64, QString> paths;
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.prepare(s(R"(SELECT "id", "sourcePath" FROM "MoveRecord" WHERE "statusRaw" IN (?, ?) ORDER BY "id")"));
            query.bindValue(0, s("skipped"));
            query.bindValue(1, s("leftInPlace"));
            query.exec();
            while (query.next()) {
                const qint64 row = query.value(0).toLongLong();
                const QString source = query.value(1).toString();
                paths.insert(row, source);
                byPath[source].append(row);
            }
            for (const QString& one : asked)
                found += byPath.contains(one) ? 1 : 0;
            guiCpu += threadCpuMs() - before;
            state.PauseTiming();
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        state.ResumeTiming();
    }
    state.counters["gui_cpu_ms"] = benchmark::Counter(guiCpu, benchmark::Counter::kAvgIterations);
    state.counters["longest_turn_ms"] = benchmark::Counter(guiCpu, benchmark::Counter::kAvgIterations);
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BaselineOpenRowsOnTheCallingThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
