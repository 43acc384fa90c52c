// The composition root: makes the program's objects, connects them and runs the
// event loop. No logic of its own beyond the order of start-up.

#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/popover/MenuBarLabel.h"
#include "app/popover/MenuBarView.h"
#include "app/shell/Notifier.h"
#include "app/theme/Appearance.h"
#include "app/theme/OutlinedIndicators.h"
#include "app/theme/ThemeStore.h"
#include "app/theme/Themed.h"
#include "app/window/FileDialogs.h"
#include "app/window/MainWindow.h"
#include "platform/Clock.h"
#include "platform/CrashWriter.h"
#include "platform/Notifications.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "platform/Sounds.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[])
{
    // The view libraries are static: their pictures are registered here.
    Q_INIT_RESOURCE(window);
    Q_INIT_RESOURCE(theme);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidewren"));
    QApplication::setOrganizationName(QStringLiteral("Tidewren"));
    QApplication::setApplicationVersion(QStringLiteral(TIDEWREN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tidewren"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tidewren/tidewren.svg")));
    // The program lives in the tray: closing the main window never quits.
    QApplication::setQuitOnLastWindowClosed(false);

    // A crash leaves a report that the next start offers to send.
    Platform::CrashWriter::install(Shell::AppModel::defaultCrashReportFolder(), QStringLiteral("Tidewren"),
        QStringLiteral(TIDEWREN_VERSION));

    // A second start on the same store hands over to the running copy, which
    // shows its window. The lock lives beside the store: a start with another
    // runtime folder (ssh, cron, a second login) must find it too.
    const QString storePath = Shell::App::defaultStorePath();
    Platform::SingleInstance instance(QFileInfo(storePath).absolutePath(),
        Platform::SingleInstance::defaultFolder(), QStringLiteral("tidewren"));
    if (!instance.claim())
        return 0;

    Platform::Settings settings(Platform::Settings::defaultPath());
    Ui::FileDialogs dialogs;
    // Made before the program, so they outlive the engine that announces through them.
    Platform::DesktopNotifications notifications;
    Shell::Notifier notifier(settings, notifications, Platform::SoundPlayer::system());
    Shell::App app(settings, Platform::Clock::system(), dialogs);
    app.setNotifier(&notifier);
    // Until the program runs, SIGTERM and SIGINT keep their default and end it
    // at once, during the error dialog too: a logout never waits for SIGKILL,
    // and the store and journal are made to survive an end at any moment.
    if (const auto error = app.start(Platform::Settings::legacyPath(), storePath)) {
        std::fprintf(stderr, "%s\n", error->toLocal8Bit().constData());
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Tidewren"), *error, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }
    Platform::TerminationSignals signals;
    QObject::connect(&signals, &Platform::TerminationSignals::received, &application, &QApplication::quit);

    // The look is settled before the first window shows.
    QApplication::setStyle(new Ui::OutlinedIndicators);
    Ui::Appearance appearance;
    Ui::ThemeStore themeStore(settings);
    Ui::Themed themed(themeStore, appearance);

    Ui::MainWindow window(app, themeStore, &appearance);
    dialogs.setWindow(&window);
    Ui::MenuBarView popover(*app.model());
    Ui::MenuBarLabel tray(*app.model(), appearance, popover);
    QObject::connect(&tray, &Ui::MenuBarLabel::openRequested, &window, &Ui::MainWindow::present);
    QObject::connect(&popover, &Ui::MenuBarView::openWindowRequested, &window, &Ui::MainWindow::present);
    QObject::connect(&instance, &Platform::SingleInstance::activationRequested, &window, &Ui::MainWindow::present);

    const bool hasTray = Ui::MenuBarLabel::isAvailable();
    if (hasTray)
        tray.show();
    else
        popover.addToMenu(window.findChild<QMenu*>(QStringLiteral("fileMenu")), &window);
    if (app.model()->firstRunWindow() || !hasTray)
        window.present();
    return QApplication::exec();
}
