#include "app/window/UnsortedPage.h"

#include "app/shell/AppModel.h"
#include "app/store/SavedChanges.h"
#include "app/theme/Icons.h"
#include "app/theme/RefreshWhenShown.h"
#include "app/theme/DesktopWords.h"
#include "app/window/PageParts.h"
#include "app/window/QuickLook.h"
#include "app/window/UnsortedRows.h"
#include "platform/Reveal.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace Ui {

UnsortedPage::UnsortedPage(const WindowContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("unsortedPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->addWidget(PageParts::pageTitle(tr("Unsorted"), this));
    top->addStretch(1);
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setText(tr("Refresh"));
    refresh->setAccessibleName(tr("Refresh"));
    refresh->setIcon(Icons::icon(QStringLiteral("arrow.clockwise")));
    refresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    refresh->setToolTip(tr("Look at the watched folders again"));
    top->addWidget(refresh);
    layout->addLayout(top);

    m_stack = new QStackedWidget(this);
    m_tree = new QTreeView(m_stack);
    m_tree->setObjectName(QStringLiteral("unsortedTree"));
    m_tree->setAccessibleName(tr("Unsorted files"));
    m_model = new UnsortedModel(this);
    m_delegate = new UnsortedDelegate(m_tree);
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(m_delegate);
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setMouseTracking(true);
    // Group rows take the height of their header widget, which differs from a file row's and
    // changes as the group opens or closes.
    m_tree->setUniformRowHeights(false);
    // Sections are always open: no control at the root, and a double click
    // previews a file instead of closing anything.
    m_tree->setRootIsDecorated(false);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both objects are needed: key presses arrive at the tree, while context menu events can
    // arrive at its viewport.
    m_tree->installEventFilter(this);
    m_tree->viewport()->installEventFilter(this);
    m_stack->addWidget(m_tree);

    m_noFolders = PageParts::noFoldersState(m_context.model, m_stack, QStringLiteral("noFoldersState"));
    m_stack->addWidget(m_noFolders);

    m_checking = new QWidget(m_stack);
    m_checking->setObjectName(QStringLiteral("checkingState"));
    auto* checking = new QVBoxLayout(m_checking);
    checking->setAlignment(Qt::AlignCenter);
    auto* spinner = new QProgressBar(m_checking);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(200);
    checking->addWidget(spinner, 0, Qt::AlignCenter);
    checking->addWidget(PageParts::plainLabel(tr("Checking your watched folders…"), m_checking, 13), 0, Qt::AlignCenter);
    m_stack->addWidget(m_checking);

    m_nothingLeft = PageParts::emptyState(m_stack, QStringLiteral("nothingLeftState"), tr("Nothing Left Behind"),
        tr("No files are waiting in your watched folders."));
    m_stack->addWidget(m_nothingLeft);
    layout->addWidget(m_stack, 1);

    m_quickLook = new QuickLook(this);

    Shell::AppModel& model = m_context.model;
    // The click only starts the load; the rows change when unsortedSurveysChanged comes.
    connect(refresh, &QToolButton::clicked, this, [&model] { model.loadUnsortedSurveys(); });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        const QString key = index.data(UnsortedModel::KeyRole).toString();
        // A rebuild opens rows by itself, which is no choice of the user's. Rows without a key,
        // such as sections, are not remembered.
        if (!m_rebuilding && !key.isEmpty())
            setExpanded(key, true);
    });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        const QString key = index.data(UnsortedModel::KeyRole).toString();
        if (!m_rebuilding && !key.isEmpty())
            setExpanded(key, false);
        else if (!m_rebuilding && m_model->kind(index) == UnsortedModel::Kind::section)
            m_tree->expand(index); // sections stay open, also against the keyboard
    });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        // Replacing the rows moves the current index; without this guard that would wipe the
        // selection before rebuild() can restore it.
        if (m_rebuilding)
            return;
        const QString path = index.data(UnsortedModel::PathRole).toString();
        // A row without a path, such as a group, clears the selection, so Space no longer previews
        // the file chosen before.
        m_selection = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    });
    // A double click previews a file; an already-filed row has no double-click action.
    connect(m_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_model->kind(index) == UnsortedModel::Kind::file)
            preview(index.data(UnsortedModel::PathRole).toString());
    });
    connect(m_delegate, &UnsortedDelegate::previewRequested, this, &UnsortedPage::preview);
    connect(m_delegate, &UnsortedDelegate::showRequested, this,
        [this](const QModelIndex& index) { showInFileManager({ m_model->file(index) }); });
    // Nobody sees a hidden page: a change only marks it stale, and it catches
    // up when it is shown.
    m_refresh = new RefreshWhenShown(this, [this] { rebuild(); });
    connect(&model, &Shell::AppModel::unsortedSurveysChanged, m_refresh, &RefreshWhenShown::request);
    // Whether a load runs shows only in the overlay: the rows wait for the
    // surveys it brings.
    connect(&model, &Shell::AppModel::unsortedLoadingChanged, this, [this] {
        // m_overlay is what the last rebuild showed. A load that starts while the tree stays
        // visible gives the same overlay and costs no rebuild.
        if (currentOverlay() != m_overlay)
            m_refresh->request();
    });
    // Folders come, go and are renamed through the store; a save of moved
    // files alone changes nothing here, nor one of what the engine keeps of
    // a folder (the files it has handled), which comes after every scan.
    connect(&model, &Shell::AppModel::changesSaved, this, [this](const Store::SavedChanges& changes) {
        if (changes.touches(Store::Model::watchedFolder) && shownFolders() != m_shownFolders)
            m_refresh->request();
    });
    // Called directly, not through m_refresh, so the page has its content and m_shownFolders is
    // filled before the first signal.
    rebuild();
}

