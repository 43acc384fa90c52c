#include "app/window/HistoryPage.h"

#include "app/sort/SortEngine.h"
#include "app/history/HistoryColumns.h"
#include "app/history/HistoryRows.h"
#include "app/shell/AppModel.h"
#include "app/shell/HistoryCounts.h"
#include "app/shell/RuleOperations.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/BrandParts.h"
#include "app/theme/Icons.h"
#include "app/theme/DesktopWords.h"
#include "app/theme/Fonts.h"
#include "app/theme/RefreshWhenShown.h"
#include "app/window/HistoryModel.h"
#include "app/window/HistoryReading.h"
#include "app/window/HistoryReceiptArea.h"
#include "app/window/HistoryRowMenu.h"
#include "app/window/HistoryScrollBar.h"
#include "app/window/QuickLook.h"
#include "app/window/StatusCells.h"
#include "engine/DefaultRule.h"
#include "engine/PopoverText.h"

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
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QStyleOption>
#include <QStylePainter>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>
#include <limits>
#include <utility>

namespace Ui {

namespace {

const HistoryMemo& emptyMemo()
{
    static const HistoryMemo memo;
    return memo;
}

// One of the All / Moved / Skipped buttons: the chosen one is filled with the
// highlight, as a segmented control shows its choice. The base style marks a
// checked tool button by a shade of its own fill, too close to tell apart
// (and closer still on a dark palette).
class ScopeButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!isChecked()) {
            QToolButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_MouseOver);
        option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        option.palette.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
        painter.drawControl(QStyle::CE_ToolButtonLabel, option);
        if (hasFocus() && (option.state & QStyle::State_HasFocus)) {
            QStyleOptionFocusRect frame;
            frame.QStyleOption::operator=(option);
            frame.backgroundColor = palette().color(QPalette::Highlight);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
        }
    }
};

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
{
    setObjectName(QStringLiteral("historyPage"));
    setAccessibleName(QStringLiteral("History"));
    m_reading = new HistoryReading(m_app.container().filePath(), this);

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
        auto* button = new ScopeButton(this);
        button->setObjectName(Engine::rawValue(scope) + QStringLiteral("ScopeButton"));
        button->setText(Store::title(scope));
        button->setAccessibleName(Store::title(scope));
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
    connect(m_undo, &QToolButton::clicked, this, [this] {
        if (const HistoryRow* row = selectedRow())
            if (auto* record = m_app.container().record<Store::MoveRecord>(row->id);
                record && !m_app.refusedForStore(m_app.whyNothingIsUndone()))
                m_app.engine().undo(record);
    });
    toolbar->addWidget(m_undo);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setAccessibleName(QStringLiteral("Search History"));
    m_search->setPlaceholderText(QStringLiteral("File, rule or folder"));
    m_search->setClearButtonEnabled(true);
    // Its width does not follow its text (the clear button that comes with
    // the first letter must not push the toolbar aside), only the room: at
    // the window's smallest the toolbar still fits.
    m_search->setMinimumWidth(100);
    m_search->setMaximumWidth(200);
    m_search->setText(m_app.historySearch());
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_app.setHistorySearch(text); });
    toolbar->addWidget(m_search, 1);

    m_model = new HistoryModel(this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("historyTree"));
    m_tree->setAccessibleName(QStringLiteral("History"));
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new HistoryDelegate(m_tree));
    m_tree->setUniformRowHeights(true);
    // Day sections are headings, always open: no disclosure of their own,
    // and no indent that the file names would pay for.
    m_tree->setRootIsDecorated(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setDragEnabled(true);
    m_tree->setDragDropMode(QAbstractItemView::DragOnly);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setAllColumnsShowFocus(true);
    // Rows keep their place to the pixel when the receipt card comes and goes.
    m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tree->installEventFilter(this);
    m_tree->viewport()->installEventFilter(this);
    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(44);
    header->setSectionResizeMode(QHeaderView::Interactive);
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
        // A day heading has no disclosure to open it again (Left and a
        // double-click fold it in the view): it stays open.
        else if (!index.parent().isValid())
            m_tree->expand(index);
    });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &HistoryPage::selectionChangedInTree);
    // The table holds the newest rows, and more as the user scrolls down to them.
    connect(m_tree->verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryPage::showMoreNearEnd);
    connect(m_tree->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        // A range of nothing is a table not laid out yet, not one scrolled to its end.
        if (maximum > 0)
            showMoreNearEnd();
    });

    // Laid over the whole table, its texts cut or wrapped to the table's
    // width: a long search never widens the page.
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(20, 20, 20, 20);
    emptyLayout->addStretch(1);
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
    m_emptyTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyTextLabel"));
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    emptyLayout->addWidget(m_emptyTitle);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(1);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_empty->installEventFilter(this);

    // In the middle of the empty table until the first rows come, then
    // below them until the rest have come.
    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("historyLoading"));
    m_loading->setAutoFillBackground(true);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->setContentsMargins(16, 10, 16, 10);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(200);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    auto* loadingText = new QLabel(QStringLiteral("Loading History…"), m_loading);
    loadingText->setObjectName(QStringLiteral("historyLoadingLabel"));
    loadingLayout->addWidget(loadingText, 0, Qt::AlignCenter);
    m_loading->setAccessibleName(loadingText->text());
    m_loading->hide();

    m_receipt = new HistoryReceiptArea(m_app, this, m_search, m_tree, [this]() -> const HistoryMemo& { return memo(); });

    auto* table = new QGridLayout;
    m_table = table;
    table->setContentsMargins(0, 0, 0, 0);
    table->setSpacing(0);
    table->addWidget(m_tree, 0, 0);
    // Beside the table, as long as the whole History.
    m_scrollBar = new HistoryScrollBar(m_tree, m_model, [this] { openRows(); }, this);
    table->addWidget(m_scrollBar, 0, 1);
    table->addWidget(m_empty, 0, 0);
    table->addWidget(m_loading, 0, 0, Qt::AlignCenter);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(m_receipt->box());
    content->addLayout(table, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(toolbar);
    layout->addLayout(content, 1);

    m_quickLook = new QuickLook(this);
    m_rowMenu = new HistoryRowMenu(m_app, this,
        { [this](const Store::PersistentID& id) { return canUndo(id); },
            [this](const HistoryRow& row) { preview(row); } });
    connect(m_rowMenu, &HistoryRowMenu::closed, this, [this] { m_receipt->setMenuUp(false); });

    // Nothing is read or rebuilt while the page is off screen: a change only
    // marks it stale, and it catches up when it is shown.
    m_refresh = new RefreshWhenShown(this, [this] { refresh(); });
    m_refresh->request();
    connect(m_reading, &HistoryReading::firstRowsCame, this, &HistoryPage::showFirstRows);
    connect(m_reading, &HistoryReading::rowsCame, this, &HistoryPage::takeReading);
    connect(&m_app, &Shell::AppModel::changesSaved, m_reading, &HistoryReading::noteSaved);
    // A save is shown a frame after it came, together with the saves that
    // followed it meanwhile: a burst costs the table one layout and one
    // repaint per frame, not per save, and a file's own saves (noted as
    // waiting, then moved) reach the store before the table takes their rows,
    // so the page holds none of its steps up. Other changes (a search, a
    // filter) are the user's and are shown on the next turn.
    m_saveFrame = new QTimer(this);
    m_saveFrame->setSingleShot(true);
    m_saveFrame->setInterval(kSaveFrame);
    connect(m_saveFrame, &QTimer::timeout, this, [this] {
        // Hidden meanwhile (its window closed): only stale.
        m_refresh->request();
        if (m_refresh->isShown())
            m_refresh->flush();
    });
    connect(&m_app, &Shell::AppModel::historyGenerationChanged, this, [this] {
        if (!m_refresh->isShown())
            m_refresh->request();
        else if (!m_saveFrame->isActive())
            m_saveFrame->start();
    });
    const auto request = [this] { m_refresh->request(); };
    connect(&m_app, &Shell::AppModel::historySearchChanged, this, request);
    connect(&m_app, &Shell::AppModel::historyScopeChanged, this, request);
    connect(&m_app, &Shell::AppModel::historyRuleChanged, this, request);
    connect(&m_app, &Shell::AppModel::historyFolderChanged, this, request);
    connect(&m_app, &Shell::AppModel::selectedMoveChanged, this, [this] {
        if (m_refresh->isShown())
            selectionChangedInModel();
        else
            m_refresh->request();
    });
    connect(&m_app.engine(), &Sort::SortEngine::undoProblemsChanged, this, [this] {
        if (!m_refresh->isShown()) {
            m_refresh->request();
            return;
        }
        m_model->refreshCells();
        updateControls();
    });
}

