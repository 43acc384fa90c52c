#include "app/window/HistoryPage.h"

#include "app/engine/SortEngine.h"
#include "app/history/HistoryMenu.h"
#include "app/history/HistoryReceipt.h"
#include "app/history/HistoryRowSource.h"
#include "app/popover/PopoverSections.h"
#include "app/shell/AppModel.h"
#include "app/shell/HistoryCounts.h"
#include "app/shell/RuleOperations.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/BrandParts.h"
#include "app/theme/Icons.h"
#include "app/theme/DesktopWords.h"
#include "app/window/HistoryModel.h"
#include "app/window/QuickLook.h"
#include "engine/PopoverText.h"
#include "platform/FileSystem.h"
#include "platform/Reveal.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace Ui {

namespace {

// Draws a day's title across its whole row. The tree can span a row itself,
// but then every layout looks up each of the rows among the spanned ones,
// and a search lays 100,000 rows out again.
class SectionTitleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (index.parent().isValid() || index.column() != 0 || !view) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem across = option;
        across.rect.setRight(std::max(option.rect.right(), view->viewport()->rect().right()));
        QStyledItemDelegate::paint(painter, across, index);
    }
};

} // namespace

namespace {

QToolButton* toolButton(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setAccessibleName(text);
    return button;
}

} // namespace

