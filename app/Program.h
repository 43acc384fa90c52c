#pragma once

// The program as a user's session runs it: the settings, the running App with
// its store and model, the notifier, the look, the main window, the popover
// and its tray label, made and connected in the order start-up needs. main()
// makes one with the real places and clock; the benchmarks make the same one
// so that they measure the program as it ships.

#include <QDBusConnection>
#include <QString>

#include <memory>
#include <optional>

namespace Platform {
class Clock;
class DesktopNotifications;
class Settings;
}

namespace Shell {
class App;
class Dialogs;
class Notifier;
}

namespace Ui {

class Appearance;
class FileDialogs;
class MainWindow;
class MenuBarLabel;
class MenuBarView;
class Quitting;
class ThemeStore;
class Themed;

class Program {
public:
    struct Places {
        QString settings;
        // The earlier version's settings, carried over once.
        QString legacySettings;
        QString store;
    };
    // The application's names, icon and version, and that closing the last
    // window leaves it running in the tray.
    static void describeApplication(const QString& version);
    // The user's own: below the XDG configuration and data folders.
    static Places defaultPlaces();
    // What a test puts in place of the desktop's own; main() sets none.
    struct StandIns {
        // The choosers the program asks; else the desktop's (fileDialogs()).
        Shell::Dialogs* dialogs = nullptr;
        // The bus the look and the notifications use; else the session bus.
        std::optional<QDBusConnection> bus;
    };

    Program(const Places& places, Platform::Clock& clock);
    Program(const Places& places, Platform::Clock& clock, const StandIns& standIns);
    ~Program();

    // Opens the store and makes the model. On failure, the sentence to show
    // before stopping.
    std::optional<QString> start();
    // After start(): the look, then the main window, the popover and the tray
    // label, connected.
    void makeViews();
    // As after login: the tray label, or without a tray the popover in the
    // window's menu; the window only for a first run or without a tray. A
    // tray host that appears later gets the label then.
    void showAtStart(bool hasTray);

    Platform::Settings& settings() { return *m_settings; }
    Shell::App& app() { return *m_app; }
    // Null before makeViews().
    MainWindow* window() const { return m_window.get(); }
    MenuBarView* popover() const { return m_popover.get(); }
    MenuBarLabel* tray() const { return m_tray.get(); }
    Appearance* appearance() const { return m_appearance.get(); }
    // The desktop's choosers, centred on the main window once it is made.
    FileDialogs& fileDialogs() { return *m_dialogs; }

private:
    Places m_places;
    QDBusConnection m_bus;
    // Destroyed in reverse: the views before the App they show, the App (and
    // its engine) before the notifier it announces through.
    std::unique_ptr<Platform::Settings> m_settings;
    std::unique_ptr<FileDialogs> m_dialogs;
    std::unique_ptr<Platform::DesktopNotifications> m_notifications;
    std::unique_ptr<Shell::Notifier> m_notifier;
    std::unique_ptr<Shell::App> m_app;
    std::unique_ptr<Appearance> m_appearance;
    std::unique_ptr<ThemeStore> m_themeStore;
    std::unique_ptr<Themed> m_themed;
    std::unique_ptr<MainWindow> m_window;
    // Watches every quit while the views stand.
    std::unique_ptr<Quitting> m_quitting;
    std::unique_ptr<MenuBarView> m_popover;
    std::unique_ptr<MenuBarLabel> m_tray;
};

} // namespace Ui
