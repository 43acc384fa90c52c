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

#include "tests/sort/ChildEngine.h"

#include <QCoreApplication>
#include <QDir>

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
    TestSupport::ChildHome home(args.at(1));
    if (!home.store)
        return 3;
    Store::Context* store = home.store.get();
    // Outlives the connections that read it.
    int committed = 0;
    if (killAfter > 0) {
        committed = movedRecords(*store);
        QObject::connect(store, &Store::Context::saved, &app, [&] { committed = movedRecords(*store); });
        QObject::connect(store, &Store::Context::recordsChanged, &app, [&](Store::Model model) {
            if (model == Store::Model::moveRecord && movedRecords(*store) - committed >= killAfter)
                std::raise(SIGKILL);
        });
    }
    const QDir watched(args.at(2));
    return TestSupport::runEngine(home, [&](Sort::SortEngine& engine) {
        return engine.isIdle() && watched.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty();
    });
}
