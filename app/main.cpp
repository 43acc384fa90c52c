// The composition root: makes the program's objects, connects them and runs the
// event loop. No logic of its own beyond the order of start-up.

#include "app/Program.h"
#include "app/popover/MenuBarLabel.h"
#include "app/shell/AppModel.h"
#include "app/window/MainWindow.h"
#include "platform/Clock.h"
#include "platform/CrashWriter.h"
#include "platform/FileSystem.h"
#include "platform/MemoryPressure.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[])
{
    // The view libraries are static: their pictures are registered here.
    Q_INIT_RESOURCE(window);
    Q_INIT_RESOURCE(theme);
    Platform::keepHeapsTrimmed();
    QApplication application(argc, argv);
    Ui::Program::describeApplication(QStringLiteral(TIDEWREN_VERSION));

    // A crash leaves a report that the next start offers to send.
    // Its folder is the program's state folder, the user's alone like the others.
    const QString reports = Shell::AppModel::defaultCrashReportFolder();
    Platform::FileSystem::makePrivateFolder(QFileInfo(reports).absolutePath());
    Platform::CrashWriter::install(reports, QStringLiteral("Tidewren"), QStringLiteral(TIDEWREN_VERSION));

    // A second start on the same store hands over to the running copy, which
    // shows its window. The lock lives beside the store: a start with another
    // runtime folder (ssh, cron, a second login) must find it too.
    const Ui::Program::Places places = Ui::Program::defaultPlaces();
    Platform::SingleInstance instance(QFileInfo(places.store).absolutePath(),
        Platform::SingleInstance::defaultFolder(), QStringLiteral("tidewren"));
    switch (instance.claim()) {
    case Platform::SingleInstance::Claim::running:
        break;
    case Platform::SingleInstance::Claim::handedOver:
        return 0;
    case Platform::SingleInstance::Claim::refused: {
        // Started from the desktop, nobody reads the terminal.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Tidewren"), instance.problem(), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }
    }

    Ui::Program program(places, Platform::Clock::system());
    // Until the program runs, SIGTERM and SIGINT keep their default and end it
    // at once, during the error dialog too: a logout never waits for SIGKILL,
    // and the store and journal are made to survive an end at any moment.
    // Only while the start finishes an undo do they stop it instead.
    if (const auto error = program.start()) {
        std::fprintf(stderr, "%s\n", error->toLocal8Bit().constData());
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Tidewren"), *error, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }
    Platform::TerminationSignals signals;
    QObject::connect(&signals, &Platform::TerminationSignals::received, &application, &QApplication::quit);

    if (Platform::StopWorkOnSignal::heard()) {
        // Heard while the start finished an undo, which stopped between its
        // pieces for the next start: the program ends as a quit does, before
        // any window shows.
        QMetaObject::invokeMethod(&application, &QApplication::quit, Qt::QueuedConnection);
    } else {
        program.makeViews();
        QObject::connect(&instance, &Platform::SingleInstance::activationRequested, program.window(),
            &Ui::MainWindow::present);
        program.showAtStart(Ui::MenuBarLabel::isAvailable());
    }
    const int status = QApplication::exec();
    // From here on a start waits for this copy to be gone, and then runs: a
    // request to show a window that will never come would be lost.
    instance.stopAnswering();
    return status;
}
