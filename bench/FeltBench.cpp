// What a user feels of the program as it ships, on a History of 100,000
// records: each figure beside a baseline of the same run, taken once on the
// machine as it is and once under a load the benchmark adds itself (a thread
// spinning on every core, in the benchmark's own process).
// - Start-up as a launcher sees it: the CPU of the `tidewren` process from
//   exec until it settles (less than 1% of a core over a second), read from
//   /proc, with a tray host on the session bus so that the window stays
//   closed; beside a plain Qt Widgets program started the same way.
// - The popover's first and later opens, each from the call until its first
//   paint is done, beside a plain QMenu popped up in the same process.
// - Opening the window on the History page: the click's turn of the GUI
//   thread, the time from the click until the table's rows are painted, the
//   longest turn from the click until the program is quiet, and the paints
//   of the page that showed neither rows nor a sign that they are coming;
//   beside a plain window with a table of 100 rows, shown in the same process
//   until painted.
// - Single new files, with the window closed and then with History shown: the
//   time from the drop until the record is saved, beyond the engine's waits
//   (see SkipClock.h), its p50, p95 and max, and the longest turn of the GUI
//   thread meanwhile; beside the plain durable loop (BenchDisk.h) moving one
//   file at a time in the same process.
//
// - Single new files with the program's real waits, as a user drops them: the
//   real `tidewren` started from exec (window closed), its own clock and its
//   own reading of the machine's memory pressure, 100 files dropped into
//   Downloads one at a time, each timed from the drop until it is gone from
//   there (moved by the starter rules), and how many took longer than the
//   waits (a second for the folder's events to settle, two for the file to
//   keep its size) plus a second, or 8 seconds; beside the plain durable loop moving
//   one file at a time in the same run, and the memory stall the kernel
//   accounted meanwhile (TW_BENCH_REAL_SINGLES changes the 100). Before them,
//   a backlog of 1,500 files put into Downloads before the start
//   (TW_BENCH_BACKLOG): from exec until the first and the last have moved,
//   beside a backlog of 10 files.
//
// The home is made by `tw_bench_shipped --make-home` (TW_BENCH_RECORDS and
// TW_BENCH_MIX apply to it); the program runs with the offscreen platform
// unless QT_QPA_PLATFORM says otherwise, under a session bus of the
// benchmark's own (dbus-run-session).
// TW_BENCH_DIR: where the scratch homes go (a disk, not a tmpfs).
// TW_BENCH_LOAD: `quiet` or `loaded` runs only that.
// TW_BENCH_STARTS: starts of each program per run (5); the median is given.
// TW_BENCH_SINGLES: single files per arrangement (30).
// TW_BENCH_PROGRAM: the program to start instead of the one built beside.

#include "app/Program.h"
#include "app/sort/SortEngine.h"
#include "app/popover/MenuBarView.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/window/HistoryPage.h"
#include "app/window/MainWindow.h"
#include "bench/BenchDisk.h"
#include "bench/ProgramMeasures.h"
#include "bench/ProgramRuns.h"
#include "bench/SkipClock.h"
#include "platform/MemoryPressure.h"
#include "tests/session/ItemHost.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QMap>
#include <QMenu>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using BenchDisk::homeEnvironment;
using BenchDisk::loadAverage;
using BenchDisk::percentile;
using BenchDisk::say;

const QString kRunFlag = QStringLiteral("--felt-run");

int envInt(const char* name, int fallback)
{
    const int given = qEnvironmentVariableIntValue(name);
    return given > 0 ? given : fallback;
}

// A thread spinning on every core while it lives: the load of a busy machine,
// the same on every run.
class Burner {
public:
    explicit Burner(bool on)
    {
        if (!on)
            return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            m_threads.emplace_back([this] {
                volatile quint64 spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 100000; ++k)
                        spin = spin + 1;
            });
    }
    ~Burner()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    int threads() const { return int(m_threads.size()); }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

// ---- The program's process ------------------------------------------------

