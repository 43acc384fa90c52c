#include "app/popover/MenuBarView.h"

#include "app/sort/SortEngine.h"
#include "app/popover/CrashNotice.h"
#include "app/popover/HeaderView.h"
#include "app/popover/PopoverActions.h"
#include "app/popover/PopoverList.h"
#include "app/popover/PopoverMenu.h"
#include "app/popover/PopoverParts.h"
#include "app/popover/UpdateRow.h"
#include "app/popover/WatchedFoldersView.h"
#include "app/shell/AppModel.h"
#include "app/shell/HistoryCounts.h"
#include "app/shell/Updates.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/SavedChanges.h"
#include "app/theme/PopoverTheme.h"
#include "app/theme/RefreshWhenShown.h"
#include "app/theme/WindowBehavior.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace Ui {

namespace Popover {

// What the popover shows while no folder is watched.
class EmptyState : public QWidget {
public:
    EmptyState(Shell::AppModel& model, const Actions& actions)
    {
        setObjectName(QStringLiteral("popoverEmptyState"));
        auto* layout = bare(new QVBoxLayout(this), 8);
        layout->setContentsMargins(12, 12, 12, 12);
        auto* title = new QWidget;
        auto* titleRow = bare(new QHBoxLayout(title), 6);
        titleRow->addStretch();
        titleRow->addWidget(new Symbol(QStringLiteral("folder"), 16, Role::label));
        titleRow->addWidget(new RoleText(QCoreApplication::translate("Popover", "No Watched Folders"),
            systemFont(13, QFont::DemiBold), Role::label, Qt::ElideNone));
        titleRow->addStretch();
        layout->addWidget(title);
        auto* text = new WrappedText(
            QCoreApplication::translate("Popover", "Choose a folder and Tidewren sorts new files into your folders."),
            systemFont(12), Role::secondaryLabel);
        text->setAlignment(Qt::AlignHCenter);
        layout->addWidget(text);
        auto* add = link(QCoreApplication::translate("Popover", "Add Folder…"), 12);
        add->setObjectName(QStringLiteral("addFolderButton"));
        connect(add, &QAbstractButton::clicked, this, [&model, actions] {
            if (actions.openWindow)
                actions.openWindow();
            model.chooseFolderToWatch();
        });
        layout->addWidget(add, 0, Qt::AlignHCenter);
    }
};

KeepPopoverOpen::KeepPopoverOpen(QWidget* inside)
    : m_view(inside ? qobject_cast<MenuBarView*>(inside->window()) : nullptr)
{
    if (m_view)
        ++m_view->m_choosers;
}

KeepPopoverOpen::~KeepPopoverOpen()
{
    if (!m_view)
        return;
    --m_view->m_choosers;
    // The user goes on where the chooser was opened, once the chooser is gone.
    m_view->returnFromChooser();
}

} // namespace Popover

namespace {

// The popover lists the 50 newest moves.
QList<Store::MoveRecord*> newestMoves(Store::Context& context)
{
    const Store::FetchDescriptor descriptor(Store::statusIs(Store::MoveStatus::moved),
        { Store::SortKey(QStringLiteral("date"), false) }, 50);
    return context.fetch<Store::MoveRecord>(descriptor);
}

} // namespace

