// The cost of reading one file's facts: the plain read (kind, dates, download
// sources), the read with photo information, and the read with a PDF's text,
// each per file against a bare stat of the same files in the same run.
#include "engine/FileFactsReader.h"
#include "platform/FileSystem.h"
#include "tests/engine/FactsFixtures.h"

#include <QFile>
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

// The worst a file named like a PDF can cost the chain: just below the size
// limit, all zeros, so that poppler searches the whole file for its objects
// (bounded by the time limit); and far beyond the limit, where nothing is
// read. Both against BM_FactsWithPdfText above.
QString sparsePdf(const QString& name, qint64 size)
{
    const QString path = files().dir.filePath(name);
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        file.write("%PDF-1.4\n");
        file.close();
        QFile::resize(path, size);
    }
    return path;
}

void BM_DocumentTextJustBelowSizeLimit(benchmark::State& state)
{
    const QString path = sparsePdf(QStringLiteral("below.pdf"), Engine::FileFactsReader::TextLimits().maximumBytes);
    perFile(state, { path },
            [](const QString& p) { return Engine::FileFactsReader::documentText(p, Engine::FileKind::pdf); });
}
BENCHMARK(BM_DocumentTextJustBelowSizeLimit)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DocumentTextTenGigabytes(benchmark::State& state)
{
    const QString path = sparsePdf(QStringLiteral("huge.pdf"), qint64(10) << 30);
    perFile(state, { path }, [](const QString& p) { return Engine::FileFactsReader::read(p, true, false); });
}
BENCHMARK(BM_DocumentTextTenGigabytes);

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
