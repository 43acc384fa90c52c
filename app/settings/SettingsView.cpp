/*
 * Builds a settings page as a heading above one body, all in the constructor. The item picks the
 * body and is fixed for the life of the view, so showing another page takes another view. About
 * goes straight into the layout, while the other bodies sit in a scroll area. Qt's parent links
 * delete the widgets with the view.
 */
#include "app/settings/SettingsView.h"

#include "app/settings/AboutSettings.h"
#include "app/settings/GeneralSettings.h"
#include "app/settings/SettingsForm.h"
#include "app/theme/Fonts.h"

#include <QLabel>

#include <QScrollArea>
#include <QVBoxLayout>

namespace Ui {

SettingsView::SettingsView(Store::SidebarItem item, Shell::AppModel& model, ThemeStore& themes, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
{
    setObjectName(QStringLiteral("settingsPage"));
    // title() reads m_item, which the initializer list has already set.
    setWindowTitle(title());
    setAccessibleName(title());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Titled as the window's other pages are.
    QLabel* heading = plainLabel(title(), Fonts::pixelFont(22, QFont::Bold), false, this);
    heading->setObjectName(QStringLiteral("titleLabel"));
    heading->setWordWrap(false);
    heading->setContentsMargins(20, 16, 20, 0);
    layout->addWidget(heading);
    if (item == Store::SidebarItem::about) {
        layout->addWidget(new AboutSettings(model, this));
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScrollArea"));
    // Lets the form follow the width of the window; otherwise it would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control; a focused control scrolls itself into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    if (item == Store::SidebarItem::general)
        scroll->setWidget(new GeneralSettings(model, themes, scroll));
    else
        scroll->setWidget(new QWidget(scroll));
    layout->addWidget(scroll);
}

QString SettingsView::title() const
{
    return Store::title(m_item);
}

} // namespace Ui