// Records the choice, then brings the tree and the header in line with it. The record is made even
// if no such group exists now, so a group that appears in a later rebuild opens.
void UnsortedPage::setExpanded(const QString& key, bool open)
{
    if (open)
        m_expanded.insert(key);
    else
        m_expanded.remove(key);
    const QModelIndex group = groupIndex(key);
    if (!group.isValid())
        return;
    // Opening the row here emits expanded, whose handler calls this method again. By then the tree
    // already agrees, so the second call skips this step and the two do not go on calling each
    // other.
    if (m_tree->isExpanded(group) != open)
        m_tree->setExpanded(group, open);
    // The cast gives null for a row with no widget or with a header of another type, and such a
    // row is left alone.
    if (auto* header = qobject_cast<ExtensionGroupHeader*>(m_tree->indexWidget(group))) {
        header->setOpen(open);
        // The header is shorter without its names line.
        m_model->touch(group);
    }
}

// Works out what rebuild() would show now, without touching any widget. It has to gather its
// inputs just as rebuild() does, or the comparison with m_overlay would ask for needless rebuilds
// or miss needed ones.
UnsortedState::Overlay UnsortedPage::currentOverlay()
{
    Shell::AppModel& model = m_context.model;
    const QHash<QUuid, Sort::FolderSurvey>& surveys = model.unsortedSurveys();
    QList<std::optional<Sort::FolderSurvey>> ordered;
    for (const Store::WatchedFolder* folder : model.folders()) {
        const auto found = surveys.constFind(folder->uuid());
        // A folder without a survey keeps its place as an empty entry: with the second of three
        // not surveyed yet, the list is survey, empty, survey.
        ordered.append(found == surveys.cend() ? std::nullopt : std::optional<Sort::FolderSurvey>(*found));
    }
    return UnsortedState::overlay(ordered, model.unsortedLoading(), !surveys.isEmpty());
}

// Looks through the current groups for the key. An index is good only until the next
// setSections(), so callers keep the key and ask again; a group that has gone gives an invalid
// index.
QModelIndex UnsortedPage::groupIndex(const QString& key) const
{
    for (const QModelIndex& group : m_model->groups())
        if (group.data(UnsortedModel::KeyRole).toString() == key)
            return group;
    return {};
}