HistoryPage::~HistoryPage()
{
    dropReading();
}

const HistoryMemo& HistoryPage::memo() const
{
    return m_reading->rows() ? *m_reading->rows() : emptyMemo();
}

bool HistoryPage::holdsRows() const
{
    return m_reading->rows() != nullptr;
}

bool HistoryPage::isReading() const
{
    return m_reading->isReading();
}

HistoryFilters HistoryPage::currentFilters() const
{
    return { m_app.historySearch(), m_app.historyScope(), m_app.historyRule(), m_app.historyFolder() };
}

void HistoryPage::showFilters(const HistoryFilters& filters)
{
    if (m_search->text() != filters.search)
        m_search->setText(filters.search);
    if (QAbstractButton* button = m_scope->button(int(filters.scope)))
        button->setChecked(true);
}

void HistoryPage::refresh()
{
    // The reading's end shows all that changed meanwhile; the first rows
    // follow a search or a filter meanwhile.
    if (m_reading->isReading()) {
        if (m_reading->firstRows())
            showFirstRows();
        return;
    }
    if (m_reading->rows())
        rebuildNow();
    else
        startReading();
}

void HistoryPage::startReading()
{
    const HistoryFilters filters = currentFilters();
    m_reading->start(m_app.historyGeneration(), filters);
    // The toolbar as it will stand, and the table's header with the sign
    // that rows are coming (not the empty History's art) until they come.
    showFilters(filters);
    updateControls();
}

