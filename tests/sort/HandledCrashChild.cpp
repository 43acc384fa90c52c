// The real sort engine on a real store, for the test that kills it in the
// middle of a burst and reads the folder's stored handled set:
//   tw_sort_handled_child STORE WATCHED LEFT
// Time runs fast, so a file settles at once. Exits 0 once the engine is idle
// and WATCHED holds no more than LEFT visible files: the files that were
// handled before the burst stay, everything else is sorted away.

#include "tests/sort/ChildEngine.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: tw_sort_handled_child STORE WATCHED LEFT\n", stderr);
        return 2;
    }
    const qsizetype left = args.at(3).toLongLong();
    TestSupport::ChildHome home(args.at(1));
    if (!home.store)
        return 3;
    const QDir watched(args.at(2));
    return TestSupport::runEngine(home, [&](Sort::SortEngine& engine) {
        return engine.isIdle() && watched.entryList(QDir::Files | QDir::NoDotAndDotDot).size() <= left;
    });
}
