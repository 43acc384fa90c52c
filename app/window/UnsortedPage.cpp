#include "app/window/UnsortedPage.h"

#include "app/shell/AppModel.h"
#include "app/theme/Icons.h"
#include "app/theme/DesktopWords.h"
#include "app/window/PageParts.h"
#include "app/window/QuickLook.h"
#include "app/window/UnsortedRows.h"
#include "platform/Reveal.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace Ui {

namespace {

// What a tree item is; only files and already-filed rows can be selected.
enum class ItemKind { section, group, file, filed };

constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
constexpr int kKeyRole = Qt::UserRole + 3;
constexpr int kEntryRole = Qt::UserRole + 4;

QVariant entryValue(const Engine::Sorter::FileEntry& file)
{
    return QVariant::fromValue(QVariantList { file.path, file.name, file.size, QVariant::fromValue(file.id) });
}

Engine::Sorter::FileEntry entryFrom(const QVariant& value)
{
    const QVariantList parts = value.toList();
    Engine::Sorter::FileEntry file;
    if (parts.size() == 4) {
        file.path = parts.at(0).toString();
        file.name = parts.at(1).toString();
        file.size = parts.at(2).toLongLong();
        file.id = parts.at(3).value<decltype(file.id)>();
    }
    return file;
}

} // namespace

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
    m_tree = new QTreeWidget(m_stack);
    m_tree->setObjectName(QStringLiteral("unsortedTree"));
    m_tree->setAccessibleName(tr("Unsorted files"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setUniformRowHeights(false);
    // Sections are always open: no control at the root, and a double click
    // previews a file instead of closing anything.
    m_tree->setRootIsDecorated(false);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->installEventFilter(this);
    m_stack->addWidget(m_tree);

    m_noFolders = PageParts::noFoldersState(m_context.model, m_stack, QStringLiteral("noFoldersState"));
    m_stack->addWidget(m_noFolders);

    m_checking = new QWidget(m_stack);
    m_checking->setObjectName(QStringLiteral("checkingState"));
    auto* checking = new QVBoxLayout(m_checking);
    checking->setAlignment(Qt::AlignCenter);
    auto* spinner = new QProgressBar(m_checking);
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
    connect(refresh, &QToolButton::clicked, this, [&model] { model.loadUnsortedSurveys(); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        const QString key = item->data(0, kKeyRole).toString();
        if (!m_rebuilding && !key.isEmpty())
            setExpanded(key, true);
        fillFileRows(item);
    });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        const QString key = item->data(0, kKeyRole).toString();
        if (!m_rebuilding && !key.isEmpty())
            setExpanded(key, false);
    });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (m_rebuilding)
            return;
        const QString path = item ? item->data(0, kPathRole).toString() : QString();
        m_selection = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    });
    // A double click previews a file; an already-filed row has no double-click action.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (static_cast<ItemKind>(item->data(0, kKindRole).toInt()) == ItemKind::file)
            preview(item->data(0, kPathRole).toString());
    });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &UnsortedPage::showContextMenu);
    connect(&model, &Shell::AppModel::unsortedSurveysChanged, this, &UnsortedPage::scheduleRebuild);
    connect(&model, &Shell::AppModel::unsortedLoadingChanged, this, &UnsortedPage::scheduleRebuild);
    connect(&model, &Shell::AppModel::historyGenerationChanged, this, &UnsortedPage::scheduleRebuild);
    rebuild();
}

void UnsortedPage::setExpanded(const QString& key, bool open)
{
    if (open)
        m_expanded.insert(key);
    else
        m_expanded.remove(key);
    if (QTreeWidgetItem* item = groupItem(key)) {
        if (item->isExpanded() != open)
            item->setExpanded(open);
        if (auto* header = qobject_cast<ExtensionGroupHeader*>(m_tree->itemWidget(item, 0)))
            header->setOpen(open);
    }
}

QTreeWidgetItem* UnsortedPage::groupItem(const QString& key) const
{
    for (int s = 0; s < m_tree->topLevelItemCount(); ++s) {
        QTreeWidgetItem* section = m_tree->topLevelItem(s);
        for (int g = 0; g < section->childCount(); ++g)
            if (section->child(g)->data(0, kKeyRole).toString() == key)
                return section->child(g);
    }
    return nullptr;
}

void UnsortedPage::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void UnsortedPage::rebuild()
{
    Shell::AppModel& model = m_context.model;
    const QList<Store::WatchedFolder*> folders = model.folders();
    const QHash<QUuid, Sort::FolderSurvey>& surveys = model.unsortedSurveys();
    QList<std::optional<Sort::FolderSurvey>> ordered;
    for (const Store::WatchedFolder* folder : folders) {
        const auto found = surveys.constFind(folder->uuid());
        ordered.append(found == surveys.cend() ? std::nullopt : std::optional<Sort::FolderSurvey>(*found));
    }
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

    // Open groups, the selected row and the scroll position stay.
    m_rebuilding = true;
    const int scroll = m_tree->verticalScrollBar()->value();
    m_tree->clear();
    for (qsizetype i = 0; i < folders.size(); ++i)
        if (UnsortedState::hasSection(ordered.at(i)))
            addSection(*folders.at(i), *ordered.at(i));
    if (m_selection) {
        for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
            if ((*it)->data(0, kPathRole).toString() == *m_selection) {
                m_tree->setCurrentItem(*it);
                break;
            }
        }
    }
    m_tree->verticalScrollBar()->setValue(scroll);
    m_rebuilding = false;
}