QWidget* UnsortedPage::groupHeader(const QString& key) const
{
    const QModelIndex group = groupIndex(key);
    return group.isValid() ? m_tree->indexWidget(group) : nullptr;
}

// Two strings for a folder, its id and its path, in the model's order: two folders give four
// strings. Adding, removing, moving or reordering folders changes the list, while a save of other
// folder data leaves it equal.
QStringList UnsortedPage::shownFolders()
{
    QStringList shown;
    for (const Store::WatchedFolder* folder : m_context.model.folders())
        shown << folder->uuid().toString() << folder->path();
    return shown;
}

void UnsortedPage::rebuild()
{
    Shell::AppModel& model = m_context.model;
    const QList<Store::WatchedFolder*> folders = model.folders();
    // Taken together with the rows, so that the next save is compared with what this rebuild
    // showed.
    m_shownFolders = shownFolders();
    const QHash<QUuid, Sort::FolderSurvey>& surveys = model.unsortedSurveys();
    QList<std::optional<Sort::FolderSurvey>> ordered;
    QList<UnsortedModel::Section> sections;
    for (const Store::WatchedFolder* folder : folders) {
        const auto found = surveys.constFind(folder->uuid());
        ordered.append(found == surveys.cend() ? std::nullopt : std::optional<Sort::FolderSurvey>(*found));
        // The next line dereferences found, so hasSection() must be false for an empty entry.
        if (UnsortedState::hasSection(ordered.constLast()))
            sections.append({ folder->uuid(), folder->displayName(), *found });
    }
    // Uses all folders, also those that got no section; the sections alone could not tell a folder
    // still being checked from one with nothing left.
    m_overlay = UnsortedState::overlay(ordered, model.unsortedLoading(), !surveys.isEmpty());
    switch (m_overlay) {
    case UnsortedState::Overlay::noFolders:
        m_stack->setCurrentWidget(m_noFolders);
        break;
    case UnsortedState::Overlay::checking:
        m_stack->setCurrentWidget(m_checking);
        break;
    case UnsortedState::Overlay::nothingLeft:
        m_stack->setCurrentWidget(m_nothingLeft);
        break;
    case UnsortedState::Overlay::none:
        m_stack->setCurrentWidget(m_tree);
        break;
    }

    // Open groups, the selected row, the scroll position and the keyboard
    // focus stay. The headers are made anew: a button of one that had the
    // focus hands it to the same button of the new one.
    m_rebuilding = true;
    // Everything up to setSections() is read from the old rows and widgets, which are gone
    // afterwards.
    const int scroll = m_tree->verticalScrollBar()->value();
    QString focusedGroup;
    QString focusedButton;
    // The window's own focus, also while another window is active: it is
    // the one it gets back.
    QWidget* focused = window()->focusWidget();
    if (focused && m_tree->isAncestorOf(focused)) {
        // Finds the group whose header holds the focus. The button is remembered by its object
        // name, because the widget itself does not survive the rebuild.
        for (const QModelIndex& group : m_model->groups()) {
            QWidget* header = m_tree->indexWidget(group);
            if (header && (header == focused || header->isAncestorOf(focused))) {
                focusedGroup = group.data(UnsortedModel::KeyRole).toString();
                focusedButton = focused->objectName();
                break;
            }
        }
    }
    const bool treeFocused = focused == m_tree;
    // A group row chosen from the keyboard is found again by its key.
    const QString currentGroup = m_tree->currentIndex().data(UnsortedModel::KeyRole).toString();
    m_model->setSections(std::move(sections));
    // The top level holds the sections. They are opened before the groups inside them get their
    // headers and their own state.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_tree->setExpanded(m_model->index(row, 0), true);
    for (const QModelIndex& group : m_model->groups()) {
        addHeader(group);
        // addHeader() has set the new header from the same set, so header and row agree although
        // the expanded handler does nothing during a rebuild.
        if (m_expanded.contains(group.data(UnsortedModel::KeyRole).toString()))
            m_tree->setExpanded(group, true);
    }
    if (m_selection) {
        // Restored by path, so the selection follows a file that now stands in another row or
        // group.
        const QModelIndex selected = m_model->indexOfPath(*m_selection);
        if (selected.isValid())
            m_tree->setCurrentIndex(selected);
    } else if (!currentGroup.isEmpty()) {
        const QModelIndex group = groupIndex(currentGroup);
        // NoUpdate moves only the keyboard's position; the group row is not marked as selected.
        if (group.isValid())
            m_tree->selectionModel()->setCurrentIndex(group, QItemSelectionModel::NoUpdate);
    }
    // Set after the current row, because making a row current can scroll the tree to it. A value
    // beyond the end of a shorter list is held to the scroll bar's maximum.
    m_tree->verticalScrollBar()->setValue(scroll);
    m_rebuilding = false;
    if (!focusedGroup.isEmpty()) {
        QWidget* header = groupHeader(focusedGroup);
        // Without a remembered name the header itself is the target. If the group or the button is
        // gone, or the button takes no focus, the tree gets the focus, so the keyboard stays on
        // the page.
        QWidget* button = header && !focusedButton.isEmpty() ? header->findChild<QWidget*>(focusedButton) : header;
        if (button && button->focusPolicy() != Qt::NoFocus)
            button->setFocus(Qt::OtherFocusReason);
        else
            m_tree->setFocus(Qt::OtherFocusReason);
    } else if (treeFocused && window()->focusWidget() != m_tree) {
        m_tree->setFocus(Qt::OtherFocusReason);
    }
}

