// The Unsorted page as the user meets it, in the main window of the program,
// with a watched folder holding 3,000 files that no rule catches: opening the
// page, opening their group, Refresh, and one file sorted away (the file
// leaves the folder and the window's reload of the surveys runs), each until
// the page is painted again. The baseline, measured in the same run, is a
// repaint of the same open page with nothing changed.
//
// Beside the wall time each prints the GUI thread's CPU (gui_cpu_ms), the
// longest time the GUI thread worked without looking for input (stall_ms;
// while the surveys run, its CPU in one turn of the event loop), the whole
// process's CPU (cpu_ms, the survey's workers included), the worst wall time
// of one run (worst_ms) and the ratio of the mean to the baseline.

#include "app/window/UnsortedPage.h"
#include "app/window/UnsortedRows.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <time.h>

namespace {

constexpr int kFiles = 3000;

double cpuMs(clockid_t clock)
{
    timespec t {};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall, GUI-thread and process CPU of the timed parts of a benchmark's runs.
class Figures {
public:
    void start()
    {
        m_wall.start();
        m_gui = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        m_process = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    }
    void stop()
    {
        const double wall = double(m_wall.nsecsElapsed()) / 1e6;
        m_totalWall += wall;
        m_worst = std::max(m_worst, wall);
        m_totalGui += cpuMs(CLOCK_THREAD_CPUTIME_ID) - m_gui;
        m_totalProcess += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - m_process;
        ++m_runs;
    }
    void noteStall(double ms) { m_stall = std::max(m_stall, ms); }
    double meanWall() const { return m_runs ? m_totalWall / m_runs : 0; }

    void report(benchmark::State& state, double baseline) const
    {
        const double runs = std::max(1, m_runs);
        state.counters["gui_cpu_ms"] = m_totalGui / runs;
        state.counters["cpu_ms"] = m_totalProcess / runs;
        state.counters["stall_ms"] = m_stall;
        state.counters["worst_ms"] = m_worst;
        if (baseline > 0)
            state.counters["vs_baseline"] = meanWall() / baseline;
    }

private:
    QElapsedTimer m_wall;
    double m_gui = 0;
    double m_process = 0;
    double m_totalWall = 0;
    double m_totalGui = 0;
    double m_totalProcess = 0;
    double m_worst = 0;
    double m_stall = 0;
    int m_runs = 0;
};

// The baseline's mean wall time, for the ratios of the benchmarks after it.
double& baselineMs()
{
    static double ms = 0;
    return ms;
}

struct Program {
    TestSupport::WindowFixture fixture;
    Ui::UnsortedPage* page = nullptr;
    QString groupKey;
    int next = 0;

    Program()
    {
        fixture.start();
        Store::WatchedFolder* folder = fixture.folderWithPdfRule(QStringLiteral("Downloads"));
        for (int i = 0; i < kFiles; ++i)
            fixture.dir.write(QStringLiteral("Downloads/note_%1.txt").arg(i), "a note");
        groupKey = Ui::UnsortedState::groupKey(folder->uuid(), QStringLiteral("txt"));
        fixture.window->resize(920, 600);
        fixture.window->present();
        fixture.model().setSidebar(Store::SidebarItem::unsorted);
        page = fixture.window->findChild<Ui::UnsortedPage*>(QStringLiteral("unsortedPage"));
        Figures none;
        load(none);
    }

    // Runs the events until the surveys are in, sleeping while there are
    // none, and notes the longest turn the GUI thread spent at work (its own
    // CPU, since a turn's wall time includes the sleep).
    void settle(Figures& figures)
    {
        // Wakes the loop now and then, should an event come from nowhere.
        QTimer wake;
        wake.start(50);
        do {
            const double before = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            figures.noteStall(cpuMs(CLOCK_THREAD_CPUTIME_ID) - before);
        } while (fixture.model().unsortedLoading());
        paint(figures);
    }

    void load(Figures& figures)
    {
        fixture.model().loadUnsortedSurveys();
        settle(figures);
    }

    void paint(Figures& figures)
    {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(fixture.window->grab());
        figures.noteStall(double(turn.nsecsElapsed()) / 1e6);
    }

    static std::unique_ptr<Program>& made()
    {
        static std::unique_ptr<Program> program;
        return program;
    }
    static Program& get()
    {
        if (!made())
            made() = std::make_unique<Program>();
        return *made();
    }
};

void BM_RepaintBaseline(benchmark::State& state)
{
    Program& program = Program::get();
    Figures figures;
    for (auto _ : state) {
        figures.start();
        program.paint(figures);
        figures.stop();
    }
    baselineMs() = figures.meanWall();
    figures.report(state, 0);
}
BENCHMARK(BM_RepaintBaseline)->Unit(benchmark::kMillisecond);

void BM_OpenPage(benchmark::State& state)
{
    Program& program = Program::get();
    Figures figures;
    Figures untimed;
    for (auto _ : state) {
        state.PauseTiming();
        program.fixture.model().setSidebar(Store::SidebarItem::history);
        program.paint(untimed);
        state.ResumeTiming();
        figures.start();
        program.fixture.model().setSidebar(Store::SidebarItem::unsorted);
        program.paint(figures);
        figures.stop();
    }
    figures.report(state, baselineMs());
}
BENCHMARK(BM_OpenPage)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenGroupOfThousands(benchmark::State& state)
{
    Program& program = Program::get();
    QTreeView* tree = program.page->tree();
    Figures figures;
    Figures untimed;
    for (auto _ : state) {
        figures.start();
        tree->expand(program.page->groupIndex(program.groupKey));
        program.paint(figures);
        figures.stop();
        state.PauseTiming();
        tree->collapse(program.page->groupIndex(program.groupKey));
        program.paint(untimed);
        state.ResumeTiming();
    }
    figures.report(state, baselineMs());
}
BENCHMARK(BM_OpenGroupOfThousands)->Unit(benchmark::kMillisecond)->Iterations(10);

// With the group open, as after looking into it.
void BM_Refresh(benchmark::State& state)
{
    Program& program = Program::get();
    program.page->setExpanded(program.groupKey, true);
    auto* refresh = program.page->findChild<QToolButton*>(QStringLiteral("refreshButton"));
    Figures figures;
    for (auto _ : state) {
        figures.start();
        refresh->click();
        program.settle(figures);
        figures.stop();
    }
    figures.report(state, baselineMs());
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OneFileSortedAway(benchmark::State& state)
{
    Program& program = Program::get();
    program.page->setExpanded(program.groupKey, true);
    const QString away = program.fixture.dir.makeFolder(QStringLiteral("Sorted"));
    Figures figures;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("note_%1.txt").arg(program.next++);
        QFile::rename(program.fixture.dir.filePath(QStringLiteral("Downloads/") + name), away + u'/' + name);
        state.ResumeTiming();
        figures.start();
        program.load(figures);
        figures.stop();
    }
    figures.report(state, baselineMs());
}
BENCHMARK(BM_OneFileSortedAway)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // A home of the run's own: the program's settings, store and Trash never
    // touch the user's.
    TestSupport::useTestEnvironment(argv[0]);
    Q_INIT_RESOURCE(window);
    Q_INIT_RESOURCE(theme);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Program::made().reset();
    return 0;
}
