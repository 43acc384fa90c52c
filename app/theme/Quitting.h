#pragma once

// The one way out of the program. Every quit (Quit in the menus, the Quit key
// in any of the program's windows, the popover's and the tray's Quit, SIGTERM
// and SIGINT, the end of the desktop session) ends in the application's quit,
// and every window that stands then is put away as its Cancel puts it away,
// without asking: a sheet, an alert, a chooser, a question. None of them can
// hold a quit back, and nothing waits for an answer; a new rule's draft goes
// as the rule editor's close drops it. Only a quit the user asked for may ask
// first about work that it would lose, and the answer decides that quit alone.
// GUI thread; one per application.

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;

namespace Ui {

// A window that holds work a quit would lose, and asks the user first.
class AsksBeforeQuit {
public:
    // Asks, when the window holds such work, and calls `quit` once the user
    // lets it go; a user who keeps it calls nothing, and the quit is over.
    // False when there is nothing to ask: the quit goes on at once.
    virtual bool askBeforeQuit(std::function<void()> quit) = 0;

protected:
    AsksBeforeQuit() = default;
    AsksBeforeQuit(const AsksBeforeQuit&) = default;
    AsksBeforeQuit& operator=(const AsksBeforeQuit&) = default;
    ~AsksBeforeQuit() = default;
};

class Quitting final : public QObject {
    Q_OBJECT
public:
    // Watches the application from now on. `quit` is the program's "Quit
    // Tidewren" with the Quit key: every window of the program takes it as it
    // shows, so that the key quits wherever the user is.
    explicit Quitting(QAction* quit, QObject* parent = nullptr);
    ~Quitting() override;

    // A quit the user asked for: a window that would lose work asks first.
    static void ask();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Every dialog as its Cancel puts it away, the top one first.
    static void closeWithoutAsking();

    QPointer<QAction> m_quit;
};

} // namespace Ui