MenuBarView::MenuBarView(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_model(model)
{
    setObjectName(QStringLiteral("popover"));
    setAccessibleName(QStringLiteral("Tidewren"));
    setWindowTitle(QStringLiteral("Tidewren"));
    setFixedWidth(popoverWidth);
    // No control starts with the focus when the popover opens; a chooser
    // closing leaves the focus where the user had it.
    WindowHook::install(this, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 6);
    layout->setSpacing(6);
    // The window takes the height its sections ask for, and follows them.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Closed, the popover only notes what to bring up to date when it opens;
    // its sections are made when it is first brought up to date.
    m_refresh = new RefreshWhenShown(this, [this] { refreshNow(); });
    connect(&m_model, &Shell::AppModel::changesSaved, this, [this](const Store::SavedChanges& changes) {
        unsigned sections = 0;
        // The folders name the header's count, the empty state, the rows below and the receipt's source.
        if (changes.touches(Store::Model::watchedFolder))
            sections |= header | list | folders | menu;
        if (changes.touches(Store::Model::moveRecord))
            sections |= list;
        invalidate(sections);
    });
    connect(&m_model, &Shell::AppModel::popoverTabChanged, this, [this] { invalidate(list); });
    connect(&m_model, &Shell::AppModel::popoverPutBackChanged, this, [this] { invalidate(list); });
    connect(&m_model, &Shell::AppModel::popoverDraftRowChanged, this, [this] { invalidate(list | folders); });
    connect(&m_model, &Shell::AppModel::pendingCrashChanged, this, [this] { invalidate(crash); });
    connect(&m_model, &Shell::AppModel::breakEndChanged, this, [this] { invalidate(header | menu); });
    connect(&m_model.engine(), &Sort::SortEngine::statusesChanged, this, [this] { invalidate(header | folders); });
    connect(&m_model.engine(), &Sort::SortEngine::pausedUntilChanged, this,
        [this] { invalidate(header | menu | folders); });
    connect(&m_model.updates(), &Shell::Updates::readyVersionChanged, this, [this] { invalidate(update); });
    m_refresh->request();
}

void MenuBarView::build()
{
    Popover::Actions actions;
    actions.openWindow = [this] {
        hide();
        Q_EMIT openWindowRequested();
    };
    m_crash = new Popover::CrashNotice(m_model);
    m_empty = new Popover::EmptyState(m_model, actions);
    m_header = new Popover::HeaderView;
    m_list = new Popover::PopoverList(m_model, actions, popoverWidth);
    m_foldersLine = new Popover::Hairline;
    m_folders = new Popover::WatchedFoldersView(m_model);
    m_update = new Popover::UpdateRow(m_model);
    m_menu = new Popover::PopoverMenu(m_model, actions);
    for (QWidget* section : std::initializer_list<QWidget*> { m_crash, m_empty, m_header, m_list, m_foldersLine,
             m_folders, new Popover::Hairline, m_update, m_menu }) {
        section->setFixedWidth(popoverWidth);
        layout()->addWidget(section);
    }
    m_stale = all;
}

void MenuBarView::invalidate(unsigned sections)
{
    if (sections == 0)
        return;
    m_stale |= sections;
    m_refresh->request();
}

void MenuBarView::refreshNow()
{
    if (!isBuilt())
        build();
    const unsigned stale = std::exchange(m_stale, 0u);
    // Sections make rows as they go: Tab takes them as they are shown.
    const auto ordered = qScopeGuard([this] { Popover::orderTabStops(this); });
    if (stale & crash)
        m_crash->setVisible(m_model.pendingCrash().has_value());
    if (stale & update) {
        const auto version = m_model.updates().readyVersion();
        if (version)
            m_update->setVersion(*version);
        m_update->setVisible(version.has_value());
    }
    if (stale & menu)
        m_menu->refresh();
    if (!(stale & (header | list | folders)))
        return;
    const QList<Store::WatchedFolder*> folderList = m_model.folders();
    const bool hasFolders = !folderList.isEmpty();
    m_empty->setVisible(!hasFolders);
    m_header->setVisible(hasFolders);
    m_list->setVisible(hasFolders);
    if (!hasFolders) {
        m_foldersLine->hide();
        m_folders->hide();
        return;
    }
    if (stale & header) {
        Sort::SortEngine& engine = m_model.engine();
        const bool paused = engine.isPaused();
        qint64 watching = 0;
        if (!paused) {
            for (const Store::WatchedFolder* folder : folderList)
                watching += m_model.shownStatus(*folder) == Store::FolderStatus::watching ? 1 : 0;
        }
        m_header->setState(watching, folderList.size(), paused ? engine.pausedUntil() : std::nullopt);
        m_header->setToolTip(m_model.whyNothingSorts().value_or(QString()));
    }
    if (stale & list)
        m_list->refresh(PopoverMoveGroup::groups(newestMoves(m_model.container())), m_model.counts());
    if (stale & folders) {
        const bool shown = !m_list->cardOpen();
        if (shown)
            m_folders->setFolders(folderList);
        m_foldersLine->setVisible(shown);
        m_folders->setVisible(shown);
    }
}

void MenuBarView::popUp(const QRect& anchor)
{
    // The relative times are read when the popover opens.
    m_stale |= list;
    refreshNow();
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    QPoint place;
    QScreen* screen = nullptr;
    if (anchor.isValid() && !anchor.isEmpty()) {
        screen = QApplication::screenAt(anchor.center());
        place = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 4);
    } else {
        const QPoint pointer = QCursor::pos();
        screen = QApplication::screenAt(pointer);
        place = QPoint(pointer.x() - size.width() / 2, pointer.y() + 12);
    }
    if (!screen)
        screen = QApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // A tray at the bottom of the screen: open above it instead.
        if (place.y() + size.height() > area.bottom())
            place.setY((anchor.isValid() ? anchor.top() : QCursor::pos().y()) - size.height() - 4);
        place.setX(std::clamp(place.x(), area.left() + 4, std::max(area.left() + 4, area.right() - size.width() - 4)));
        place.setY(std::clamp(place.y(), area.top() + 4, std::max(area.top() + 4, area.bottom() - size.height() - 4)));
    }
    move(place);
    show();
    raise();
    activateWindow();
}

