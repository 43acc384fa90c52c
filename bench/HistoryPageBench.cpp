// The History page itself on a store of 1,000 and of 100,000 records, as the
// user meets it: opening the page until its list is painted (the rows are
// read on a worker; the longest turn of the GUI thread on the way and its
// CPU time are reported beside the wall time, and the GUI thread's CPU time
// in closing it), a keystroke in
// the search field until the list is painted again, and a save of new
// records while the page is shown until the list is painted again. The
// baseline is a repaint of the same open page with nothing changed. The
// first save after the page opened is measured beside the save after it,
// by its longest turn of the GUI thread. The resident memory after opening
// the page is reported beside the memory before it and after the page was
// closed.

#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/window/HistoryModel.h"
#include "app/window/HistoryPage.h"
#include "bench/NoDialogs.h"
#include "tests/support/FakeClock.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <time.h>

namespace {

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// A store file of `count` records written once and closed, then opened by a
// model as the program opens it, so that no record object stays in memory.
struct Program {
    QTemporaryDir dir;
    std::unique_ptr<Store::Context> store;
    std::unique_ptr<Platform::Settings> settings;
    TestSupport::FakeClock clock { QDateTime::currentDateTimeUtc() };
    BenchDisk::NoDialogs dialogs;
    std::unique_ptr<Shell::AppModel> model;

    explicit Program(int count)
    {
        const QString path = dir.filePath(QStringLiteral("Lumkett/Lumkett.store"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            auto made = std::move(Store::Context::open(path).value());
            static const QStringList rules { QStringLiteral("Invoices"), QStringLiteral("Photos"),
                QStringLiteral("Screenshots"), QStringLiteral("Archives"), QString() };
            static const QStringList others { QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("zip"),
                QStringLiteral("docx") };
            static const QStringList photos { QStringLiteral("heic"), QStringLiteral("jpg"), QStringLiteral("arw") };
            for (int i = 0; i < count; ++i) {
                // Every third group of three is a photo set of a heic, a jpg and an arw.
                const bool inSet = (i / 3) % 3 == 0;
                const QString name = QStringLiteral("IMG_%1.").arg(i / 3)
                    + (inSet ? photos.at(i % 3) : others.at(i % others.size()));
                const QString rule = rules.at(i % rules.size());
                auto* record = new Store::MoveRecord(name, QStringLiteral("/home/user/Downloads/") + name,
                    QStringLiteral("/home/user/Documents/") + rule + u'/' + name, rule);
                record->setDate(now.addSecs(-qint64(i) * 250));
                if (inSet)
                    record->setSetID(QStringLiteral("set-%1").arg(i / 3));
                if (i % 11 == 0)
                    record->setStatusRaw(QStringLiteral("skipped"));
                made->insert(record);
            }
            made->save();
        }
        // Give back what writing the file took, so the figures show what a program that opens it holds.
        malloc_trim(0);
        store = std::move(Store::Context::open(path).value());
        settings = std::make_unique<Platform::Settings>(dir.filePath(QStringLiteral("settings.json")));
        model = std::make_unique<Shell::AppModel>(Shell::AppModel::Environment { *store, *settings, clock, dialogs,
            dir.filePath(QStringLiteral("reports")) });
    }

    // Made once per size; closed before the application object goes.
    static std::map<int, std::unique_ptr<Program>>& made()
    {
        static std::map<int, std::unique_ptr<Program>> programs;
        return programs;
    }
    static Program& of(int count)
    {
        auto& program = made()[count];
        if (!program)
            program = std::make_unique<Program>(count);
        return *program;
    }
};

double threadCpuMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void paint(QWidget& page)
{
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(page.grab());
}

std::unique_ptr<Ui::HistoryPage> openPage(Shell::AppModel& model)
{
    auto page = std::make_unique<Ui::HistoryPage>(model);
    page->resize(1000, 700);
    page->show();
    paint(*page);
    return page;
}

// Turns of the GUI thread's event loop, each timed by the thread's CPU: the
// longest is the longest a click or a paint could have waited (on a machine
// with a core to spare).
struct Turns {
    double longestCpuMs = 0;

