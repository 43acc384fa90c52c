#pragma once

// The program as main() makes it (Ui::Program: the settings, the model on a
// real store in a temporary home, the notifier, the look, the main window,
// the popover and the tray item), for driving it in the test's X session.
// In place of the desktop's own: the test's clock and pressure sources, no
// session bus, and choosers that answer at once with `folderAnswer`, or, with
// `realChooser`, open the desktop's real dialog and run `whileOpen` inside it.
//
//     ProgramFixture p;                   // before start(): add folders and records to p.store()
//     p.start();                          // the tray item, or the window when there is no tray
//     p.openPopoverFromTray();            // a real click on the tray item; true once the popover is mapped

#include "app/Program.h"
#include "app/sort/SortEngine.h"
#include "app/popover/MenuBarLabel.h"
#include "app/popover/MenuBarView.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/shell/Dialogs.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/Appearance.h"
#include "app/window/FileDialogs.h"
#include "app/window/MainWindow.h"
#include "platform/Settings.h"
#include "tests/session/Session.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePressure.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

namespace Session {

class SessionDialogs : public Shell::Dialogs {
public:
    std::optional<QString> folderAnswer;
    bool realChooser = false;
    // Runs once the real chooser's own event loop turns, while it is open.
    std::function<void()> whileOpen;
    // The program's own choosers.
    Shell::Dialogs* real = nullptr;

    std::optional<QString> pickFolder(
        const QString& message, const QString& prompt, const std::optional<QString>& startingAt) override
    {
        if (!realChooser)
            return folderAnswer;
        if (whileOpen)
            QTimer::singleShot(0, qApp, whileOpen);
        return real->pickFolder(message, prompt, startingAt);
    }
    std::optional<QString> pickFile(
        const QString& message, const QString& prompt, const std::optional<QString>& startingAt) override
    {
        if (!realChooser)
            return folderAnswer;
        if (whileOpen)
            QTimer::singleShot(0, qApp, whileOpen);
        return real->pickFile(message, prompt, startingAt);
    }
};

class ProgramFixture {
public:
    // `storePath`: a store made before the program starts; by default a new
    // one in the fixture's folder.
    explicit ProgramFixture(bool firstRun = false, const QString& storePath = {})
        : program({ dir.filePath(QStringLiteral("settings.json")), dir.filePath(QStringLiteral("lumkett.json")),
                      storePath.isEmpty() ? dir.filePath(QStringLiteral("Lumkett/Lumkett.store")) : storePath },
              clock, { &dialogs, QDBusConnection(QStringLiteral("none")) })
    {
        dialogs.real = &program.fileDialogs();
        program.app().setPressureSources(&thermal, &power, &memory);
        if (!firstRun) {
            program.settings().setBool(QStringLiteral("onboarding.done"), true);
            program.settings().setBool(QStringLiteral("defaultRules.addedToExistingFolders"), true);
        }
        if (const auto error = program.start())
            qFatal("%s", qPrintable(*error));
    }

    Shell::AppModel& model() { return *program.app().model(); }
    Store::Context& store() { return model().container(); }
    Ui::MainWindow* window() const { return program.window(); }
    Ui::MenuBarView* popover() const { return program.popover(); }
    // Null before makeViews().
    Ui::Appearance* appearance() const { return program.appearance(); }

    // The look and the views, made and hidden; start() makes them when the test has not.
    void makeViews()
    {
        if (!program.window())
            program.makeViews();
    }
    // The views, shown as main() shows them at start.
    void start()
    {
        makeViews();
        program.showAtStart(Ui::MenuBarLabel::isAvailable());
    }

    // First run with Downloads chosen, holding a file the starter rules
    // catch, and the views shown as at start.
    void startFirstRunOnDownloads()
    {
        model().onboarding().setPath(dir.makeFolder(QStringLiteral("Downloads")));
        dir.write(QStringLiteral("Downloads/statement.pdf"), "pdf");
        start();
    }

    // The first run on Downloads, its window active and taking the keys; the
    // steps' main button, null when the window did not become active.
    QPushButton* startFirstRunWithWindow()
    {
        startFirstRunOnDownloads();
        if (!Session::waitUntil([&] { return Session::isActive(window()); }))
            return nullptr;
        return window()->findChild<QPushButton*>(QStringLiteral("continueButton"));
    }

