#pragma once

// The program's item in the desktop's tray: a warning sign while folders need
// attention, a pause sign while every folder is paused, else the wren, filled
// for a moment after a file was sorted. A click opens the popover under it;
// the context menu opens the window or quits. Drawn in a colour for the
// desktop's appearance, since tray hosts do not tint icons. Owned by main().

#include "app/popover/PopoverState.h"

#include <QObject>

class QMenu;
class QSystemTrayIcon;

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

    // False when the desktop has no tray; the main window is then shown at start.
    static bool isAvailable();
    void show();
    Popover::LabelState state() const;

Q_SIGNALS:
    void openRequested();

private:
    void refresh();

    Shell::AppModel& m_model;
    Appearance& m_appearance;
    MenuBarView& m_popover;
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    QString m_shownKey;
};

} // namespace Ui
