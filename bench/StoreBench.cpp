// History writes and the popover's newest-moves fetch, each beside plain SQL
// doing the same work on the same kind of file, so the cost of the context's
// bookkeeping (identity map, pending changes) shows as the difference.

#include "app/store/Context.h"
#include "app/store/Models.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace Store;

namespace {

// Two groups of timings, writes and fetches, each set against raw QSqlQuery work. The insert
// benchmarks make a fresh store in a temporary folder per iteration, so rows never pile up between
// rounds. The fetch benchmarks instead share one large store, reached through History::shared()
// and built on first use. Both groups take their records from newRecord(), and the baseline insert
// repeats its names, dates and statuses by hand, so a change to one has to be made in the other.
constexpr int insertCount = 10'000;
constexpr int historySize = 100'000;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Dates lie one second apart and rise with i, so the newest record is the one inserted last. The
// caller gets a bare pointer and hands it to insert().
MoveRecord* newRecord(int i)
{
    const QString name = QStringLiteral("file %1.pdf").arg(i);
    auto* record = new MoveRecord(name, s("/home/u/Downloads/") + name, s("/home/u/Documents/") + name, s("Documents"));
    record->setDate(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(i) * 1000, Qt::UTC));
    // One in four records is a skipped file, as a busy Downloads folder has.
    if (i % 4 == 3)
        record->setStatus(MoveStatus::skipped);
    return record;
}

// Null when the store can't be opened; the reason is dropped.
std::unique_ptr<Context> openStore(const QTemporaryDir& dir)
{
    auto result = Context::open(dir.filePath(s("Lumkett/Lumkett.store")));
    return result.ok() ? std::move(result.value()) : nullptr;
}

void BM_InsertSaveEach(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        // Declared after the folder, so it is destroyed first and the store is let go before its
        // files are deleted.
        auto context = openStore(dir);
        state.ResumeTiming();
        for (int i = 0; i < insertCount; ++i) {
            context->insert(newRecord(i));
            context->save();
        }
    }
    state.SetItemsProcessed(state.iterations() * insertCount);
}
BENCHMARK(BM_InsertSaveEach)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_InsertOneSaveForAll(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto context = openStore(dir);
        state.ResumeTiming();
        for (int i = 0; i < insertCount; ++i)
            context->insert(newRecord(i));
        context->save();
    }
    state.SetItemsProcessed(state.iterations() * insertCount);
}
BENCHMARK(BM_InsertOneSaveForAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the same rows through one prepared statement in one transaction.
void BM_BaselinePlainSqlInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        { openStore(dir); }
        // A name of its own each round, because addDatabase() replaces a connection that has the
        // same name. The store opened above has made the tables, and its context is already gone.
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), connection);
            db.setDatabaseName(dir.filePath(s("Lumkett/Lumkett.store")));
            db.open();
            // Holds for this connection only, and SQLite refuses to change it inside a
            // transaction, so it comes before BEGIN.
            QSqlQuery(db).exec(s("PRAGMA synchronous=NORMAL"));
            state.ResumeTiming();
            QSqlQuery query(db);
            // Without this each INSERT would commit on its own.
            query.exec(s("BEGIN"));
            query.prepare(s("INSERT INTO MoveRecord (fileName, sourcePath, destinationPath, ruleName, date, statusRaw, "
                            "uuid) VALUES (?, ?, ?, ?, ?, ?, ?)"));
            for (int i = 0; i < insertCount; ++i) {
                const QString name = QStringLiteral("file %1.pdf").arg(i);
                query.bindValue(0, name);
                query.bindValue(1, QString(s("/home/u/Downloads/") + name));
                query.bindValue(2, QString(s("/home/u/Documents/") + name));
                query.bindValue(3, s("Documents"));
                query.bindValue(4, 1'700'000'000'000 + qint64(i) * 1000);
                query.bindValue(5, Engine::rawValue(i % 4 == 3 ? MoveStatus::skipped : MoveStatus::moved));
                query.bindValue(6, QUuid::createUuid().toString(QUuid::WithoutBraces));
                query.exec();
            }
            // Counted in the time, since the commit is part of what a save costs.
            QSqlQuery(db).exec(s("COMMIT"));
            state.PauseTiming();
        }
        // The inner scope has ended by now: a connection must have no live QSqlDatabase or query
        // left when it is removed.
        QSqlDatabase::removeDatabase(connection);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * insertCount);
}
BENCHMARK(BM_BaselinePlainSqlInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

// A store of 100,000 History records, made once for the fetch benchmarks.
struct History {
    QTemporaryDir dir;
    std::unique_ptr<Context> context;

    History()
    {
        context = openStore(dir);
        for (int i = 0; i < historySize; ++i)
            context->insert(newRecord(i));
        context->save();
    }
    // The static is built on the first call. Callers ask before their timed loop, so filling the
    // store is never measured, and later calls reuse it.
    static History& shared()
    {
        static History history;
        return history;
    }
};

void BM_FetchNewestMoved(benchmark::State& state)
{
    Context& context = *History::shared().context;
    // Of the 100,000 records 75,000 are moved. Record 99,999 is skipped (99,999 % 4 is 3), so the
    // 50 wanted run from 99,998 down to 99,933.
    const FetchDescriptor newest(statusIs(MoveStatus::moved), { SortKey(s("date"), false) }, 50);
    for (auto _ : state) {
        const auto records = context.fetch<MoveRecord>(newest);
        benchmark::DoNotOptimize(records.size());
    }
}
BENCHMARK(BM_FetchNewestMoved)->Unit(benchmark::kMicrosecond);

// The same fetch while an unsaved change is pending, as during a batch of moves.
void BM_FetchNewestMovedWithPendingChange(benchmark::State& state)
{
    Context& context = *History::shared().context;
    MoveRecord* record = context.fetch<MoveRecord>(FetchDescriptor(Predicate(), {}, 1)).first();
    const FetchDescriptor newest(statusIs(MoveStatus::moved), { SortKey(s("date"), false) }, 50);
    qint64 size = 0;
    for (auto _ : state) {
        // A new value each round, so the record really changes before every fetch. Its status and
        // date stay as they were, and so do the rows that match.
        record->setSeenSize(++size);
        const auto records = context.fetch<MoveRecord>(newest);
        benchmark::DoNotOptimize(records.size());
    }
    // Leaves the shared context without a pending change for whichever benchmark uses it next.
    context.save();
}
BENCHMARK(BM_FetchNewestMovedWithPendingChange)->Unit(benchmark::kMicrosecond);

// Baseline: the plain statement on the same file through a second connection.
void BM_BaselinePlainSqlNewestMoved(benchmark::State& state)
{
    History& history = History::shared();
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), connection);
        db.setDatabaseName(history.context->filePath());
        db.open();
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // Dates are all different here, so the id never decides the order.
        query.prepare(s("SELECT * FROM MoveRecord WHERE statusRaw = ? ORDER BY date DESC, id DESC LIMIT 50"));
        for (auto _ : state) {
            query.bindValue(0, Engine::rawValue(MoveStatus::moved));
            query.exec();
            int rows = 0;
            // SQLite finds rows as they are stepped through, so the fetch is only complete once
            // all are read.
            while (query.next())
                ++rows;
            benchmark::DoNotOptimize(rows);
        }
    }
    QSqlDatabase::removeDatabase(connection);
}
BENCHMARK(BM_BaselinePlainSqlNewestMoved)->Unit(benchmark::kMicrosecond);

} // namespace
