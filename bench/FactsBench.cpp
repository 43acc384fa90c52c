// The cost of reading one file's facts: the plain read (kind, dates, download
// sources), the read with photo information, and the read with a PDF's text,
// each per file against a bare stat of the same files in the same run.
#include "engine/FileFactsReader.h"
#include "platform/FileSystem.h"
#include "tests/engine/FactsFixtures.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Files {
    QTemporaryDir dir;
    QStringList photos;
    QStringList pdfs;
    QStringList all;
};

const Files& files()
{
    static Files* made = [] {
        auto* f = new Files;
        for (int i = 0; i < 16; ++i) {
            f->photos.append(FactsFixtures::writeJpeg(f->dir.filePath(QStringLiteral("IMG_%1.jpg").arg(i)),
                { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2021:07:04 18:30:%1").arg(i, 2, 10, QLatin1Char('0')) },
                    { "Exif.Image.Model", QStringLiteral("Pixel 8") }, { "Exif.Image.Make", QStringLiteral("Google") } }));
            f->pdfs.append(FactsFixtures::writeTextPdf(f->dir.filePath(QStringLiteral("Invoice %1.pdf").arg(i)),
                { QStringLiteral("Invoice date: 15.03.2024 Amount due 120.00 EUR"), QStringLiteral("Terms and conditions") }));
        }
        f->all = f->photos + f->pdfs;
        return f;
    }();
    return *made;
}

template <typename Read>
void perFile(benchmark::State& state, const QStringList& paths, Read read)
{
    qsizetype index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read(paths.at(index)));
        index = (index + 1) % paths.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StatBaseline(benchmark::State& state)
{
    perFile(state, files().all, [](const QString& path) { return Platform::FileSystem::stat(path, true); });
}
BENCHMARK(BM_StatBaseline);

void BM_FactsPlain(benchmark::State& state)
{
    perFile(state, files().all, [](const QString& path) { return Engine::FileFactsReader::read(path, false, false); });
}
BENCHMARK(BM_FactsPlain);

void BM_FactsWithPhotoInfo(benchmark::State& state)
{
    perFile(state, files().photos, [](const QString& path) { return Engine::FileFactsReader::read(path, false, true); });
}
BENCHMARK(BM_FactsWithPhotoInfo);

void BM_FactsWithPdfText(benchmark::State& state)
{
    perFile(state, files().pdfs, [](const QString& path) { return Engine::FileFactsReader::read(path, true, false); });
}
BENCHMARK(BM_FactsWithPdfText);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // PDFs are written with QPainter, which needs the GUI application's fonts.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
