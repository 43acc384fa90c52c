/*
 * Runs the program for the benchmarks on scratch homes, either in a child process or inside the
 * benchmark's own loop. For a child, a home is filled first with a store and settings, then
 * runSelf() starts this same executable on it and collects the "key value" lines it prints, which
 * timedRunSelf() turns into counters. runProgramSort() instead builds a fresh program in this
 * process for each iteration and times files dropped into its folder. In both cases the store and
 * settings are written and let go of before a program opens them.
 */
#include "bench/ProgramRuns.h"

#include "app/Program.h"
#include "app/sort/SortEngine.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "bench/SkipClock.h"
#include "bench/SortRuns.h"
#include "engine/Condition.h"
#include "engine/DateSource.h"
#include "engine/RawEnum.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

// Out of any namespace, where the resources' functions are.
static void loadProgramResources()
{
    // Resources in a static library are not registered by themselves, as the linker may leave them
    // out unless something names them.
    Q_INIT_RESOURCE(window);
    Q_INIT_RESOURCE(theme);
}

namespace BenchDisk {

// Has to run before the program reads its settings: one-time steps are marked as done, and update
// checks, the public count, notifications and sounds are off.
void quietSettings(Platform::Settings& settings)
{
    settings.setBool(QStringLiteral("onboarding.done"), true);
    settings.setBool(QStringLiteral("defaultRules.addedToExistingFolders"), true);
    settings.setBool(QStringLiteral("updates.automaticChecks"), false);
    settings.setBool(QStringLiteral("publicCount.on"), false);
    settings.setBool(QStringLiteral("notify.sorted"), false);
    settings.setBool(QStringLiteral("sound.sorted"), false);
}

// Changes this process's own environment, which children inherit. The caller keeps the returned
// pointer for as long as the home is needed, since the folder is deleted with it.
std::unique_ptr<QTemporaryDir> useScratchHome()
{
    auto home = std::make_unique<QTemporaryDir>(scratchTemplate());
    const auto point = [&home](const char* variable, const QString& below) {
        const QString path = home->filePath(below);
        QDir().mkpath(path);
        qputenv(variable, QFile::encodeName(path));
    };
    point("HOME", QStringLiteral("."));
    // The XDG variables are set as well as HOME because one inherited from the session would take
    // precedence over the folder below HOME.
    point("XDG_CONFIG_HOME", QStringLiteral(".config"));
    point("XDG_DATA_HOME", QStringLiteral(".local/share"));
    point("XDG_CACHE_HOME", QStringLiteral(".cache"));
    point("XDG_STATE_HOME", QStringLiteral(".local/state"));
    return home;
}

// The same layout as useScratchHome(), but in a copy meant for a child: this process's environment
// stays as it is, and no folders are made.
QProcessEnvironment homeEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    // A platform that is already set is kept; otherwise the child draws offscreen and needs no
    // display server.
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
    // Waits without a time limit. QProcess goes on reading the child's output meanwhile, so a full
    // pipe does not block the child.
    child.waitForFinished(-1);
    SaidFigures said;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // "cpu 0.250000" becomes the figure cpu = 0.25. Lines that do not split into exactly two
        // parts are passed over, and a repeated key keeps its last value.
        if (parts.size() == 2)
            said.figures.insert(QString::fromLatin1(parts.at(0)), parts.at(1).toDouble());
    }
    said.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return said;
}

std::optional<QMap<QString, double>> timedRunSelf(benchmark::State& state, const QStringList& arguments,
                                                  const QString& home)
{
    // Expects the timer paused and leaves it paused, so what is timed is the child's whole life,
    // from its start to its exit, with the reading of its lines.
    state.ResumeTiming();
    const SaidFigures said = runSelf(arguments, home);
    state.PauseTiming();
    // Set before the check for failure, so the figures of a failed run are still handed to the
    // state.
    for (auto it = said.figures.cbegin(); it != said.figures.cend(); ++it)
        state.counters[it.key().toStdString()] = it.value();
    if (!said.ok) {
        state.SkipWithError("the program's run failed");
        return std::nullopt;
    }
    return said.figures;
}

int runBenchmarks(int& argc, char** argv, const std::function<void()>& summary)
{
    // Qt allows one application object at a time, so runShippedProgram(), which makes a
    // QApplication, belongs in another process.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Called after Shutdown(), when the benchmarks have all run and been reported.
    summary();
    return 0;
}

int runShippedProgram(int& argc, char** argv, const QString& version,
                      const std::function<int(Ui::Program&, SkipClock&)>& run)
{
    loadProgramResources();
    QApplication application(argc, argv);
    Ui::Program::describeApplication(version);
    // Declared before the program, so it is destroyed after it; the application object goes last
    // of the three.
    SkipClock clock;
    Ui::Program program(Ui::Program::defaultPlaces(), clock);
    if (const auto error = program.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 1;
    }
    return run(program, clock);
}

