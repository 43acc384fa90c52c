#pragma once

// What the crash tests' child programs run the real engine on: the store at
// the path they are given, settings beside it, a clock the child moves on
// itself and pressure sources that stay calm.

#include "app/sort/SortEngine.h"
#include "app/store/Context.h"
#include "platform/Settings.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePressure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace TestSupport {

struct ChildHome {
    explicit ChildHome(const QString& storePath)
        : settings(storePath + QStringLiteral("-settings.json"))
    {
        auto opened = Store::Context::open(storePath);
        if (opened)
            store = std::move(opened.value());
        else
            std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
    }

    // Absent when the store could not be opened (said on stderr).
    std::unique_ptr<Store::Context> store;
    Platform::Settings settings;
    FakeClock clock { QDateTime::currentDateTimeUtc() };
    FakeThermal thermal;
    FakePowerProfile power;
    FakeMemoryPressure memory;
};

// Runs the engine, time going on 500 ms a tick, until `done` is true after
// a tick; then the engine's writes are saved, `saved` runs and the event
// loop ends. 0 when it ran to its end, 1 when it did not.
inline int runEngine(ChildHome& home, const std::function<bool(Sort::SortEngine&)>& done,
                     const std::function<void()>& saved = {})
{
    int status = 1;
    Sort::SortEngine engine(*home.store, home.clock, home.settings);
    engine.setPressureSources(&home.thermal, &home.power, &home.memory);
    engine.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, QCoreApplication::instance(), [&] {
        home.clock.advance(std::chrono::milliseconds(500));
        if (!done(engine))
            return;
        engine.flushAndSave();
        if (saved)
            saved();
        status = 0;
        QCoreApplication::quit();
    });
    tick.start(5);
    QCoreApplication::exec();
    return status;
}

} // namespace TestSupport