HistoryPage::HistoryPage(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_app(model)
    , m_source(HistoryRowSource::of(model))
{
    setObjectName(QStringLiteral("historyPage"));
    setAccessibleName(QStringLiteral("History"));

    auto* toolbar = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("History"), this);
    title->setObjectName(QStringLiteral("historyTitleLabel"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    title->setFont(titleFont);
    toolbar->addWidget(title);
    toolbar->addStretch(1);

    m_scope = new QButtonGroup(this);
    m_scope->setExclusive(true);
    const std::array<Store::HistoryScope, 3> scopes { Store::HistoryScope::all, Store::HistoryScope::moved,
        Store::HistoryScope::skipped };
    for (Store::HistoryScope scope : scopes) {
        auto* button = toolButton(Engine::rawValue(scope) + QStringLiteral("ScopeButton"), Store::title(scope), this);
        button->setCheckable(true);
        button->setAutoRaise(false);
        m_scope->addButton(button, int(scope));
        toolbar->addWidget(button);
    }
    connect(m_scope, &QButtonGroup::idClicked, this,
        [this](int id) { m_app.setHistoryScope(Store::HistoryScope(id)); });

    m_filter = toolButton(QStringLiteral("filterButton"), QStringLiteral("Filter"), this);
    m_filter->setPopupMode(QToolButton::InstantPopup);
    m_filter->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_filterMenu = new QMenu(m_filter);
    m_filterMenu->setObjectName(QStringLiteral("filterMenu"));
    m_filter->setMenu(m_filterMenu);
    connect(m_filterMenu, &QMenu::aboutToShow, this, &HistoryPage::rebuildFilterMenu);
    toolbar->addWidget(m_filter);

    m_undo = toolButton(QStringLiteral("undoButton"), QStringLiteral("Undo Move"), this);
    m_undo->setIcon(Icons::icon(QStringLiteral("arrow.uturn.backward")));
    m_undo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_undo->setToolTip(QStringLiteral("Put the selected file back where it was (%1)")
                           .arg(DesktopWords::keys(Qt::CTRL | Qt::ALT | Qt::Key_Z)));
    connect(m_undo, &QToolButton::clicked, this, [this] {
        if (const HistoryRow* row = selectedRow())
            if (auto* record = m_app.container().record<Store::MoveRecord>(row->id))
                m_app.engine().undo(record);
    });
    toolbar->addWidget(m_undo);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setAccessibleName(QStringLiteral("Search History"));
    m_search->setPlaceholderText(QStringLiteral("File, rule or folder"));
    m_search->setClearButtonEnabled(true);
    // A fixed width: the clear button that comes with the first letter must
    // not push the toolbar aside.
    m_search->setFixedWidth(200);
    m_search->setText(m_app.historySearch());
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_app.setHistorySearch(text); });
    toolbar->addWidget(m_search);

    m_model = new HistoryModel(this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("historyTree"));
    m_tree->setAccessibleName(QStringLiteral("History"));
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new SectionTitleDelegate(m_tree));
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setDragEnabled(true);
    m_tree->setDragDropMode(QAbstractItemView::DragOnly);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setTextElideMode(Qt::ElideMiddle);
    m_tree->installEventFilter(this);
    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    const std::array<std::array<int, 3>, 5> widths { { { 140, 200, 0 }, { 84, 96, 120 }, { 90, 128, 0 },
        { 64, 96, 0 }, { 44, 64, 0 } } };
    header->setMinimumSectionSize(44);
    for (int column = 0; column < int(widths.size()); ++column)
        m_tree->setColumnWidth(column, widths[column][1]);
    // The When text carries weekday, day and month beside the time: its column
    // is as wide as the widest such text, or the full texts would be cut.
    const QDateTime widest(QDate(2024, 9, 25), QTime(23, 58));
    m_tree->setColumnWidth(HistoryModel::whenColumn,
        std::max(widths[HistoryModel::whenColumn][1],
            m_tree->fontMetrics().horizontalAdvance(HistoryModel::whenText(widest, false)) + 16));
    header->setSectionResizeMode(HistoryModel::fileColumn, QHeaderView::Stretch);
    connect(m_tree, &QTreeView::customContextMenuRequested, this, &HistoryPage::showContextMenu);
    connect(m_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const HistoryRow* row = m_model->rowAt(index))
            reveal(*row);
    });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (const HistoryRow* row = m_model->rowAt(index))
            m_open.insert(row->id);
    });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const HistoryRow* row = m_model->rowAt(index))
            m_open.remove(row->id);
    });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &HistoryPage::selectionChangedInTree);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    m_emptyArt = new BrandParts::EmptyWren(m_empty);
    emptyLayout->addWidget(m_emptyArt, 0, Qt::AlignHCenter);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitleLabel"));
    m_emptyTitle->setTextFormat(Qt::PlainText);
    QFont emptyFont = m_emptyTitle->font();
    emptyFont.setPixelSize(17);
    emptyFont.setBold(true);
    m_emptyTitle->setFont(emptyFont);
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyTextLabel"));
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setWordWrap(true);
    emptyLayout->addWidget(m_emptyTitle);
    emptyLayout->addWidget(m_emptyText);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The receipt card keeps to the leading side, at most 640 wide; the
    // trailing stretch takes the rest of the row.
    m_receiptBox = new QWidget(this);
    m_receiptBox->setObjectName(QStringLiteral("receiptBox"));
    auto* receiptRow = new QHBoxLayout(m_receiptBox);
    receiptRow->setContentsMargins(20, 12, 20, 8);
    receiptRow->setSpacing(0);
    receiptRow->addStretch(0);
    m_receiptBox->hide();

    auto* table = new QGridLayout;
    table->setContentsMargins(0, 0, 0, 0);
    table->addWidget(m_tree, 0, 0);
    table->addWidget(m_empty, 0, 0, Qt::AlignCenter);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(m_receiptBox);
    content->addLayout(table, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(toolbar);
    layout->addLayout(content, 1);

    m_quickLook = new QuickLook(this);

    connect(&m_app, &Shell::AppModel::historyGenerationChanged, this, &HistoryPage::scheduleRebuild);
    connect(&m_app, &Shell::AppModel::historySearchChanged, this, &HistoryPage::scheduleRebuild);
    connect(&m_app, &Shell::AppModel::historyScopeChanged, this, &HistoryPage::scheduleRebuild);
    connect(&m_app, &Shell::AppModel::historyRuleChanged, this, &HistoryPage::scheduleRebuild);
    connect(&m_app, &Shell::AppModel::historyFolderChanged, this, &HistoryPage::scheduleRebuild);
    connect(&m_app, &Shell::AppModel::selectedMoveChanged, this, &HistoryPage::selectionChangedInModel);
    connect(&m_app.engine(), &Sort::SortEngine::undoProblemsChanged, this, [this] {
        m_model->refreshCells();
        updateControls();
    });
    rebuildNow();
}

HistoryPage::~HistoryPage() = default;

void HistoryPage::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, &HistoryPage::rebuildNow, Qt::QueuedConnection);
}