QAction* MenuBarView::addToMenu(QMenu* fileMenu, QWidget* window)
{
    if (!fileMenu)
        return nullptr;
    auto* show = new QAction(tr("Show Tidewren Panel"), fileMenu);
    show->setObjectName(QStringLiteral("showPanelAction"));
    connect(show, &QAction::triggered, this, [this, window] {
        const QRect frame = window->frameGeometry();
        popUp(QRect(frame.right() - popoverWidth / 2 - 12, frame.top() + 24, 1, 1));
    });
    QAction* first = fileMenu->actions().value(0);
    fileMenu->insertAction(first, show);
    if (first)
        fileMenu->insertSeparator(first);
    return show;
}

void MenuBarView::toggle(const QRect& anchor)
{
    // A click on the tray icon first takes the activation away, which hides
    // the popover; that same click must not open it again.
    if (isVisible() || m_justHidden.has_value()) {
        hide();
        return;
    }
    popUp(anchor);
}

bool MenuBarView::event(QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        forgetReturn();
        stopWatchingClicks();
    }
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        // A chooser the popover opened (Move once…, the rule card's folder) keeps it open.
        QWidget* active = QApplication::activeWindow();
        const bool ownDialog = active && active->parentWidget() == this;
        if (m_choosers == 0 && !ownDialog && m_returning) {
            // The window manager hands the focus on from the closed chooser
            // in its own time, and may take it from the popover that asked
            // for it first (openbox does, under load): asked again, once.
            forgetReturn();
            watchClicks();
            askForActivation();
        } else if (m_choosers == 0 && !ownDialog) {
            hide();
            forgetHiding();
            m_justHidden = m_model.clock().schedule(clickAfterClose, this, [this] { m_justHidden.reset(); });
        }
    }
    return QWidget::event(event);
}

bool MenuBarView::eventFilter(QObject* watched, QEvent* event)
{
    // Only while the popover may ask for the activation back: a press on
    // another window of the program then is the user going there, not the
    // window manager handing the focus on, and the popover lets it go.
    if (event->type() != QEvent::MouseButtonPress || !m_clickWatch || m_choosers > 0 || !isVisible())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window || window == this || window->parentWidget() == this)
        return false;
    forgetReturn();
    stopWatchingClicks();
    if (QApplication::activeWindow() == this)
        window->activateWindow();
    return false;
}

void MenuBarView::returnFromChooser()
{
    if (m_choosers > 0)
        return;
    forgetReturn();
    m_returning = m_model.clock().schedule(settleAfterChooser, this, [this] { m_returning.reset(); });
    watchClicks();
    askForActivation();
}

void MenuBarView::askForActivation()
{
    QTimer::singleShot(0, this, [this] {
        // A click elsewhere meanwhile chose where the user goes.
        if (isVisible() && m_clickWatch) {
            raise();
            activateWindow();
        }
    });
}

void MenuBarView::watchClicks()
{
    if (m_clickWatch)
        m_model.clock().cancel(*m_clickWatch);
    else
        qApp->installEventFilter(this);
    m_clickWatch = m_model.clock().schedule(settleAfterChooser, this, [this] {
        m_clickWatch.reset();
        qApp->removeEventFilter(this);
    });
}

void MenuBarView::stopWatchingClicks()
{
    if (!m_clickWatch)
        return;
    m_model.clock().cancel(*m_clickWatch);
    m_clickWatch.reset();
    qApp->removeEventFilter(this);
}

void MenuBarView::forgetReturn()
{
    if (m_returning)
        m_model.clock().cancel(*m_returning);
    m_returning.reset();
}

void MenuBarView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        // Not the tray icon's click: the next click on it opens the popover again.
        forgetHiding();
        return;
    }
    // Return presses the focused button, as it chooses the focused item of a
    // menu; a field that takes Return has taken it before it gets here.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button->isEnabled()) {
            button->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void MenuBarView::forgetHiding()
{
    if (m_justHidden)
        m_model.clock().cancel(*m_justHidden);
    m_justHidden.reset();
}

void MenuBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(PopoverTheme::color(PopoverTheme::Role::hairline, this));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace Ui
