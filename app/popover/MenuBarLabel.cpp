#include "app/popover/MenuBarLabel.h"

#include "app/sort/SortEngine.h"
#include "app/popover/MenuBarView.h"
#include "app/shell/AppModel.h"
#include "app/store/Models.h"
#include "app/store/SavedChanges.h"
#include "app/theme/Appearance.h"
#include "app/theme/Icons.h"
#include "app/theme/Quitting.h"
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
    m_menu->addAction(tr("Quit Tidewren"), this, &Quitting::ask);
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
                m_xEmbed = true;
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
    m_window = window;
    m_fileMenu = fileMenu;
    m_presentWindow = presentWindow;
    // Qt's item, made before a host exists, would never find one that comes
    // later; and once made, Qt never says when its host is gone.
    m_hosts = new Platform::TrayHosts(QDBusConnection::sessionBus(), this);
    connect(m_hosts, &Platform::TrayHosts::presentChanged, this, &MenuBarLabel::hostsChanged);
    if (hasTray) {
        show();
        if (firstRun)
            presentWindow();
        return;
    }
    standIn();
    // One may have come since the program asked.
    if (m_hosts->present())
        trayAppeared();
}

bool MenuBarLabel::itemCanShow() const
{
    if (!m_hosts)
        return true;
    if (!m_icon)
        return m_hosts->present();
    return m_xEmbed ? m_hosts->xTray() : m_hosts->itemHost();
}

void MenuBarLabel::hostsChanged()
{
    if (!m_icon) {
        if (m_hosts->present())
            trayAppeared();
        return;
    }
    // Qt follows a host of its kind that restarts; only one that stays away
    // leaves the user without a way in.
    if (itemCanShow()) {
        if (m_graceTimer)
            m_model.clock().cancel(*m_graceTimer);
        m_graceTimer.reset();
        stopStandingIn();
        return;
    }
    if (m_graceTimer || standsIn())
        return;
    m_graceTimer = m_model.clock().schedule(hostGrace, this, [this] {
        m_graceTimer.reset();
        if (!itemCanShow())
            standIn();
    });
}

void MenuBarLabel::standIn()
{
    if (!standsIn())
        m_panelAction = m_popover.addToMenu(m_fileMenu, m_window);
    if (m_presentWindow)
        m_presentWindow();
}

void MenuBarLabel::stopStandingIn()
{
    if (!m_panelAction)
        return;
    // The separator put below it goes with it.
    if (m_fileMenu) {
        const QList<QAction*> actions = m_fileMenu->actions();
        const qsizetype at = actions.indexOf(m_panelAction.data());
        if (at >= 0 && at + 1 < actions.size() && actions.at(at + 1)->isSeparator())
            delete actions.at(at + 1);
    }
    delete m_panelAction;
}

void MenuBarLabel::trayAppeared()
{
    show();
    // The window stays as the user has it: one they are working in never
    // closes under them.
    stopStandingIn();
}

MenuBarLabel::Counts MenuBarLabel::count() const
{
    const QList<Store::WatchedFolder*> folders = m_model.folders();
    Counts counts;
    counts.allPaused = !folders.isEmpty();
    // A store that cannot be written sorts nothing: every folder stands still.
    const bool nothingSorts = m_model.whyNothingSorts().has_value();
    for (const Store::WatchedFolder* folder : folders) {
        const Store::FolderStatus status = m_model.engine().status(*folder);
        counts.attention += status == Store::FolderStatus::noAccess || status == Store::FolderStatus::missing ? 1 : 0;
        counts.allPaused = counts.allPaused && (folder->isPaused() || nothingSorts);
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
    const bool dark = m_trayDark.value_or(m_appearance.isDark());
    const QColor colour = WrenGlyph::trayColor(dark);
    // A tray over D-Bus draws the item on a panel whose colour nobody can
    // read (often dark on a light desktop): the wren, the pause and the
    // attention symbols get a rim that stands out where they would not.
    const std::optional<QColor> halo
        = m_icon && !m_xEmbed ? std::optional<QColor>(WrenGlyph::trayColor(!dark)) : std::nullopt;
    // A new icon makes some tray hosts redraw (and take the focus): only on a change.
    const QString key = label.symbol + QString::number(label.filled) + colour.name()
        + (halo ? halo->name() : QString());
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
            icon = WrenGlyph::icon(label.filled, colour, halo);
        } else {
            for (const int pixels : { 16, 22, 24, 32, 48, 64 }) {
                if (!halo) {
                    icon.addPixmap(Icons::pixmap(label.symbol, pixels, colour));
                    continue;
                }
                const int inner = WrenGlyph::rimmedSide(pixels);
                icon.addPixmap(QPixmap::fromImage(WrenGlyph::withRim(Icons::pixmap(label.symbol, inner, *halo).toImage(),
                    Icons::pixmap(label.symbol, inner, colour).toImage(), pixels)));
            }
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
