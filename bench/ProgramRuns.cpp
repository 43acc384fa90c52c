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

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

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

QProcessEnvironment homeEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

SaidFigures runSelf(const QStringList& arguments, const QString& home)
{
    QProcess child;
    child.setProcessEnvironment(homeEnvironment(home));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    SaidFigures said;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            said.figures.insert(QString::fromLatin1(parts.at(0)), parts.at(1).toDouble());
    }
    said.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return said;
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
    reportSorted(state, run, watch, files, iterations);
}

} // namespace BenchDisk