// Makes the header widget for one group and connects its buttons. It is called for every group at
// each rebuild, so the header only has to be right for the rows as they are now.
void UnsortedPage::addHeader(const QModelIndex& group)
{
    Shell::AppModel& model = m_context.model;
    // The folder can be deleted while its header is still on screen. The pointer then turns null
    // and the buttons that need the folder do nothing.
    QPointer<Store::WatchedFolder> target;
    for (Store::WatchedFolder* folder : model.folders())
        if (folder->uuid() == m_model->folder(group))
            target = folder;
    QWidget* header = nullptr;
    if (m_model->kind(group) == UnsortedModel::Kind::matchedGroup) {
        // The count shown is the number of rows in the group.
        auto* matched = new MatchedHeader(m_model->rowCount(group), model.whyNothingSorts());
        connect(matched, &MatchedHeader::sortNowRequested, this, [target, &model] {
            if (target)
                model.setSortExistingFolder(target);
        });
        header = matched;
    } else {
        const ExtensionGroup extensionGroup { m_model->groupExt(group), m_model->groupFiles(group) };
        auto* extension = new ExtensionGroupHeader(
            extensionGroup, m_model->survey(group), model.whyNothingIsLeft(), model.whyNoRuleChanges());
        // Copied into the handlers below, so that a click acts on the files this header was made
        // for and does not depend on the model's rows at that moment.
        const QList<Engine::Sorter::FileEntry> files = extensionGroup.files;
        const QString ext = extensionGroup.ext;
        connect(extension, &ExtensionGroupHeader::showRequested, this, [this, files] { showInFileManager(files); });
        // The undo stack goes along, so leaving files can be taken back from the window.
        connect(extension, &ExtensionGroupHeader::leaveRequested, this,
            [this, files] { m_context.model.leaveFiles(files, &m_context.undoStack); });
        connect(extension, &ExtensionGroupHeader::addRuleRequested, this, [target, ext, &model] {
            if (target)
                model.newRule(ext, *target);
        });
        extension->setOpen(m_expanded.contains(group.data(UnsortedModel::KeyRole).toString()));
        header = extension;
    }
    // The tree takes ownership of the header and deletes one set earlier for the same row.
    m_tree->setIndexWidget(group, header);
    // The row takes the header's height.
    m_model->touch(group);
}