void UnsortedPage::addSection(Store::WatchedFolder& folder, const Sort::FolderSurvey& survey)
{
    auto* section = new QTreeWidgetItem(m_tree, { folder.displayName() });
    section->setData(0, kKindRole, static_cast<int>(ItemKind::section));
    section->setFlags(Qt::ItemIsEnabled);
    QFont font = section->font(0);
    font.setWeight(QFont::DemiBold);
    section->setFont(0, font);

    Shell::AppModel& model = m_context.model;
    QPointer<Store::WatchedFolder> target(&folder);
    const QUuid id = folder.uuid();
    if (!survey.matched.isEmpty()) {
        auto* header = new MatchedHeader(survey.matched.size());
        connect(header, &MatchedHeader::sortNowRequested, this, [target, &model] {
            if (target)
                model.setSortExistingFolder(target);
        });
        QList<Engine::Sorter::FileEntry> files;
        for (const Sort::PlannedMove& move : survey.matched)
            files << move.file;
        addGroup(section, UnsortedState::groupKey(id, QStringLiteral("matched")), header, files);
    }
    for (const Sort::PlannedMove& plan : survey.alreadyFiled) {
        auto* item = new QTreeWidgetItem(section);
        item->setData(0, kKindRole, static_cast<int>(ItemKind::filed));
        item->setData(0, kPathRole, plan.file.path);
        item->setData(0, kEntryRole, entryValue(plan.file));
        item->setData(0, Qt::AccessibleTextRole, plan.file.name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto* row = new AlreadyFiledRow(plan);
        const Engine::Sorter::FileEntry file = plan.file;
        connect(row, &AlreadyFiledRow::showRequested, this, [this, file] { showInFileManager({ file }); });
        item->setSizeHint(0, row->sizeHint());
        m_tree->setItemWidget(item, 0, row);
    }
    for (const ExtensionGroup& group : ExtensionGroup::group(survey.unmatched)) {
        auto* header = new ExtensionGroupHeader(group, survey);
        const QList<Engine::Sorter::FileEntry> files = group.files;
        const QString ext = group.ext;
        connect(header, &ExtensionGroupHeader::showRequested, this, [this, files] { showInFileManager(files); });
        connect(header, &ExtensionGroupHeader::leaveRequested, this,
            [this, files] { m_context.model.leaveFiles(files, &m_context.undoStack); });
        connect(header, &ExtensionGroupHeader::addRuleRequested, this, [target, ext, &model] {
            if (target)
                model.newRule(ext, *target);
        });
        addGroup(section, UnsortedState::groupKey(id, group.ext), header, files);
    }
    // Only an item with children opens; a section is always open.
    section->setExpanded(true);
}

QTreeWidgetItem* UnsortedPage::addGroup(QTreeWidgetItem* section, const QString& key, QWidget* header,
    const QList<Engine::Sorter::FileEntry>& files)
{
    auto* item = new QTreeWidgetItem(section);
    item->setData(0, kKindRole, static_cast<int>(ItemKind::group));
    item->setData(0, kKeyRole, key);
    item->setData(0, Qt::AccessibleTextRole, header->accessibleName());
    item->setFlags(Qt::ItemIsEnabled);
    for (const Engine::Sorter::FileEntry& file : files) {
        auto* child = new QTreeWidgetItem(item);
        child->setData(0, kKindRole, static_cast<int>(ItemKind::file));
        child->setData(0, kPathRole, file.path);
        child->setData(0, kEntryRole, entryValue(file));
        child->setData(0, Qt::AccessibleTextRole, file.name);
        child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    // Rows are as tall as the controls they carry.
    item->setSizeHint(0, header->sizeHint());
    m_tree->setItemWidget(item, 0, header);
    const bool open = m_expanded.contains(key);
    if (auto* groupHeader = qobject_cast<ExtensionGroupHeader*>(header))
        groupHeader->setOpen(open);
    item->setExpanded(open);
    return item;
}

void UnsortedPage::fillFileRows(QTreeWidgetItem* group)
{
    // File rows get their controls when their group first opens.
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem* child = group->child(i);
        if (static_cast<ItemKind>(child->data(0, kKindRole).toInt()) != ItemKind::file || m_tree->itemWidget(child, 0))
            continue;
        const Engine::Sorter::FileEntry file = entryFrom(child->data(0, kEntryRole));
        auto* row = new UnsortedFileRow(file);
        connect(row, &UnsortedFileRow::previewRequested, this, [this, path = file.path] { preview(path); });
        connect(row, &UnsortedFileRow::showRequested, this, [this, file] { showInFileManager({ file }); });
        child->setSizeHint(0, row->sizeHint());
        m_tree->setItemWidget(child, 0, row);
    }
}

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
    if (!m_quickLook->preview(path))
        m_context.model.setNotice(tr("Tidewren can’t find ") + QFileInfo(path).fileName()
            + tr(". It was moved or renamed."));
}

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

void UnsortedPage::showContextMenu(const QPoint& position)
{
    QTreeWidgetItem* item = m_tree->itemAt(position);
    if (!item || item->data(0, kEntryRole).isNull())
        return;
    QMenu* menu = fileMenu(entryFrom(item->data(0, kEntryRole)));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tree->viewport()->mapToGlobal(position));
}

void UnsortedPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_expanded.clear();
    m_selection.reset();
    m_quickLook->hide();
    rebuild();
}

bool UnsortedPage::eventFilter(QObject* watched, QEvent* event)
{
    // Space previews the selected file; without a selection the key goes on.
    if (watched == m_tree && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && m_selection) {
        preview(*m_selection);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Ui
