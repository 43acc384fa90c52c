#include "app/popover/MenuBarLabel.h"

#include "app/engine/SortEngine.h"
#include "app/popover/MenuBarView.h"
#include "app/shell/AppModel.h"
#include "app/store/Models.h"
#include "app/store/SavedChanges.h"
#include "app/theme/Appearance.h"
#include "app/theme/Icons.h"
#include "app/theme/WrenGlyph.h"
#include "platform/TrayHosts.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace Ui {

MenuBarLabel::MenuBarLabel(Shell::AppModel& model, Appearance& appearance, MenuBarView& popover, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_appearance(appearance)
    , m_popover(popover)
    , m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->addAction(tr("Open Tidewren"), this, &MenuBarLabel::openRequested);
    m_menu->addSeparator();
    m_menu->addAction(tr("Quit Tidewren"), qApp, &QApplication::quit);
    // A file sorted only fills the wren for a moment: the folders' figures
    // stay as they were counted.
    connect(&m_model.engine(), &Sort::SortEngine::justSortedChanged, this, [this] { refresh(false); });
    connect(&m_model.engine(), &Sort::SortEngine::statusesChanged, this, [this] { refresh(); });
    // Only the folders, of all that a save writes, change the label.
    connect(&m_model, &Shell::AppModel::changesSaved, this, [this](const Store::SavedChanges& changes) {
        if (changes.touches(Store::Model::watchedFolder))
            refresh();
    });
    connect(&m_appearance, &Appearance::darkChanged, this, [this] {
        // The desktop's theme may have changed the panel's colour with it.
        if (m_trayDark)
            m_trayDark = readTrayBackground();
        refresh();
    });
    refresh();
}

MenuBarLabel::~MenuBarLabel()
{
    delete m_menu;
}

bool MenuBarLabel::isAvailable()
{
    return Platform::TrayHosts::presentNow(QDBusConnection::sessionBus());
}

void MenuBarLabel::makeIcon()
{
    if (m_icon)
        return;
    m_icon = new QSystemTrayIcon(m_shownIcon, this);
    m_icon->setToolTip(m_toolTip);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_popover.toggle(m_icon->geometry());
        // The first click of a double click opened it; the second never closes it.
        else if (reason == QSystemTrayIcon::DoubleClick && !m_popover.isVisible())
            m_popover.popUp(m_icon->geometry());
    });
}

void MenuBarLabel::show()
{
    makeIcon();
    m_icon->show();
    // In an XEmbed tray the item is a window of ours: its place tells the
    // tray's background. (A tray over D-Bus draws the item itself.)
    if (!m_embedded) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("QSystemTrayIconSys")) {
                m_embedded = widget;
                widget->installEventFilter(this);
                lookAtTray();
            }
        }
    }
    refresh();
}

std::optional<bool> MenuBarLabel::readTrayBackground() const
{
    if (m_embedded && m_embedded->isVisible()) {
        // The item's corner: the glyph never reaches it, the tray's background shows.
        const QPoint corner = m_embedded->mapToGlobal(QPoint(0, 0));
        if (QScreen* screen = QGuiApplication::screenAt(corner)) {
            const QPoint local = corner - screen->geometry().topLeft();
            const QImage pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
            if (!pixel.isNull())
                return pixel.pixelColor(0, 0).lightness() < 128;
        }
    }
    return std::nullopt;
}

void MenuBarLabel::lookAtTray()
{
    // The tray host takes the item in and draws its background in its own
    // time: look now and twice more while it settles.
    for (const int delay : { 0, 400, 1500 }) {
        QTimer::singleShot(delay, this, [this] {
            m_trayDark = readTrayBackground();
            refresh();
        });
    }
}

bool MenuBarLabel::eventFilter(QObject* watched, QEvent* event)
{
    // Embedded, or moved within the tray: look at the background again once it is drawn.
    if (watched == m_embedded && (event->type() == QEvent::Show || event->type() == QEvent::Move))
        lookAtTray();
    return QObject::eventFilter(watched, event);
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
    // Qt's item, made now, would never find a host that comes later: the
    // item waits for one.
    m_hosts = new Platform::TrayHosts(QDBusConnection::sessionBus(), this);
    connect(m_hosts, &Platform::TrayHosts::presentChanged, this, [this] {
        if (m_hosts && m_hosts->present())
            trayAppeared();
    });
    // One may have come since the program asked.
    if (m_hosts->present())
        trayAppeared();
}

void MenuBarLabel::trayAppeared()
{
    // Qt follows the host from here on, through restarts too.
    m_hosts->deleteLater();
    m_hosts = nullptr;
    show();
    delete m_panelAction;
    // A window the user is working in (a dialog is open) stays.
    if (m_standIn && m_standIn->isVisible() && !QApplication::activeModalWidget())
        m_standIn->close();
    m_standIn = nullptr;
}

MenuBarLabel::Counts MenuBarLabel::count() const
{
    const QList<Store::WatchedFolder*> folders = m_model.folders();
    Counts counts;
    counts.allPaused = !folders.isEmpty();
    for (const Store::WatchedFolder* folder : folders) {
        const Store::FolderStatus status = m_model.engine().status(*folder);
        counts.attention += status == Store::FolderStatus::noAccess || status == Store::FolderStatus::missing ? 1 : 0;
        counts.allPaused = counts.allPaused && folder->isPaused();
    }
    counts.folders = folders.size();
    return counts;
}

Popover::LabelState MenuBarLabel::state() const
{
    const Counts counts = count();
    return Popover::labelState(counts.attention, counts.allPaused, m_model.engine().justSorted(), counts.folders);
}

void MenuBarLabel::refresh(bool recount)
{
    if (recount || !m_counts)
        m_counts = count();
    const Popover::LabelState label = Popover::labelState(
        m_counts->attention, m_counts->allPaused, m_model.engine().justSorted(), m_counts->folders);
    const QColor colour = WrenGlyph::trayColor(m_trayDark.value_or(m_appearance.isDark()));
    // A new icon makes some tray hosts redraw (and take the focus): only on a change.
    const QString key = label.symbol + QString::number(label.filled) + colour.name();
    if (m_toolTip != label.helpText) {
        m_toolTip = label.helpText;
        if (m_icon)
            m_icon->setToolTip(m_toolTip);
    }
    if (key == m_shownKey)
        return;
    m_shownKey = key;
    // The glyph flips to filled and back with every file sorted: each look is
    // drawn once (at every size a tray may ask for) and kept.
    auto cached = m_icons.constFind(key);
    if (cached == m_icons.cend()) {
        QIcon icon;
        if (label.kind == Popover::LabelState::Kind::glyph) {
            icon = WrenGlyph::icon(label.filled, colour);
        } else {
            for (const int pixels : { 16, 22, 24, 32, 48, 64 })
                icon.addPixmap(Icons::pixmap(label.symbol, pixels, colour));
        }
        // Only a change of the desktop's colours makes new looks: a few at most.
        if (m_icons.size() >= 8)
            m_icons.clear();
        cached = m_icons.insert(key, icon);
    }
    m_shownIcon = *cached;
    if (m_icon)
        m_icon->setIcon(m_shownIcon);
}

} // namespace Ui