void HistoryPage::rebuildNow()
{
    m_rebuildQueued = false;
    const qint64 generation = m_app.historyGeneration();
    std::shared_ptr<const HistoryListFacts> facts;
    if (m_loadedGeneration != generation) {
        std::optional<HistoryList> list = m_source.list(generation);
        m_rows = list ? list->rows : QList<HistoryRow>();
        facts = list ? list->facts : nullptr;
        m_loadedGeneration = generation;
    }
    HistoryFilters filters { m_app.historySearch(), m_app.historyScope(), m_app.historyRule(), m_app.historyFolder() };
    if (m_search->text() != filters.search)
        m_search->setText(filters.search);
    if (QAbstractButton* button = m_scope->button(int(filters.scope)))
        button->setChecked(true);
    // In UTC: a moment in local time costs a look at the zone file per use.
    const bool rebuilt = m_memo.update(generation, m_rows, filters, QDateTime::currentDateTimeUtc(),
        Engine::Calendar::current(), facts);
    if (rebuilt) {
        const int top = m_tree->verticalScrollBar()->value();
        m_model->setMemo(&m_memo, &m_app.engine().undoProblems());
        // A reset closes every row: open again those that were open and are still leads.
        QSet<Store::PersistentID> stillOpen;
        for (const Store::PersistentID& id : std::as_const(m_open)) {
            const QModelIndex index = m_model->indexOf(id);
            if (index.isValid() && m_model->rowCount(index) > 0) {
                m_tree->setExpanded(index, true);
                stillOpen.insert(id);
            }
        }
        m_open = stillOpen;
        // Sections are always open: they are headings, not sets. Every row
        // is opened while the tree's layout is still pending, so it is laid
        // out once.
        for (int section = 0; section < m_model->rowCount(); ++section)
            m_tree->setExpanded(m_model->index(section, 0), true);
        selectionChangedInModel();
        m_tree->verticalScrollBar()->setValue(top);
    }
    updateControls();
    prepareSearchWhileIdle();
}

void HistoryPage::prepareSearchWhileIdle()
{
    if (m_preparing)
        return;
    // A slice of a millisecond or two: a keystroke meanwhile waits no longer.
    constexpr qsizetype slice = 10000;
    if (m_memo.prepareSearch(slice))
        return;
    m_preparing = true;
    QTimer::singleShot(0, this, [this] {
        m_preparing = false;
        prepareSearchWhileIdle();
    });
}

QString HistoryPage::filterText(const std::optional<QString>& rule, const std::optional<QString>& folder)
{
    QStringList names;
    if (rule)
        names << *rule;
    if (folder)
        names << QFileInfo(folder->endsWith(QLatin1Char('/')) ? folder->chopped(1) : *folder).fileName();
    if (names.isEmpty())
        return {};
    return QStringLiteral("Filtered by ") + names.join(QStringLiteral(" and "));
}

void HistoryPage::updateControls()
{
    const HistoryRow* selected = selectedRow();
    m_undo->setEnabled(selected && selected->status == Store::MoveStatus::moved);

    const bool filtered = m_app.historyRule() || m_app.historyFolder();
    m_filter->setIcon(Icons::icon(filtered ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                           : QStringLiteral("line.3.horizontal.decrease.circle")));
    m_filter->setToolTip(filtered ? filterText(m_app.historyRule(), m_app.historyFolder())
                                  : QStringLiteral("Show only one rule's or one folder's files"));

    if (m_rows.isEmpty()) {
        m_emptyArt->show();
        m_emptyTitle->setText(QStringLiteral("No Moves Yet"));
        m_emptyText->setText(QStringLiteral("Files that Tidewren moves show up here."));
        m_empty->show();
    } else if (m_memo.sections().isEmpty()) {
        const QString search = m_app.historySearch();
        m_emptyArt->hide();
        m_emptyTitle->setText(search.isEmpty() ? QStringLiteral("No Results")
                                               : QStringLiteral("No Results for “%1”").arg(search));
        m_emptyText->setText(QStringLiteral("Check the spelling or try a new search."));
        m_empty->show();
    } else {
        m_empty->hide();
    }
    updateReceipt();
}

std::optional<PopoverMoveGroup> HistoryPage::receiptGroup()
{
    QList<Store::MoveRecord*> members;
    for (const Store::PersistentID& id : HistoryReceipt::members(m_memo, m_app.selectedMove())) {
        // Only these few are looked up: the card never needs the whole History loaded.
        Store::MoveRecord* record = m_app.container().record<Store::MoveRecord>(id);
        if (record && record->status() == Store::MoveStatus::moved)
            members.append(record);
    }
    PopoverMoveGroup::sortMembersByFileName(members);
    Store::MoveRecord* lead = PopoverMoveGroup::pickLead(members);
    if (!lead)
        return std::nullopt;
    return PopoverMoveGroup { lead, members };
}