void HistoryPage::showFirstRows()
{
    const HistoryFilters filters = currentFilters();
    const std::shared_ptr<HistoryMemo>& firstRows = m_reading->firstRows();
    firstRows->update(m_reading->generation(), firstRows->rows(), filters, QDateTime::currentDateTimeUtc(),
        Engine::Calendar::current());
    // A few hundred rows: told as a whole each time.
    m_model->setMemo(firstRows, &m_app.engine().undoProblems());
    openRows();
    updateLoadingSign();
}

void HistoryPage::updateLoadingSign()
{
    const bool loading = m_reading->isReading();
    if (loading) {
        const bool rowsShown = m_model->memo() && m_model->rowCount() > 0;
        m_table->setAlignment(m_loading, rowsShown ? Qt::AlignHCenter | Qt::AlignBottom : Qt::AlignCenter);
        m_loading->raise();
    }
    m_loading->setVisible(loading);
}

void HistoryPage::takeReading()
{
    // The table shows the first rows until rebuild() gives it every row.
    updateLoadingSign();
    // Another page in front: the rows wait for the way back.
    if (!m_refresh->isShown()) {
        m_refresh->request();
        return;
    }
    // Saves meanwhile that touched no move record (rules, folders) left the
    // rows as read: what the worker made of them holds, and is not made again here.
    rebuild(m_reading->touchedSince() ? m_app.historyGeneration() : m_reading->generation());
    // The tree's first layout of the rows grows its own list of them step by
    // step, the system moving that memory as it grows, and the layout after
    // it, the first to write all of that memory again, costs several usual
    // ones (10–13 ms against 2 ms at 100,000 rows). Both are done here, a
    // turn apart, so that neither is the first save's.
    m_tree->doItemsLayout();
    QTimer::singleShot(0, this, [this] {
        if (m_reading->rows() && m_refresh->isShown())
            m_tree->doItemsLayout();
    });
}

bool HistoryPage::dropReading()
{
    // The first rows go with the reading.
    if (m_reading->firstRows() && m_model->memo() == m_reading->firstRows().get())
        m_model->setMemo(nullptr, nullptr);
    if (!m_reading->drop())
        return false;
    updateLoadingSign();
    return true;
}

