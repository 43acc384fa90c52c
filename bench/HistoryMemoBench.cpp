// The History memo rebuilt over 100,000 records (search, set grouping, day
// sections, set titles, rule names) against a baseline of one plain pass that
// only tests each record's four texts for the search.

#include "app/history/HistoryMemo.h"

#include <QElapsedTimer>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

constexpr int recordCount = 100000;

const QDateTime now = QDateTime(QDate(2026, 3, 18), QTime(15, 0), QTimeZone::utc());

QList<Ui::HistoryRow> makeRows()
{
    static const QStringList extensions { u"pdf"_s, u"heic"_s, u"jpg"_s, u"arw"_s, u"png"_s, u"zip"_s, u"docx"_s };
    static const QStringList rules { u"Invoices"_s, u"Photos"_s, u"Screenshots"_s, u"Archives"_s, u""_s };
    QList<Ui::HistoryRow> rows;
    rows.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i) {
        Ui::HistoryRow row;
        row.id = { Store::Model::moveRecord, recordCount - i };
        const QString stem = QStringLiteral("IMG_%1").arg(i / 3);
        // Every third group of three is a photo set of a heic, a jpg and an arw.
        const bool inSet = (i / 3) % 3 == 0;
        row.fileName = stem + u'.' + (inSet ? extensions.at(1 + i % 3) : extensions.at(i % extensions.size()));
        row.setID = inSet ? QStringLiteral("set-%1").arg(i / 3) : QString();
        row.ruleName = rules.at(i % rules.size());
        row.sourcePath = QStringLiteral("/home/user/Downloads/") + row.fileName;
        row.destinationPath = QStringLiteral("/home/user/Documents/") + row.ruleName + u'/' + row.fileName;
        row.status = i % 11 == 0 ? Store::MoveStatus::skipped : Store::MoveStatus::moved;
        row.date = now.addSecs(-qint64(i) * 300);
        rows.append(row);
    }
    return rows;
}

const QList<Ui::HistoryRow>& rows()
{
    static const QList<Ui::HistoryRow> made = makeRows();
    return made;
}

