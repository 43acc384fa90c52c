// The real sort engine on a real store, for the date-fill kill test, which
// kills this program while it fills in a photo's date and starts it again:
//   tw_sort_fill_child STORE WATCHED [kill:STEP[#N]] [term] [undo] [named] [unreadable]
// Starts the engine (recovery first), lets it sort what is waiting until it
// has been idle a while of fast time, and prints "sorted N" with the number
// of records that became "moved" meanwhile. With kill:STEP it kills itself
// the N-th time (the first without #N) a date fill reaches STEP (backupMade,
// copyMade, verified, noted, named, replaced, beforeLastDigest; within a
// copy, backupPiece, copyPiece and putBackPiece; memberArrived, once a set's
// first file arrived and before the next; setArrived, once a set's files
// arrived and before its fills; undoCopyMade, undoReplaced and rolledBack,
// while a photo is put back), or, with kill:record, as soon as the sort's
// records are written and not yet committed. With "term" it prints
// "filling" when a date fill begins, "replaced" when the dated photo takes
// the photo's place (its digest is read back after that), and quits on
// SIGTERM as the program does (the engine's work stopped and waited for),
// for measuring how long a quit in the middle of a fill takes. With "undo",
// once settled it undoes every set that has a "moved" record, and ends once
// idle again. With "named" its disks have no unnamed files, as FAT and many
// shares: every copy is written under its name. With "unreadable" a dated
// photo cannot be read back, and the fill puts it back.

#include "tests/sort/ChildEngine.h"

#include "app/sort/Detached.h"
#include "engine/DateFillSteps.h"
#include "platform/SafeFile.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

namespace {

int movedRecords(Store::Context& store)
{
    int moved = 0;
    for (const Store::MoveRecord* record : store.fetch<Store::MoveRecord>())
        moved += record->status() == Store::MoveStatus::moved ? 1 : 0;
    return moved;
}

std::optional<Engine::DateFill::FillSteps::Step> stepNamed(const QString& name)
{
    using Step = Engine::DateFill::FillSteps::Step;
    const std::pair<const char*, Step> steps[] = {
        { "backupMade", Step::backupMade }, { "copyMade", Step::copyMade },
        { "noted", Step::noted },           { "named", Step::named },
        { "replaced", Step::replaced },     { "beforeLastDigest", Step::beforeLastDigest },
        { "verified", Step::verified },     { "setArrived", Step::setArrived },
        { "memberArrived", Step::memberArrived },
        { "undoCopyMade", Step::undoCopyMade }, { "undoReplaced", Step::undoReplaced },
        { "rolledBack", Step::rolledBack }, { "backupPiece", Step::backupPiece },
        { "copyPiece", Step::copyPiece },   { "putBackPiece", Step::putBackPiece },
    };
    for (const auto& [text, step] : steps)
        if (name == QLatin1String(text))
            return step;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: tw_sort_fill_child STORE WATCHED [kill:STEP[#N]] [term] [undo] [named] [unreadable]\n", stderr);
        return 2;
    }
    QString kill;
    int killAt = 1;
    bool term = false;
    bool undoing = false;
    Engine::DateFill::FillSteps steps;
    for (const QString& option : args.mid(3)) {
        if (option.startsWith(QLatin1String("kill:"))) {
            kill = option.mid(5).section(QLatin1Char('#'), 0, 0);
            killAt = std::max(1, option.section(QLatin1Char('#'), 1, 1).toInt());
        } else if (option == QLatin1String("term")) {
            term = true;
        } else if (option == QLatin1String("undo")) {
            undoing = true;
        } else if (option == QLatin1String("named")) {
            Platform::SafeFile::TestFaults faults;
            faults.unnamed = EOPNOTSUPP;
            Platform::SafeFile::setTestFaults(faults);
        } else if (option == QLatin1String("unreadable")) {
            steps.lastDigest = [](const QString&) { return std::optional<QString>(); };
        } else {
            std::fputs("tw_sort_fill_child: no such option\n", stderr);
            return 2;
        }
    }
    if (const auto step = stepNamed(kill)) {
        steps.reached = [wanted = *step, left = killAt](Engine::DateFill::FillSteps::Step reached) mutable {
            if (reached == wanted && --left == 0)
                std::raise(SIGKILL);
        };
    } else if (term) {
        steps.reached = [said = false](Engine::DateFill::FillSteps::Step reached) mutable {
            const bool replaced = reached == Engine::DateFill::FillSteps::Step::replaced;
            if (!std::exchange(said, true) || replaced) {
                std::printf(replaced ? "replaced\n" : "filling\n");
                std::fflush(stdout);
            }
        };
        auto* signals = new Platform::TerminationSignals(&app);
        QObject::connect(signals, &Platform::TerminationSignals::received, &app, [] {
            Sort::finishWork();
            QCoreApplication::exit(0);
        });
    } else if (!kill.isEmpty() && kill != QLatin1String("record")) {
        std::fputs("tw_sort_fill_child: no such step\n", stderr);
        return 2;
    }
    Engine::DateFill::setTestSteps(std::move(steps));
    TestSupport::ChildHome home(args.at(1));
    if (!home.store)
        return 3;
    Store::Context* store = home.store.get();
    const int before = movedRecords(*store);
    int committed = before;
    if (kill == QLatin1String("record")) {
        QObject::connect(store, &Store::Context::saved, &app, [&] { committed = movedRecords(*store); });
        QObject::connect(store, &Store::Context::recordsChanged, &app, [&](Store::Model model) {
            if (model == Store::Model::moveRecord && movedRecords(*store) > committed)
                std::raise(SIGKILL);
        });
    }
    // Idle for a while of fast time: what was waiting is sorted, and what is
    // not sorted by then is not going to be.
    int idleTicks = 0;
    // The undos asked for, until each has its result: an undo may carry its
    // files back on a worker, and its record changes once they are back.
    QList<Store::MoveRecord*> asked;
    const auto answered = [&](Sort::SortEngine& engine) {
        return std::all_of(asked.cbegin(), asked.cend(), [&engine](const Store::MoveRecord* record) {
            return record->status() != Store::MoveStatus::moved || engine.undoProblems().contains(record->id());
        });
    };
    return TestSupport::runEngine(
        home,
        [&](Sort::SortEngine& engine) {
            idleTicks = engine.isIdle() && answered(engine) ? idleTicks + 1 : 0;
            if (idleTicks < 30)
                return false;
            if (!std::exchange(undoing, false)) {
                // The sentences undos were refused with: the program shows
                // them beside their records and does not store them.
                for (const Store::MoveRecord* record : store->fetch<Store::MoveRecord>())
                    if (const QString why = engine.undoProblems().value(record->id()); !why.isEmpty())
                        std::printf("refused %s\t%s\n", qPrintable(record->uuid().toString(QUuid::WithoutBraces)),
                                    why.toUtf8().constData());
                return true;
            }
            // One undo per set: the set's other records go with it.
            QSet<QString> sets;
            for (Store::MoveRecord* record : store->fetch<Store::MoveRecord>()) {
                if (record->status() != Store::MoveStatus::moved)
                    continue;
                if (!record->setID().isEmpty()) {
                    if (sets.contains(record->setID()))
                        continue;
                    sets.insert(record->setID());
                }
                asked.append(record);
            }
            for (Store::MoveRecord* record : std::as_const(asked))
                engine.undo(record);
            idleTicks = 0;
            return false;
        },
        [&] {
            std::printf("sorted %d\n", movedRecords(*store) - before);
            std::fflush(stdout);
        });
}
