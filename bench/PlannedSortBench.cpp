// A planned sort of the files already in a folder, survey included, against a
// plain loop doing the same durable steps directly: per file a journal file
// written and flushed, the move with renameat2, one SQLite insert, the
// journal file removed. Both sides run in one process on 10,000 small files;
// their ratio is the figure to watch. The files live in /dev/shm where it
// exists, so that the disk's flush time (about the same on both sides) does
// not drown what the engine adds.

#include "app/engine/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/Condition.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {
const int kFilesArg = qEnvironmentVariableIntValue("TW_BENCH_FILES") ? qEnvironmentVariableIntValue("TW_BENCH_FILES") : 10000;

QString scratchTemplate()
{
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        return QStringLiteral("/dev/shm/tw-bench-XXXXXX");
    return QDir::temp().filePath(QStringLiteral("tw-bench-XXXXXX"));
}

QString nameOf(int i)
{
    return QStringLiteral("note ") + QString::number(i) + QStringLiteral(".txt");
}

void makeFiles(const QString& folder, int count)
{
    QDir().mkpath(folder);
    const QByteArray bytes(512, 'n');
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QLatin1Char('/') + nameOf(i));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
}

void BM_PlannedSort(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    int sorted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(scratchTemplate());
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        makeFiles(downloads, count);
        auto store = std::move(Store::Context::open(dir.filePath(QStringLiteral("data/Lumkett.store"))).value());
        Platform::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        auto* folder = new Store::WatchedFolder(downloads);
        folder->setPaused(true); // the planned sort alone, no scans of new files
        store->insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("Notes"), folder, dir.filePath(QStringLiteral("Notes")));
        rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, QStringLiteral("txt") } }));
        store->insert(rule);
        store->save();
        Sort::SortEngine engine(*store, Platform::Clock::system(), settings);
        state.ResumeTiming();

        int reports = 0;
        const Sort::FolderSurvey survey = QCoro::waitFor(Sort::SortEngine::survey(
            { rule->spec() }, downloads, false, {}, true, true, [&reports](Sort::SortProgress) { ++reports; }, true));
        sorted = QCoro::waitFor(engine.sortNow(survey.matched, folder));

        state.PauseTiming();
        if (sorted != count || engine.sortedFiles() != count || reports < 2)
            state.SkipWithError("the planned sort did not sort every file");
        state.ResumeTiming();
    }
    state.counters["per_file"]
        = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlainDurableLoop(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(scratchTemplate());
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        const QString notes = dir.filePath(QStringLiteral("Notes"));
        const QString journal = dir.filePath(QStringLiteral("pending"));
        makeFiles(downloads, count);
        QDir().mkpath(notes);
        QDir().mkpath(journal);
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dir.filePath(QStringLiteral("plain.sqlite")));
            db.open();
            QSqlQuery setup(db);
            setup.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            setup.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            setup.exec(QStringLiteral("CREATE TABLE moves (id INTEGER PRIMARY KEY AUTOINCREMENT, fileName TEXT, "
                                      "sourcePath TEXT, destinationPath TEXT, ruleName TEXT, date TEXT)"));
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO moves (fileName, sourcePath, destinationPath, ruleName, date) "
                                          "VALUES (?, ?, ?, ?, ?)"));
            state.ResumeTiming();

            for (int i = 0; i < count; ++i) {
                const QString name = nameOf(i);
                const QString source = downloads + QLatin1Char('/') + name;
                const QString destination = notes + QLatin1Char('/') + name;
                const QString entry = journal + QLatin1Char('/') + QString::number(i) + QStringLiteral(".json");
                const QByteArray json = QJsonDocument(QJsonObject { { QStringLiteral("source"), source },
                                                                     { QStringLiteral("destination"), destination } })
                                            .toJson(QJsonDocument::Compact);
                const QByteArray entryPath = QFile::encodeName(entry);
                const int fd = ::open(entryPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                (void)::write(fd, json.constData(), static_cast<size_t>(json.size()));
                ::fsync(fd);
                ::close(fd);
                (void)::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                                  QFile::encodeName(destination).constData(), RENAME_NOREPLACE);
                insert.addBindValue(name);
                insert.addBindValue(source);
                insert.addBindValue(destination);
                insert.addBindValue(QStringLiteral("Notes"));
                insert.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
                insert.exec();
                ::unlink(entryPath.constData());
            }

            state.PauseTiming();
        }
        QSqlDatabase::removeDatabase(connection);
        state.ResumeTiming();
    }
    state.counters["per_file"]
        = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PlainDurableLoop)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlannedSort)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
