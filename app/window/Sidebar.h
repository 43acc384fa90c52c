#pragma once

// The sidebar column of the main window: the brand header with the watching
// line, the pages (Folders, Rules, Unsorted with its count, History, and
// General under "Settings"), and the About row at its foot. It follows the
// model's page and sets it when the user picks one. GUI thread.

#include "app/window/WindowContext.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace Ui {

namespace BrandParts {
class SidebarHeader;
class UnsortedCountPill;
}

class Sidebar : public QWidget {
    Q_OBJECT
public:
    Sidebar(const WindowContext& context, QWidget* parent = nullptr);

    // The program's short version; empty when it has none.
    static QString appVersion();

private:
    void followModelPage();
    void refreshCount();
    void refreshHeader();
    QListWidgetItem* itemFor(const QString& raw) const;

    WindowContext m_context;
    BrandParts::SidebarHeader* m_header = nullptr;
    QWidget* m_pillRow = nullptr;
    BrandParts::UnsortedCountPill* m_pill = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_about = nullptr;
    QLabel* m_aboutLabel = nullptr;
    bool m_following = false;
};

} // namespace Ui
