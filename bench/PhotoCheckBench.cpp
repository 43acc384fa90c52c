// The read-back check of a photo whose date was written: on camera-like
// JPEGs of 25, 48 and 100 megapixels, and on PNGs of as many at 8 and 16 bits
// a sample (smooth pictures, so the files are small and the figures are the
// decoding's, not the disk's): its time and the most memory it held above
// what the process held before, against a baseline in the same run that
// decodes each picture whole (Qt's image reader with its allocation limit
// lifted) and hashes the same rows. Blocks of 1 MiB and more are mapped and
// given back on release, so that what an earlier run left in the heap does
// not hide what the next one takes.
//
// Then the program as it ships, in a process of its own on a scratch home
// whose Pictures rule fills in a missing date: its resident memory at rest,
// and the most it held while it dated a 100-megapixel PNG dropped into the
// watched folder (with the real waits: the file must keep its size first).

#include "bench/ProgramMeasures.h"
#include "bench/ProgramRuns.h"
#include "engine/PhotoCheck.h"
#include "tests/engine/PhotoFixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <functional>
#include <memory>

#include <unistd.h>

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

// A PNG of so many megapixels and bits a sample, and a copy with its date
// written; made once each.
Pair pngPairOf(int megapixels, int depth)
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QMap<int, Pair> made;
    if (!dir)
        dir = std::make_unique<QTemporaryDir>();
    const int key = megapixels * 100 + depth;
    if (!made.contains(key)) {
        const int width = megapixels == 25 ? 6000 : megapixels == 48 ? 8000 : 10000;
        const int height = megapixels * 1'000'000 / width;
        Pair pair { dir->filePath(QStringLiteral("%1-%2.png").arg(megapixels).arg(depth)),
                    dir->filePath(QStringLiteral("%1-%2-dated.png").arg(megapixels).arg(depth)) };
        if (!PhotoFixtures::png(pair.photo, { width, height, PhotoFixtures::PngColour::rgb, depth, false, false, 0 })
            || !QFile::copy(pair.photo, pair.copy)
            || !PhotoFixtures::setExif(pair.copy, { { "Exif.Photo.DateTimeOriginal", "2024:01:15 10:30:00" } }))
            std::fprintf(stderr, "could not make the %d MP %d-bit PNG\n", megapixels, depth);
        made.insert(key, pair);
    }
    return made.value(key);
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

QMap<int, double>& pngBaselineSeconds()
{
    static QMap<int, double> seconds;
    return seconds;
}

void BM_PngWholeDecodeBaseline(benchmark::State& state)
{
    const int megapixels = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    const Pair pair = pngPairOf(megapixels, depth);
    const Measured m = measure(state, [&] { return wholeDigest(pair.copy) == wholeDigest(pair.photo); });
    pngBaselineSeconds()[megapixels * 100 + depth] = m.cpu;
    std::printf("PNG %d MP %d-bit, baseline (whole decode): %.2f s (CPU %.2f s), peak %.0f MB\n", megapixels, depth,
                m.seconds, m.cpu, m.peak);
}

void BM_PngCheck(benchmark::State& state)
{
    const int megapixels = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    const Pair pair = pngPairOf(megapixels, depth);
    const Measured m
        = measure(state, [&] { return !Engine::DateFill::verify(pair.copy, pair.photo, kDate).has_value(); });
    const double baseline = pngBaselineSeconds().value(megapixels * 100 + depth);
    if (baseline > 0)
        state.counters["vs_baseline"] = m.cpu / baseline;
    std::printf("PNG %d MP %d-bit, check: %.2f s (CPU %.2f s, %.2fx the baseline's), peak %.0f MB\n", megapixels,
                depth, m.seconds, m.cpu, baseline > 0 ? m.cpu / baseline : 0.0, m.peak);
}

// ---- The program as it ships ----------------------------------------------

