// The real sort engine on a real store, for the test that kills it in the
// middle of a burst and reads the folder's stored handled set:
//   tw_sort_handled_child STORE WATCHED LEFT
// Time runs fast, so a file settles at once. Exits 0 once the engine is idle
// and WATCHED holds no more than LEFT visible files: the files that were
// handled before the burst stay, everything else is sorted away.

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "app/store/Context.h"
#include "platform/Settings.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePressure.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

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
    int status = 1;
    {
        Sort::SortEngine engine(*store, clock, settings);
        engine.setPressureSources(&thermal, &power, &memory);
        engine.start();
        const QDir watched(args.at(2));
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &app, [&] {
            clock.advance(std::chrono::milliseconds(500));
            if (engine.isIdle() && watched.entryList(QDir::Files | QDir::NoDotAndDotDot).size() <= left) {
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
