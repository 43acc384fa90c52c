// The real sort engine on a real store, for the crash test, which kills this
// program at random moments and starts it again:
//   tw_sort_engine_child STORE WATCHED [batch:N]
// Time runs fast: a fake clock is moved on by half a second every few
// milliseconds, so a file settles at once. Exits 0 once the engine is idle
// and WATCHED holds no visible file any more. With batch:N it kills itself
// once N sets are moved and recorded but not yet committed: between a
// batch's moves and its commit.
//
// Run as root, it first gives up the right to take leases on other users'
// files, so that a file of another user is one whose writer no lease can
// show, as for everyone else.

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "app/store/Context.h"
#include "platform/Settings.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePressure.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Before any thread exists: threads take the capabilities of their maker.
bool dropLeaseCapability()
{
    if (::geteuid() != 0)
        return true;
    if (::prctl(PR_CAPBSET_DROP, CAP_LEASE, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const quint32 lease = quint32(1) << CAP_LEASE;
    data[0].effective &= ~lease;
    data[0].permitted &= ~lease;
    data[0].inheritable &= ~lease;
    return ::syscall(SYS_capset, &header, data) == 0;
}

int movedRecords(Store::Context& store)
{
    int moved = 0;
    for (const Store::MoveRecord* record : store.fetch<Store::MoveRecord>())
        moved += record->status() == Store::MoveStatus::moved ? 1 : 0;
    return moved;
}

} // namespace

int main(int argc, char** argv)
{
    if (!dropLeaseCapability()) {
        std::fputs("tw_sort_engine_child: could not give up CAP_LEASE\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: tw_sort_engine_child STORE WATCHED [batch:N]\n", stderr);
        return 2;
    }
    const int killAfter = args.size() > 3 && args.at(3).startsWith(QLatin1String("batch:"))
        ? args.at(3).mid(6).toInt()
        : 0;
    auto opened = Store::Context::open(args.at(1));
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 3;
    }
    std::unique_ptr<Store::Context> store = std::move(opened.value());
    Platform::Settings settings(args.at(1) + QStringLiteral("-settings.json"));
    TestSupport::FakeClock clock(QDateTime::currentDateTimeUtc());
    TestSupport::FakeThermal thermal;
    TestSupport::FakePowerProfile power;
    TestSupport::FakeMemoryPressure memory;
    if (killAfter > 0) {
        int committed = movedRecords(*store);
        QObject::connect(store.get(), &Store::Context::saved, &app, [&] { committed = movedRecords(*store); });
        QObject::connect(store.get(), &Store::Context::recordsChanged, &app, [&](Store::Model model) {
            if (model == Store::Model::moveRecord && movedRecords(*store) - committed >= killAfter)
                std::raise(SIGKILL);
        });
    }
    int status = 1;
    {
        Sort::SortEngine engine(*store, clock, settings);
        engine.setPressureSources(&thermal, &power, &memory);
        engine.start();
        const QDir watched(args.at(2));
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &app, [&] {
            clock.advance(std::chrono::milliseconds(500));
            if (engine.isIdle() && watched.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty()) {
                engine.flushAndSave();
                status = 0;
                app.quit();
            }
        });
        tick.start(5);
        QCoreApplication::exec();
        // As the program does at its quit, before its engine goes: work still
        // on the engine's threads uses statics that the end of main() takes down.
        Sort::finishWork();
    }
    return status;
}