    void run(const std::function<void()>& work)
    {
        const double cpu = threadCpuMs();
        work();
        longestCpuMs = std::max(longestCpuMs, threadCpuMs() - cpu);
    }
    // Turns the loop, sleeping while it has nothing to do as the program's
    // does, until `done` (or a minute), then paints the page.
    void untilPainted(QWidget& page, const std::function<bool()>& done)
    {
        // Wakes the loop now and then, should `done` never come.
        QTimer wake;
        wake.start(100);
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60000)
            run([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
        run([&] { paint(page); });
    }
};

// The event loop turned for a while, as a running program's is: the model's
// start-up saves come in, an idle page prepares what it prepares when idle.
void pumpFor(qint64 ms)
{
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Opens a page as the window does (made and shown in one turn) and turns
// the event loop until its rows are painted.
struct Opening {
    std::unique_ptr<Ui::HistoryPage> page;
    double longestTurnCpuMs = 0;
    double guiCpuMs = 0;
};

Opening openUntilPainted(Shell::AppModel& model)
{
    Opening opening;
    const double cpuBefore = threadCpuMs();
    Turns turns;
    turns.run([&] {
        opening.page = std::make_unique<Ui::HistoryPage>(model);
        opening.page->resize(1000, 700);
        opening.page->show();
    });
    QTreeView* tree = opening.page->tree();
    turns.untilPainted(*opening.page, [tree] { return tree->model()->rowCount() > 0; });
    opening.longestTurnCpuMs = turns.longestCpuMs;
    opening.guiCpuMs = threadCpuMs() - cpuBefore;
    return opening;
}

void BM_OpenPage(benchmark::State& state)
{
    Program& program = Program::of(int(state.range(0)));
    program.model->setHistorySearch({});
    // The model's start-up saves come in first: the page opens on a settled program.
    pumpFor(1000);
    const double before = residentMegabytes();
    double after = 0;
    double closed = 0;
    double longestTurnCpu = 0;
    double guiCpu = 0;
    double closing = 0;
    for (auto _ : state) {
        Opening opening = openUntilPainted(*program.model);
        state.PauseTiming();
        longestTurnCpu = std::max(longestTurnCpu, opening.longestTurnCpuMs);
        guiCpu += opening.guiCpuMs;
        after = residentMegabytes();
        // A page that is a window of its own lets its rows go when it is closed.
        const double closeCpu = threadCpuMs();
        opening.page->close();
        QCoreApplication::processEvents();
        closing += threadCpuMs() - closeCpu;
        QThreadPool::globalInstance()->waitForDone();
        closed = residentMegabytes();
        opening.page.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["gui_longest_turn_cpu_ms"] = longestTurnCpu;
    state.counters["gui_cpu_ms"] = guiCpu / double(state.iterations());
    state.counters["gui_close_cpu_ms"] = closing / double(state.iterations());
    state.counters["rss_before_MB"] = before;
    state.counters["rss_open_MB"] = after;
    state.counters["rss_closed_MB"] = closed;
}
BENCHMARK(BM_OpenPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RepaintBaseline(benchmark::State& state)
{
    Program& program = Program::of(int(state.range(0)));
    program.model->setHistorySearch({});
    auto page = openPage(*program.model);
    for (auto _ : state)
        paint(*page);
}
BENCHMARK(BM_RepaintBaseline)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A page open on the whole list, after a second such as a person takes
// before the first key: the page prepares its search while idle, and the
// model's start-up saves have come in.
std::unique_ptr<Ui::HistoryPage> openIdlePage(Program& program)
{
    program.model->setHistorySearch({});
    auto page = openPage(*program.model);
    pumpFor(1000);
    return page;
}

// One key (a letter, or 0 for backspace) into the search field until the
// list is painted again, in ms.
double keystroke(QWidget& page, QLineEdit& field, char key)
{
    QElapsedTimer timer;
    timer.start();
    if (key)
        QTest::keyClick(&field, key);
    else
        QTest::keyClick(&field, Qt::Key_Backspace);
    paint(page);
    return timer.nsecsElapsed() / 1e6;
}

// Types "invoice" one key at a time, then takes it back one key at a time;
// every keystroke is timed until the list is painted again. The page keeps
// its last searches, so from the second round on every key finds its result
// kept: the first round's typed keys are also reported on their own (fresh_*).
void BM_SearchKeystroke(benchmark::State& state)
{
    Program& program = Program::of(int(state.range(0)));
    auto page = openIdlePage(program);
    auto* field = page->findChild<QLineEdit*>(QStringLiteral("searchField"));
    const QString word = QStringLiteral("invoice");
    int step = 0;
    int round = 0;
    double worst = 0;
    double freshWorst = 0;
    double freshTotal = 0;
    for (auto _ : state) {
        const bool typing = step < word.size();
        const double ms = keystroke(*page, *field, typing ? word.at(step).toLatin1() : '\0');
        worst = std::max(worst, ms);
        if (round == 0 && typing) {
            freshWorst = std::max(freshWorst, ms);
            freshTotal += ms;
        }
        state.SetIterationTime(ms / 1000.0);
        step = (step + 1) % (2 * int(word.size()));
        round += step == 0;
    }
    state.counters["worst_ms"] = worst;
    state.counters["fresh_worst_ms"] = freshWorst;
    state.counters["fresh_mean_ms"] = freshTotal / double(word.size());
    state.counters["rss_MB"] = residentMegabytes();
}
BENCHMARK(BM_SearchKeystroke)->Arg(1000)->Arg(100000)->UseManualTime()->Iterations(56)->Unit(benchmark::kMillisecond);

// A first letter the page has not searched for, timed until the list is
// painted again; the field is emptied between letters, untimed. The page
// keeps fewer searches than the 26 letters, so none of them is kept by the
// time it comes round again. Most letters are in most rows (paths).
void BM_FreshKeystroke(benchmark::State& state)
{
    Program& program = Program::of(int(state.range(0)));
    auto page = openIdlePage(program);
    auto* field = page->findChild<QLineEdit*>(QStringLiteral("searchField"));
    int letter = 0;
    double worst = 0;
    for (auto _ : state) {
        const double ms = keystroke(*page, *field, char('a' + letter));
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        keystroke(*page, *field, '\0');
        letter = (letter + 1) % 26;
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_FreshKeystroke)->Arg(1000)->Arg(100000)->UseManualTime()->Iterations(52)->Unit(benchmark::kMillisecond);

// Saves of `range(1)` new records, one save at a time, while the page is
// shown on the whole list: the GUI thread's work from the end of the save
// until the list is painted again (the save itself is the engine's).
void BM_SaveWhileShown(benchmark::State& state)
{
    Program& program = Program::of(int(state.range(0)));
    auto page = openIdlePage(program);
    const qint64 perSave = state.range(1);
    int made = 0;
    double worst = 0;
    for (auto _ : state) {
        for (qint64 i = 0; i < perSave; ++i) {
            const QString name = QStringLiteral("new_%1.pdf").arg(made++);
            auto* record = new Store::MoveRecord(name, QStringLiteral("/home/user/Downloads/") + name,
                QStringLiteral("/home/user/Documents/Invoices/") + name, QStringLiteral("Invoices"));
            record->setDate(QDateTime::currentDateTimeUtc());
            program.store->insert(record);
        }
        program.store->save();
        QElapsedTimer timer;
        timer.start();
        // The turn that announces the save, the turn that refreshes, then the paint.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page->grab());
        const double ms = timer.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worst;
    state.counters["rss_MB"] = residentMegabytes();
}
BENCHMARK(BM_SaveWhileShown)
    ->Args({ 1000, 1 })
    ->Args({ 100000, 1 })
    ->Args({ 100000, 10 })
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// Saves one new record and turns the event loop, sleeping when it has
// nothing to do, until the page's table holds the record and is painted;
// the longest turn's CPU time on the GUI thread, in ms.
double saveOneLongestTurn(Program& program, Ui::HistoryPage& page, int number)
{
    const QString name = QStringLiteral("single_%1.pdf").arg(number);
    auto* record = new Store::MoveRecord(name, QStringLiteral("/home/user/Downloads/") + name,
        QStringLiteral("/home/user/Documents/Invoices/") + name, QStringLiteral("Invoices"));
    record->setDate(QDateTime::currentDateTimeUtc());
    program.store->insert(record);
    Turns turns;
    turns.run([&] { program.store->save(); });
    const Store::PersistentID id = record->id();
    turns.untilPainted(page, [&page, id] { return page.tableModel()->indexOf(id).isValid(); });
    return turns.longestCpuMs;
}

// The page opened as the window opens it (its rows read on a worker, then
// shown), a second's pause, then one file saved: the longest GUI turn from
// the save until the page is painted. The baseline is the same save made
// again right after, on the same page.
void BM_FirstSaveAfterOpen(benchmark::State& state)
{
    Program& program = Program::of(int(state.range(0)));
    program.model->setHistorySearch({});
    pumpFor(1000);
    static int made = 0;
    double first = 0;
    double later = 0;
    double firstWorst = 0;
    double laterWorst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Opening opening = openUntilPainted(*program.model);
        pumpFor(1000);
        state.ResumeTiming();
        const double firstMs = saveOneLongestTurn(program, *opening.page, made++);
        state.PauseTiming();
        const double laterMs = saveOneLongestTurn(program, *opening.page, made++);
        first += firstMs;
        later += laterMs;
        firstWorst = std::max(firstWorst, firstMs);
        laterWorst = std::max(laterWorst, laterMs);
        opening.page->close();
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        opening.page.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["first_save_longest_turn_cpu_ms"] = first / double(state.iterations());
    state.counters["first_save_worst_ms"] = firstWorst;
    state.counters["later_save_longest_turn_cpu_ms"] = later / double(state.iterations());
    state.counters["later_save_worst_ms"] = laterWorst;
}
BENCHMARK(BM_FirstSaveAfterOpen)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(window);
    Q_INIT_RESOURCE(theme);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Program::made().clear();
    return 0;
}
