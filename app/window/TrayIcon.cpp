/*
 * Sets up the tray icon with its menu and turns clicks and the first menu entry into
 * openRequested; quitting goes straight to the application. The bundled icon stays until
 * followAppearance() replaces it.
 */
#include "app/window/TrayIcon.h"

#include "app/theme/Appearance.h"
#include "app/theme/WrenGlyph.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace Ui {

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent)
    , m_icon(new QSystemTrayIcon(this))
    , m_menu(new QMenu)
{
    m_icon->setIcon(QIcon(QStringLiteral(":/tidewren/tidewren.svg")));
    m_icon->setToolTip(QStringLiteral("Tidewren"));
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->addAction(tr("Open Tidewren"), this, &TrayIcon::openRequested);
    m_menu->addSeparator();
    m_menu->addAction(tr("Quit Tidewren"), qApp, &QApplication::quit);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the click that asks for the menu, emit nothing.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT openRequested();
    });
}

TrayIcon::~TrayIcon()
{
    // setContextMenu() does not take ownership, and the menu was made without a parent; m_icon is
    // a child and goes with this object.
    delete m_menu;
}

bool TrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::followAppearance(Appearance& appearance)
{
    const auto draw = [this](bool dark) { m_icon->setIcon(WrenGlyph::icon(false, WrenGlyph::trayColor(dark))); };
    draw(appearance.isDark());
    connect(&appearance, &Appearance::darkChanged, this, draw);
}

void TrayIcon::show()
{
    m_icon->show();
}

} // namespace Ui
