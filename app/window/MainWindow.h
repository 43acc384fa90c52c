#pragma once

// The main window "main": a sidebar of pages beside the page shown, and the
// menu bar of the program's commands. Owned by main(); lives on the GUI thread.
// Closing it hides it: the program lives on in the tray.

#include "app/shell/Commands.h"

#include <QHash>
#include <QMainWindow>

class QAction;
class QListWidget;
class QMenu;
class QMessageBox;
class QStackedWidget;

namespace Shell {
class App;
}

namespace Ui {

class PlaceholderPage;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Shell::App& app, QWidget* parent = nullptr);

    // Shows the window, or brings it forward when it is open.
    void present();
    // The raw name of the page shown ("folders", "rules", …).
    QString currentPage() const;
    void showPage(const QString& page);
    QAction* commandAction(Shell::Command command) const { return m_actions.value(command); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildSidebar();
    void followModelPage();
    // The model's two alerts: a refused folder and a notice.
    void showAlerts();
    // The plain lists of the placeholder pages follow every save of the store.
    void refreshPages();
    PlaceholderPage* pageWidget(const QString& page) const;
    void buildMenus();
    // Titles, shortcuts and enabled states follow the model's state.
    void refreshCommands();

    Shell::App& m_app;
    QListWidget* m_sidebar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QHash<QString, int> m_pageIndex;
    QHash<Shell::Command, QAction*> m_actions;
    QMessageBox* m_alert = nullptr;
};

} // namespace Ui
