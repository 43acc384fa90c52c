#include "bench/ProgramRuns.h"

#include "app/Program.h"
#include "app/sort/SortEngine.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "bench/BenchDisk.h"
#include "bench/SkipClock.h"
#include "bench/SortRuns.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace BenchDisk {

void quietSettings(Platform::Settings& settings)
{
    settings.setBool(QStringLiteral("onboarding.done"), true);
    settings.setBool(QStringLiteral("defaultRules.addedToExistingFolders"), true);
    settings.setBool(QStringLiteral("updates.automaticChecks"), false);
    settings.setBool(QStringLiteral("publicCount.on"), false);
    settings.setBool(QStringLiteral("notify.sorted"), false);
    settings.setBool(QStringLiteral("sound.sorted"), false);
}

std::unique_ptr<QTemporaryDir> useScratchHome()
{
    auto home = std::make_unique<QTemporaryDir>(scratchTemplate());
    const auto point = [&home](const char* variable, const QString& below) {
        const QString path = home->filePath(below);
        QDir().mkpath(path);
        qputenv(variable, QFile::encodeName(path));
    };
    point("HOME", QStringLiteral("."));
    point("XDG_CONFIG_HOME", QStringLiteral(".config"));
    point("XDG_DATA_HOME", QStringLiteral(".local/share"));
    point("XDG_CACHE_HOME", QStringLiteral(".cache"));
    point("XDG_STATE_HOME", QStringLiteral(".local/state"));
    return home;
}

void runProgramSort(benchmark::State& state, const SortRun& run)
{
    describeScratch();
    int files = 0;
    Stopwatch watch;
    qint64 iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RunSetup setup(run, false);
        quietSettings(*setup.settings);
        // The program opens both itself.
        setup.settings.reset();
        setup.store.reset();
        {
            SkipClock clock;
            Ui::Program program({ setup.settingsPath, setup.dir.filePath(QStringLiteral("no-legacy.json")),
                                  setup.storePath },
                                clock);
            if (const auto error = program.start()) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                state.SkipWithError("the program did not start");
                return;
            }
            program.makeViews();
            program.showAtStart(true);
            Shell::AppModel& model = *program.app().model();
            if (!timeDroppedFiles(state, clock, model.engine(), model.container(), run, setup.downloads, watch, files))
                return;
            ++iterations;
        }
        state.ResumeTiming();
    }
    if (files > 0 && iterations > 0) {
        reportRatio(state, run.baseline, run.what, watch.seconds() / double(files * iterations));
        reportCpu(state, run.what, watch, double(files * iterations));
    }
}

} // namespace BenchDisk
