// 2,000 photos (TW_BENCH_FILES) filed into year and month folders by the date
// they were taken: a planned sort (survey included) and the live path, each
// against exiftool moving the same photos by their date in the same run:
//   exiftool '-Directory<DateTimeOriginal' -d Sorted/%Y/%m Downloads
// Scratch folders are on a disk. Without exiftool (Debian's
// libimage-exiftool-perl) its baseline is skipped with a line saying so.

#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "bench/SortRuns.h"
#include "engine/Condition.h"
#include "tests/engine/FactsFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

const int kFilesArg = BenchDisk::filesArg(2000);
const QString kExiftool = QStringLiteral("exiftool");

// Photos made once (exiv2 writes their dates) and copied for every run.
const QStringList& templates(int count)
{
    // Removed at exit with the rest of the scratch folders.
    static std::unique_ptr<QTemporaryDir> dir;
    static QStringList made;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(BenchDisk::scratchTemplate());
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
        if (code != 0 || !QDir(downloads).isEmpty()) {
            state.SkipWithError("exiftool did not move every photo");
            return;
        }
        state.ResumeTiming();
    }
    BenchDisk::noteBaseline(state, kExiftool, watch.seconds() / count);
}

BenchDisk::SortRun photos(int count, const QString& what)
{
    return { shapePhotoRule, [count](const QString& folder) { return copyPhotos(folder, count); }, what, kExiftool, {} };
}

void BM_PlannedPhotoSort(benchmark::State& state)
{
    BenchDisk::runPlannedSort(state, photos(static_cast<int>(state.range(0)), QStringLiteral("planned photo sort")));
}

void BM_LivePhotoSort(benchmark::State& state)
{
    BenchDisk::runLiveSort(state,
                           photos(static_cast<int>(state.range(0)), QStringLiteral("photos through the live path")));
}

BENCHMARK(BM_Exiftool)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlannedPhotoSort)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LivePhotoSort)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