void HistoryPage::focusSearch()
{
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
}

bool HistoryPage::hasSavesToShow() const
{
    return m_saveFrame->isActive();
}

void HistoryPage::rebuildNow()
{
    rebuild(m_app.historyGeneration());
}

void HistoryPage::rebuild(qint64 generation)
{
    // What the saves brought so far is shown now.
    m_saveFrame->stop();
    // Asked for the rows now: they are read here rather than waited for.
    dropReading();
    const HistoryFilters filters = currentFilters();
    const std::optional<HistoryMemo::Merged> merged = m_reading->load(generation, filters);
    showFilters(filters);
    const std::shared_ptr<HistoryMemo>& rows = m_reading->rows();
    // In UTC: a moment in local time costs a look at the zone file per use.
    const bool rebuilt = rows->update(generation, rows->rows(), filters, QDateTime::currentDateTimeUtc(),
        Engine::Calendar::current());
    // A save changes a few rows of the list the table shows: they are told
    // to it one by one. Another list (the first reading, another search or
    // filter) is told as a whole.
    const bool sameList = m_model->memo() == rows.get() && m_shownFilters == filters;
    if (sameList && (rebuilt || merged)) {
        followMemo(merged);
    } else if (!sameList) {
        const int top = m_tree->verticalScrollBar()->value();
        m_model->setMemo(rows, &m_app.engine().undoProblems());
        m_shownFilters = filters;
        openRows();
        m_tree->verticalScrollBar()->setValue(top);
    }
    selectionChangedInModel();
    prepareSearchWhileIdle();
}

void HistoryPage::followMemo(const std::optional<HistoryMemo::Merged>& merged)
{
    // Rows that come above what the user looks at push it down, unless the
    // table is at its top, where the newest rows are to be seen: the top row
    // in view keeps its place on screen.
    QScrollBar* bar = m_tree->verticalScrollBar();
    QPersistentModelIndex anchor;
    int anchorY = 0;
    if (bar->value() > 0) {
        anchor = m_tree->indexAt(QPoint(1, 1));
        anchorY = m_tree->visualRect(anchor).top();
    }
    m_following = true;
    int rowsCame = 0;
    const auto counting = [&rowsCame] { ++rowsCame; };
    const QMetaObject::Connection inserted = connect(m_model, &QAbstractItemModel::rowsInserted, this, counting);
    const QMetaObject::Connection removed = connect(m_model, &QAbstractItemModel::rowsRemoved, this, counting);
    m_model->follow(merged);
    disconnect(inserted);
    disconnect(removed);
    m_following = false;
    openRows();
    // Rows that came or went have the tree lay all its rows out again. Left
    // to the paint that comes next, that layout asks for a second paint of
    // the whole table; done now, the one paint shows it.
    if (rowsCame > 0)
        m_tree->doItemsLayout();
    if (anchor.isValid()) {
        const int moved = m_tree->visualRect(anchor).top() - anchorY;
        if (moved != 0)
            bar->setValue(bar->value() + moved);
    }
}

void HistoryPage::openRows()
{
    // A set's row that went (its lead changed, say) went closed: open again
    // those that were open and are still leads.
    QSet<Store::PersistentID> stillOpen;
    for (const Store::PersistentID& id : std::as_const(m_open)) {
        const QModelIndex index = m_model->indexOf(id);
        if (index.isValid() && m_model->rowCount(index) > 0) {
            if (!m_tree->isExpanded(index))
                m_tree->setExpanded(index, true);
            stillOpen.insert(id);
        }
    }
    m_open = stillOpen;
    // Sections are always open: they are headings, not sets. Every row is
    // opened while the tree's layout is still pending, so it is laid out once.
    for (int section = 0; section < m_model->rowCount(); ++section) {
        const QModelIndex index = m_model->index(section, 0);
        if (!m_tree->isExpanded(index))
            m_tree->setExpanded(index, true);
    }
}