void HistoryPage::updateReceipt()
{
    const std::optional<PopoverMoveGroup> group = receiptGroup();
    // What the card shows: its set, the History it was read from, and what
    // goes stale by itself (the time since the move, the file moved on since).
    // Made again only when that changed: a keystroke or a repaint leaves it be.
    QStringList shown { QString::number(m_loadedGeneration.value_or(-1)) };
    if (group) {
        shown << QString::number(group->lead->id().row);
        for (const Store::MoveRecord* member : group->members)
            shown << QString::number(member->id().row);
        shown << Engine::PopoverText::ago(group->lead->date(), m_app.clock().now())
              << QString::number(Shell::History::destinationExists(*group->lead));
    }
    if (shown == m_receiptShown)
        return;
    m_receiptShown = shown;
    if (m_receiptCard) {
        // Its own Undo may be what brought us here.
        m_receiptCard->hide();
        m_receiptCard->deleteLater();
        m_receiptCard = nullptr;
    }
    if (group) {
        m_receiptCard = Popover::receiptCard(m_app, *group, {});
        m_receiptCard->setMaximumWidth(640);
        static_cast<QHBoxLayout*>(m_receiptBox->layout())->insertWidget(0, m_receiptCard, 1);
        // Tab follows reading order: the card's buttons after the search
        // field and before the table.
        QWidget* previous = m_search;
        for (QAbstractButton* button : m_receiptCard->findChildren<QAbstractButton*>()) {
            setTabOrder(previous, button);
            previous = button;
        }
        setTabOrder(previous, m_tree);
    }
    m_receiptBox->setVisible(group.has_value());
}

