#pragma once

// The popover's last block: pause or resume sorting for an hour, open the
// main window, quit. The rows change in place when the folders or the pause
// change. GUI thread.

#include "app/popover/PopoverActions.h"
#include "app/popover/PopoverState.h"

#include <QList>
#include <QWidget>

namespace Ui::Popover {

class PopoverButton;

class PopoverMenu : public QWidget {
    Q_OBJECT
public:
    PopoverMenu(Shell::AppModel& model, Actions actions, QWidget* parent = nullptr);

    void refresh();

private:
    void run(MenuAction action);

    Shell::AppModel& m_model;
    Actions m_actions;
    QList<PopoverButton*> m_buttons;
    QList<MenuAction> m_shown;
};

} // namespace Ui::Popover