void HistoryPage::showMoreNearEnd()
{
    if (m_showingMore || m_model->holdsEverything())
        return;
    const QScrollBar* bar = m_tree->verticalScrollBar();
    if (bar->maximum() - bar->value() > bar->pageStep())
        return;
    // On the next turn: the tree is not given rows in the middle of its own scrolling.
    m_showingMore = true;
    QTimer::singleShot(0, this, [this] {
        m_showingMore = false;
        if (m_model->showMore())
            openRows();
    });
}

void HistoryPage::release()
{
    if (dropReading())
        m_refresh->request();
    if (!m_reading->rows())
        return;
    m_model->setMemo(nullptr, nullptr);
    m_shownFilters.reset();
    m_reading->letGo();
    m_receipt->clear();
    m_refresh->request();
}

void HistoryPage::prepareSearchWhileIdle()
{
    if (m_preparing || !m_reading->rows())
        return;
    // A slice of a millisecond or two: a keystroke meanwhile waits no longer.
    constexpr qsizetype slice = 10000;
    if (m_reading->rows()->prepareSearch(slice))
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
    m_undo->setEnabled(canUndo(m_app.selectedMove()));
    m_undo->setToolTip(m_app.whyNothingIsUndone().value_or(
        QStringLiteral("Put the selected file back where it was (%1)")
            .arg(DesktopWords::keys(Qt::CTRL | Qt::ALT | Qt::Key_Z))));

    const bool filtered = m_app.historyRule() || m_app.historyFolder();
    m_filter->setIcon(Icons::icon(filtered ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                           : QStringLiteral("line.3.horizontal.decrease.circle")));
    m_filter->setToolTip(filtered ? filterText(m_app.historyRule(), m_app.historyFolder())
                                  : QStringLiteral("Show only one rule's or one folder's files"));

    const HistoryMemo& shown = memo();
    updateLoadingSign();
    if (m_reading->isReading()) {
        // The rows are on their way: the table shows its header and the
        // sign that they are coming meanwhile.
        m_empty->hide();
    } else if (shown.isEmpty()) {
        m_emptyArt->show();
        m_emptyTitleText = QStringLiteral("No Moves Yet");
        m_emptyText->setText(QStringLiteral("Files that Tidewren moves show up here."));
        m_emptyText->show();
        m_empty->show();
    } else if (shown.sections().isEmpty()) {
        // Spelling is the thing to check only when the search alone hides everything.
        const QString search = m_app.historySearch();
        QString advice;
        if (filtered)
            advice = QStringLiteral("Try another filter, or choose Show Everything in the filter menu.");
        else if (m_app.historyScope() != Store::HistoryScope::all)
            advice = search.isEmpty() ? QString() : QStringLiteral("Try another search or show all files.");
        else if (!search.isEmpty())
            advice = QStringLiteral("Check the spelling or try a new search.");
        m_emptyArt->hide();
        m_emptyTitleText = search.isEmpty() ? QStringLiteral("No Results") : QStringLiteral("No Results for “%1”").arg(search);
        m_emptyText->setText(advice);
        m_emptyText->setVisible(!advice.isEmpty());
        m_empty->show();
    } else {
        m_empty->hide();
    }
    updateEmptyTitle();
    m_receipt->update();
}

void HistoryPage::updateEmptyTitle()
{
    // A search as long as it likes is cut in its middle to the room over the table.
    const int room = m_empty->contentsRect().width() - 40;
    const QFontMetrics metrics(m_emptyTitle->font());
    QString title = m_emptyTitleText;
    if (room > 0 && metrics.horizontalAdvance(title) > room) {
        const QString search = m_app.historySearch();
        const QString frame = QStringLiteral("No Results for “%1”");
        const int frameWidth = metrics.horizontalAdvance(frame.arg(QString()));
        title = frame.arg(metrics.elidedText(search, Qt::ElideMiddle, std::max(room - frameWidth, 0)));
    }
    m_emptyTitle->setText(title);
    m_emptyTitle->setToolTip(title == m_emptyTitleText ? QString() : m_emptyTitleText);
}

std::optional<PopoverMoveGroup> HistoryPage::receiptGroup() const
{
    return m_receipt->groupOf(m_app.selectedMove());
}