void HistoryPage::rebuildFilterMenu()
{
    // Clearing leaves the submenus of the last time behind: they go first.
    qDeleteAll(m_filterMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
    m_filterMenu->clear();
    // A submenu of exclusive choices: "All …" (none), then one per value.
    const auto addChoices = [this](const QString& title, const QString& objectName, const QString& allTitle,
                                const std::optional<QString>& current,
                                const QList<std::pair<QString, QString>>& choices,
                                const std::function<void(std::optional<QString>)>& choose) {
        QMenu* menu = m_filterMenu->addMenu(title);
        menu->setObjectName(objectName);
        auto* group = new QActionGroup(menu);
        const auto add = [&](const QString& text, const std::optional<QString>& value) {
            QAction* action = menu->addAction(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
            action->setCheckable(true);
            action->setChecked(current == value);
            group->addAction(action);
            connect(action, &QAction::triggered, this, [choose, value] { choose(value); });
        };
        add(allTitle, std::nullopt);
        for (const auto& [text, value] : choices)
            add(text, value);
    };
    QList<std::pair<QString, QString>> rules;
    for (const QString& name : m_memo.ruleNames())
        rules.append({ name, name });
    addChoices(QStringLiteral("Rule"), QStringLiteral("ruleFilterMenu"), QStringLiteral("All Rules"),
        m_app.historyRule(), rules, [this](std::optional<QString> rule) { m_app.setHistoryRule(std::move(rule)); });
    QList<std::pair<QString, QString>> folders;
    for (const Store::WatchedFolder* folder : m_app.folders())
        folders.append({ folder->displayName(), folder->path() });
    addChoices(QStringLiteral("Folder"), QStringLiteral("folderFilterMenu"), QStringLiteral("All Folders"),
        m_app.historyFolder(), folders,
        [this](std::optional<QString> folder) { m_app.setHistoryFolder(std::move(folder)); });

    if (m_app.historyRule() || m_app.historyFolder()) {
        m_filterMenu->addSeparator();
        QAction* everything = m_filterMenu->addAction(QStringLiteral("Show Everything"));
        connect(everything, &QAction::triggered, this, [this] {
            m_app.setHistoryRule(std::nullopt);
            m_app.setHistoryFolder(std::nullopt);
        });
    }
}

const HistoryRow* HistoryPage::selectedRow() const
{
    const std::optional<Store::PersistentID> id = m_app.selectedMove();
    if (!id)
        return nullptr;
    const QModelIndex index = m_model->indexOf(*id);
    if (index.isValid())
        return m_model->rowAt(index);
    // Selected but hidden by the filters: still a record while it exists.
    const int row = m_memo.indexOf(*id);
    return row >= 0 ? &m_memo.row(row) : nullptr;
}

void HistoryPage::selectionChangedInTree()
{
    const HistoryRow* row = m_model->rowAt(m_tree->currentIndex());
    m_app.setSelectedMove(row ? std::optional(row->id) : std::nullopt);
    updateControls();
}

void HistoryPage::selectionChangedInModel()
{
    const std::optional<Store::PersistentID> id = m_app.selectedMove();
    const QModelIndex index = id ? m_model->indexOf(*id) : QModelIndex();
    const QModelIndex current = m_tree->currentIndex();
    if (index.isValid() && (current.siblingAtColumn(0) != index || !m_tree->selectionModel()->isSelected(current))) {
        QSignalBlocker block(m_tree->selectionModel());
        m_tree->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_tree->viewport()->update();
    } else if (!index.isValid() && !id) {
        QSignalBlocker block(m_tree->selectionModel());
        m_tree->selectionModel()->clear();
        m_tree->viewport()->update();
    }
    updateControls();
}

bool HistoryPage::isOpen(const Store::PersistentID& id) const
{
    const QModelIndex index = m_model->indexOf(id);
    return index.isValid() && m_tree->isExpanded(index);
}

void HistoryPage::setOpen(const Store::PersistentID& id, bool open)
{
    const QModelIndex index = m_model->indexOf(id);
    if (index.isValid())
        m_tree->setExpanded(index, open);
}

void HistoryPage::preview(const HistoryRow& row)
{
    const QString path = row.currentPath();
    if (!m_quickLook->preview(path))
        m_app.setNotice(Shell::RuleOps::cannotFindNotice(path));
}

void HistoryPage::reveal(const HistoryRow& row)
{
    if (auto* record = m_app.container().record<Store::MoveRecord>(row.id))
        m_app.revealMovedFile(*record);
}

void HistoryPage::showCopy(const QString& path)
{
    if (Platform::FileSystem::exists(path))
        Platform::Reveal::showItem(path);
    else
        m_app.setNotice(Shell::RuleOps::cannotFindNotice(path));
}

QMenu* HistoryPage::menuFor(const Store::PersistentID& id)
{
    const QModelIndex index = m_model->indexOf(id);
    const HistoryRow* found = index.isValid() ? m_model->rowAt(index) : nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("historyRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!found)
        return menu;
    const HistoryRow row = *found;
    for (const HistoryMenu::Item& item : HistoryMenu::items(row)) {
        if (item.action == HistoryMenu::Action::divider) {
            menu->addSeparator();
            continue;
        }
        const QString text = item.action == HistoryMenu::Action::showInFileManager ? DesktopWords::showInFileManager()
                                                                                    : item.title;
        QAction* action = menu->addAction(text);
        action->setEnabled(item.enabled);
        const HistoryMenu::Action kind = item.action;
        connect(action, &QAction::triggered, this, [this, row, kind] {
            Store::MoveRecord* record = m_app.container().record<Store::MoveRecord>(row.id);
            switch (kind) {
            case HistoryMenu::Action::sortAgain:
                if (record)
                    m_app.engine().sortAgain(record);
                break;
            case HistoryMenu::Action::leaveIt:
                if (record)
                    m_app.engine().leaveInPlace(record);
                break;
            case HistoryMenu::Action::undo:
                if (record)
                    m_app.engine().undo(record);
                break;
            case HistoryMenu::Action::quickLook:
                preview(row);
                break;
            case HistoryMenu::Action::showCopy:
                showCopy(row.destinationPath);
                break;
            case HistoryMenu::Action::showInFileManager:
                if (record)
                    m_app.revealMovedFile(*record);
                break;
            case HistoryMenu::Action::newRule:
                if (record)
                    m_app.newRuleFromFile(*record);
                break;
            case HistoryMenu::Action::divider:
                break;
            }
        });
    }
    return menu;
}

void HistoryPage::showContextMenu(const QPoint& position)
{
    const HistoryRow* row = m_model->rowAt(m_tree->indexAt(position));
    if (!row)
        return;
    QMenu* menu = menuFor(row->id);
    menu->popup(m_tree->viewport()->mapToGlobal(position));
}

void HistoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The card's time since the move is as fresh as the page's last showing.
    updateReceipt();
}

bool HistoryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const HistoryRow* row = selectedRow();
            if (!row)
                return false;
            if (m_quickLook->isVisible() && m_quickLook->path() == row->currentPath())
                m_quickLook->hide();
            else
                preview(*row);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            if (const HistoryRow* row = m_model->rowAt(m_tree->currentIndex()))
                reveal(*row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Ui
