// The History memo rebuilt over 100,000 records (search, set grouping, day
// sections, set titles, rule names) against a baseline of one plain pass that
// only tests each record's four texts for the search.

#include "app/history/HistoryMemo.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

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

} // namespace
