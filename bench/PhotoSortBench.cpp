// 2,000 photos (TW_BENCH_FILES) filed into year and month folders by the date
// they were taken: a planned sort (survey included) and the live path, each
// against exiftool moving the same photos by their date in the same run:
//   exiftool '-Directory<DateTimeOriginal' -d Sorted/%Y/%m Downloads
// Scratch folders are on a disk. Without exiftool (Debian's
// libimage-exiftool-perl) its baseline is skipped with a line saying so.

#include "app/engine/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "bench/LiveSort.h"
#include "engine/Condition.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "tests/engine/FactsFixtures.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const int kFilesArg = BenchDisk::filesArg(2000);
const QString kExiftool = QStringLiteral("exiftool");

// Photos made once (exiv2 writes their dates) and copied for every run.
const QStringList& templates(int count)
{
    static QTemporaryDir* dir = nullptr;
    static QStringList made;
    if (!dir) {
        dir = new QTemporaryDir(BenchDisk::scratchTemplate());
        for (int i = 0; i < count; ++i) {
            const QString date = QStringLiteral("%1:%2:14 10:%3:00")
                                     .arg(2015 + i % 8)
                                     .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                     .arg(i % 60, 2, 10, QLatin1Char('0'));
            made.append(FactsFixtures::writeJpeg(dir->filePath(QStringLiteral("IMG_%1.jpg").arg(i)),
                                                 { { "Exif.Photo.DateTimeOriginal", date } }));
        }
    }
    return made;
}

int copyPhotos(const QString& folder, int count)
{
    QDir().mkpath(folder);
    int copied = 0;
    for (const QString& path : templates(count))
        copied += QFile::copy(path, folder + path.mid(path.lastIndexOf(QLatin1Char('/')))) ? 1 : 0;
    return copied;
}

void shapePhotoRule(Store::Rule& rule)
{
    rule.setConditionsData(Engine::encodeConditions({ Engine::Condition {
        Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, QStringLiteral("jpg") } }));
    rule.setSubfolderRaw(QStringLiteral("yearMonth"));
    rule.setDateSourceRaw(QStringLiteral("taken"));
}

void BM_Exiftool(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const int count = static_cast<int>(state.range(0));
    const QString exiftool = QStandardPaths::findExecutable(kExiftool);
    if (exiftool.isEmpty()) {
        std::fputs("exiftool is not installed (Debian: libimage-exiftool-perl): its baseline is skipped\n", stderr);
        state.SkipWithError("exiftool is not installed");
        return;
    }
    BenchDisk::Stopwatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(BenchDisk::scratchTemplate());
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        copyPhotos(downloads, count);
        const QString sorted = dir.filePath(QStringLiteral("Sorted"));
        state.ResumeTiming();
        watch.start();
        const int code = QProcess::execute(exiftool, { QStringLiteral("-q"), QStringLiteral("-q"), QStringLiteral("-d"),
            sorted + QStringLiteral("/%Y/%m"), QStringLiteral("-Directory<DateTimeOriginal"), downloads });
        watch.stop();
        state.PauseTiming();
        if (code != 0 || !QDir(downloads).isEmpty())
            state.SkipWithError("exiftool did not move every photo");
        state.ResumeTiming();
    }
    BenchDisk::noteBaseline(state, kExiftool, watch.seconds() / count);
}

void BM_PlannedPhotoSort(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BenchDisk::Stopwatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(BenchDisk::scratchTemplate());
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        copyPhotos(downloads, count);
        auto store = std::move(Store::Context::open(dir.filePath(QStringLiteral("data/Lumkett.store"))).value());
        Platform::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        auto* folder = new Store::WatchedFolder(downloads);
        folder->setPaused(true); // the planned sort alone, no scans of new files
        store->insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("Photos"), folder, dir.filePath(QStringLiteral("Sorted")));
        shapePhotoRule(*rule);
        store->insert(rule);
        store->save();
        Sort::SortEngine engine(*store, Platform::Clock::system(), settings);
        state.ResumeTiming();
        watch.start();

        const Sort::FolderSurvey survey = QCoro::waitFor(
            Sort::SortEngine::survey({ rule->spec() }, downloads, false, {}, true, false, {}, true,
                QDateTime::currentDateTimeUtc()));
        const int sorted = QCoro::waitFor(engine.sortNow(survey.matched, folder));

        watch.stop();
        state.PauseTiming();
        if (sorted != count || engine.sortedFiles() != count)
            state.SkipWithError("the planned sort did not sort every photo");
        state.ResumeTiming();
    }
    BenchDisk::reportRatio(state, kExiftool, QStringLiteral("planned photo sort"), watch.seconds() / count);
}

void BM_LivePhotoSort(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BenchDisk::runLiveSort(state, { shapePhotoRule, [count](const QString& folder) { return copyPhotos(folder, count); },
                                    QStringLiteral("photos through the live path"), kExiftool });
}

BENCHMARK(BM_Exiftool)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlannedPhotoSort)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LivePhotoSort)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
