#pragma once

// The main window "main": the sidebar of pages beside the page shown, or the
// first-run flow alone while it runs; the sheets and alerts the model
// requests; folders dropped onto it; and the menu bar of the program's
// commands with Undo and Redo of the window's undo stack. Owned by main();
// lives on the GUI thread. Closing it hides it: the program lives on in the tray.

#include "app/shell/Commands.h"
#include "app/window/WindowContext.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>

class QAction;
#include <QDialog>
class QMessageBox;
class QStackedWidget;

namespace Shell {
class App;
}

namespace Ui {

class ThemeStore;

class DropHighlight;
class Sidebar;
class SurveyRefresh;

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
    QUndoStack& undoStack() { return m_undoStack; }
    const WindowContext& context() const { return m_context; }

    // The sheets the model can request, in the order they are attached after
    // the rule editor and the rule tester, which follow their own requests.
    enum class Sheet { magicRules, sortExisting };
    // The sheet open for a request; none when none is.
    QDialog* sheet(Sheet kind) const { return m_sheets.value(kind); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildColumns();
    void followModelPage();
    void followOnboarding();
    // The model's two alerts: a refused folder and a notice.
    void showAlerts();
    // Opens, replaces or closes the sheet of one request field.
    void followSheet(Sheet kind);
    bool requested(Sheet kind) const;
    QDialog* makeSheet(Sheet kind);
    void clearRequest(Sheet kind);
    void buildMenus();
    // Titles, shortcuts and enabled states follow the model's state.
    void refreshCommands();

    Shell::App& m_app;
    QUndoStack m_undoStack;
    WindowContext m_context;
    QStackedWidget* m_root = nullptr;
    QWidget* m_columns = nullptr;
    QWidget* m_onboarding = nullptr;
    Sidebar* m_sidebar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QHash<QString, int> m_pageIndex;
    QHash<Shell::Command, QAction*> m_actions;
    QHash<Sheet, QPointer<QDialog>> m_sheets;
    QMessageBox* m_alert = nullptr;
    DropHighlight* m_dropHighlight = nullptr;
    SurveyRefresh* m_refresh = nullptr;
};

} // namespace Ui
