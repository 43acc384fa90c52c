// How long the real engine takes to end when SIGTERM comes at a random
// moment of the date fill of a large dateless photo, with a busy loop on
// every core. Not a benchmark of speed: it prints, for each run, when the
// signal came after the fill began and how long the engine took to end
// after it, and how many ended within 3 s.
//   tw_measure_fill_quit [RUNS] [MEGAPIXELS]
// The photo (noisy, quality 100: about 3 bytes a pixel, as a camera's) is
// made once; each run sorts it from a fresh Downloads with a rule that
// fills in its date.

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/Condition.h"
#include "tests/engine/PhotoFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kPhoto = QStringLiteral("IMG_20230615_123456.jpg");

bool prepare(const QString& folder, const QString& photo)
{
    const QString downloads = folder + QStringLiteral("/Downloads");
    QDir().mkpath(downloads);
    if (!QFile::copy(photo, downloads + QLatin1Char('/') + kPhoto))
        return false;
    auto opened = Store::Context::open(folder + QStringLiteral("/data/Lumkett.store"));
    if (!opened)
        return false;
    Store::Context& store = *opened.value();
    auto* watched = new Store::WatchedFolder(downloads);
    store.insert(watched);
    auto* rule = new Store::Rule(QStringLiteral("Photos"), watched, folder + QStringLiteral("/Pictures"));
    rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
        Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, QStringLiteral("jpg") } }));
    rule->setActionRaw(QStringLiteral("move"));
    rule->setSubfolderRaw(QStringLiteral("none"));
    rule->setDateSourceRaw(QStringLiteral("taken"));
    rule->setFillsMissingDate(true);
    rule->setOrder(0);
    store.insert(rule);
    return store.save();
}

struct Run {
    qint64 fillStartedMs = -1; // from the start of the child
    qint64 signalAfterFillMs = -1;
    qint64 endedAfterSignalMs = -1;
    bool replaced = false; // the dated photo had taken the photo's place
    bool over = false;     // the child had ended before the signal
};

// The child started on a prepared folder; with a delay, SIGTERM that long
// after the fill began.
Run runChild(const QString& folder, std::optional<qint64> delayMs)
{
    Run run;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer since;
    since.start();
    child.start(QStringLiteral(TW_FILL_CHILD),
                { folder + QStringLiteral("/data/Lumkett.store"), folder + QStringLiteral("/Downloads"),
                  QStringLiteral("term") });
    if (!child.waitForStarted(10000))
        return run;
    QByteArray said;
    while (!said.contains("filling") && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    run.fillStartedMs = since.elapsed();
    if (delayMs) {
        ::usleep(static_cast<useconds_t>(*delayMs * 1000));
        run.signalAfterFillMs = since.elapsed() - run.fillStartedMs;
        child.waitForReadyRead(0);
        said += child.readAllStandardOutput();
        run.replaced = said.contains("replaced");
        run.over = child.state() != QProcess::Running;
        QElapsedTimer ending;
        ending.start();
        ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
        child.waitForFinished(120000);
        run.endedAfterSignalMs = ending.elapsed();
    } else {
        // Up to the dated photo's replace: a signal later than that may find
        // the fill over.
        while (!said.contains("replaced") && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            said += child.readAllStandardOutput();
        }
        run.signalAfterFillMs = since.elapsed() - run.fillStartedMs;
        child.waitForFinished(600000);
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int megapixels = argc > 2 ? std::max(1, std::atoi(argv[2])) : 33;
    QTemporaryDir scratch(QDir::currentPath() + QStringLiteral("/fill-quit-XXXXXX"));
    const QString photo = scratch.filePath(QStringLiteral("template.jpg"));
    const int width = megapixels >= 100 ? 10000 : 6000;
    if (!PhotoFixtures::largeJpeg(photo, width, megapixels * 1'000'000 / width, 100, true)) {
        std::fputs("could not make the photo\n", stderr);
        return 1;
    }
    std::printf("photo: %d MP, %.1f MB; scratch on %s\n", megapixels, double(QFileInfo(photo).size()) / 1e6,
                qPrintable(scratch.path()));

    // A busy loop on every core, for the whole measurement.
    std::vector<pid_t> loops;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < cores; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;)
                __asm__ volatile("");
        }
        loops.push_back(pid);
    }
    std::printf("load: %ld busy loops, one per core\n", cores);

    int folders = 0;
    const auto fresh = [&] {
        const QString folder = scratch.filePath(QStringLiteral("run-%1").arg(folders++));
        return prepare(folder, photo) ? folder : QString();
    };
    const QString calm = fresh();
    const Run whole = runChild(calm, std::nullopt);
    std::printf("a fill under that load, up to the dated photo's replace: %lld ms\n",
                static_cast<long long>(whole.signalAfterFillMs));
    const qint64 span = std::max<qint64>(100, whole.signalAfterFillMs);

    int within = 0;
    qint64 longest = 0;
    for (int i = 0; i < runs; ++i) {
        const QString folder = fresh();
        const qint64 delay = QRandomGenerator::global()->bounded(span);
        const Run run = runChild(folder, delay);
        if (run.over) {
            // Too late to say anything of a quit during a fill: again.
            std::printf("       SIGTERM %5lld ms into the fill found it over; again\n",
                        static_cast<long long>(run.signalAfterFillMs));
            QDir(folder).removeRecursively();
            --i;
            continue;
        }
        within += run.endedAfterSignalMs >= 0 && run.endedAfterSignalMs <= 3000 ? 1 : 0;
        longest = std::max(longest, run.endedAfterSignalMs);
        std::printf("run %2d: SIGTERM %5lld ms into the fill%s, ended %5lld ms later\n", i + 1,
                    static_cast<long long>(run.signalAfterFillMs), run.replaced ? " (photo replaced)" : "",
                    static_cast<long long>(run.endedAfterSignalMs));
        std::fflush(stdout);
        QDir(folder).removeRecursively();
    }
    for (const pid_t pid : loops) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::printf("ended within 3 s: %d of %d; longest %lld ms\n", within, runs, static_cast<long long>(longest));
    return within == runs ? 0 : 1;
}
