// Moving one file the careful way against the bare system calls, measured in
// the same run: within one file system (a rename that refuses to replace,
// with the free-name look-up and folder check around it) and to another file
// system (a copy that keeps attributes and is flushed, then the source
// removed). /dev/shm is a second file system on the build machine.

#include "engine/SorterFiles.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace {

// The system calls take bytes, so a path is converted by Qt's file-name encoding. Callers keep the
// returned array alive for as long as its constData() pointer is in use.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Opening with WriteOnly empties an existing file, so the result has exactly `size` bytes. The
// extended attribute gives moveItem something to carry across file systems, while bareCopyMove
// leaves it behind.
void writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray(size, 'x'));
    file.close();
    Platform::FileSystem::writeAttribute(path, QStringLiteral("user.xdg.origin.url"), "https://example.org/file");
}

// A bare copy: read and write into a new file, then remove the source. No
// attributes, times or flush.
void bareCopyMove(const QByteArray& from, const QByteArray& to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The 1 MiB buffer is allocated and zeroed on each call, so that cost is part of the measured
    // copy.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // Zero means end of file and a negative value an error; both end the loop. If reads fill
        // the buffer, an 8 MiB file takes eight of them and a ninth that returns 0.
        if (n <= 0)
            break;
        if (::write(out, buffer.data(), static_cast<size_t>(n)) != n)
            break;
    }
    ::close(in);
    ::close(out);
    ::unlink(from.constData());
}

// Both directories are removed when the object goes out of scope at the end of a benchmark. a()
// and b() only build paths, so the caller must create those folders.
struct Folders {
    QTemporaryDir local { QDir::tempPath() + QStringLiteral("/tidewren-bench-XXXXXX") };
    QTemporaryDir shm { QStringLiteral("/dev/shm/tidewren-bench-XXXXXX") };
    QString a() const { return local.path() + QStringLiteral("/a"); }
    QString b() const { return local.path() + QStringLiteral("/b"); }
    bool acrossAvailable() const
    {
        const auto here = Platform::FileSystem::stat(local.path());
        const auto there = Platform::FileSystem::stat(shm.path());
        // Different device numbers show that the folders lie on separate file systems, where a
        // plain rename can't work. The results are tested before they are dereferenced.
        return shm.isValid() && here && there && here->device != there->device;
    }
};

void BM_MoveWithinBareRename(benchmark::State& state)
{
    Folders f;
    QDir().mkpath(f.a());
    QDir().mkpath(f.b());
    const QByteArray here = encoded(f.a() + QStringLiteral("/file.pdf"));
    const QByteArray there = encoded(f.b() + QStringLiteral("/file.pdf"));
    writeFile(f.a() + QStringLiteral("/file.pdf"), state.range(0));
    // The file shuttles between the folders: each move vacates the name the next one needs, so
    // RENAME_NOREPLACE finds its target free without untimed setup.
    bool atA = true;
    for (auto _ : state) {
        const QByteArray& from = atA ? here : there;
        const QByteArray& to = atA ? there : here;
        benchmark::DoNotOptimize(::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                                           RENAME_NOREPLACE));
        atA = !atA;
    }
}
BENCHMARK(BM_MoveWithinBareRename)->Arg(64 << 10)->MinTime(0.2);

void BM_MoveWithinMoveItem(benchmark::State& state)
{
    Folders f;
    QDir().mkpath(f.a());
    QDir().mkpath(f.b());
    writeFile(f.a() + QStringLiteral("/file.pdf"), state.range(0));
    bool atA = true;
    for (auto _ : state) {
        // Unlike the bare rename, whose paths are encoded before the loop, building these strings
        // is timed along with the move.
        const QString from = (atA ? f.a() : f.b()) + QStringLiteral("/file.pdf");
        auto moved = Engine::Sorter::moveItem(from, atA ? f.b() : f.a());
        benchmark::DoNotOptimize(moved);
        if (!moved.ok())
            state.SkipWithError("move failed");
        atA = !atA;
    }
}
BENCHMARK(BM_MoveWithinMoveItem)->Arg(64 << 10)->MinTime(0.2);

void BM_MoveAcrossBareCopy(benchmark::State& state)
{
    Folders f;
    if (!f.acrossAvailable()) {
        state.SkipWithError("no second file system at /dev/shm");
        return;
    }
    const QString source = f.local.path() + QStringLiteral("/file.pdf");
    const QString target = f.shm.path() + QStringLiteral("/file.pdf");
    for (auto _ : state) {
        // The previous iteration moved the source away, so it is written again, and the old target
        // removed, with the clock stopped.
        state.PauseTiming();
        writeFile(source, state.range(0));
        QFile::remove(target);
        state.ResumeTiming();
        bareCopyMove(encoded(source), encoded(target));
    }
}
BENCHMARK(BM_MoveAcrossBareCopy)->Arg(64 << 10)->Arg(8 << 20)->MinTime(0.2);

void BM_MoveAcrossMoveItem(benchmark::State& state)
{
    Folders f;
    if (!f.acrossAvailable()) {
        state.SkipWithError("no second file system at /dev/shm");
        return;
    }
    const QString source = f.local.path() + QStringLiteral("/file.pdf");
    const QString target = f.shm.path() + QStringLiteral("/file.pdf");
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(source, state.range(0));
        // A leftover target would occupy the name and change what moveItem has to do. On the first
        // pass there is nothing to remove, which is harmless.
        QFile::remove(target);
        state.ResumeTiming();
        auto moved = Engine::Sorter::moveItem(source, f.shm.path());
        benchmark::DoNotOptimize(moved);
        if (!moved.ok())
            state.SkipWithError("move failed");
    }
}
BENCHMARK(BM_MoveAcrossMoveItem)->Arg(64 << 10)->Arg(8 << 20)->MinTime(0.2);

} // namespace

BENCHMARK_MAIN();
