#include "app/popover/MenuBarLabel.h"

#include "app/engine/SortEngine.h"
#include "app/popover/MenuBarView.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/Appearance.h"
#include "app/theme/Icons.h"
#include "app/theme/WrenGlyph.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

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
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            m_popover.toggle(m_icon->geometry());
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
