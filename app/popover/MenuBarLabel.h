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
// A host of that kind that goes away for good (a panel that fails to
// restart, a bus tray replaced by an X tray) brings the stand-in back.
// Owned by main().

#include "app/popover/PopoverState.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <chrono>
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
    // window is presented; when a tray host appears later the item shows
    // there and the menu item goes, while the window stays as the user left
    // it. When the item's host is gone for `hostGrace`, the window stands in
    // again, as at a start without a tray.
    void place(bool hasTray, QWidget* window, QMenu* fileMenu, bool firstRun, const std::function<void()>& presentWindow);
    // Long enough for a panel to restart, short enough that a user who
    // looks for the item finds the window instead.
    static constexpr std::chrono::milliseconds hostGrace { 8000 };
    // Whether the window and its menu stand in for a missing item.
    bool standsIn() const { return m_panelAction != nullptr; }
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
    void hostsChanged();
    // Whether a host of the kind Qt talks to is there to show the item.
    bool itemCanShow() const;
    // The popover in the window's menu, and the window presented.
    void standIn();
    void stopStandingIn();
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
    // The look-out for tray hosts coming and going, from place() on.
    Platform::TrayHosts* m_hosts = nullptr;
    // Where the popover goes while no item can show: the window's menu.
    QPointer<QWidget> m_window;
    QPointer<QMenu> m_fileMenu;
    std::function<void()> m_presentWindow;
    QPointer<QAction> m_panelAction;
    // Qt talks to an X tray (the item is a window of ours) rather than to an
    // item host on the bus; settled when the item is first shown.
    bool m_xEmbed = false;
    std::optional<quint64> m_graceTimer;
    // The item's own window in an XEmbed tray, once it exists.
    QPointer<QWidget> m_embedded;
    std::optional<bool> m_trayDark;
};

} // namespace Ui
