// The real sort engine on a real store, for the undo kill test, which kills
// this program while it undoes or redoes and starts it again:
//   tw_sort_undo_child STORE WATCHED settle|toggle|trashing|quitting LEAD...
// settle: starts the engine (recovery first), lets it sort what is waiting
// and prints "sorted N" with the number of files it sorted. toggle: the same,
// then prints "go" and, for each LEAD (a file name), undoes the newest
// "moved" record of that name, or else redoes its newest "undone" one, and
// prints "done" once the engine is idle again. trashing: as toggle, and the
// program kills itself the moment the first file lands in the Trash.
// quitting: as toggle, on a slow disk: the copy that puts a photo back from
// its backup prints "copying" before its second piece and holds there until
// the quit begins (20 s at most); SIGTERM quits as the program does (the
// event loop ends, the engine hears the quit, the engine's work is stopped
// and waited for, and only then does the engine go). Time runs fast, as in
// the crash test's child.

#include "tests/sort/ChildEngine.h"

#include "app/sort/Detached.h"
#include "engine/DateFillSteps.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

QSet<QUuid> movedRecords(Store::Context& store)
{
    QSet<QUuid> moved;
    for (const Store::MoveRecord* record : store.fetch<Store::MoveRecord>())
        if (record->status() == Store::MoveStatus::moved)
            moved.insert(record->uuid());
    return moved;
}

Store::MoveRecord* newest(Store::Context& store, const QString& name, Store::MoveStatus status)
{
    Store::MoveRecord* found = nullptr;
    for (Store::MoveRecord* record : store.fetch<Store::MoveRecord>(
             Store::FetchDescriptor(Store::Predicate::equals(QStringLiteral("fileName"), name))))
        if (record->status() == status && (!found || record->date() >= found->date()))
            found = record;
    return found;
}

// Between the files of an undo that sends several to the Trash: a thread
// waiting on the Trash's folder stops the program as the first arrives,
// while the undo goes on to compare the next copy with its original.
bool killOnFirstTrashed()
{
    const QString files = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    QDir().mkpath(files);
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0 || ::inotify_add_watch(fd, QFile::encodeName(files).constData(), IN_MOVED_TO | IN_CREATE) < 0)
        return false;
    std::thread([fd] {
        alignas(inotify_event) char events[4096];
        if (::read(fd, events, sizeof events) > 0)
            std::raise(SIGKILL);
    }).detach();
    return true;
}

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Until the quit begins: a disk that takes its time over each piece.
struct QuitGate {
    std::mutex mutex;
    std::condition_variable begun;
    bool quitting = false;
};

int runQuitting(TestSupport::ChildHome& home, const QString& lead)
{
    const auto gate = std::make_shared<QuitGate>();
    Engine::DateFill::FillSteps steps;
    steps.reached = [gate, pieces = std::make_shared<std::atomic<int>>(0)](Engine::DateFill::FillSteps::Step step) {
        if (step != Engine::DateFill::FillSteps::Step::putBackPiece || ++*pieces != 2)
            return;
        say("copying\n");
        std::unique_lock lock(gate->mutex);
        gate->begun.wait_for(lock, std::chrono::seconds(20), [&] { return gate->quitting; });
    };
    Engine::DateFill::setTestSteps(std::move(steps));

    Sort::SortEngine engine(*home.store, home.clock, home.settings);
    engine.setPressureSources(&home.thermal, &home.power, &home.memory);
    engine.start();
    Platform::TerminationSignals signals;
    QObject::connect(&signals, &Platform::TerminationSignals::received, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    // After the engine's own: it has heard the quit by then.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(), [gate] {
        const std::lock_guard lock(gate->mutex);
        gate->quitting = true;
        gate->begun.notify_all();
    });
    int idleTicks = 0;
    bool asked = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, QCoreApplication::instance(), [&] {
        home.clock.advance(std::chrono::milliseconds(500));
        idleTicks = engine.isIdle() ? idleTicks + 1 : 0;
        if (asked || idleTicks < 30)
            return;
        asked = true;
        say("go\n");
        if (Store::MoveRecord* moved = newest(*home.store, lead, Store::MoveStatus::moved))
            engine.undo(moved);
    });
    tick.start(5);
    QCoreApplication::exec();
    // As the program's end does before its engine goes.
    Sort::finishWork();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: tw_sort_undo_child STORE WATCHED settle|toggle|trashing|quitting LEAD...\n", stderr);
        return 2;
    }
    if (args.at(3) == QLatin1String("quitting")) {
        TestSupport::ChildHome home(args.at(1));
        return home.store && args.size() == 5 ? runQuitting(home, args.at(4)) : 3;
    }
    const bool trashing = args.at(3) == QLatin1String("trashing");
    const bool toggle = trashing || args.at(3) == QLatin1String("toggle");
    const QStringList leads = args.mid(4);
    TestSupport::ChildHome home(args.at(1));
    if (!home.store)
        return 3;
    Store::Context& store = *home.store;
    const QSet<QUuid> movedBefore = movedRecords(store);
    // Idle for a while of fast time: what was waiting is sorted, and what is
    // not sorted by then is not going to be.
    int idleTicks = 0;
    bool asked = false;
    const auto done = [&](Sort::SortEngine& engine) {
        idleTicks = engine.isIdle() ? idleTicks + 1 : 0;
        if (idleTicks < 30)
            return false;
        if (!toggle || asked)
            return true;
        asked = true;
        idleTicks = 0;
        if (trashing && !killOnFirstTrashed()) {
            std::fputs("the Trash cannot be watched\n", stderr);
            QCoreApplication::exit(4);
            return false;
        }
        say("go\n");
        for (const QString& lead : leads) {
            if (Store::MoveRecord* moved = newest(store, lead, Store::MoveStatus::moved))
                engine.undo(moved);
            else if (Store::MoveRecord* undone = newest(store, lead, Store::MoveStatus::undone))
                engine.redo(undone);
        }
        return false;
    };
    return TestSupport::runEngine(home, done, [&] {
        if (toggle)
            say("done\n");
        else
            std::printf("sorted %d\n", static_cast<int>((movedRecords(store) - movedBefore).size()));
        std::fflush(stdout);
    });
}
