#pragma once

// The main window "main": its content (ContentView: the sidebar and pages, or
// the first-run flow); the sheets and alerts the model requests; folders
// dropped onto it; and the menu bar of the program's commands with Undo and
// Redo of the window's undo stack. Owned by main(); lives on the GUI thread.
// Closing it hides it: the program lives on in the tray.

#include "app/shell/Commands.h"
#include "app/window/WindowContext.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>

#include <optional>

#include <QDialog>

class QAction;
class QMessageBox;

namespace Shell {
class App;
}

namespace Ui {

class ThemeStore;

class ContentView;
class DropHighlight;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Shell::App& app, ThemeStore& themes, Appearance* appearance = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the window, or brings it forward when it is open.
    void present();
    // The raw name of the page shown ("folders", "rules", …).
    QString currentPage() const;
    void showPage(const QString& page);
    QAction* commandAction(Shell::Command command) const { return m_actions.value(command); }
    // "Quit Tidewren" of the File menu, with the Quit key.
    QAction* quitAction() const { return m_quit; }
    QUndoStack& undoStack() { return m_undoStack; }
    const WindowContext& context() const { return m_context; }
    ContentView* content() const { return m_content; }

    // The sheets the model can request, in the order they are attached after
    // the rule editor and the rule tester, which follow their own requests.
    enum class Sheet { magicRules, sortExisting };
    // The sheet open for a request; none when none is.
    QDialog* sheet(Sheet kind) const { return m_sheets.value(kind); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The model's two alerts, a refused folder and a notice: each text set
    // while another alert is open waits its turn, so every one is seen.
    void queueAlert(bool refused);
    void showNextAlert();
    void takeBackNotice(const QString& text);
    // Opens, replaces or closes the sheet of one request field.
    void followSheet(Sheet kind);
    bool requested(Sheet kind) const;
    QDialog* makeSheet(Sheet kind);
    void clearRequest(Sheet kind);
    void buildMenus();
    // The frame and page of the last run, and the frame kept for the next.
    void restorePlace();
    void keepPlace();
    // Titles, shortcuts and enabled states follow the model's state.
    void refreshCommands();
    void commandsChanged();

    Shell::App& m_app;
    QUndoStack m_undoStack;
    WindowContext m_context;
    ContentView* m_content = nullptr;
    QHash<Shell::Command, QAction*> m_actions;
    QAction* m_quit = nullptr;
    bool m_commandsStale = false;
    QHash<Sheet, QPointer<QDialog>> m_sheets;
    struct Alert {
        bool refused = false;
        QString text;
        bool operator==(const Alert&) const = default;
    };
    QMessageBox* m_alert = nullptr;
    std::optional<Alert> m_alertShown;
    QList<Alert> m_alertsWaiting;
    DropHighlight* m_dropHighlight = nullptr;
};

} // namespace Ui