void BM_SearchPassBaseline(benchmark::State& state)
{
    const QString text = QStringLiteral("invoice");
    rows();
    for (auto _ : state) {
        int kept = 0;
        for (const Ui::HistoryRow& row : rows())
            kept += row.fileName.contains(text, Qt::CaseInsensitive) || row.ruleName.contains(text, Qt::CaseInsensitive)
                || row.sourcePath.contains(text, Qt::CaseInsensitive)
                || row.destinationPath.contains(text, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_SearchPassBaseline)->Unit(benchmark::kMillisecond);

void BM_MemoRebuild(benchmark::State& state)
{
    const Engine::Calendar calendar = Engine::Calendar::gregorian(QTimeZone::utc());
    Ui::HistoryFilters filters;
    filters.search = state.range(0) ? QStringLiteral("invoice") : QString();
    qint64 generation = 0;
    Ui::HistoryMemo memo;
    rows();
    for (auto _ : state) {
        memo.update(++generation, rows(), filters, now, calendar);
        benchmark::DoNotOptimize(memo.sections().size());
    }
}
BENCHMARK(BM_MemoRebuild)->Arg(0)->Arg(1)->ArgName("search")->Unit(benchmark::kMillisecond);

void BM_MemoUnchangedKey(benchmark::State& state)
{
    const Engine::Calendar calendar = Engine::Calendar::gregorian(QTimeZone::utc());
    Ui::HistoryMemo memo;
    memo.update(1, rows(), {}, now, calendar);
    for (auto _ : state)
        benchmark::DoNotOptimize(memo.update(1, rows(), {}, now, calendar));
}
BENCHMARK(BM_MemoUnchangedKey);

// This thread's CPU time, the system's share (memory given to it) included:
// on a loaded machine a save's wall time is mostly waiting for a core.
double threadCpuMs()
{
    timespec spent {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return double(spent.tv_sec) * 1e3 + double(spent.tv_nsec) / 1e6;
}

// A burst as the History page sees it: the scan notes its files as waiting,
// a hundred new records per save, and the sorter then sorts them again a few
// dozen per save (each goes to the top). Every save is merged and the memo
// brought up to date, as the page does; the longest of them is what the GUI
// thread stalls for. The same burst into a History of 1,000 records is the
// baseline: a save must cost what it changed, whatever the History's size,
// and however long the burst runs.
void BM_MemoBurstLongestSave(benchmark::State& state)
{
    const Engine::Calendar calendar = Engine::Calendar::gregorian(QTimeZone::utc());
    const qsizetype history = state.range(0);
    const int burst = int(state.range(1));
    constexpr int notedPerSave = 100;
    constexpr int sortedPerSave = 50;
    double longest = 0;
    double longestCpu = 0;
    double total = 0;
    qint64 saves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The rows as the reader hands them over: a list of their own.
        const QDateTime later = now.addDays(1);
        qint64 generation = 1;
        auto memo = std::make_unique<Ui::HistoryMemo>();
        {
            QList<Ui::HistoryRow> newestFirst(rows().cend() - history, rows().cend());
            for (qsizetype i = 0; i < history; ++i)
                newestFirst[i].id.row = history - i;
            memo->update(generation, Ui::HistoryRowList(newestFirst), {}, later, calendar);
        }
        const auto save = [&](QSet<qint64> touched, QList<Ui::HistoryRow> fresh) {
            QElapsedTimer clock;
            clock.start();
            const double cpuBefore = threadCpuMs();
            memo->merge(touched, std::move(fresh));
            memo->update(++generation, memo->rows(), {}, later, calendar);
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            longest = std::max(longest, ms);
            longestCpu = std::max(longestCpu, threadCpuMs() - cpuBefore);
            total += ms;
            ++saves;
        };
        state.ResumeTiming();

        const qint64 firstId = history + 1;
        const QDateTime start = now.addSecs(60);
        const auto waiting = [&](int k) {
            Ui::HistoryRow row;
            row.id = { Store::Model::moveRecord, firstId + k };
            row.fileName = QStringLiteral("burst_%1.pdf").arg(k);
            row.sourcePath = QStringLiteral("/home/user/Downloads/") + row.fileName;
            row.date = start.addMSecs(k);
            row.status = Store::MoveStatus::skipped;
            row.skipReason = Engine::SkipReason::stillWriting;
            return row;
        };
        for (int k = 0; k < burst; k += notedPerSave) {
            QSet<qint64> touched;
            QList<Ui::HistoryRow> fresh;
            for (int j = k; j < std::min(burst, k + notedPerSave); ++j) {
                touched.insert(firstId + j);
                fresh.append(waiting(j));
            }
            save(std::move(touched), std::move(fresh));
        }
        for (int k = 0; k < burst; k += sortedPerSave) {
            QSet<qint64> touched;
            QList<Ui::HistoryRow> fresh;
            for (int j = k; j < std::min(burst, k + sortedPerSave); ++j) {
                Ui::HistoryRow row = waiting(j);
                row.status = Store::MoveStatus::moved;
                row.skipReason.reset();
                row.ruleName = QStringLiteral("Invoices");
                row.destinationPath = QStringLiteral("/home/user/Documents/Invoices/") + row.fileName;
                row.date = start.addSecs(3600).addMSecs(j);
                touched.insert(row.id.row);
                fresh.append(std::move(row));
            }
            save(std::move(touched), std::move(fresh));
        }

        state.PauseTiming();
        memo.reset();
        state.ResumeTiming();
    }
    state.counters["longest_save_ms"] = longest;
    state.counters["longest_save_cpu_ms"] = longestCpu;
    state.counters["mean_save_ms"] = saves > 0 ? total / double(saves) : 0;
}
BENCHMARK(BM_MemoBurstLongestSave)
    ->ArgNames({ "history", "burst" })
    ->Args({ 1000, 10000 })
    ->Args({ recordCount, 10000 })
    ->Args({ 1000, 40000 })
    ->Args({ recordCount, 40000 })
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
