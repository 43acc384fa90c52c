/*
 * Lists the watched folders, one row widget each, or an empty state when there are none, and
 * offers each folder's context menu and removal dialog. The model owns the truth: a click or key
 * changes the model, whose signals bring the page up to date. Changes to folders, surveys and
 * statuses go through a refresher that waits until the page is shown, while selection and removal
 * are followed directly. While the page itself changes the list's selection, m_following is set so
 * that the change is not written back to the model.
 */
#include "app/window/FoldersPage.h"

#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/theme/Icons.h"
#include "app/theme/DesktopWords.h"
#include "app/theme/RefreshWhenShown.h"
#include "app/window/FolderRow.h"
#include "app/window/FolderRowState.h"
#include "app/window/PageParts.h"
#include "platform/Reveal.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Ui {

namespace {

constexpr int kRowRole = Qt::UserRole + 1;

} // namespace

FoldersPage::FoldersPage(const WindowContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("foldersPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->addWidget(PageParts::pageTitle(tr("Folders"), this));
    top->addStretch(1);
    auto* add = new QToolButton(this);
    add->setObjectName(QStringLiteral("addFolderButton"));
    add->setText(tr("Add Folder…"));
    add->setAccessibleName(tr("Add Folder"));
    add->setIcon(Icons::icon(QStringLiteral("plus")));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setToolTip(tr("Add a folder to watch (") + DesktopWords::keys(Qt::ControlModifier | Qt::Key_N)
        + QStringLiteral(")"));
    top->addWidget(add);
    layout->addLayout(top);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("folderList"));
    m_list->setAccessibleName(tr("Watched folders"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizing lays the items out again; a row whose height changes with its width reports it
    // through heightChanged, and fitItem then updates its item.
    m_list->setResizeMode(QListView::Adjust);
    // The empty state takes the place of the empty list.
    m_stack = new QStackedWidget(this);
    // The first widget added becomes the current one, so the stack shows the list until the first
    // refresh picks a side.
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);
    m_empty = PageParts::noFoldersState(m_context.model, m_stack, QStringLiteral("emptyState"));
    m_stack->addWidget(m_empty);

    Shell::AppModel& model = m_context.model;
    // The model is captured by reference and must outlive the page; with the page as context, the
    // connection ends when the page goes.
    connect(add, &QToolButton::clicked, this, [&model] { model.chooseFolderToWatch(); });
    // The store could not keep a folder added, changed or removed.
    if (const std::optional<QString> why = model.whyNoFolderChanges()) {
        add->setEnabled(false);
        add->setToolTip(*why);
    }
    connect(m_list, &QListWidget::customContextMenuRequested, this, &FoldersPage::showContextMenu);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // The page is changing the selection itself. Without this return, clearing the list would
        // reach the model as the user selecting nothing.
        if (m_following)
            return;
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        // Stays empty when nothing is selected or the row's folder is already gone, which clears
        // the model's selection.
        std::optional<Store::PersistentID> id;
        if (!selected.isEmpty())
            if (FolderRow* row = qobject_cast<FolderRow*>(m_list->itemWidget(selected.constFirst())))
                if (row->folder())
                    id = row->folder()->id();
        m_context.model.setSelectedFolder(id);
    });
    // The page sees the list's events first, which is how the Delete key gets to eventFilter.
    m_list->installEventFilter(this);
    // With nothing selected the keys follow the current row, which can move without a change of
    // selection.
    connect(m_list, &QListWidget::currentRowChanged, this, &FoldersPage::followKeyboardRow);

    // Hidden, the page only notes that it is stale; it reads the folders
    // again once per turn while shown, and when it is shown.
    m_refresher = new RefreshWhenShown(this, [this] { refresh(); });
    connect(&model, &Shell::AppModel::changesSaved, m_refresher, &RefreshWhenShown::request);
    connect(&model, &Shell::AppModel::unsortedSurveysChanged, m_refresher, &RefreshWhenShown::request);
    // These two skip the refresher, since neither needs the folders read again.
    connect(&model, &Shell::AppModel::selectedFolderChanged, this, &FoldersPage::followSelection);
    connect(&model, &Shell::AppModel::folderToRemoveChanged, this, &FoldersPage::followFolderToRemove);
    connect(&model.engine(), &Sort::SortEngine::statusesChanged, m_refresher, &RefreshWhenShown::request);
    // Built when first shown: the window is made at start, mostly never opened.
    m_refresher->request();
}

