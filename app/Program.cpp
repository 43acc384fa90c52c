/*
 * Builds the program as one object and wires its parts together. The constructor makes the
 * settings, the notifier and the App without a window, start() opens the store, makeViews() adds
 * the look, the window, the popover and the tray label, and showAtStart() settles what the user
 * sees first. The calls must come in that order, because makeViews() dereferences the model, and
 * showAtStart() the tray label and the window. The views share one App, one model and one theme
 * store.
 */
#include "app/Program.h"

#include "app/popover/MenuBarLabel.h"
#include "app/popover/MenuBarView.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/shell/Notifier.h"
#include "app/theme/Appearance.h"
#include "app/theme/OutlinedIndicators.h"
#include "app/theme/Quitting.h"
#include "app/theme/ThemeStore.h"
#include "app/theme/Themed.h"
#include "app/window/FileDialogs.h"
#include "app/window/MainWindow.h"
#include "platform/Notifications.h"
#include "platform/Settings.h"
#include "platform/Sounds.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>

namespace Ui {

void Program::describeApplication(const QString& version)
{
    QApplication::setApplicationName(QStringLiteral("Tidewren"));
    QApplication::setOrganizationName(QStringLiteral("Tidewren"));
    QApplication::setApplicationVersion(version);
    QApplication::setDesktopFileName(QStringLiteral("tidewren"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tidewren/tidewren.svg")));
    // The program lives in the tray: closing the main window never quits.
    QApplication::setQuitOnLastWindowClosed(false);
}

Program::Places Program::defaultPlaces()
{
    // The three paths follow the field order of Places; all are QString, so a swapped pair would
    // still compile.
    return { Platform::Settings::defaultPath(), Platform::Settings::legacyPath(), Shell::App::defaultStorePath() };
}

Program::Program(const Places& places, Platform::Clock& clock)
    : Program(places, clock, StandIns {})
{
}

Program::Program(const Places& places, Platform::Clock& clock, const StandIns& standIns)
    : m_places(places)
    , m_bus(standIns.bus.value_or(QDBusConnection::sessionBus()))
    , m_settings(std::make_unique<Platform::Settings>(places.settings))
    , m_dialogs(std::make_unique<FileDialogs>())
    // Made before the App, so they outlive the engine that announces through them.
    , m_notifications(std::make_unique<Platform::DesktopNotifications>(m_bus))
    , m_notifier(std::make_unique<Shell::Notifier>(*m_settings, *m_notifications, Platform::SoundPlayer::system()))
    , m_app(std::make_unique<Shell::App>(
          *m_settings, clock, standIns.dialogs ? *standIns.dialogs : static_cast<Shell::Dialogs&>(*m_dialogs)))
{
    m_app->setNotifier(m_notifier.get());
}

// Defined here, where the included headers complete the types that Program.h only
// forward-declares; the unique_ptr members need them complete to delete.
Program::~Program() = default;

std::optional<QString> Program::start()
{
    return m_app->start(m_places.legacySettings, m_places.store);
}

void Program::makeViews()
{
    // The look is settled before the first window shows.
    QApplication::setStyle(new OutlinedIndicators);
    m_appearance = std::make_unique<Appearance>(m_bus);
    m_themeStore = std::make_unique<ThemeStore>(*m_settings);
    m_themed = std::make_unique<Themed>(*m_themeStore, *m_appearance);

    m_window = std::make_unique<MainWindow>(*m_app, *m_themeStore, m_appearance.get());
    // Takes the window's quit action, so the window has to exist first.
    m_quitting = std::make_unique<Quitting>(m_window->quitAction());
    // The dialogs were made in the constructor, before there was a window, so they get theirs
    // here.
    m_dialogs->setWindow(m_window.get());
    m_popover = std::make_unique<MenuBarView>(*m_app->model());
    m_tray = std::make_unique<MenuBarLabel>(*m_app->model(), *m_appearance, *m_popover);
    QObject::connect(m_tray.get(), &MenuBarLabel::openRequested, m_window.get(), &MainWindow::present);
    QObject::connect(m_popover.get(), &MenuBarView::openWindowRequested, m_window.get(), &MainWindow::present);
}

void Program::showAtStart(bool hasTray)
{
    MainWindow* window = m_window.get();
    // findChild() goes by the menu's object name and gives null when no child menu has it, so a
    // renamed menu would still compile.
    m_tray->place(hasTray, window, window->findChild<QMenu*>(QStringLiteral("fileMenu")),
        m_app->model()->firstRunWindow(), [window] { window->present(); });
}

} // namespace Ui
