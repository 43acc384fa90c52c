#pragma once

#include <optional>

// A model on a real store file in a temporary folder, with a fake clock and
// choosers that answer what the test says.

#include "app/shell/AppModel.h"
#include "app/shell/Dialogs.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "platform/Settings.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePressure.h"
#include "tests/support/TempDir.h"

#include <QList>

#include <functional>
#include <memory>

namespace TestSupport {

class FakeDialogs : public Shell::Dialogs {
public:
    std::optional<QString> folderAnswer;
    std::optional<QString> fileAnswer;
    QList<QString> messages;
    QList<std::optional<QString>> startFolders;
    // What happens while the folder chooser is open, before it answers.
    std::function<void()> whileOpen;

    std::optional<QString> pickFolder(const QString& message, const QString&,
        const std::optional<QString>& startingAt) override
    {
        messages << message;
        startFolders << startingAt;
        if (whileOpen)
            whileOpen();
        return folderAnswer;
    }
    std::optional<QString> pickFile(const QString& message, const QString&,
        const std::optional<QString>& startingAt) override
    {
        messages << message;
        startFolders << startingAt;
        return fileAnswer;
    }
};

class ModelFixture {
public:
    // settingsFile: what the settings file holds before the first start.
    explicit ModelFixture(const std::optional<QByteArray>& settingsFile = std::nullopt)
        : settings(settingsFile ? dir.write(QStringLiteral("settings.json"), *settingsFile)
                                : dir.filePath(QStringLiteral("settings.json")))
    {
        auto opened = Store::Context::open(storePath());
        if (opened.ok())
            store = std::move(opened.value());
    }
    ~ModelFixture()
    {
        model.reset();
        store.reset();
    }

    QString storePath() const { return dir.filePath(QStringLiteral("Lumkett/Lumkett.store")); }

    // The model of a build with an update feed and a count endpoint.
    Shell::AppModel& makeModelWithServices()
    {
        updateFeed = QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"));
        countEndpoint = QUrl(QStringLiteral("http://127.0.0.1:9/api/count"));
        return makeModel();
    }

    Shell::AppModel& makeModel()
    {
        model.reset();
        model = std::make_unique<Shell::AppModel>(Shell::AppModel::Environment {
            *store, settings, clock, dialogs, dir.filePath(QStringLiteral("reports")), nullptr, &thermal, &power,
            &memory, updateFeed, countEndpoint });
        return *model;
    }

    Store::WatchedFolder* addFolder(const QString& name)
    {
        auto* folder = new Store::WatchedFolder(dir.makeFolder(name));
        store->insert(folder);
        store->save();
        return folder;
    }

    Store::Rule* addRule(Store::WatchedFolder* folder, const QString& name, qint64 order)
    {
        auto* rule = new Store::Rule(name, folder, folder->path() + QStringLiteral("/") + name);
        rule->setOrder(order);
        store->insert(rule);
        store->save();
        return rule;
    }

    Store::MoveRecord* addRecord(const QString& name, Store::MoveStatus status, qint64 ageSeconds)
    {
        // The source exists: the engine drops "skipped" records whose file is gone.
        auto* record = new Store::MoveRecord(name, dir.write(QStringLiteral("src/") + name),
            dir.filePath(QStringLiteral("dst/") + name), QStringLiteral("Documents"));
        record->setStatus(status);
        record->setDate(clock.now().addSecs(-ageSeconds));
        store->insert(record);
        store->save();
        return record;
    }

    TempDir dir;
    Platform::Settings settings;
    FakeClock clock;
    FakeDialogs dialogs;
    FakeThermal thermal;
    FakePowerProfile power;
    FakeMemoryPressure memory;
    std::unique_ptr<Store::Context> store;
    // None: the build's own (none in a default build). A build that has them
    // is a local address where nothing answers, so nothing leaves the computer.
    std::optional<QUrl> updateFeed;
    std::optional<QUrl> countEndpoint;
    std::unique_ptr<Shell::AppModel> model;
};

} // namespace TestSupport