// A line of /proc/PID/status in MB; negative once the process is gone.
double programMegabytes(qint64 pid, const char* key)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double programCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// Until the program has used at most 1% of a core over a second; false when
// it ended or never settled within a minute.
bool settled(QProcess& run)
{
    QElapsedTimer since;
    since.start();
    QList<QPair<qint64, double>> samples;
    while (since.elapsed() < 60'000) {
        if (run.waitForFinished(50))
            return false;
        samples.append({ since.elapsed(), programCpuSeconds(run.processId()) });
        const auto first = std::find_if(samples.cbegin(), samples.cend(),
            [&](const auto& s) { return s.first >= samples.constLast().first - 1000; });
        if (samples.constFirst().first <= samples.constLast().first - 1000 && first != samples.cend()
            && samples.constLast().second - first->second <= 0.01)
            return true;
    }
    return false;
}

void BM_ProgramDatesPng(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    QTemporaryDir scratch(QDir::current().filePath(QStringLiteral("tw-photo-check-XXXXXX")));
    const QString home = scratch.filePath(QStringLiteral("home"));
    const QString name = QStringLiteral("Screenshot_20230615-123456.png");
    const QString staged = scratch.filePath(name);
    if (!BenchDisk::makePngDatingHome(home)
        || !PhotoFixtures::png(staged, { 10000, 10000, PhotoFixtures::PngColour::rgb, depth, false, false, 0 })) {
        state.SkipWithError("could not make the home or the photo");
        return;
    }
    const QString dated = home + QStringLiteral("/Downloads/Pictures/") + name;
    double idle = 0;
    double peak = 0;
    double seconds = 0;
    for (auto _ : state) {
        QProcess run;
        run.setProcessEnvironment(BenchDisk::homeEnvironment(home));
        run.setStandardOutputFile(QProcess::nullDevice());
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QStringLiteral(TIDEWREN_PROGRAM), {});
        if (!run.waitForStarted(10'000) || !settled(run)) {
            state.SkipWithError("the program did not start and settle");
            return;
        }
        const qint64 pid = run.processId();
        idle = programMegabytes(pid, "VmRSS:");
        QElapsedTimer since;
        since.start();
        (void)QFile::copy(staged, home + QStringLiteral("/Downloads/.") + name);
        (void)QFile::rename(home + QStringLiteral("/Downloads/.") + name, home + QStringLiteral("/Downloads/") + name);
        bool done = false;
        while (!done && since.elapsed() < 600'000) {
            QThread::msleep(100);
            done = QFile::exists(dated) && PhotoFixtures::exifValue(dated, "Exif.Photo.DateTimeOriginal").has_value();
        }
        seconds = double(since.elapsed()) / 1000.0;
        peak = programMegabytes(pid, "VmHWM:");
        run.terminate();
        if (!run.waitForFinished(10'000)) {
            run.kill();
            run.waitForFinished(5'000);
        }
        QFile::remove(dated);
        if (!done) {
            state.SkipWithError("the photo was not dated within ten minutes");
            return;
        }
    }
    state.counters["idle_MB"] = idle;
    state.counters["peak_MB"] = peak;
    state.counters["over_idle_MB"] = peak - idle;
    state.counters["seconds"] = seconds;
    std::printf("program, 100 MP %d-bit PNG dated: idle %.1f MB, peak %.1f MB, %.1f MB over idle, dated %.1f s after "
                "the drop (waits included); load %s\n",
                depth, idle, peak, peak - idle, seconds, BenchDisk::loadAverages().constData());
}

} // namespace

BENCHMARK(BM_WholeDecodeBaseline)->Arg(25)->Arg(48)->Arg(100)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(BM_Check)->Arg(25)->Arg(48)->Arg(100)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(BM_PngWholeDecodeBaseline)
    ->ArgsProduct({ { 25, 48, 100 }, { 8, 16 } })
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PngCheck)->ArgsProduct({ { 25, 48, 100 }, { 8, 16 } })->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramDatesPng)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