// The list comes from a survey and may be older than the disk, so each path is checked first. Of
// three files with one gone, the other two are shown without a word; the notice comes only when
// none is left.
void UnsortedPage::showInFileManager(const QList<Engine::Sorter::FileEntry>& files)
{
    QStringList existing;
    for (const Engine::Sorter::FileEntry& file : files)
        if (QFileInfo::exists(file.path))
            existing << file.path;
    if (existing.isEmpty()) {
        m_context.model.setNotice(tr("Tidewren can’t find these files. They were moved or renamed."));
        return;
    }
    Platform::Reveal::showItems(existing);
}

void UnsortedPage::preview(const QString& path)
{
    // A false result is taken to mean that the file is gone, and the notice names it without its
    // folder.
    if (!m_quickLook->preview(path))
        m_context.model.setNotice(tr("Tidewren can’t find ") + QFileInfo(path).fileName()
            + tr(". It was moved or renamed."));
}

// Builds the menu for one file without showing it. The actions hold their own copy of the file or
// its path, so they still work if a rebuild replaces the row while the menu is open. The menu
// belongs to the page until it is deleted; the caller decides when.
QMenu* UnsortedPage::fileMenu(const Engine::Sorter::FileEntry& file)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("fileMenu"));
    QAction* look = menu->addAction(tr("Quick Look"));
    look->setObjectName(QStringLiteral("quickLookAction"));
    connect(look, &QAction::triggered, this, [this, path = file.path] { preview(path); });
    // The desktop's default application opens it; Tidewren never runs a file.
    QAction* open = menu->addAction(tr("Open"));
    open->setObjectName(QStringLiteral("openAction"));
    connect(open, &QAction::triggered, this,
        [path = file.path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    QAction* show = menu->addAction(DesktopWords::showInFileManager());
    show->setObjectName(QStringLiteral("showAction"));
    connect(show, &QAction::triggered, this, [this, file] { showInFileManager({ file }); });
    return menu;
}

void UnsortedPage::showContextMenu(const QModelIndex& index, const QPoint& globalPosition)
{
    // kind() is asked before the index is checked, so it has to accept an invalid one, as comes
    // from a click below the last row. Sections and groups get no menu.
    const UnsortedModel::Kind kind = m_model->kind(index);
    if (!index.isValid() || (kind != UnsortedModel::Kind::file && kind != UnsortedModel::Kind::filed))
        return;
    QMenu* menu = fileMenu(m_model->file(index));
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise each
    // opening would leave one more child on the page.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void UnsortedPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Cleared before the request, so the rebuild it leads to finds nothing to reopen or select.
    m_expanded.clear();
    m_selection.reset();
    m_quickLook->hide();
    // Shown again, the page is as if made anew: every group closed.
    m_refresh->request();
}

bool UnsortedPage::eventFilter(QObject* watched, QEvent* event)
{
    // Space previews the selected file; without a selection the key goes on.
    if (watched == m_tree && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && m_selection) {
        // Previews the remembered path, not the current row, and ends the key press here so that
        // the tree does not act on Space as well.
        preview(*m_selection);
        return true;
    }
    // The file menu opens on the row under the pointer, or from the keyboard
    // on the current row.
    if ((watched == m_tree || watched == m_tree->viewport()) && event->type() == QEvent::ContextMenu) {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (menuEvent->reason() == QContextMenuEvent::Mouse) {
            // The event may come from the tree or its viewport, whose origins can differ. Going
            // through the global position gives indexAt() the viewport coordinates it expects in
            // both cases.
            const QPoint at = m_tree->viewport()->mapFromGlobal(menuEvent->globalPos());
            showContextMenu(m_tree->indexAt(at), menuEvent->globalPos());
        } else {
            const QModelIndex current = m_tree->currentIndex();
            // The menu opens at the row's lower left corner: a row at y 40 with height 24 gives y
            // 63 in the viewport. Without a current row the index is invalid, and
            // showContextMenu() returns without a menu.
            const QRect row = m_tree->visualRect(current);
            showContextMenu(current, m_tree->viewport()->mapToGlobal(row.bottomLeft()));
        }
        // Handled even when no menu opened, so the event does not travel on to a parent.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Ui