bool HistoryPage::canUndo(const std::optional<Store::PersistentID>& record) const
{
    // An undo the store could not record would leave History saying "moved".
    if (m_app.storeProblem())
        return false;
    return m_receipt->canUndo(record);
}

QWidget* HistoryPage::receiptCard() const
{
    return m_receipt->card();
}

QScrollBar* HistoryPage::scrollBar() const
{
    return m_scrollBar;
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
    for (const QString& name : memo().ruleNames())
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
    const int row = memo().indexOf(*id);
    return row >= 0 ? &memo().row(row) : nullptr;
}

void HistoryPage::selectionChangedInTree()
{
    if (m_following)
        return;
    const HistoryRow* row = m_model->rowAt(m_tree->currentIndex());
    m_app.setSelectedMove(row ? std::optional(row->id) : std::nullopt);
    updateControls();
}

void HistoryPage::selectionChangedInModel()
{
    const std::optional<Store::PersistentID> id = m_app.selectedMove();
    // A record chosen elsewhere below the rows the table holds: it is given
    // the rows down to it.
    if (id && m_model->showThrough(*id))
        openRows();
    const QModelIndex index = id ? m_model->indexOf(*id) : QModelIndex();
    const QModelIndex current = m_tree->currentIndex();
    if (index.isValid() && (current.siblingAtColumn(0) != index || !m_tree->selectionModel()->isSelected(current))) {
        QSignalBlocker block(m_tree->selectionModel());
        m_tree->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_tree->viewport()->update();
    } else if (!index.isValid() && (!id || current.isValid())) {
        // Nothing selected, or the selected record is not in the table (gone,
        // or hidden by the search): no row of the table shows as selected.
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
    if (m_model->showThrough(id))
        openRows();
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

QMenu* HistoryPage::menuFor(const Store::PersistentID& id)
{
    const QModelIndex index = m_model->indexOf(id);
    return m_rowMenu->menuFor(index.isValid() ? m_model->rowAt(index) : nullptr);
}

void HistoryPage::showContextMenu(const QPoint& position)
{
    // The record under the point is taken before anything can move the rows:
    // the card the press chose waits until the menu is gone, so the menu
    // stands beside its own row and acts on the record clicked.
    const HistoryRow* row = m_model->rowAt(m_tree->indexAt(position));
    if (row)
        m_receipt->setMenuUp(true);
    // The menu takes the button's release, which the table never sees.
    m_receipt->setPressed(false);
    if (row)
        m_rowMenu->popUp(*row, m_tree->viewport()->mapToGlobal(position));
}

void HistoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The card's time since the move is as fresh as the page's last showing.
    m_receipt->update();
    sizeColumns();
}

void HistoryPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The preview belongs to the page: leaving the page closes it.
    m_quickLook->hide();
    // Another page in front keeps the rows for the way back; a closed window
    // (or a page that is a window of its own) lets them go.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() && !window()->isVisible())
            release();
    });
}

namespace {

// The texts a column should show whole at the window's usual size: every
// status, the sentence of a file no rule fits, and a rule named as the
// starter rules are.
struct ColumnTexts {
    QStringList statuses;
    QString unmatched;
    QStringList rules;
};

const ColumnTexts& columnTexts()
{
    static const ColumnTexts texts = [] {
        ColumnTexts made;
        Store::MoveRecord record(QStringLiteral("a"), QStringLiteral("/a"), QStringLiteral("/b/a"), QString());
        for (const Store::MoveStatus status : { Store::MoveStatus::moved, Store::MoveStatus::undone,
                 Store::MoveStatus::failed, Store::MoveStatus::skipped, Store::MoveStatus::leftInPlace }) {
            record.setStatus(status);
            for (const auto reason : { Engine::SkipReason::noRule, Engine::SkipReason::stillWriting }) {
                record.setSkipReason(reason);
                made.statuses << StatusCells::moveStatus(record, std::nullopt).title;
            }
        }
        made.statuses << StatusCells::moveStatus(record, QStringLiteral("-")).title;
        record.setStatus(Store::MoveStatus::skipped);
        record.setSkipReason(Engine::SkipReason::noRule);
        made.unmatched = StatusCells::moveDestination(record, std::nullopt).title;
        for (const Engine::DefaultRule& rule : Engine::DefaultRule::starters())
            made.rules << rule.name;
        return made;
    }();
    return texts;
}

} // namespace

