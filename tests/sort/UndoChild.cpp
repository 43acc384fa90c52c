// The real sort engine on a real store, for the undo kill test, which kills
// this program while it undoes or redoes and starts it again:
//   tw_sort_undo_child STORE WATCHED settle|toggle LEAD...
// settle: starts the engine (recovery first), lets it sort what is waiting
// and prints "sorted N" with the number of files it sorted. toggle: the same,
// then prints "go" and, for each LEAD (a file name), undoes the newest
// "moved" record of that name, or else redoes its newest "undone" one, and
// prints "done" once the engine is idle again. Time runs fast, as in the
// crash test's child.

#include "tests/sort/ChildEngine.h"

#include <QCoreApplication>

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
