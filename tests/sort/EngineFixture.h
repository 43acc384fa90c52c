#pragma once

// A sort engine on a real store in a temporary folder, with a fake clock, its
// own settings file and a notifier that records what it was asked.

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "engine/FolderWatcher.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "platform/Settings.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePressure.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace SortTest {

// "status/reason" of a record, for readable failures.
inline QString statusOf(Store::MoveRecord* record)
{
    if (!record)
        return QStringLiteral("(none)");
    return record->statusRaw() + QLatin1Char('/') + record->skipReasonRaw();
}

class RecordingNotifier final : public Sort::SortNotifier {
public:
    int sounds = 0;
    QList<QList<Sort::SortedNote>> posts;
    void playSortedSound() override { ++sounds; }
    void postSorted(const QList<Sort::SortedNote>& notes) override { posts.append(notes); }
};

class EngineFixture {
public:
    EngineFixture()
    {
        auto opened = Store::Context::open(dir.filePath(QStringLiteral("data/Lumkett.store")));
        if (!opened)
            throw std::runtime_error(opened.error().toStdString());
        store = std::move(opened.value());
        settings = std::make_unique<Platform::Settings>(dir.filePath(QStringLiteral("settings.json")));
    }
    // As the program does before it ends: work the engine left on its
    // threads (handing memory back after the work, laying out the kept
    // names) reads statics that the end of the test program destroys.
    ~EngineFixture() { Sort::finishWork(); }

    // On `engineClock` when given, else on `clock`.
    Sort::SortEngine& makeEngine(Platform::Clock* engineClock = nullptr)
    {
        engine = std::make_unique<Sort::SortEngine>(*store, engineClock ? *engineClock : clock, *settings);
        engine->setNotifier(&notifier);
        // The machine's own heat and memory pressure would pause sorts that
        // only this fake clock could resume.
        engine->setPressureSources(&thermal, &power, &memory);
        return *engine;
    }

    // A watched folder at dir/relative, with its folder made on disk.
    Store::WatchedFolder* addFolder(const QString& relative, bool makeOnDisk = true)
    {
        const QString path = makeOnDisk ? dir.makeFolder(relative) : dir.filePath(relative);
        auto* folder = new Store::WatchedFolder(path);
        store->insert(folder);
        store->save();
        return folder;
    }

    Store::Rule* addRule(Store::WatchedFolder* folder, const QString& name, const QString& extension,
                         const QString& destination, const QString& action = QStringLiteral("move"),
                         const QString& subfolder = QStringLiteral("none"))
    {
        auto* rule = new Store::Rule(name, folder, destination);
        rule->setConditionsData(Engine::encodeConditions(
            { Engine::Condition { Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals,
                                  extension } }));
        rule->setActionRaw(action);
        rule->setSubfolderRaw(subfolder);
        rule->setOrder(static_cast<qint64>(folder->rules().size()));
        store->insert(rule);
        store->save();
        return rule;
    }

    QList<Store::MoveRecord*> records()
    {
        return store->fetch<Store::MoveRecord>(Store::FetchDescriptor({}, { Store::SortKey(QStringLiteral("date")) }));
    }

    bool settle(const std::function<bool()>& done, int timeoutMs = TestSupport::settleTimeoutMs)
    {
        return TestSupport::settle(done, timeoutMs);
    }
    // Scans of the folder and then the chain, until nothing is left running.
    void scan(const Store::WatchedFolder* folder, const QSet<QString>& userAsked = {})
    {
        engine->scheduleScan(folder->path(), userAsked);
        EXPECT_TRUE(settleEngine());
    }
    // Moves the fake time on and lets the scans and chain it starts finish.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        EXPECT_TRUE(settleEngine());
    }
    Store::MoveRecord* recordOf(const QString& sourcePath)
    {
        for (Store::MoveRecord* r : records())
            if (r->sourcePath() == sourcePath)
                return r;
        return nullptr;
    }
    // Until no scan runs and the chain is idle.
    bool settleEngine() { return settle([this] { return engine->isIdle(); }); }

    TestSupport::TempDir dir;
    std::unique_ptr<Store::Context> store;
    std::unique_ptr<Platform::Settings> settings;
    // Starts at the real time: arrival dates are the files' real change times.
    TestSupport::FakeClock clock { QDateTime::currentDateTimeUtc() };
    RecordingNotifier notifier;
    TestSupport::FakeThermal thermal;
    TestSupport::FakePowerProfile power;
    TestSupport::FakeMemoryPressure memory;
    std::unique_ptr<Sort::SortEngine> engine;
};

// A planned sort of what the folder's rules catch now: its survey, then Sort Now.
inline QCoro::Task<int> sortAll(Sort::SortEngine& engine, Store::WatchedFolder* folder)
{
    QList<Engine::RuleSpec> rules;
    for (const Store::Rule* rule : folder->sortedRules())
        rules.append(rule->spec());
    QCoro::Task<Sort::FolderSurvey> surveying
        = Sort::SortEngine::survey(rules, folder->path(), false, {}, true, false, {}, false, engine.clock().now());
    const Sort::FolderSurvey survey = co_await surveying;
    co_return co_await engine.sortNow(survey.matched, folder);
}

} // namespace SortTest
