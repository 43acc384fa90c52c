// What the sort engine costs per new file beyond its own waits (the watcher's
// one-second batching and the two-second size check, skipped here with a
// hand-moved clock): 1,000 files dropped into a watched folder, noticed,
// scanned, planned and moved with their journal and History records, against
// a plain loop that does the same durable steps directly.

#include "app/engine/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/Condition.h"
#include "engine/MoveJournal.h"
#include "engine/SorterFiles.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kFiles = 1000;

// Timers fire only when the benchmark moves the clock.
class ManualClock final : public Platform::Clock {
public:
    QDateTime now() const override { return m_now; }
    TimerId schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override
    {
        m_timers.append({ ++m_next, m_now.addMSecs(delay.count()), context, std::move(action) });
        return m_next;
    }
    TimerId scheduleAt(const QDateTime& deadline, QObject* context, std::function<void()> action) override
    {
        m_timers.append({ ++m_next, deadline, context, std::move(action) });
        return m_next;
    }
    void cancel(TimerId id) override
    {
        m_timers.removeIf([id](const Timer& t) { return t.id == id; });
    }
    void advance(std::chrono::milliseconds by)
    {
        m_now = m_now.addMSecs(by.count());
        for (;;) {
            auto it = std::find_if(m_timers.begin(), m_timers.end(), [this](const Timer& t) { return t.due <= m_now; });
            if (it == m_timers.end())
                return;
            Timer timer = *it;
            m_timers.erase(it);
            if (timer.context)
                timer.action();
        }
    }

private:
    struct Timer {
        TimerId id;
        QDateTime due;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QDateTime m_now = QDateTime::currentDateTimeUtc();
    TimerId m_next = 0;
    QList<Timer> m_timers;
};

void waitFor(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    QCoreApplication::processEvents();
}

void dropFiles(const QString& folder)
{
    for (int i = 0; i < kFiles; ++i) {
        QFile file(folder + QStringLiteral("/report ") + QString::number(i) + QStringLiteral(".pdf"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(4096, 'x'));
    }
}

void BM_EngineSortsNewFiles(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        const QString documents = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(downloads);
        auto store = std::move(Store::Context::open(dir.filePath(QStringLiteral("data/Lumkett.store"))).value());
        Platform::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        auto* folder = new Store::WatchedFolder(downloads);
        store->insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("PDFs"), folder, documents);
        rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, QStringLiteral("pdf") } }));
        store->insert(rule);
        store->save();
        ManualClock clock;
        Sort::SortEngine engine(*store, clock, settings);
        engine.start();
        waitFor([&] { return engine.isIdle(); });
        state.ResumeTiming();

        dropFiles(downloads);
        // Let inotify report the files, then skip the one-second batching.
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.advance(std::chrono::milliseconds(1000));
        waitFor([&] { return engine.isIdle(); });
        // Skip the two-second size check; the chain sorts everything.
        clock.advance(std::chrono::milliseconds(2000));
        waitFor([&] { return engine.isIdle(); });

        state.PauseTiming();
        if (engine.sortedFiles() != kFiles)
            state.SkipWithError("not every file was sorted");
        state.ResumeTiming();
    }
    state.counters["per_file"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate
                                                                | benchmark::Counter::kInvert);
}

// The same durable steps without the engine: a journal entry written and
// flushed, the move, one History record saved, the journal entry removed.
void BM_DirectDurableSteps(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        const QString documents = dir.filePath(QStringLiteral("Documents"));
        const QString journal = dir.filePath(QStringLiteral("data/Lumkett.store-pending"));
        QDir().mkpath(downloads);
        auto store = std::move(Store::Context::open(dir.filePath(QStringLiteral("data/Lumkett.store"))).value());
        state.ResumeTiming();

        dropFiles(downloads);
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("report ") + QString::number(i) + QStringLiteral(".pdf");
            const QString source = downloads + QLatin1Char('/') + name;
            const auto entry = Engine::MoveJournal::make({ { source, documents + QLatin1Char('/') + name, {}, {}, {} } },
                                                         false, QStringLiteral("PDFs"), {}, QString(), false,
                                                         QDateTime::currentDateTimeUtc());
            (void)entry.write(journal);
            const auto moved = Engine::Sorter::moveItem(source, documents, name);
            auto* record = new Store::MoveRecord(name, source, moved ? moved.value() : QString(), QStringLiteral("PDFs"));
            store->insert(record);
            store->save();
            (void)Engine::MoveJournal::remove(entry.id, journal);
        }
    }
    state.counters["per_file"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate
                                                                | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DirectDurableSteps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineSortsNewFiles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