// The time from `act` until a paint of a widget for which `counts` holds is
// done, in ms; negative when none came within ten seconds. The moment is
// taken by a call queued during that paint, which runs once its turn ends.
double untilPainted(const std::function<bool(QWidget*)>& counts, const std::function<void()>& act,
    const std::function<void(QWidget*)>& eachPaint = {})
{
    struct Watch : QObject {
        std::function<bool(QWidget*)> counts;
        std::function<void(QWidget*)> eachPaint;
        QElapsedTimer since;
        QEventLoop loop;
        double doneMs = -1;
        bool seen = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && watched->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(watched);
                if (eachPaint)
                    eachPaint(widget);
                if (!seen && counts(widget)) {
                    seen = true;
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            doneMs = double(since.nsecsElapsed()) / 1e6;
                            loop.quit();
                        },
                        Qt::QueuedConnection);
                }
            }
            return false;
        }
    } watch;
    watch.counts = counts;
    watch.eachPaint = eachPaint;
    qApp->installEventFilter(&watch);
    QTimer::singleShot(10'000, &watch.loop, &QEventLoop::quit);
    watch.since.start();
    act();
    if (watch.doneMs < 0)
        watch.loop.exec();
    qApp->removeEventFilter(&watch);
    return watch.doneMs;
}

