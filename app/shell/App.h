#pragma once

// The running program below its windows: start-up (settings migration, the
// store, the one AppModel) and the actions of the menu commands. Created by
// main() on the GUI thread; lives for the whole run. Windows follow its signals.

#include "app/shell/Commands.h"

#include <QObject>
#include <QString>

#include <optional>

namespace Platform {
class Settings;
}

namespace Shell {

class App : public QObject {
    Q_OBJECT
public:
    explicit App(Platform::Settings& settings, QObject* parent = nullptr);
    ~App() override;

    // ~/.local/share/Lumkett/Lumkett.store; makes the folder first.
    static QString defaultStorePath();

    // Carries the earlier settings over, opens the store at `storePath` and
    // creates the model. On failure, the sentence to show before stopping.
    std::optional<QString> start(const QString& legacySettingsPath, const QString& storePath);

    // True when the main window is to be shown at launch (a first run).
    bool firstRunWindow() const { return m_firstRunWindow; }
    void setFirstRunWindow(bool on);

    CommandInputs commandInputs() const;
    QList<CommandState> commandStates() const { return Shell::commandStates(commandInputs()); }
    // Runs the command when it is enabled now.
    void run(Command command);

Q_SIGNALS:
    // Bring the main window forward, opening it when closed.
    void mainWindowRequested();
    // Something the menu commands read may have changed.
    void commandsChanged();
    void firstRunWindowChanged(bool on);

private:
    Platform::Settings& m_settings;
    bool m_firstRunWindow = false;
};

} // namespace Shell
