#include "app/popover/MenuBarView.h"

#include "app/engine/SortEngine.h"
#include "app/popover/PopoverParts.h"
#include "app/popover/PopoverSections.h"
#include "app/shell/AppModel.h"
#include "app/shell/Updates.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/PopoverTheme.h"
#include "app/theme/WindowBehavior.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QCursor>
#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace Ui {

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
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("popover"));
    setAccessibleName(QStringLiteral("Tidewren"));
    setWindowTitle(QStringLiteral("Tidewren"));
    setFixedWidth(popoverWidth);
    m_layout->setContentsMargins(0, 12, 0, 6);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    WindowHook::install(this, true);

    const auto later = [this] { scheduleRebuild(); };
    connect(&m_model, &Shell::AppModel::historyGenerationChanged, this, later);
    connect(&m_model, &Shell::AppModel::popoverTabChanged, this, later);
    connect(&m_model, &Shell::AppModel::popoverPutBackChanged, this, later);
    connect(&m_model, &Shell::AppModel::popoverDraftRowChanged, this, later);
    connect(&m_model, &Shell::AppModel::pendingCrashChanged, this, later);
    connect(&m_model, &Shell::AppModel::breakEndChanged, this, later);
    connect(&m_model.engine(), &Sort::SortEngine::statusesChanged, this, later);
    connect(&m_model.engine(), &Sort::SortEngine::pausedUntilChanged, this, later);
    connect(&m_model.updates(), &Shell::Updates::readyVersionChanged, this, later);
    connect(&m_model.container(), &Store::Context::saved, this, later);
    rebuildNow();
}

void MenuBarView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // A button that changed the model may be inside the content: never delete it under its own click.
    QTimer::singleShot(0, this, &MenuBarView::rebuildNow);
}

void MenuBarView::rebuildNow()
{
    m_rebuildPending = false;
    QWidget* content = buildContent();
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_layout->addWidget(content);
    adjustSize();
}

QWidget* MenuBarView::buildContent()
{
    Popover::Actions actions;
    actions.openWindow = [this] {
        hide();
        Q_EMIT openWindowRequested();
    };
    auto* content = new QWidget(this);
    content->setFixedWidth(popoverWidth);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    if (m_model.pendingCrash())
        layout->addWidget(Popover::crashNotice(m_model));

    const QList<Store::WatchedFolder*> folders = m_model.folders();
    if (folders.isEmpty()) {
        layout->addWidget(Popover::emptyState(m_model, actions));
    } else {
        Sort::SortEngine& engine = m_model.engine();
        const bool paused = engine.isPaused();
        qint64 watching = 0;
        if (!paused) {
            for (const Store::WatchedFolder* folder : folders)
                watching += engine.status(*folder) == Store::FolderStatus::watching ? 1 : 0;
        }
        layout->addWidget(Popover::header(watching, folders.size(), paused ? engine.pausedUntil() : std::nullopt));

        const QList<PopoverMoveGroup> groups = PopoverMoveGroup::groups(newestMoves(m_model.container()));
        const Shell::HistoryCounts& counts = m_model.counts();
        const bool hasItems = !groups.isEmpty() || !counts.skipped.isEmpty();
        const bool cardOpen = m_model.popoverDraftRow().has_value();
        // A card for another record, or none, starts from the proposal again.
        if (m_model.popoverDraftRow() != m_cardRecord) {
            m_cardRecord = m_model.popoverDraftRow();
            m_cardState = {};
        }

        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("popoverList"));
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(6);
        listLayout->addWidget(Popover::receiptSlot(m_model, groups, actions));
        if (hasItems) {
            const Shell::PopoverTab tab = m_model.popoverTab();
            listLayout->addWidget(Popover::tabs(m_model, tab));
            if (tab == Shell::PopoverTab::moved) {
                if (!groups.isEmpty())
                    listLayout->addWidget(Popover::movedList(m_model, groups, actions));
            } else if (cardOpen) {
                listLayout->addWidget(Popover::skippedList(m_model, counts.skipped, m_cardState, actions));
            } else {
                // Within the steady height the skipped files scroll.
                auto* scroll = new QScrollArea;
                scroll->setObjectName(QStringLiteral("skippedScrollArea"));
                scroll->setFrameShape(QFrame::NoFrame);
                scroll->setWidgetResizable(true);
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                scroll->viewport()->setAutoFillBackground(false);
                QWidget* skipped = Popover::skippedList(m_model, counts.skipped, m_cardState, actions);
                skipped->setAutoFillBackground(false);
                scroll->setWidget(skipped);
                listLayout->addWidget(scroll, 1);
            }
            if (tab == Shell::PopoverTab::moved || cardOpen)
                listLayout->addStretch(1);
            if (!cardOpen) {
                // The height of the Moved tab with a full receipt, whichever tab is shown,
                // so switching tabs does not make the popover jump.
                auto* copy = new QWidget;
                auto* copyLayout = new QVBoxLayout(copy);
                copyLayout->setContentsMargins(0, 0, 0, 0);
                copyLayout->setSpacing(6);
                if (!groups.isEmpty())
                    copyLayout->addWidget(Popover::receiptCard(m_model, groups.first(), actions));
                else
                    copyLayout->addWidget(Popover::receiptSlot(m_model, {}, actions));
                copyLayout->addWidget(Popover::tabs(m_model, Shell::PopoverTab::moved));
                QWidget* moved = Popover::movedList(m_model, groups, actions);
                moved->setMinimumHeight(120);
                copyLayout->addWidget(moved);
                copy->setFixedWidth(popoverWidth);
                const int steady = copy->sizeHint().height();
                delete copy;
                list->setFixedHeight(steady);
            }
        }
        layout->addWidget(list);
        if (!cardOpen) {
            layout->addWidget(new Popover::Hairline);
            layout->addWidget(Popover::watchedFolders(m_model, folders));
        }
    }
    layout->addWidget(new Popover::Hairline);
    if (m_model.updates().readyVersion())
        layout->addWidget(Popover::updateRow(m_model));
    layout->addWidget(Popover::menu(m_model, actions));
    return content;
}

void MenuBarView::popUp(const QRect& anchor)
{
    rebuildNow();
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

void MenuBarView::addToMenu(QMenu* menu, QWidget* window)
{
    if (!menu)
        return;
    auto* show = new QAction(tr("Show Tidewren Panel"), menu);
    show->setObjectName(QStringLiteral("showPanelAction"));
    connect(show, &QAction::triggered, this, [this, window] {
        const QRect frame = window->frameGeometry();
        popUp(QRect(frame.right() - popoverWidth / 2 - 12, frame.top() + 24, 1, 1));
    });
    QAction* first = menu->actions().value(0);
    menu->insertAction(first, show);
    if (first)
        menu->insertSeparator(first);
}

void MenuBarView::toggle(const QRect& anchor)
{
    // A click on the tray icon first takes the activation away, which hides
    // the popover; that same click must not open it again.
    if (isVisible() || QDateTime::currentMSecsSinceEpoch() - m_hiddenAt < 300) {
        hide();
        return;
    }
    popUp(anchor);
}

bool MenuBarView::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        // A dialog the popover opened (Move once…) keeps it open.
        QWidget* active = QApplication::activeWindow();
        if (!active || active->parentWidget() != this) {
            hide();
            m_hiddenAt = QDateTime::currentMSecsSinceEpoch();
        }
    }
    return QWidget::event(event);
}

void MenuBarView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(PopoverTheme::color(PopoverTheme::Role::hairline, this));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace Ui