bool FoldersPage::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

int FoldersPage::rowCount() const
{
    return m_list->count();
}

// Null when the item has no row widget, as between adding an item and setting its widget in
// refresh; callers test for it unless they have already checked the row.
FolderRow* FoldersPage::row(int index) const
{
    return qobject_cast<FolderRow*>(m_list->itemWidget(m_list->item(index)));
}

bool FoldersPage::eventFilter(QObject* watched, QEvent* event)
{
    // The Delete key asks to remove the selected folder; without one nothing opens.
    if (watched == m_list && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        // The folder comes from the model's selection rather than the list's; the dialog itself
        // opens in followFolderToRemove. Returning true keeps the key from the list.
        m_context.model.setFolderToRemove(m_context.model.selectedFolderModel());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FoldersPage::hideEvent(QHideEvent* event)
{
    // A row's "sorted this week" counts a rolling week: moves leave it with
    // no save to say so. Shown again, the rows ask again (a figure still
    // within its week is kept, so this costs no query).
    m_refresher->request();
    QWidget::hideEvent(event);
}

void FoldersPage::refresh()
{
    const QList<Store::WatchedFolder*> folders = m_context.model.folders();
    // The rows can stay only if the same folder objects stand in the same order. A, B turned into
    // B, A has an equal count but differs at index 0, so the list is rebuilt. A row whose folder
    // was deleted holds a null pointer and matches nothing.
    bool sameFolders = folders.size() == m_list->count();
    for (int index = 0; sameFolders && index < folders.size(); ++index)
        sameFolders = row(index) && row(index)->folder() == folders.at(index);
    if (sameFolders) {
        // Rows stay, with their hover state; only what they show is read again.
        for (int index = 0; index < m_list->count(); ++index) {
            // The comparison above has shown that each row exists, so no null test is needed here.
            row(index)->refresh();
            fitItem(index);
        }
    } else {
        // Clearing the list drops its selection; the flag keeps that from wiping the model's
        // selection, which is needed again below.
        m_following = true;
        m_list->clear();
        for (Store::WatchedFolder* folder : folders) {
            // Giving the list as parent appends the item at once, so it is the last one when
            // fitItem is called below.
            auto* item = new QListWidgetItem(m_list);
            auto* folderRow = new FolderRow(*folder, m_context, m_list);
            // The item is looked up by its widget each time instead of by a remembered index, so a
            // row no longer in the list matches nothing and changes no other item.
            connect(folderRow, &FolderRow::heightChanged, this, [this, folderRow] {
                for (int index = 0; index < m_list->count(); ++index)
                    if (row(index) == folderRow)
                        fitItem(index);
            });
            item->setData(kRowRole, folder->id().row);
            // The list takes ownership of the row widget. This must come before fitItem, which
            // finds the row through the list.
            m_list->setItemWidget(item, folderRow);
            fitItem(m_list->count() - 1);
        }
        m_following = false;
        // New rows start unselected, so the selection is put back from the model, along with the
        // keyboard row.
        followSelection();
    }
    m_stack->setCurrentWidget(folders.isEmpty() ? m_empty : static_cast<QWidget*>(m_list));
}

void FoldersPage::fitItem(int index)
{
    QListWidgetItem* item = m_list->item(index);
    FolderRow* folderRow = row(index);
    if (!item || !folderRow)
        return;
    // A change of status swaps the summary line for the taller problem line:
    // the item follows the row's height. Rows take the list's width; their
    // name and path shorten to fit.
    const QSize hint(1, folderRow->heightFor(m_list->viewport()->width()));
    // Set only on a real difference, so a refresh that changes nothing leaves the layout alone.
    // The width of 1 is nominal, since the list stretches its items to the viewport.
    if (item->sizeHint() != hint)
        item->setSizeHint(hint);
    // The item needs the name as well as the widget, because screen readers walk the list by its
    // items.
    if (item->data(Qt::AccessibleTextRole).toString() != folderRow->accessibleName())
        item->setData(Qt::AccessibleTextRole, folderRow->accessibleName());
}

// Copies the model's selection to the list and the rows. With no folder selected, or one that has
// no row, everything ends up unselected.
void FoldersPage::followSelection()
{
    const std::optional<Store::PersistentID> selected = m_context.model.selectedFolder();
    m_following = true;
    // This leaves the current item in place, so followKeyboardRow can still fall back on it.
    m_list->clearSelection();
    for (int index = 0; index < m_list->count(); ++index) {
        FolderRow* folderRow = row(index);
        const bool isSelected = folderRow && folderRow->folder() && selected && folderRow->folder()->id() == *selected;
        // Each row is told, not just the selected one, so the row selected before drops its
        // highlight and hover buttons.
        if (isSelected)
            m_list->item(index)->setSelected(true);
        if (folderRow)
            folderRow->setSelected(isSelected);
    }
    m_following = false;
    // Called directly because the selection can change while the current row stays the same, and
    // then currentRowChanged is not sent.
    followKeyboardRow();
}

void FoldersPage::followKeyboardRow()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // The selected row wins over the current one. With neither, currentRow is -1, which matches no
    // index, so no row takes the keys.
    const int keys = selected.isEmpty() ? m_list->currentRow() : m_list->row(selected.constFirst());
    for (int index = 0; index < m_list->count(); ++index) {
        FolderRow* folderRow = row(index);
        if (!folderRow)
            continue;
        folderRow->setKeyboardRow(index == keys);
        // Tab goes from the list to that row's controls.
        if (index == keys) {
            // Links the controls in a chain: list to first control, first to second, and so on.
            // setTabOrder orders just two widgets at a time, so each call starts from the control
            // placed before.
            QWidget* previous = m_list;
            for (QWidget* control : folderRow->keyboardControls()) {
                QWidget::setTabOrder(previous, control);
                previous = control;
            }
        }
    }
}

// Builds the menu without showing it. It belongs to the page, so a caller that wants it gone
// sooner must arrange that, as showContextMenu does.
QMenu* FoldersPage::contextMenu(Store::WatchedFolder& folder)
{
    Shell::AppModel& model = m_context.model;
    // The folder may be deleted while the menu is open; the guarded pointer then turns null
    // instead of dangling.
    QPointer<Store::WatchedFolder> target(&folder);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folderMenu"));
    const Store::FolderStatus status = model.engine().status(folder);
    const bool reachable = status != Store::FolderStatus::noAccess && status != Store::FolderStatus::missing;

    QAction* pause = menu->addAction(folder.isPaused() ? tr("Resume") : tr("Pause"));
    pause->setObjectName(QStringLiteral("pauseAction"));
    connect(pause, &QAction::triggered, this, [target, &model] {
        // This action reads the folder itself, so it must test the pointer before using it.
        if (target)
            model.setPaused(!target->isPaused(), target);
    });
    QAction* subfolders = menu->addAction(tr("Include Subfolders"));
    subfolders->setObjectName(QStringLiteral("includeSubfoldersAction"));
    subfolders->setCheckable(true);
    subfolders->setChecked(folder.includesSubfolders());
    // Connected after the check mark is set; the other way round, opening the menu for a folder
    // with subfolders would already send a change to the model.
    connect(subfolders, &QAction::toggled, this, [target, &model](bool on) {
        model.setIncludesSubfolders(on, target);
    });
    QAction* sortNow = menu->addAction(tr("Sort Now…"));
    sortNow->setObjectName(QStringLiteral("sortNowAction"));
    sortNow->setEnabled(reachable && !model.storeProblem());
    connect(sortNow, &QAction::triggered, this, [target, &model] { model.setSortExistingFolder(target); });
    QAction* magic = menu->addAction(tr("Magic Rules…"));
    magic->setObjectName(QStringLiteral("magicRulesAction"));
    connect(magic, &QAction::triggered, this, [target, &model] { model.openMagicRules(target); });
    QAction* show = menu->addAction(DesktopWords::showInFileManager());
    show->setObjectName(QStringLiteral("showInFileManagerAction"));
    // Copied now, so the action does not depend on the folder object still being there when it is
    // triggered.
    const QString path = folder.path();
    connect(show, &QAction::triggered, this, [path] { Platform::Reveal::openFolder(path); });
    menu->addSeparator();
    QAction* remove = menu->addAction(tr("Remove…"));
    remove->setObjectName(QStringLiteral("removeAction"));
    connect(remove, &QAction::triggered, this, [target, &model] { model.setFolderToRemove(target); });
    if (const std::optional<QString> why = model.whyNoFolderChanges()) {
        // A QMenu hides its actions' tooltips by default, and the reason would stay unseen.
        menu->setToolTipsVisible(true);
        // These three change the stored folder. Showing it in the file manager stores nothing and
        // stays enabled.
        for (QAction* action : { pause, subfolders, remove }) {
            action->setEnabled(false);
            action->setToolTip(*why);
        }
    }
    if (const std::optional<QString> why = model.whyNoRuleChanges()) {
        magic->setEnabled(false);
        magic->setToolTip(*why);
    }
    return menu;
}

// The position is in the viewport's coordinates, which both itemAt and the mapping to the screen
// below rely on.
void FoldersPage::showContextMenu(const QPoint& position)
{
    // A click on empty space has no menu.
    QListWidgetItem* item = m_list->itemAt(position);
    FolderRow* folderRow = item ? qobject_cast<FolderRow*>(m_list->itemWidget(item)) : nullptr;
    if (!folderRow || !folderRow->folder())
        return;
    QMenu* menu = contextMenu(*folderRow->folder());
    // popup returns at once, so the menu has to delete itself when it closes; otherwise each right
    // click would leave one behind under the page.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

// Makes the dialog match the model's folder to remove: an open dialog is closed first, then a new
// one opens if a folder is set. There is thus at most one at a time.
void FoldersPage::followFolderToRemove()
{
    Shell::AppModel& model = m_context.model;
    Store::WatchedFolder* folder = model.folderToRemove();
    if (m_removeDialog) {
        QMessageBox* old = m_removeDialog;
        // Forgotten and disconnected before closing. Otherwise close would run the finished
        // handler, which clears the folder to remove and would cancel the request that has just
        // come in.
        m_removeDialog = nullptr;
        disconnect(old, nullptr, this, nullptr);
        old->close();
        old->deleteLater();
    }
    if (!folder)
        return;
    const RemoveDialogTexts texts = removeDialogTexts(folder->displayName(), folder->rules().size());
    auto* dialog = new QMessageBox(QMessageBox::Warning, QString(), texts.title, QMessageBox::NoButton, window());
    dialog->setObjectName(QStringLiteral("removeFolderDialog"));
    // A folder's name may look like markup; as plain text it is shown letter for letter.
    dialog->setTextFormat(Qt::PlainText);
    dialog->setInformativeText(texts.message);
    // The informative text has a label of its own, which Qt creates in setInformativeText, so this
    // lookup must come after that call. It goes by Qt's internal object name and is skipped if
    // nothing is found.
    if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton* confirm = dialog->addButton(tr("Remove Folder"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("removeFolderButton"));
    QPushButton* cancel = dialog->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter and Escape both cancel, so removing takes a deliberate choice of the other button.
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog does not block the program, so the folder may be gone by the time it is answered.
    QPointer<Store::WatchedFolder> target(folder);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, confirm, target] {
        const bool removing = dialog->clickedButton() == confirm;
        // Cleared before the model is told: the change signal brings followFolderToRemove back in
        // here, and it must find no dialog to close and no folder to ask about.
        m_removeDialog = nullptr;
        m_context.model.setFolderToRemove(nullptr);
        // The button was read before the model was touched, and the folder is removed last, when
        // it is no longer marked as the one to ask about.
        if (removing && target)
            m_context.model.removeFolder(target);
    });
    m_removeDialog = dialog;
    // Returns at once; the answer arrives through the finished handler above.
    dialog->open();
}

} // namespace Ui
