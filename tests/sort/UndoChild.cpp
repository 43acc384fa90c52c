// The real sort engine on a real store, for the undo kill test, which kills
// this program while it undoes or redoes and starts it again:
//   tw_sort_undo_child STORE WATCHED settle|toggle LEAD...
// settle: starts the engine (recovery first), lets it sort what is waiting
// and prints "sorted N" with the number of files it sorted. toggle: the same,
// then prints "go" and, for each LEAD (a file name), undoes the newest
// "moved" record of that name, or else redoes its newest "undone" one, and
// prints "done" once the engine is idle again. Time runs fast, as in the
// crash test's child.

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "app/store/Context.h"
#include "platform/Settings.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePressure.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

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

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: tw_sort_undo_child STORE WATCHED settle|toggle LEAD...\n", stderr);
        return 2;
    }
    const bool toggle = args.at(3) == QLatin1String("toggle");
    const QStringList leads = args.mid(4);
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
    const QSet<QUuid> movedBefore = movedRecords(*store);
    int status = 1;
    {
        Sort::SortEngine engine(*store, clock, settings);
        engine.setPressureSources(&thermal, &power, &memory);
        engine.start();
        // Idle for a while of fast time: what was waiting is sorted, and
        // what is not sorted by then is not going to be.
        int idleTicks = 0;
        bool asked = false;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &app, [&] {
            clock.advance(std::chrono::milliseconds(500));
            idleTicks = engine.isIdle() ? idleTicks + 1 : 0;
            if (idleTicks < 30)
                return;
            if (toggle && !asked) {
                asked = true;
                idleTicks = 0;
                say("go\n");
                for (const QString& lead : leads) {
                    if (Store::MoveRecord* moved = newest(*store, lead, Store::MoveStatus::moved))
                        engine.undo(moved);
                    else if (Store::MoveRecord* undone = newest(*store, lead, Store::MoveStatus::undone))
                        engine.redo(undone);
                }
                return;
            }
            engine.flushAndSave();
            if (toggle)
                say("done\n");
            else
                std::printf("sorted %d\n", static_cast<int>((movedRecords(*store) - movedBefore).size()));
            std::fflush(stdout);
            status = 0;
            app.quit();
        });
        tick.start(5);
        QCoreApplication::exec();
        // As the program does at its quit, before its engine goes: work still
        // on the engine's threads uses statics that the end of main() takes down.
        Sort::finishWork();
    }
    return status;
}