void HistoryPage::sizeColumns()
{
    const int room = m_tree->viewport()->width();
    if (room <= 0)
        return;
    // How wide a cell must be to show a text whole: the style's margin on
    // either side of the text, and of the symbol where the cell has one.
    QStyle* style = m_tree->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 1;
    const int symbol = m_tree->iconSize().isValid() ? m_tree->iconSize().width()
                                                    : style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_tree);
    const QFontMetrics table = m_tree->fontMetrics();
    const auto whole = [&](const QFontMetrics& metrics, const QString& text, bool withSymbol = false) {
        return metrics.horizontalAdvance(text) + 2 * margin + (withSymbol ? symbol + 2 * margin : 0) + 2;
    };
    const ColumnTexts& texts = columnTexts();
    int status = 0;
    for (const QString& title : texts.statuses)
        status = std::max(status, whole(table, title, true));
    // Where a file went: the sentence of a file no rule fits, or the starter
    // rules' usual destination, in the paths' own face.
    const int movedTo = std::max({ 128, whole(table, texts.unmatched),
        whole(QFontMetrics(Fonts::monospace(12)), QStringLiteral("Downloads/Documents")) });
    int rule = 96;
    for (const QString& name : texts.rules)
        rule = std::max(rule, whole(table, name));
    // The When text carries weekday, day and month beside the time: its column
    // is as wide as the widest such text, or the full texts would be cut. At
    // its narrowest it still holds the time of today's rows.
    const QDateTime widest(QDate(2024, 9, 25), QTime(23, 58));
    const int when = std::max(64, whole(table, HistoryModel::whenText(widest, false)));
    const int whenMinimum = std::max(44, whole(table, HistoryModel::whenText(widest, true)));
    // The file name's column holds a row's indent and the tree's own margin
    // besides the name (a set's members one more indent, as room allows).
    // Names are longer than any column: beyond what shows most of a name,
    // its room goes to the other columns' short texts first.
    const int indent = m_tree->indentation();
    const std::array<HistoryColumns::Limits, HistoryColumns::count> limits { {
        { 140 + indent + 4, 200 + 2 * indent, 0, 140 + 2 * indent },
        { 84, std::clamp(status, 96, 120), 120 },
        { 90, movedTo, 0 },
        { 64, rule, 0 },
        { whenMinimum, when, 0 },
    } };
    const auto widths = HistoryColumns::widths(room, limits);
    for (int column = 0; column < HistoryColumns::count; ++column)
        m_tree->setColumnWidth(column, widths[size_t(column)]);
}

bool HistoryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree->viewport()) {
        const auto type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            m_receipt->setPressed(true);
        } else if (m_receipt->isPressed()
            && (type == QEvent::MouseButtonRelease || type == QEvent::Leave
                || (type == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton))) {
            // After the view is done with the release (or with a drag, whose
            // release it never sees).
            QTimer::singleShot(0, this, [this] { m_receipt->setPressed(false); });
        }
    }
    if (event->type() == QEvent::Resize) {
        if (watched == m_tree->viewport())
            sizeColumns();
        else if (watched == m_empty)
            updateEmptyTitle();
    }
    // Escape empties the search, as in every desktop search field.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !m_search->text().isEmpty()) {
            m_search->clear();
            m_app.setHistorySearch(QString());
            return true;
        }
    }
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
        // End goes to the oldest record, not the last the table holds: it
        // is given every row first.
        if (key->key() == Qt::Key_End) {
            if (m_model->showEverything()) {
                openRows();
                m_tree->doItemsLayout();
            }
            // The view stops a pixel short of a row below (it goes by the
            // viewport's height, not by its last pixel): the oldest row shows whole.
            QTimer::singleShot(0, this, [this] {
                QScrollBar* bar = m_tree->verticalScrollBar();
                bar->setValue(bar->maximum());
            });
            return false;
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
