#include "app/popover/MenuBarLabel.h"

#include "app/engine/SortEngine.h"
#include "app/popover/MenuBarView.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/Appearance.h"
#include "app/theme/Icons.h"
#include "app/theme/WrenGlyph.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace Ui {

MenuBarLabel::MenuBarLabel(Shell::AppModel& model, Appearance& appearance, MenuBarView& popover, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_appearance(appearance)
    , m_popover(popover)
    , m_icon(new QSystemTrayIcon(this))
    , m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->addAction(tr("Open Tidewren"), this, &MenuBarLabel::openRequested);
    m_menu->addSeparator();
    m_menu->addAction(tr("Quit Tidewren"), qApp, &QApplication::quit);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_popover.toggle(m_icon->geometry());
        // The first click of a double click opened it; the second never closes it.
        else if (reason == QSystemTrayIcon::DoubleClick && !m_popover.isVisible())
            m_popover.popUp(m_icon->geometry());
    });
    const auto later = [this] { refresh(); };
    connect(&m_model.engine(), &Sort::SortEngine::justSortedChanged, this, later);
    connect(&m_model.engine(), &Sort::SortEngine::statusesChanged, this, later);
    connect(&m_model.container(), &Store::Context::saved, this, later);
    connect(&m_appearance, &Appearance::darkChanged, this, later);
    refresh();
}

MenuBarLabel::~MenuBarLabel()
{
    delete m_menu;
}

bool MenuBarLabel::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void MenuBarLabel::show()
{
    m_icon->show();
}

void MenuBarLabel::place(
    bool hasTray, QWidget* window, QMenu* fileMenu, bool firstRun, const std::function<void()>& presentWindow)
{
    if (hasTray) {
        show();
        if (firstRun)
            presentWindow();
        return;
    }
    m_panelAction = m_popover.addToMenu(fileMenu, window);
    presentWindow();
    if (!firstRun)
        m_standIn = window;
    // Tray hosts announce themselves to the X server's root window, which Qt
    // does not pass on for an item never shown: look for one now and then,
    // only while there is none.
    m_trayWatch = new QTimer(this);
    m_trayWatch->setInterval(2000);
    connect(m_trayWatch, &QTimer::timeout, this, [this] {
        if (isAvailable())
            trayAppeared();
    });
    m_trayWatch->start();
}

void MenuBarLabel::trayAppeared()
{
    m_trayWatch->stop();
    show();
    delete m_panelAction;
    // A window the user is working in (a dialog is open) stays.
    if (m_standIn && m_standIn->isVisible() && !QApplication::activeModalWidget())
        m_standIn->close();
    m_standIn = nullptr;
}

Popover::LabelState MenuBarLabel::state() const
{
    const QList<Store::WatchedFolder*> folders = m_model.folders();
    qint64 attention = 0;
    bool allPaused = !folders.isEmpty();
    for (const Store::WatchedFolder* folder : folders) {
        const Store::FolderStatus status = m_model.engine().status(*folder);
        attention += status == Store::FolderStatus::noAccess || status == Store::FolderStatus::missing ? 1 : 0;
        allPaused = allPaused && folder->isPaused();
    }
    return Popover::labelState(attention, allPaused, m_model.engine().justSorted(), folders.size());
}

void MenuBarLabel::refresh()
{
    const Popover::LabelState label = state();
    const QColor colour = WrenGlyph::trayColor(m_appearance.isDark());
    // A new icon makes some tray hosts redraw (and take the focus): only on a change.
    const QString key = label.symbol + QString::number(label.filled) + colour.name();
    m_icon->setToolTip(label.helpText);
    if (key == m_shownKey)
        return;
    m_shownKey = key;
    if (label.kind == Popover::LabelState::Kind::glyph) {
        m_icon->setIcon(WrenGlyph::icon(label.filled, colour));
    } else {
        QIcon icon;
        for (const int pixels : { 16, 22, 24, 32, 48, 64 })
            icon.addPixmap(Icons::pixmap(label.symbol, pixels, colour));
        m_icon->setIcon(icon);
    }
}

} // namespace Ui
