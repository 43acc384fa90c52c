#pragma once

// The page the main window shows for a settings item of the sidebar: the About
// page for "about", the General form for "general", and an empty form under
// the item's title for any other item. GUI thread.

#include "app/store/StoredEnums.h"

#include <QWidget>

namespace Shell {
class AppModel;
}

namespace Ui {

class ThemeStore;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(Store::SidebarItem item, Shell::AppModel& model, ThemeStore& themes, QWidget* parent = nullptr);

    Store::SidebarItem item() const { return m_item; }
    QString title() const;

private:
    const Store::SidebarItem m_item;
};

} // namespace Ui