// Lets whatever an open or a close left queued run out.
void pause(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

void renameInto(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        std::fprintf(stderr, "could not drop %s\n", qPrintable(from));
}

// Single files dropped one at a time once the program is quiet; false when
// one was not sorted.
bool singles(const char* where, int count, const QString& home, BenchDisk::SkipClock& clock,
    Sort::SortEngine& engine, Store::Context& store)
{
    const QString downloads = home + QStringLiteral("/Downloads");
    // Named for the run: a later run on the same home would otherwise drop
    // identical copies of files already sorted, which the engine leaves.
    const QString run = QLatin1String(where) + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    const QStringList files = BenchDisk::makeFiles(home + QStringLiteral("/staging-") + run, count,
        QStringLiteral("single-") + run, QStringLiteral("pdf"), QByteArray(4096, 'x'));
    BenchDisk::StallMeter& stalls = BenchDisk::StallMeter::instance();
    QList<double> latencies;
    double stall = 0;
    for (const QString& file : files) {
        const int target = engine.sortedFiles() + 1;
        stalls.reset();
        QElapsedTimer latency;
        latency.start();
        renameInto(file, downloads + file.mid(file.lastIndexOf(QLatin1Char('/'))));
        const bool sorted = BenchDisk::pumpUntil(clock, engine,
            [&] { return engine.sortedFiles() >= target && engine.isIdle() && !store.hasChanges(); }, 120s);
        if (!sorted) {
            std::fprintf(stderr, "a single new file was not sorted within two minutes\n");
            return false;
        }
        latencies.append(double(latency.nsecsElapsed()) / 1e6);
        BenchDisk::settle(engine, 300ms);
        stall = std::max(stall, stalls.longestMs());
    }
    const auto key = [where](const char* what) { return QByteArray(QByteArray("single_") + where + what); };
    say(key("_p50_ms").constData(), percentile(latencies, 0.5));
    say(key("_p95_ms").constData(), percentile(latencies, 0.95));
    say(key("_max_ms").constData(), percentile(latencies, 1));
    say(key("_stall_ms").constData(), stall);
    return true;
}

// The baseline of a single file: the plain durable loop moving one file at a
// time, timed per file, on the same disk.
void plainSingles(int count, const QString& home)
{
    const QString work = home + QStringLiteral("/plain-") + QString::number(QCoreApplication::applicationPid());
    const QStringList files = BenchDisk::makeFiles(work + QStringLiteral("/in"), count, QStringLiteral("plain"),
        QStringLiteral("pdf"), QByteArray(4096, 'x'));
    QList<double> times;
    for (const QString& file : files) {
        QElapsedTimer took;
        took.start();
        BenchDisk::plainDurableLoop(work, { file }, [&work](const QString& source) {
            const QString name = source.mid(source.lastIndexOf(QLatin1Char('/')));
            return QString(work + QStringLiteral("/out") + name);
        });
        times.append(double(took.nsecsElapsed()) / 1e6);
        pause(20ms);
    }
    say("plain_single_p50_ms", percentile(times, 0.5));
    say("plain_single_p95_ms", percentile(times, 0.95));
    say("plain_single_max_ms", percentile(times, 1));
}

// The popover's opens beside a plain menu's: the popover first, so that what
// a first popup costs any widget in a fresh process is on its side.
void popoverOpens(Ui::MenuBarView& popover)
{
    const QRect anchor(1200, 0, 22, 22);
    QList<double> popoverTimes;
    QList<double> menuTimes;
    QMenu menu;
    for (const char* text : { "Open Tidewren", "Pause Sorting", "Sort Now", "History", "Rules", "Settings…",
             "Check for Updates…", "About Tidewren", "Quit Tidewren" })
        menu.addAction(QString::fromUtf8(text));
    const auto within = [](QWidget* top) { return [top](QWidget* painted) { return painted->window() == top; }; };
    for (int i = 0; i < 6; ++i) {
        popoverTimes.append(untilPainted(within(&popover), [&] { popover.popUp(anchor); }));
        pause(100ms);
        popover.hide();
        pause(100ms);
        menuTimes.append(untilPainted(within(&menu), [&] { menu.popup(anchor.bottomLeft()); }));
        pause(100ms);
        menu.hide();
        pause(100ms);
    }
    say("popover_first_ms", popoverTimes.constFirst());
    say("popover_later_ms", percentile(popoverTimes.mid(1), 0.5));
    say("popover_later_max_ms", percentile(popoverTimes.mid(1), 1));
    say("menu_first_ms", menuTimes.constFirst());
    say("menu_later_ms", percentile(menuTimes.mid(1), 0.5));
}

// The baseline of opening a window: a plain one with a table of 100 rows.
void plainWindowOpen()
{
    QStandardItemModel rows(100, 4);
    for (int row = 0; row < 100; ++row)
        for (int column = 0; column < 4; ++column)
            rows.setItem(row, column, new QStandardItem(QStringLiteral("row %1, %2").arg(row).arg(column)));
    QTreeView table;
    table.setModel(&rows);
    table.resize(900, 600);
    const double painted
        = untilPainted([&table](QWidget* widget) { return widget == table.viewport(); }, [&] { table.show(); });
    say("plain_window_open_ms", painted);
    table.hide();
    pause(100ms);
}

// The window opened on the History page in one turn, as a click on the
// popover's History does: the page chosen, then the window shown.
void historyOpen(Ui::Program& program, Sort::SortEngine& engine)
{
    Shell::AppModel& model = *program.app().model();
    BenchDisk::StallMeter& stalls = BenchDisk::StallMeter::instance();
    stalls.reset();
    const BenchDisk::Moment before = BenchDisk::moment();
    double clickMs = 0;
    int blankPaints = 0;
    const auto page = [&program]() -> Ui::HistoryPage* {
        return program.window() ? program.window()->findChild<Ui::HistoryPage*>() : nullptr;
    };
    const auto hasRows = [&](QWidget* painted) {
        Ui::HistoryPage* shown = page();
        return shown && painted == shown->tree()->viewport() && shown->tree()->model()->rowCount() > 0;
    };
    // A paint of the page while it has no rows yet and shows no sign that
    // they are coming.
    const auto eachPaint = [&](QWidget* painted) {
        Ui::HistoryPage* shown = page();
        if (!shown || painted != shown->tree()->viewport() || shown->tree()->model()->rowCount() > 0)
            return;
        const QWidget* sign = shown->findChild<QWidget*>(QStringLiteral("historyLoading"));
        if (!sign || !sign->isVisible())
            ++blankPaints;
    };
    const double rows = untilPainted(hasRows,
        [&] {
            QElapsedTimer click;
            click.start();
            model.setSidebar(Store::SidebarItem::history);
            program.window()->present();
            clickMs = double(click.nsecsElapsed()) / 1e6;
            // The turns after the click's own.
            stalls.reset();
        },
        eachPaint);
    const BenchDisk::Moment shown = BenchDisk::settle(engine, 1000ms);
    const double afterClick = stalls.longestMs();
    say("history_click_ms", clickMs);
    say("history_rows_ms", rows);
    say("history_turn_max_ms", std::max(clickMs, stalls.longestMs()));
    say("history_turn_after_click_ms", afterClick);
    say("history_blank_paints", blankPaints);
    say("history_open_cpu_s", shown.cpu - before.cpu);
}

// `count` single files into the Downloads of `home`, with the program just started.
int runProgram(const QString& home, int count, Ui::Program& program, BenchDisk::SkipClock& clock)
{
    program.makeViews();
    program.showAtStart(true);
    Shell::AppModel& model = *program.app().model();
    Sort::SortEngine& engine = model.engine();
    BenchDisk::settle(engine, 1000ms);
    BenchDisk::StallMeter::instance().install();

    plainSingles(count, home);
    if (!singles("closed", count, home, clock, engine, model.container()))
        return 1;
    popoverOpens(*program.popover());
    plainWindowOpen();
    historyOpen(program, engine);
    if (!singles("history", count, home, clock, engine, model.container()))
        return 1;
    return 0;
}

// ---- The benchmark's process ----------------------------------------------

QString besideThis(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// A home with a History as a user's after a year, made by the shipped
// program's benchmark; empty on failure.
QString makeHome(const QTemporaryDir& dir)
{
    const QString home = dir.filePath(QStringLiteral("home"));
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(besideThis(QStringLiteral("tw_bench_shipped")), { QStringLiteral("--make-home"), home });
    if (!maker.waitForFinished(600'000) || maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0)
        return {};
    return home;
}

// The CPU seconds of a process as /proc gives them (user and system, in
// clock ticks); negative once it is gone.
double procCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// The program built beside the benchmark, or TW_BENCH_PROGRAM (another
// build of it, or a wrapper that profiles it).
QString programPath()
{
    const QString given = qEnvironmentVariable("TW_BENCH_PROGRAM");
    return given.isEmpty() ? QStringLiteral(TIDEWREN_PROGRAM) : given;
}

struct Start {
    double cpu = -1;
    double settledS = 0;
};

// Starts `program` as a launcher does and reads its CPU from /proc every
// 50 ms until it has used at most 1% of a core over a second; the program
// goes on running.
bool startProgram(QProcess& run, const QString& program, const QProcessEnvironment& env)
{
    run.setProcessEnvironment(env);
    run.setStandardOutputFile(QProcess::nullDevice());
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(program, {});
    return run.waitForStarted(10'000);
}

// Reads the CPU of a started program until it has settled (`since` is its start).
Start settleProgram(QProcess& run, const QElapsedTimer& since)
{
    const qint64 pid = run.processId();
    QList<QPair<qint64, double>> samples;
    Start start;
    while (since.elapsed() < 60'000) {
        if (run.waitForFinished(50)) {
            std::fprintf(stderr, "%s ended by itself\n", qPrintable(run.program()));
            return {};
        }
        samples.append({ since.elapsed(), procCpuSeconds(pid) });
        const auto first = std::find_if(
            samples.cbegin(), samples.cend(), [&](const auto& s) { return s.first >= samples.constLast().first - 1000; });
        if (samples.constFirst().first <= samples.constLast().first - 1000 && first != samples.cend()
            && samples.constLast().second - first->second <= 0.01) {
            start = { first->second, double(first->first) / 1000.0 };
            break;
        }
    }
    return start;
}

Start startAndSettle(QProcess& run, const QString& program, const QProcessEnvironment& env)
{
    QElapsedTimer since;
    since.start();
    if (!startProgram(run, program, env))
        return {};
    return settleProgram(run, since);
}

void endProgram(QProcess& run)
{
    run.terminate();
    if (!run.waitForFinished(10'000)) {
        run.kill();
        run.waitForFinished(5'000);
    }
}

// As startAndSettle(), and then ends it.
Start startUntilSettled(const QString& program, const QProcessEnvironment& env)
{
    QProcess run;
    const Start start = startAndSettle(run, program, env);
    endProgram(run);
    return start;
}

// The memory stall the kernel has accounted since boot, in microseconds:
// some task waiting, every task waiting. Zero where it keeps no account.
std::pair<double, double> memoryStallTotals()
{
    QFile file(QStringLiteral("/proc/pressure/memory"));
    if (!file.open(QIODevice::ReadOnly))
        return { 0, 0 };
    const std::optional<Platform::PressureFigures> figures = Platform::parsePressure(file.read(4096));
    if (!figures)
        return { 0, 0 };
    return { double(figures->someTotal), double(figures->fullTotal) };
}

// The figures of a run, by name, and the loads they were taken at.
struct Run {
    bool loaded = false;
    int burners = 0;
    double loadAverage = 0;
    QMap<QString, double> figures;
};

QList<Run>& runs()
{
    static QList<Run> kept;
    return kept;
}

Run& runFor(bool loaded)
{
    for (Run& run : runs())
        if (run.loaded == loaded)
            return run;
    runs().append(Run { loaded, 0, 0, {} });
    return runs().last();
}

QString& sharedHome()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString home;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(BenchDisk::scratchTemplate());
        home = makeHome(*dir);
    }
    return home;
}

void note(benchmark::State& state, Run& run, const QString& key, double value)
{
    run.figures.insert(key, value);
    state.counters[key.toStdString()] = value;
}

void BM_StartFromExec(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const bool loaded = state.range(0) == 1;
    const QString home = sharedHome();
    if (home.isEmpty()) {
        state.SkipWithError("could not make the home");
        return;
    }
    Session::ItemHost tray;
    if (!tray.start())
        std::fprintf(stderr, "no tray host on the session bus: the window opens at start\n");
    const QProcessEnvironment env = homeEnvironment(home);
    Run& run = runFor(loaded);
    for (auto _ : state) {
        Burner burner(loaded);
        QList<double> program;
        QList<double> plain;
        QList<double> settled;
        for (int i = 0; i < envInt("TW_BENCH_STARTS", 5); ++i) {
            const Start ours = startUntilSettled(programPath(), env);
            const Start theirs = startUntilSettled(besideThis(QStringLiteral("tw_bench_plain_start")), env);
            if (ours.cpu < 0 || theirs.cpu < 0) {
                state.SkipWithError("a start did not settle");
                return;
            }
            program.append(ours.cpu);
            settled.append(ours.settledS);
            plain.append(theirs.cpu);
        }
        note(state, run, QStringLiteral("start_cpu_s"), percentile(program, 0.5));
        note(state, run, QStringLiteral("start_cpu_max_s"), percentile(program, 1));
        note(state, run, QStringLiteral("start_settled_s"), percentile(settled, 0.5));
        note(state, run, QStringLiteral("plain_start_cpu_s"), percentile(plain, 0.5));
        run.burners = burner.threads();
    }
    run.loadAverage = std::max(run.loadAverage, loadAverage());
}

void BM_FeltInProgram(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const bool loaded = state.range(0) == 1;
    const QString home = sharedHome();
    if (home.isEmpty()) {
        state.SkipWithError("could not make the home");
        return;
    }
    Run& run = runFor(loaded);
    for (auto _ : state) {
        Burner burner(loaded);
        const BenchDisk::SaidFigures said
            = BenchDisk::runSelf({ kRunFlag, home, QString::number(envInt("TW_BENCH_SINGLES", 30)) }, home);
        for (auto it = said.figures.cbegin(); it != said.figures.cend(); ++it)
            note(state, run, it.key(), it.value());
        if (!said.ok) {
            state.SkipWithError("the program's run failed");
            return;
        }
        run.burners = burner.threads();
        run.loadAverage = std::max(run.loadAverage, loadAverage());
    }
}

struct BacklogStart {
    double files = 0;
    double first = -1; // seconds from exec until the first file moved
    double all = -1;   // and until the last
};

// Puts `count` files into Downloads, then starts the program, which finds
// them there; it goes on running.
BacklogStart startOnBacklog(QProcess& program, const QString& home, const QString& tag, int count)
{
    const QString downloads = home + QStringLiteral("/Downloads");
    const QString stem = QStringLiteral("backlog-") + tag;
    const QStringList files = BenchDisk::makeFiles(home + QStringLiteral("/staging-backlog-") + tag, count, stem,
        QStringLiteral("pdf"), QByteArray(4096, 'x'));
    for (const QString& file : files)
        renameInto(file, downloads + file.mid(file.lastIndexOf(QLatin1Char('/'))));
    // Sorted in name order: the file numbered 0 goes first.
    const QString first = downloads + QLatin1Char('/') + stem + QStringLiteral(" 0.pdf");
    const auto left = [&] { return QDir(downloads).entryList({ stem + QStringLiteral(" *") }, QDir::Files).size(); };
    BacklogStart start;
    start.files = count;
    QElapsedTimer since;
    since.start();
    if (!startProgram(program, programPath(), homeEnvironment(home)))
        return start;
    while (QFile::exists(first) && since.elapsed() < 120'000)
        QThread::msleep(5);
    start.first = double(since.elapsed()) / 1000.0;
    while (left() > 0 && since.elapsed() < 300'000)
        QThread::msleep(100);
    start.all = double(since.elapsed()) / 1000.0;
    return start;
}

// The real program, its real waits: single files dropped one at a time,
// each timed until it has left Downloads; the plain durable loop moves the
// same number one at a time first, in the same process and on the same disk.
void BM_RealWaits(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const bool loaded = state.range(0) == 1;
    const QString home = sharedHome();
    if (home.isEmpty()) {
        state.SkipWithError("could not make the home");
        return;
    }
    Session::ItemHost tray;
    if (!tray.start())
        std::fprintf(stderr, "no tray host on the session bus: the window opens at start\n");
    Run& run = runFor(loaded);
    const int count = envInt("TW_BENCH_REAL_SINGLES", 100);
    for (auto _ : state) {
        Burner burner(loaded);
        const QString tag = QStringLiteral("real-%1-%2").arg(QCoreApplication::applicationPid()).arg(int(loaded));
        QList<double> plain;
        const QString work = home + QStringLiteral("/plain-") + tag;
        for (const QString& file : BenchDisk::makeFiles(work + QStringLiteral("/in"), count, QStringLiteral("plain"),
                 QStringLiteral("pdf"), QByteArray(4096, 'x'))) {
            QElapsedTimer took;
            took.start();
            BenchDisk::plainDurableLoop(work, { file }, [&work](const QString& source) {
                return QString(work + QStringLiteral("/out") + source.mid(source.lastIndexOf(QLatin1Char('/'))));
            });
            plain.append(double(took.nsecsElapsed()) / 1e6);
        }

        // A backlog: files that came while the program was not running,
        // found at its start; first ten, as a baseline, then the many.
        const QString downloads = home + QStringLiteral("/Downloads");
        BacklogStart few;
        {
            QProcess program;
            few = startOnBacklog(program, home, tag + QStringLiteral("-few"), 10);
            endProgram(program);
        }
        QProcess program;
        const BacklogStart many = startOnBacklog(program, home, tag, envInt("TW_BENCH_BACKLOG", 1500));
        if (few.first < 0 || many.first < 0) {
            endProgram(program);
            state.SkipWithError("the program did not start");
            return;
        }
        QElapsedTimer since;
        since.start();
        if (settleProgram(program, since).cpu < 0) {
            endProgram(program);
            state.SkipWithError("the program did not settle");
            return;
        }
        const QStringList files = BenchDisk::makeFiles(home + QStringLiteral("/staging-") + tag, count,
            QStringLiteral("single-") + tag, QStringLiteral("pdf"), QByteArray(4096, 'x'));
        const auto [someBefore, fullBefore] = memoryStallTotals();
        QList<double> latencies;
        for (const QString& file : files) {
            const QString dropped = downloads + file.mid(file.lastIndexOf(QLatin1Char('/')));
            QElapsedTimer latency;
            latency.start();
            renameInto(file, dropped);
            while (QFile::exists(dropped) && latency.elapsed() < 30'000)
                QThread::msleep(5);
            latencies.append(double(latency.nsecsElapsed()) / 1e9);
            QThread::msleep(300);
        }
        const auto [someAfter, fullAfter] = memoryStallTotals();
        endProgram(program);
        const auto over = [&latencies](double seconds) {
            return double(std::count_if(latencies.cbegin(), latencies.cend(), [=](double s) { return s > seconds; }));
        };
        note(state, run, QStringLiteral("real_single_p50_s"), percentile(latencies, 0.5));
        note(state, run, QStringLiteral("real_single_p95_s"), percentile(latencies, 0.95));
        note(state, run, QStringLiteral("real_single_max_s"), percentile(latencies, 1));
        note(state, run, QStringLiteral("real_single_over_4s"), over(4));
        note(state, run, QStringLiteral("real_single_over_8s"), over(8));
        note(state, run, QStringLiteral("real_single_count"), latencies.size());
        note(state, run, QStringLiteral("real_plain_p50_ms"), percentile(plain, 0.5));
        note(state, run, QStringLiteral("real_plain_p95_ms"), percentile(plain, 0.95));
        note(state, run, QStringLiteral("real_backlog_files"), many.files);
        note(state, run, QStringLiteral("real_backlog_first_s"), many.first);
        note(state, run, QStringLiteral("real_backlog_all_s"), many.all);
        note(state, run, QStringLiteral("real_backlog_few_files"), few.files);
        note(state, run, QStringLiteral("real_backlog_few_first_s"), few.first);
        note(state, run, QStringLiteral("real_stall_some_ms"), (someAfter - someBefore) / 1000.0);
        note(state, run, QStringLiteral("real_stall_full_ms"), (fullAfter - fullBefore) / 1000.0);
        run.burners = burner.threads();
        run.loadAverage = std::max(run.loadAverage, loadAverage());
    }
}

void loadArgs(benchmark::internal::Benchmark* bench)
{
    const QByteArray only = qgetenv("TW_BENCH_LOAD");
    if (only != "loaded")
        bench->Arg(0);
    if (only != "quiet")
        bench->Arg(1);
}

BENCHMARK(BM_StartFromExec)->ArgName("loaded")->Apply(loadArgs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FeltInProgram)->ArgName("loaded")->Apply(loadArgs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RealWaits)->ArgName("loaded")->Apply(loadArgs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The figures against their goals, after all runs.
void printSummary()
{
    for (const Run& run : std::as_const(runs())) {
        const auto f = [&run](const char* key) { return run.figures.value(QString::fromLatin1(key), -1); };
        std::fprintf(stderr, "\nWhat a user feels, History of %d records, %s (load average up to %.1f on %u cores",
            envInt("TW_BENCH_RECORDS", 100'000), run.loaded ? "loaded" : "as the machine is", run.loadAverage,
            std::max(1u, std::thread::hardware_concurrency()));
        if (run.loaded)
            std::fprintf(stderr, ", %d of it the benchmark's spinning threads", run.burners);
        std::fprintf(stderr, ")\n");
        if (f("start_cpu_s") >= 0)
            std::fprintf(stderr,
                "start-up from exec, window closed: CPU %.3f s (max %.3f; goal <= 0.2), settled after %.1f s; "
                "a plain Qt Widgets program %.3f s\n",
                f("start_cpu_s"), f("start_cpu_max_s"), f("start_settled_s"), f("plain_start_cpu_s"));
        if (f("real_backlog_files") > 0)
            std::fprintf(stderr,
                "a backlog of %.0f files found at start, from the program's exec: the first moved after %.2f s, "
                "all after %.1f s; a backlog of %.0f files: the first after %.2f s\n",
                f("real_backlog_files"), f("real_backlog_first_s"), f("real_backlog_all_s"),
                f("real_backlog_few_files"), f("real_backlog_few_first_s"));
        if (f("real_single_count") > 0)
            std::fprintf(stderr,
                "%.0f single files with the real waits (3 s: the folder's events settle for 1 s, then the file "
                "must keep its size for 2 s), from the drop until moved: p50 %.2f s, p95 %.2f s, max %.2f s; "
                "%.0f over the waits plus 1 s (goal 0), %.0f over 8 s (goal 0); "
                "the plain durable loop p50 %.1f ms, p95 %.1f ms a file; memory stall the kernel accounted "
                "meanwhile: some %.1f ms, full %.1f ms\n",
                f("real_single_count"), f("real_single_p50_s"), f("real_single_p95_s"), f("real_single_max_s"),
                f("real_single_over_4s"), f("real_single_over_8s"), f("real_plain_p50_ms"), f("real_plain_p95_ms"),
                f("real_stall_some_ms"), f("real_stall_full_ms"));
        if (f("history_rows_ms") < -0.5 && f("popover_first_ms") < -0.5)
            continue;
        std::fprintf(stderr,
            "History opened: rows painted %.0f ms after the click (goal <= 300), the click's turn %.1f ms, the "
            "longest after it %.1f ms (goal <= 50 each), %.0f paints with neither rows nor a loading sign (goal 0), "
            "%.2f s of CPU; a plain window with a table %.1f ms\n",
            f("history_rows_ms"), f("history_click_ms"), f("history_turn_after_click_ms"), f("history_blank_paints"),
            f("history_open_cpu_s"), f("plain_window_open_ms"));
        std::fprintf(stderr,
            "popover: first open %.1f ms, later %.1f ms (max %.1f); a plain menu first %.1f ms, later %.1f ms; "
            "first open = %.1fx a plain menu's (goal <= 2x)\n",
            f("popover_first_ms"), f("popover_later_ms"), f("popover_later_max_ms"), f("menu_first_ms"),
            f("menu_later_ms"), f("popover_first_ms") / std::max(0.1, f("menu_first_ms")));
        for (const char* where : { "closed", "history" }) {
            const auto g = [&](const char* what) {
                return f(QByteArray(QByteArray("single_") + where + "_" + what).constData());
            };
            std::fprintf(stderr,
                "one new file, %s: beyond the waits p50 %.1f ms, p95 %.1f ms (goal <= 20), max %.1f ms; "
                "longest GUI turn %.1f ms (goal <= 16); the plain durable loop p95 %.1f ms\n",
                qstrcmp(where, "closed") == 0 ? "window closed" : "History shown", g("p50_ms"), g("p95_ms"),
                g("max_ms"), g("stall_ms"), f("plain_single_p95_ms"));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == kRunFlag) {
        const QString home = QString::fromLocal8Bit(argv[2]);
        const int count = QByteArray(argv[3]).toInt();
        return BenchDisk::runShippedProgram(argc, argv, QStringLiteral(TIDEWREN_VERSION),
            [&](Ui::Program& program, BenchDisk::SkipClock& clock) { return runProgram(home, count, program, clock); });
    }
    // A session bus of its own: the tray host it puts there keeps the started
    // program's window closed, and nothing of the desktop's answers.
    if (!qEnvironmentVariableIsSet("TW_BENCH_OWN_BUS")) {
        qputenv("TW_BENCH_OWN_BUS", "1");
        std::vector<char*> args { const_cast<char*>("dbus-run-session"), const_cast<char*>("--") };
        char self[4096] = {};
        const bool found = ::readlink("/proc/self/exe", self, sizeof self - 1) > 0;
        args.push_back(found ? self : argv[0]);
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("dbus-run-session", args.data());
        std::fprintf(stderr, "dbus-run-session failed; the session bus is the desktop's\n");
    }
    return BenchDisk::runBenchmarks(argc, argv, printSummary);
}
