#pragma once

// The program's item in the desktop's tray: a warning sign while folders need
// attention, a pause sign while every folder is paused, else the wren, filled
// for a moment after a file was sorted. A click opens the popover under it;
// the context menu opens the window or quits. Drawn in a colour that stands
// out on the tray's own background (a dark panel on a light desktop is
// common), since tray hosts do not tint icons. Where the desktop
// has no tray yet (a panel that starts after the program at login), the
// window stands in until a tray host appears; the item is only made then,
// as Qt picks the kind of tray it talks to when the first item is made.
// Owned by main().

#include "app/popover/PopoverState.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace Platform {
class TrayHosts;
}

namespace Shell {
class AppModel;
}

namespace Ui {

class Appearance;
class MenuBarView;

class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    MenuBarLabel(Shell::AppModel& model, Appearance& appearance, MenuBarView& popover, QObject* parent = nullptr);
    ~MenuBarLabel() override;

    // False when the desktop has no tray host (now). Asks the desktop, not
    // Qt, whose answer would hold for the rest of the process.
    static bool isAvailable();
    void show();
    // Shows the item when the desktop has a tray (`hasTray`, as found at
    // start). Without one, the popover is reached from `fileMenu` and the
    // window is presented; when a tray host
    // appears later the item shows there, the menu item goes, and the window
    // follows the usual rule (shown at start only on a first run), so a
    // window that stood in for the tray closes.
    void place(bool hasTray, QWidget* window, QMenu* fileMenu, bool firstRun, const std::function<void()>& presentWindow);
    Popover::LabelState state() const;

Q_SIGNALS:
    void openRequested();

private:
    // What the label shows of the folders.
    struct Counts {
        qint64 attention = 0;
        bool allPaused = false;
        qint64 folders = 0;
    };
    Counts count() const;
    // `recount` false: only the wren's fill may have changed.
    void refresh(bool recount = true);
    // Made once a tray host exists; from then on Qt follows a host that
    // restarts.
    void makeIcon();
    void trayAppeared();
    // Whether the tray behind the item is dark, read from the screen where the
    // item is embedded; none where it cannot be read.
    std::optional<bool> readTrayBackground() const;
    void lookAtTray();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    Shell::AppModel& m_model;
    Appearance& m_appearance;
    MenuBarView& m_popover;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu;
    QString m_shownKey;
    QIcon m_shownIcon;
    QString m_toolTip;
    std::optional<Counts> m_counts;
    // The icons drawn so far, by the key of their look.
    QHash<QString, QIcon> m_icons;
    // While the desktop has no tray: what stands in for it, and the look-out for one.
    Platform::TrayHosts* m_hosts = nullptr;
    QPointer<QWidget> m_standIn;
    QPointer<QAction> m_panelAction;
    // The item's own window in an XEmbed tray, once it exists.
    QPointer<QWidget> m_embedded;
    std::optional<bool> m_trayDark;
};

} // namespace Ui
