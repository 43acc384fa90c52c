// The read-back check of a photo whose date was written, on camera-like
// JPEGs of 25, 48 and 100 megapixels: its time and the most memory it held
// above what the process held before, against a baseline in the same run
// that decodes each picture whole (Qt's image reader with its allocation
// limit lifted) and hashes the same rows. Blocks of 1 MiB and more are
// mapped and given back on release, so that what an earlier run left in
// the heap does not hide what the next one takes.

#include "bench/ProgramMeasures.h"
#include "engine/PhotoCheck.h"
#include "tests/engine/PhotoFixtures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <functional>
#include <memory>

namespace {

const QString kDate = QStringLiteral("2024:01:15 10:30:00");

struct Pair {
    QString photo;
    QString copy;
};

// Made once per size: the photo, and a copy with its date written.
Pair pairOf(int megapixels)
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QMap<int, Pair> made;
    if (!dir)
        dir = std::make_unique<QTemporaryDir>();
    if (!made.contains(megapixels)) {
        const int width = megapixels == 25 ? 6000 : megapixels == 48 ? 8000 : 10000;
        const int height = megapixels * 1'000'000 / width;
        Pair pair { dir->filePath(QStringLiteral("%1.jpg").arg(megapixels)),
                    dir->filePath(QStringLiteral("%1-dated.jpg").arg(megapixels)) };
        if (!PhotoFixtures::largeJpeg(pair.photo, width, height, 90, true) || !QFile::copy(pair.photo, pair.copy)
            || !PhotoFixtures::setExif(pair.copy, { { "Exif.Photo.DateTimeOriginal", "2024:01:15 10:30:00" } }))
            std::fprintf(stderr, "could not make the %d MP photo\n", megapixels);
        made.insert(megapixels, pair);
    }
    return made.value(megapixels);
}

// The most memory `run` held above the resident size before it: the peak
// mark is set back to the present first.
double peakMegabytesOf(const std::function<void()>& run)
{
    ::malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    refs.close();
    const double before = BenchDisk::statusMegabytes("VmRSS:");
    run();
    return BenchDisk::statusMegabytes("VmHWM:") - before;
}

// The same digest as the check's, of the picture decoded whole.
QString wholeDigest(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(0);
    const QImage image = reader.read();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int top = 0; top < image.height(); top += 256) {
        const QImage strip = image.copy(0, top, image.width(), std::min(256, image.height() - top))
                                 .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        for (int row = 0; row < strip.height(); ++row)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(strip.constScanLine(row)), strip.width() * 4));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// CPU time of the process: on a loaded machine it holds where wall time does not.
double cpuSeconds()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QMap<int, double>& baselineSeconds()
{
    static QMap<int, double> seconds;
    return seconds;
}

void report(benchmark::State& state, double peak, double seconds, double cpu, bool passed)
{
    state.counters["peak_MB"] = peak;
    state.counters["seconds"] = seconds;
    state.counters["cpu_seconds"] = cpu;
    if (!passed)
        state.SkipWithError("the pixels did not compare equal");
}

struct Measured {
    double peak = 0;
    double seconds = 0;
    double cpu = 0;
    bool passed = true;
};

// Runs `compare` (true when the two pictures' pixels agree) once per
// iteration and reports what the last run took.
Measured measure(benchmark::State& state, const std::function<bool()>& compare)
{
    Measured measured;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = cpuSeconds();
        measured.peak = std::max(measured.peak, peakMegabytesOf([&] { measured.passed = compare() && measured.passed; }));
        measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        measured.cpu = cpuSeconds() - cpuStarted;
    }
    report(state, measured.peak, measured.seconds, measured.cpu, measured.passed);
    return measured;
}

void BM_WholeDecodeBaseline(benchmark::State& state)
{
    const int megapixels = static_cast<int>(state.range(0));
    const Pair pair = pairOf(megapixels);
    const Measured m = measure(state, [&] { return wholeDigest(pair.copy) == wholeDigest(pair.photo); });
    baselineSeconds()[megapixels] = m.cpu;
    std::printf("%d MP, baseline (whole decode): %.2f s (CPU %.2f s), peak %.0f MB\n", megapixels, m.seconds, m.cpu,
                m.peak);
}

void BM_Check(benchmark::State& state)
{
    const int megapixels = static_cast<int>(state.range(0));
    const Pair pair = pairOf(megapixels);
    const Measured m
        = measure(state, [&] { return !Engine::DateFill::verify(pair.copy, pair.photo, kDate).has_value(); });
    const double baseline = baselineSeconds().value(megapixels);
    if (baseline > 0)
        state.counters["vs_baseline"] = m.cpu / baseline;
    std::printf("%d MP, check: %.2f s (CPU %.2f s, %.2fx the baseline's), peak %.0f MB\n", megapixels, m.seconds,
                m.cpu, baseline > 0 ? m.cpu / baseline : 0.0, m.peak);
}

} // namespace

BENCHMARK(BM_WholeDecodeBaseline)->Arg(25)->Arg(48)->Arg(100)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(BM_Check)->Arg(25)->Arg(48)->Arg(100)->Iterations(2)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
