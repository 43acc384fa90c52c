#pragma once

// The one place where each page of the sidebar, and the first-run flow, is
// made for the main window. A page that is not built yet is a placeholder.

#include "app/store/StoredEnums.h"
#include "app/window/WindowContext.h"

class QWidget;

namespace Ui {

// The detail page of a sidebar item; its object name is the item's raw name
// followed by "Page" ("foldersPage").
QWidget* makePage(Store::SidebarItem item, const WindowContext& context, QWidget* parent);

// What the window shows alone while the first-run flow runs.
QWidget* makeOnboardingView(const WindowContext& context, QWidget* parent);

} // namespace Ui
