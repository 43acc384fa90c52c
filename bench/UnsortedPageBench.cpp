// The Unsorted page as the user meets it, in the main window of the program,
// with a watched folder holding 3,000 files that no rule catches: opening
// their group, Refresh, and one file sorted away (the file leaves the folder
// and the window's reload of the surveys runs), each until the page is painted
// again. The baseline is a repaint of the same open page with nothing changed.

#include "app/window/UnsortedPage.h"
#include "app/window/UnsortedRows.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QToolButton>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kFiles = 3000;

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
        load();
    }

    void load()
    {
        fixture.model().loadUnsortedSurveys();
        settle();
    }

    void settle()
    {
        while (fixture.model().unsortedLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        paint();
    }

    void paint()
    {
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(fixture.window->grab());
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
    for (auto _ : state)
        program.paint();
}
BENCHMARK(BM_RepaintBaseline)->Unit(benchmark::kMillisecond);

void BM_OpenGroupOfThousands(benchmark::State& state)
{
    Program& program = Program::get();
    QTreeView* tree = program.page->tree();
    for (auto _ : state) {
        tree->expand(program.page->groupIndex(program.groupKey));
        program.paint();
        state.PauseTiming();
        tree->collapse(program.page->groupIndex(program.groupKey));
        program.paint();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenGroupOfThousands)->Unit(benchmark::kMillisecond);

void BM_Refresh(benchmark::State& state)
{
    Program& program = Program::get();
    auto* refresh = program.page->findChild<QToolButton*>(QStringLiteral("refreshButton"));
    for (auto _ : state) {
        refresh->click();
        program.settle();
    }
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

void BM_OneFileSortedAway(benchmark::State& state)
{
    Program& program = Program::get();
    const QString away = program.fixture.dir.makeFolder(QStringLiteral("Sorted"));
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("note_%1.txt").arg(program.next++);
        QFile::rename(program.fixture.dir.filePath(QStringLiteral("Downloads/") + name), away + u'/' + name);
        state.ResumeTiming();
        program.load();
    }
}
BENCHMARK(BM_OneFileSortedAway)->Unit(benchmark::kMillisecond)->Iterations(20);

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