bool makeOneRuleHome(const QString& home, const QString& name, const QString& extension, const QString& destination,
                     const std::function<void(Store::Rule&)>& shape)
{
    const QString downloads = home + QStringLiteral("/Downloads");
    QDir().mkpath(downloads);
    {
        // The braces end the store's life here, so that it is no longer held when the home is
        // handed over.
        auto opened = Store::Context::open(home + QStringLiteral("/.local/share/Lumkett/Lumkett.store"));
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
            return false;
        }
        Store::Context& store = *opened.value();
        auto* folder = new Store::WatchedFolder(downloads);
        store.insert(folder);
        auto* rule = new Store::Rule(name, folder,
            { Engine::Condition { Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals,
                extension } },
            destination);
        // Runs before the insert and the save, so what it changes on the rule is in the store from
        // the first save. An empty function leaves the rule plain.
        if (shape)
            shape(*rule);
        store.insert(rule);
        if (!store.save())
            return false;
    }
    Platform::Settings settings(home + QStringLiteral("/.config/Tidewren/settings.json"));
    quietSettings(settings);
    return true;
}

bool makePngDatingHome(const QString& home)
{
    // The destination lies inside the watched Downloads folder.
    return makeOneRuleHome(home, QStringLiteral("Pictures"), QStringLiteral("png"),
        home + QStringLiteral("/Downloads/Pictures"), [](Store::Rule& rule) {
            rule.setDateSourceRaw(Engine::rawValue(Engine::DateSource::taken));
            rule.setFillsMissingDate(true);
        });
}

// Writes rows straight into the store's table with SQL, so the home's store and its MoveRecord
// table must exist already.
bool addMovedRecords(const QString& home, int records, qint64 newestMs)
{
    const QString connection = QStringLiteral("history-maker");
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(home + QStringLiteral("/.local/share/Lumkett/Lumkett.store"));
        made = db.open();
        if (made) {
            QSqlQuery insert(db);
            // n counts from 0, so a count of 3 gives rows 0, 1 and 2. Each row is a second older
            // than the one before: with :newest at 10000, row 2 is dated 8000. The number also
            // goes into the uuid, which keeps it different for each row: 255 gives
            // 000000ff-0000-4000-8000-0000000000ff.
            insert.prepare(QStringLiteral(R"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < :count)
INSERT INTO "MoveRecord" ("fileName", "sourcePath", "destinationPath", "ruleName", "date", "statusRaw", "uuid",
    "setID", "seenSize", "skipReasonRaw", "note")
SELECT 'report-' || i || '.pdf', :downloads || '/report-' || i || '.pdf',
    :documents || '/Invoices/report-' || i || '.pdf', 'Invoices', :newest - i * 1000, 'moved',
    printf('%08x-0000-4000-8000-%012x', i, i), '', 4096, '', ''
FROM n)"));
            insert.bindValue(QStringLiteral(":count"), records);
            insert.bindValue(QStringLiteral(":downloads"), QString(home + QStringLiteral("/Downloads")));
            insert.bindValue(QStringLiteral(":documents"), QString(home + QStringLiteral("/Documents")));
            insert.bindValue(QStringLiteral(":newest"), newestMs);
            // One statement inserts all the rows, so SQLite keeps either all of them or, on an
            // error, none.
            made = insert.exec();
            if (!made)
                std::fprintf(stderr, "%s\n", qPrintable(insert.lastError().text()));
        }
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed, which is why
    // both live in the block above.
    QSqlDatabase::removeDatabase(connection);
    return made;
}

void runProgramSort(benchmark::State& state, const SortRun& run)
{
    describeScratch();
    int files = 0;
    Stopwatch watch;
    qint64 iterations = 0;
    for (auto _ : state) {
        // Making the files' folders, the store and the program is kept out of the measured time.
        state.PauseTiming();
        RunSetup setup(run, false);
        // Must come before the reset below, while the settings object is still there.
        quietSettings(*setup.settings);
        // The program opens both itself.
        setup.settings.reset();
        setup.store.reset();
        {
            // This block destroys the program, then its clock, before the timer resumes.
            SkipClock clock;
            Ui::Program program({ setup.settingsPath, setup.dir.filePath(QStringLiteral("no-legacy.json")),
                                  setup.storePath },
                                clock);
            if (const auto error = program.start()) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                state.SkipWithError("the program did not start");
                return;
            }
            // The views are made and shown before files are dropped, so the sort is timed in a
            // program with its window side in place.
            program.makeViews();
            program.showAtStart(true);
            Shell::AppModel& model = *program.app().model();
            // A failed run ends the benchmark here, without counting the iteration or reaching the
            // report.
            if (!timeDroppedFiles(state, clock, model.engine(), model.container(), run, setup.downloads, watch, files))
                return;
            ++iterations;
        }
        state.ResumeTiming();
    }
    // The stopwatch and the file count run on over all iterations, so the number of finished ones
    // is passed with them.
    reportSorted(state, run, watch, files, iterations);
}

} // namespace BenchDisk