    // Without a tray the window opens at start; true once it is active and
    // takes the keys, else where the keys went.
    ::testing::AssertionResult startWithWindow()
    {
        start();
        window()->present();
        if (Session::waitUntil([&] { return Session::isActive(window()); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window did not become active: it is "
                                             << (Session::isMapped(window()) ? "mapped" : "not mapped") << " ("
                                             << Session::mapReport(window()).toStdString() << "); "
                                             << Session::focusReport().toStdString();
    }

    QSystemTrayIcon* trayIcon() const { return program.tray() ? program.tray()->findChild<QSystemTrayIcon*>() : nullptr; }

    // The tray item's window inside the tray host, as X places it; empty
    // while the item is not embedded.
    QRect trayItemPlace() const
    {
        const QSystemTrayIcon* icon = trayIcon();
        if (!icon || !icon->isVisible())
            return {};
        for (const QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("QSystemTrayIconSys"))
                return placeOnScreen(widget);
        }
        return {};
    }
    bool trayItemShown() const { return !trayItemPlace().isEmpty(); }

    // Clicks the tray item as a user would; true once the popover is mapped
    // and active (X gave it the focus and Qt has seen it). `problem` says
    // what did not happen.
    bool openPopoverFromTray()
    {
        // The tray host may still be making room for the item: its place must hold still.
        QRect place;
        if (!waitUntil([&] {
                const QRect now = trayItemPlace();
                const bool settled = !now.isEmpty() && now == place;
                place = now;
                return settled;
            })) {
            problem = QStringLiteral("the tray item was not embedded");
            return false;
        }
        // On a loaded machine the tray host may still be moving the item when
        // the click comes: a click that opened nothing is given again.
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            if (attempt > 0) {
                place = trayItemPlace();
                // It may have opened and lost the activation at once: the
                // click given again comes later, as a person's would.
                clock.advance(Ui::MenuBarView::clickAfterClose);
            }
            click(place.center());
            opened = waitUntil([this] { return isMapped(popover()); }, 10000);
        }
        if (!opened) {
            problem = QStringLiteral("the popover did not open");
            return false;
        }
        if (!waitUntil([this] { return isActive(popover()); })) {
            problem = QStringLiteral("the popover did not become active");
            return false;
        }
        return true;
    }

    // A watched folder made on disk, not watched by the engine (nothing sorts behind the test's back).
    Store::WatchedFolder* addFolder(const QString& name, bool paused = true)
    {
        auto* folder = new Store::WatchedFolder(dir.makeFolder(name));
        folder->setPaused(paused);
        store().insert(folder);
        store().save();
        return folder;
    }

    // A file sorted from `folder` into its "Docs" subfolder, as the engine records it.
    Store::MoveRecord* moved(Store::WatchedFolder* folder, const QString& name, qint64 ageSeconds = 30)
    {
        const QString relative = folder->path().mid(dir.path().size() + 1);
        const QString destination = dir.write(relative + QStringLiteral("/Docs/") + name, "pdf");
        auto* record = new Store::MoveRecord(
            name, folder->path() + QStringLiteral("/") + name, destination, QStringLiteral("PDFs"));
        record->setDate(clock.now().addSecs(-ageSeconds));
        store().insert(record);
        store().save();
        return record;
    }

    // A file of `folder` that no rule caught.
    Store::MoveRecord* skipped(Store::WatchedFolder* folder, const QString& name, const QString& reason = QStringLiteral("noRule"))
    {
        const QString relative = folder->path().mid(dir.path().size() + 1);
        auto* record = new Store::MoveRecord(name, dir.write(relative + QStringLiteral("/") + name), QString(), QString());
        record->setStatus(Store::MoveStatus::skipped);
        record->setSkipReasonRaw(reason);
        record->setDate(clock.now());
        store().insert(record);
        store().save();
        return record;
    }

    TestSupport::TempDir dir;
    TestSupport::FakeClock clock;
    SessionDialogs dialogs;
    TestSupport::FakeThermal thermal;
    TestSupport::FakePowerProfile power;
    TestSupport::FakeMemoryPressure memory;
    Ui::Program program;
    QString problem;
};

} // namespace Session
