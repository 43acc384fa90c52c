#pragma once

// The running program below its windows: start-up (settings migration, the
// store, the one AppModel) and the actions of the menu commands. Created by
// main() on the GUI thread; lives for the whole run. Windows follow its signals.

#include "app/shell/Commands.h"
#include "app/store/Context.h"
#include "app/store/StoredEnums.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Platform {
class Clock;
class MemoryPressureSource;
class PowerProfileSource;
class Settings;
class ThermalSource;
}

namespace Shell {

class AppModel;
class Dialogs;
class Notifier;

class App : public QObject {
    Q_OBJECT
public:
    App(Platform::Settings& settings, Platform::Clock& clock, Dialogs& dialogs, QObject* parent = nullptr);
    ~App() override;

    // ~/.local/share/Lumkett/Lumkett.store; makes the folder first.
    static QString defaultStorePath();

    // Carries the earlier settings over, opens the store at `storePath` and
    // creates the model, once. On failure, the sentence to show before stopping:
    // "Could not open the database at " + path + ": " + error, then how to
    // start afresh with the old file kept.
    std::optional<QString> start(const QString& legacySettingsPath, const QString& storePath,
        const QString& crashReportFolder = {});

    // The notifier the model hands to the engine; set before start().
    void setNotifier(Notifier* notifier) { m_notifier = notifier; }
    // Heat, power saving and memory pressure as the engine learns of them;
    // the system's own unless set. Set before start(); they outlive the App.
    // Tests set them, so that a sort never waits out the machine's load on a
    // clock that does not move.
    void setPressureSources(Platform::ThermalSource* thermal, Platform::PowerProfileSource* power,
        Platform::MemoryPressureSource* memory)
    {
        m_thermal = thermal;
        m_power = power;
        m_memory = memory;
    }

    // Null before start().
    AppModel* model() const { return m_model.get(); }

    // The menu commands read the model afresh each time.
    CommandInputs commandInputs() const;
    QList<CommandState> commandStates() const { return Shell::commandStates(commandInputs()); }
    // Runs the command when it is enabled now.
    void run(Command command);

    // Shows a page and brings the main window forward.
    void showPage(Store::SidebarItem page);

Q_SIGNALS:
    // Bring the main window forward, opening it when closed.
    void mainWindowRequested();
    // Something the menu commands read may have changed.
    void commandsChanged();

private:
    // The folder the folder commands act on: the selection, on the Folders page only.
    Store::WatchedFolder* targetFolder() const;
    void connectModel();

    Platform::Settings& m_settings;
    Platform::Clock& m_clock;
    Dialogs& m_dialogs;
    Notifier* m_notifier = nullptr;
    Platform::ThermalSource* m_thermal = nullptr;
    Platform::PowerProfileSource* m_power = nullptr;
    Platform::MemoryPressureSource* m_memory = nullptr;
    std::unique_ptr<Store::Context> m_container;
    std::unique_ptr<AppModel> m_model;
};

} // namespace Shell
