#pragma once

// The program with its main window on a real store in a temporary folder, a
// fake clock and choosers that answer what the test says. Unless a test asks
// for a first run, the first-run flow is over before the program starts.

#include "app/sort/SortEngine.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/theme/ThemeStore.h"
#include "app/window/MainWindow.h"
#include "tests/shell/ModelFixture.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>

#include <memory>

namespace TestSupport {

class WindowFixture {
public:
    explicit WindowFixture(bool firstRun = false)
        : settings(dir.filePath(QStringLiteral("settings.json")))
        , app(std::make_unique<Shell::App>(settings, clock, dialogs))
        , themes(settings)
    {
        app->setPressureSources(&thermal, &power, &memory);
        if (!firstRun) {
            settings.setBool(QStringLiteral("onboarding.done"), true);
            settings.setBool(QStringLiteral("defaultRules.addedToExistingFolders"), true);
        }
    }
    ~WindowFixture() { window.reset(); }

    Ui::MainWindow& start()
    {
        const auto error = app->start(dir.filePath(QStringLiteral("lumkett.json")),
            dir.filePath(QStringLiteral("Lumkett/Lumkett.store")), dir.filePath(QStringLiteral("reports")));
        if (error)
            qFatal("%s", qPrintable(*error));
        window = std::make_unique<Ui::MainWindow>(*app, themes);
        return *window;
    }

    // The program quits, its engine as at a quit: what it had not saved is
    // gone. start() starts it again on the same store, settings and folders.
    void quit()
    {
        window.reset();
        if (Shell::AppModel* running = app->model())
            running->engine().stopForQuit();
        app = std::make_unique<Shell::App>(settings, clock, dialogs);
        app->setPressureSources(&thermal, &power, &memory);
    }

    Shell::AppModel& model() { return *app->model(); }
    Store::Context& store() { return model().container(); }

    // A watched folder (made on disk) with one rule that moves its PDFs into
    // its "Documents" subfolder.
    Store::WatchedFolder* folderWithPdfRule(const QString& name)
    {
        auto* folder = new Store::WatchedFolder(dir.makeFolder(name));
        store().insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("Documents"), folder, folder->path() + QStringLiteral("/Documents"));
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, QStringLiteral("pdf") } });
        store().insert(rule);
        store().save();
        model().engine().watch(folder);
        return folder;
    }

    TempDir dir;
    Platform::Settings settings;
    FakeClock clock;
    FakeDialogs dialogs;
    FakeThermal thermal;
    FakePowerProfile power;
    FakeMemoryPressure memory;
    std::unique_ptr<Shell::App> app;
    Ui::ThemeStore themes;
    std::unique_ptr<Ui::MainWindow> window;
};

} // namespace TestSupport
