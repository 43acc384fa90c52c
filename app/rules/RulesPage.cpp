/*
 * Shows the watched folders and their rules as a tree of row widgets, or an empty state when there
 * are no rules, and turns clicks, keys, drops and menus into calls on the model. The model's
 * signals mark what is stale, and the refresher then runs refresh(), which either rebuilds the
 * tree or only updates the use of some rules. Items hold uuids instead of record pointers, so
 * actions look their rule up again. Selection runs both ways, and m_following keeps a change that
 * came from the model from being reported back to it.
 */
#include "app/rules/RulesPage.h"

#include "app/theme/ElidedLabel.h"
#include "app/rules/RulesLook.h"
#include "app/rules/RulesPageTexts.h"
#include "app/shell/AppModel.h"
#include "app/shell/FolderOperations.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/SavedChanges.h"
#include "app/theme/AbbreviatedPath.h"
#include "app/theme/BrandParts.h"
#include "app/theme/Fonts.h"
#include "app/theme/Icons.h"
#include "app/theme/PopoverTheme.h"
#include "app/theme/RefreshWhenShown.h"
#include "engine/Calendar.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QAction>
#include <QPushButton>
#include <QSignalBlocker>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace Ui {

namespace {

// Rule items carry the rule's uuid under kRuleRole, folder items the folder's under kFolderRole.
// ruleOf() tells the two apart by whether kRuleRole holds anything, so a folder item must not be
// given one.
constexpr int kRuleRole = Qt::UserRole + 1;
constexpr int kFolderRole = Qt::UserRole + 2;
constexpr qreal kOffOpacity = 0.5;
constexpr qreal kOffOpacityHighContrast = 0.8;

QFont semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

Store::WatchedFolder* folderWithUuid(Shell::AppModel& model, const QUuid& uuid)
{
    for (Store::WatchedFolder* folder : model.folders())
        if (folder->uuid() == uuid)
            return folder;
    return nullptr;
}

bool someFolderHasRules(Shell::AppModel& model)
{
    for (const Store::WatchedFolder* folder : model.folders())
        if (!folder->rules().isEmpty())
            return true;
    return false;
}

// The summary line: the if-clause, the arrow and the action in their
// colours, cut in the middle to the width it has.
class SummaryLabel final : public QLabel {
public:
    SummaryLabel(const RulesPageTexts::Summary& summary, QWidget* parent)
        : QLabel(parent)
        , m_summary(summary)
    {
        setTextFormat(Qt::RichText);
        // With its width ignored, a long summary does not widen the row: the label takes the width
        // left to it and relayout() cuts the text to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAccessibleName(summary.ifClause + QStringLiteral(" → ") + summary.action);
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        relayout();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        // Colours and measured widths go into the html, so a new palette or font means building it
        // again.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
            relayout();
    }

private:
    // Starts from the full m_summary each time, not from the text on show, so words cut at a
    // narrow width come back when the label grows.
    void relayout()
    {
        const QFontMetrics metrics(font());
        const int width = contentsRect().width();
        RulesPageTexts::Summary shown = m_summary;
        if (width > 0) {
            const int arrow = metrics.horizontalAdvance(QStringLiteral(" → "));
            const int ifWidth = metrics.horizontalAdvance(shown.ifClause);
            const int actionWidth = metrics.horizontalAdvance(shown.action);
            if (ifWidth + arrow + actionWidth > width) {
                // With 300 pixels, an arrow of 20 and texts of 200 and 180, half is 140. Both
                // texts exceed it, so the first is cut to at most 140 and the second gets 280 less
                // the first's new width. A first text of 60 beside a second of 260 stays whole and
                // leaves 220.
                const int half = (width - arrow) / 2;
                const int ifRoom = ifWidth > half && actionWidth > half ? half : ifWidth;
                shown.ifClause = metrics.elidedText(shown.ifClause, Qt::ElideMiddle, ifRoom);
                shown.action = metrics.elidedText(
                    shown.action, Qt::ElideMiddle, width - arrow - metrics.horizontalAdvance(shown.ifClause));
            }
        }
        // On the selected row the palette's texts are the selection's; so is the arrow.
        const QColor arrow = m_onSelection ? palette().color(QPalette::HighlightedText)
                                           : PopoverTheme::color(PopoverTheme::Role::accentText, this);
        const QString html = RulesPageTexts::summaryHtml(shown, palette().color(QPalette::PlaceholderText), arrow);
        // Setting a text makes QLabel update its geometry, so an unchanged one is skipped while
        // the label is being resized.
        if (html != text())
            setText(html);
    }

    RulesPageTexts::Summary m_summary;
    bool m_onSelection = false;

public:
    void setOnSelection(bool on)
    {
        if (std::exchange(m_onSelection, on) != on)
            relayout();
    }
};

// The drag handle of a row: drawn only while the pointer is over the row,
// its place kept so the row does not shift.
class HoverHandle final : public QObject {
public:
    HoverHandle(QWidget* row, QLabel* handle)
        : QObject(row)
        , m_handle(handle)
    {
        row->setAttribute(Qt::WA_Hover);
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            m_handle->setPixmap(Icons::pixmap(QStringLiteral("line.3.horizontal"), 12,
                m_handle->palette().color(QPalette::PlaceholderText), m_handle->devicePixelRatioF()));
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
            m_handle->clear();
        // The event is only watched: the base returns false, so the row still handles it.
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* m_handle;
};

} // namespace

RulesTree::RulesTree(Shell::AppModel& model, QWidget* parent)
    : QTreeWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("rulesList"));
    setAccessibleName(QStringLiteral("Rules"));
    setHeaderHidden(true);
    // Folders serve as headings: they show no arrow and the user cannot fold them. rebuild()
    // expands each one in code.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Rules are reordered by dragging only while the store can keep the order.
    setDragDropMode(model.storeProblem() ? QAbstractItemView::DropOnly : QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setIndentation(16);
}

// Turns a pointer position into the insertion index for moveRules(), or -1 where the dragged rule
// cannot go: outside the rows, in another folder, or when the dragged item is itself a folder. On
// the rule's own folder heading it gives the first place. The index counts the rows as they stand,
// the dragged one included.
int RulesTree::dropOffset(QTreeWidgetItem* dragged, const QPoint& pos) const
{
    if (!dragged || !dragged->parent())
        return -1;
    QTreeWidgetItem* target = itemAt(pos);
    if (!target)
        return -1;
    if (target == dragged->parent())
        return 0;
    if (target->parent() != dragged->parent())
        return -1;
    // The lower half of a row means after it. With rows A, B and C, a drop on the upper half of C
    // gives 2 and on its lower half 3, the end of the list.
    const QRect rect = visualItemRect(target);
    const int index = dragged->parent()->indexOfChild(target);
    return pos.y() > rect.center().y() ? index + 1 : index;
}

// Two kinds of drag arrive here: the tree's own, left to Qt and checked in dragMoveEvent(), and
// those from outside, for which the handler is asked with drop set to false, so that it answers
// without acting.
void RulesTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() != this) {
        // Refused while it hovers, as it would be at the drop: the pointer
        // never promises what the drop will not do.
        m_takesDrag = event->mimeData()->hasUrls() && m_urlDropHandler
            && m_urlDropHandler(event->mimeData()->urls(), false);
        if (m_takesDrag)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    QTreeWidget::dragEnterEvent(event);
}

void RulesTree::dragMoveEvent(QDragMoveEvent* event)
{
    // The answer from dragEnterEvent() is used again, so the urls are not examined at each move of
    // the pointer.
    if (event->source() != this) {
        if (m_takesDrag)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    // The base runs first: it draws the drop indicator and scrolls at the edges, and may accept
    // the event, which the check after it can still take back.
    QTreeWidget::dragMoveEvent(event);
    // A rule moves only among the rules of its own folder.
    if (dropOffset(currentItem(), event->position().toPoint()) < 0)
        event->ignore();
}

// The handler gets drop as false to say whether it would take the urls, and as true to take them.
// Both answers must agree, since the pointer shown while hovering rests on the first. Without a
// handler, drags from outside are refused.
void RulesTree::setUrlDropHandler(std::function<bool(const QList<QUrl>&, bool drop)> handler)
{
    m_urlDropHandler = std::move(handler);
}

void RulesTree::dropEvent(QDropEvent* event)
{
    if (event->source() != this) {
        // The source learns whether the drop was taken: a refused one is not accepted.
        if (m_urlDropHandler && m_urlDropHandler(event->mimeData()->urls(), true))
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    QTreeWidgetItem* dragged = currentItem();
    const int to = dropOffset(dragged, event->position().toPoint());
    // The list is rebuilt from the store; the view moves nothing itself.
    event->setDropAction(Qt::IgnoreAction);
    // If the drag ended as a move, the view would remove the dragged row by itself afterwards.
    event->accept();
    if (to < 0)
        return;
    Store::WatchedFolder* folder = folderWithUuid(m_model, dragged->parent()->data(0, kFolderRole).toUuid());
    // Both positions count the old order: in A, B, C, dragging A to the lower half of C sends 0
    // and 3.
    if (folder)
        m_model.moveRules(folder, { dragged->parent()->indexOfChild(dragged) }, to);
}

void RulesTree::keyPressEvent(QKeyEvent* event)
{
    // Sent without a look at the current item: the page's slot finds no rule for a folder, or for
    // no item, and then does nothing.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        Q_EMIT removeRequested();
        return;
    }
    // Handled here and not passed on, so the base class does not activate the item as well.
    // Without a current item the key goes to the base.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        Q_EMIT editRequested(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

RulesPage::RulesPage(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("rulesPage"));
    setAccessibleName(QStringLiteral("Rules"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);

    auto* toolbar = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Rules"), this);
    title->setObjectName(QStringLiteral("rulesTitleLabel"));
    // The same toolbar title as History's.
    QFont titleFont = Fonts::font(Fonts::TextStyle::title3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    toolbar->addWidget(title);
    toolbar->addStretch(1);
    m_whichRule = new QToolButton(this);
    m_whichRule->setObjectName(QStringLiteral("whichRuleButton"));
    m_whichRule->setText(QStringLiteral("Which Rule?"));
    m_whichRule->setAccessibleName(QStringLiteral("Which Rule?"));
    m_whichRule->setIcon(Icons::icon(QStringLiteral("text.magnifyingglass")));
    m_whichRule->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_whichRule->setToolTip(QStringLiteral("Choose a file, or drop one here, to see which rule catches it (")
        + QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T).toString(QKeySequence::NativeText) + QLatin1Char(')'));
    m_addRule = new QToolButton(this);
    m_addRule->setObjectName(QStringLiteral("addRuleButton"));
    m_addRule->setText(QStringLiteral("Add Rule"));
    m_addRule->setAccessibleName(QStringLiteral("Add Rule"));
    m_addRule->setIcon(Icons::icon(QStringLiteral("plus")));
    m_addRule->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addRule->setToolTip(QStringLiteral("Add a rule (")
        + QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText) + QStringLiteral("). Hold for Magic Rules."));
    // A click adds a rule; pressing and holding opens the menu.
    m_addRule->setPopupMode(QToolButton::DelayedPopup);
    auto* addMenu = new QMenu(m_addRule);
    addMenu->setObjectName(QStringLiteral("addRuleMenu"));
    addMenu->addAction(QStringLiteral("Add Rule…"), this, [this] { m_model.newRule(); });
    addMenu->addAction(QStringLiteral("Magic Rules…"), this, &RulesPage::openMagicRules);
    m_addRule->setMenu(addMenu);
    toolbar->addWidget(m_whichRule);
    toolbar->addWidget(m_addRule);
    layout->addLayout(toolbar);

    m_stack = new QStackedWidget(this);
    m_tree = new RulesTree(m_model, m_stack);
    m_stack->addWidget(m_tree);
    buildEmptyState();
    layout->addWidget(m_stack, 1);

    connect(m_whichRule, &QToolButton::clicked, this, [this] { m_model.chooseFileForWhichRule(); });
    connect(m_addRule, &QToolButton::clicked, this, [this] { m_model.newRule(); });
    // The page's own drag events use the same two functions, so a drop means the same over the
    // tree as beside it.
    m_tree->setUrlDropHandler(
        [this](const QList<QUrl>& urls, bool drop) { return drop ? dropUrls(urls) : takesUrls(urls); });
    connect(m_tree, &RulesTree::removeRequested, this, [this] {
        if (Store::Rule* rule = ruleOf(m_tree->currentItem()))
            m_model.setRuleToRemove(rule);
    });
    auto edit = [this](QTreeWidgetItem* item) {
        if (Store::Rule* rule = ruleOf(item))
            m_model.editRule(*rule);
    };
    connect(m_tree, &RulesTree::editRequested, this, edit);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, edit);
    // Only a choice made by the user goes to the model. While rebuild() or followSelection()
    // changes the current item, m_following is set; without it, clearing the tree could overwrite
    // the model's selection.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (m_following)
            return;
        if (Store::Rule* rule = ruleOf(item))
            m_model.setSelectedRule(rule->id());
    });
    // The row widgets do not take on the selection's colours by themselves, so each change of
    // selection has to recolour them.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &RulesPage::paintSelection);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &RulesPage::showContextMenu);
    // Hidden, the page only notes that it is stale. Shown, a change of what
    // the rows show builds them again; saved moves only update the use of the
    // rules they name (which the model keeps current from each save).
    m_refresher = new RefreshWhenShown(this, [this] { refresh(); });
    connect(&m_model.container(), &Store::Context::recordsChanged, this, [this](Store::Model changed) {
        if (changed == Store::Rule::staticModel || changed == Store::WatchedFolder::staticModel) {
            m_rebuildNeeded = true;
            m_refresher->request();
        }
    });
    connect(&m_model, &Shell::AppModel::changesSaved, this, [this](const Store::SavedChanges& changes) {
        if (!changes.touches(Store::Model::moveRecord))
            return;
        // While the page is shown, names from several saves gather until the next refresh. While
        // it is hidden they need no keeping, since showEvent() asks for all rows anyway.
        if (m_refresher->isShown())
            m_usageOf.unite(changes.ruleNames());
        else
            m_usageOfAll = true;
        m_refresher->request();
    });
    connect(&m_model, &Shell::AppModel::ruleStatsCounted, this, [this] {
        // The signal is handled without a rule's name, so all rows are read again; those that
        // fillUsage() left blank can now get their text.
        m_usageOfAll = true;
        m_refresher->request();
    });
    connect(&m_model, &Shell::AppModel::selectedRuleChanged, this, &RulesPage::followSelection);
    // The Delete key and the context menu only set ruleToRemove in the model; this signal then
    // opens the dialog, whoever set it.
    connect(&m_model, &Shell::AppModel::ruleToRemoveChanged, this, &RulesPage::showRemoveDialog);
    // Built when first shown: the window is made at start, mostly never opened.
    m_rebuildNeeded = true;
    m_refresher->request();
}

void RulesPage::buildEmptyState()
{
    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("rulesEmptyState"));
    auto* layout = new QVBoxLayout(m_empty);
    layout->addStretch(1);
    layout->addWidget(new BrandParts::EmptyWren(m_empty), 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("No Rules"), m_empty);
    title->setObjectName(QStringLiteral("emptyTitleLabel"));
    title->setFont(semibold(Fonts::font(Fonts::TextStyle::title2)));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    m_emptyDescription = new QLabel(m_empty);
    m_emptyDescription->setObjectName(QStringLiteral("emptyDescriptionLabel"));
    RulesLook::makeSecondary(m_emptyDescription);
    layout->addWidget(m_emptyDescription, 0, Qt::AlignHCenter);
    m_emptyButtons = new QWidget(m_empty);
    auto* buttons = new QHBoxLayout(m_emptyButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    // The object names are looked up again below and in refreshEmptyState(), and the texts are
    // compared with the buttons listed by RulesPageTexts::emptyState(). After a change in one
    // place only, findChild() returns null for a name, or the button stays hidden for a text.
    const struct {
        const char* objectName;
        const char* text;
    } kinds[] = { { "emptyAddFolderButton", "Add Folder…" }, { "emptyAddRuleButton", "Add Rule…" },
        { "emptyMagicRulesButton", "Magic Rules…" } };
    for (const auto& kind : kinds) {
        auto* button = new QPushButton(QString::fromUtf8(kind.text), m_emptyButtons);
        button->setObjectName(QString::fromLatin1(kind.objectName));
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    connect(m_emptyButtons->findChild<QPushButton*>(QStringLiteral("emptyAddFolderButton")), &QPushButton::clicked,
        this, [this] { m_model.chooseFolderToWatch(); });
    connect(m_emptyButtons->findChild<QPushButton*>(QStringLiteral("emptyAddRuleButton")), &QPushButton::clicked,
        this, [this] { m_model.newRule(); });
    connect(m_emptyButtons->findChild<QPushButton*>(QStringLiteral("emptyMagicRulesButton")), &QPushButton::clicked,
        this, &RulesPage::openMagicRules);
    layout->addWidget(m_emptyButtons, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    m_stack->addWidget(m_empty);
}

void RulesPage::setHighContrast(bool on)
{
    // The opacity of switched-off rules is set while a row is built, so a change needs new rows
    // and not just a repaint. This calls rebuild() directly, without the refresher.
    if (on == m_highContrast)
        return;
    m_highContrast = on;
    rebuild();
}

// Run by the refresher. A full rebuild also fills the use of the rows and settles the empty state,
// so it ends the work; otherwise the standing rows stay and only their use is brought up to date.
void RulesPage::refresh()
{
    if (std::exchange(m_rebuildNeeded, false)) {
        // A folder's handled files are saved with every sorted batch: the
        // rows are made again only when what they show changed.
        if (RulesPageTexts::sections(m_model.folders(), m_model.rules(), QDir::homePath()) != m_sections) {
            rebuild();
            return;
        }
        // The rows are the same, but refreshEmptyState() reads more than the sections, such as the
        // model's reasons against changes.
        refreshEmptyState();
    }
    refreshUsage();
}

void RulesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // "today" may have become "yesterday" since the page was last on screen.
    m_usageOfAll = true;
    m_refresher->request();
}

// Throws all rows away and builds them from the model. m_following is set meanwhile, so that the
// tree's signals about its current item do not reach the model. The scroll position is read before
// clearing and put back once the new rows exist.
void RulesPage::rebuild()
{
    const int scroll = m_tree->verticalScrollBar()->value();
    m_following = true;
    m_tree->clear();
    m_rebuildNeeded = false;
    // ruleRow() fills the use of the rows it makes, so pending requests for that are settled here.
    m_usageOf.clear();
    m_usageOfAll = false;
    m_sections = RulesPageTexts::sections(m_model.folders(), m_model.rules(), QDir::homePath());
    QHash<QUuid, Store::Rule*> rules;
    for (Store::Rule* rule : m_model.rules())
        rules.insert(rule->uuid(), rule);
    for (const RulesPageTexts::Section& folder : std::as_const(m_sections)) {
        auto* section = new QTreeWidgetItem(m_tree);
        // A heading can be neither selected nor dragged, but it takes drops, which dropOffset()
        // turns into the first place.
        section->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
        section->setData(0, kFolderRole, folder.folder);
        section->setData(
            0, Qt::AccessibleTextRole, QString(folder.name + QStringLiteral(", ") + abbreviatedPath(folder.path)));
        // Made without a parent: setItemWidget() hands it to the tree, which deletes it along with
        // the item.
        auto* header = new QWidget;
        auto* headerLayout = new QVBoxLayout(header);
        headerLayout->setContentsMargins(8, 6, 8, 4);
        headerLayout->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        auto* name = new QLabel(folder.name, header);
        name->setTextFormat(Qt::PlainText);
        name->setFont(semibold(font()));
        // A long path loses its head: the folder's own name at its end stays.
        auto* path = new ElidedLabel(Qt::ElideLeft, 1, header);
        path->setObjectName(QStringLiteral("folderPathLabel"));
        path->setFont(Fonts::monospace(12));
        path->setFullText(abbreviatedPath(folder.path));
        RulesLook::makeSecondary(path);
        line->addWidget(name);
        line->addWidget(path, 1);
        headerLayout->addLayout(line);
        auto* note = new QLabel(
            QStringLiteral("Checked top to bottom. The first rule that matches decides; drag to reorder."), header);
        note->setFont(Fonts::font(Fonts::TextStyle::caption));
        RulesLook::makeSecondary(note);
        headerLayout->addWidget(note);
        section->setSizeHint(0, header->sizeHint());
        m_tree->setItemWidget(section, 0, header);

        for (const RulesPageTexts::RuleRow& rule : folder.rules) {
            auto* item = new QTreeWidgetItem(section);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            item->setData(0, kRuleRole, rule.rule);
            item->setData(0, Qt::AccessibleTextRole, rule.name);
            item->setToolTip(0, rule.destination);
            QWidget* row = ruleRow(rule, rules.value(rule.rule));
            item->setSizeHint(0, row->sizeHint());
            m_tree->setItemWidget(item, 0, row);
        }
        section->setExpanded(true);
    }
    m_following = false;
    // Clearing the tree lost the selection, so it is read again from the model; after that the new
    // row widgets need their colours.
    followSelection();
    paintSelection();
    m_tree->verticalScrollBar()->setValue(scroll);
    refreshEmptyState();
}

// Builds one row: handle, name above summary, use and switch. record may be null, and the use then
// stays unfilled. The object names matter, because fillUsage(), refreshUsage() and
// paintSelection() find the parts by them.
QWidget* RulesPage::ruleRow(const RulesPageTexts::RuleRow& rule, const Store::Rule* record)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("ruleRow"));
    row->setToolTip(rule.destination);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 4, 4);
    auto* handle = new QLabel(row);
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setFixedWidth(12);
    layout->addWidget(handle);
    new HoverHandle(row, handle);

    auto* title = new QWidget(row);
    auto* titleLayout = new QVBoxLayout(title);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(2);
    auto* name = new QLabel(rule.name, title);
    name->setObjectName(QStringLiteral("ruleNameLabel"));
    name->setTextFormat(Qt::PlainText);
    name->setFont(semibold(font()));
    auto* summary = new SummaryLabel(rule.summary, title);
    summary->setObjectName(QStringLiteral("ruleSummaryLabel"));
    summary->setFont(Fonts::monospace(12));
    titleLayout->addWidget(name);
    titleLayout->addWidget(summary);
    if (!rule.enabled) {
        // The effect covers the name and summary alone; the use and the switch stay at full
        // strength. The title widget takes ownership of it.
        auto* dim = new QGraphicsOpacityEffect(title);
        dim->setOpacity(m_highContrast ? kOffOpacityHighContrast : kOffOpacity);
        title->setGraphicsEffect(dim);
    }
    layout->addWidget(title, 1);

    auto* usageBox = new QWidget(row);
    usageBox->setObjectName(QStringLiteral("usageBox"));
    auto* usageLayout = new QHBoxLayout(usageBox);
    usageLayout->setContentsMargins(0, 0, 0, 0);
    usageLayout->setSpacing(4);
    auto* moon = new QLabel(usageBox);
    moon->setObjectName(QStringLiteral("staleIcon"));
    moon->setPixmap(Icons::pixmap(QStringLiteral("moon.zzz"), 12, palette().color(QPalette::PlaceholderText),
        devicePixelRatioF()));
    usageLayout->addWidget(moon);
    auto* usageText = new QLabel(usageBox);
    usageText->setObjectName(QStringLiteral("usageLabel"));
    usageText->setFont(Fonts::font(Fonts::TextStyle::caption));
    RulesLook::makeSecondary(usageText);
    usageLayout->addWidget(usageText);
    layout->addWidget(usageBox);
    if (record)
        fillUsage(usageBox, *record);

    auto* toggle = new QCheckBox(row);
    toggle->setObjectName(QStringLiteral("ruleSwitch"));
    toggle->setChecked(rule.enabled);
    toggle->setAccessibleName(rule.name + QStringLiteral(" is on"));
    toggle->setToolTip(RulesPageTexts::switchTooltip(rule.enabled));
    if (const std::optional<QString> why = m_model.whyNoRuleChanges()) {
        toggle->setEnabled(false);
        toggle->setToolTip(*why);
    }
    // The uuid is kept instead of the record pointer, since a rule may be deleted while its row
    // still stands.
    const QUuid id = rule.rule;
    connect(toggle, &QCheckBox::toggled, this, [this, id, toggle](bool on) {
        for (Store::Rule* stored : m_model.rules()) {
            if (stored->uuid() != id)
                continue;
            m_model.setEnabled(on, stored);
            // A switch the store did not keep goes back to what it holds.
            const QSignalBlocker blocker(toggle);
            // With signals not blocked, setting the box back would emit toggled() and ask the
            // model for the opposite change.
            toggle->setChecked(stored->isEnabled());
        }
    });
    layout->addWidget(toggle);
    return row;
}

void RulesPage::fillUsage(QWidget* usageBox, const Store::Rule& rule)
{
    // A rule's first count runs off the GUI thread: until it is back the row
    // shows no use rather than a wrong one.
    const std::optional<Shell::RuleStats> stats = m_model.ruleStatsIfCounted(rule);
    const RulesPageTexts::Usage usage = stats
        ? RulesPageTexts::usage(stats->sorted, stats->last, m_model.clock().now(), Engine::Calendar::current())
        : RulesPageTexts::Usage {};
    usageBox->setToolTip(usage.tooltip);
    usageBox->findChild<QLabel*>(QStringLiteral("staleIcon"))->setVisible(usage.stale);
    auto* text = usageBox->findChild<QLabel*>(QStringLiteral("usageLabel"));
    if (text->text() != usage.text)
        text->setText(usage.text);
}

// Both marks are taken and cleared before the work, so one set meanwhile is kept for the next run.
// Rules are matched by name, as saved changes name them: two rules with the same name are both
// updated.
void RulesPage::refreshUsage()
{
    const bool all = std::exchange(m_usageOfAll, false);
    const QSet<QString> named = std::exchange(m_usageOf, {});
    if (!all && named.isEmpty())
        return;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* section = m_tree->topLevelItem(i);
        for (int j = 0; j < section->childCount(); ++j) {
            QTreeWidgetItem* item = section->child(j);
            QWidget* row = m_tree->itemWidget(item, 0);
            const Store::Rule* rule = ruleOf(item);
            if (row && rule && (all || named.contains(rule->name())))
                fillUsage(row->findChild<QWidget*>(QStringLiteral("usageBox")), *rule);
        }
    }
}

void RulesPage::refreshEmptyState()
{
    const bool hasFolders = !m_model.folders().isEmpty();
    const bool hasRules = !m_model.rules().isEmpty();
    // One rule in the model is enough for the tree. Without any, the empty state shows, its text
    // and buttons chosen by whether a folder is watched.
    m_stack->setCurrentWidget(hasRules ? static_cast<QWidget*>(m_tree) : m_empty);
    const RulesPageTexts::EmptyState empty = RulesPageTexts::emptyState(hasFolders);
    m_emptyDescription->setText(empty.description);
    for (QPushButton* button : m_emptyButtons->findChildren<QPushButton*>())
        button->setVisible(empty.buttons.contains(button->text()));
    m_whichRule->setEnabled(someFolderHasRules(m_model));
    const std::optional<QString> whyNoRule = m_model.whyNoRuleChanges();
    m_addRule->setEnabled(hasFolders && !whyNoRule);
    if (whyNoRule)
        m_addRule->setToolTip(*whyNoRule);
    const auto offer = [](QPushButton* button, const std::optional<QString>& why) {
        if (!why)
            return;
        button->setEnabled(false);
        button->setToolTip(*why);
    };
    offer(m_emptyButtons->findChild<QPushButton*>(QStringLiteral("emptyAddFolderButton")),
        m_model.whyNoFolderChanges());
    offer(m_emptyButtons->findChild<QPushButton*>(QStringLiteral("emptyAddRuleButton")), whyNoRule);
}

// Goes from item to record through the uuid. The result is null for no item, for a folder heading,
// which has no kRuleRole, and for a rule deleted since the row was built, so callers must check
// it.
Store::Rule* RulesPage::ruleOf(QTreeWidgetItem* item) const
{
    if (!item || !item->data(0, kRuleRole).isValid())
        return nullptr;
    const QUuid id = item->data(0, kRuleRole).toUuid();
    for (Store::Rule* rule : m_model.rules())
        if (rule->uuid() == id)
            return rule;
    return nullptr;
}

// Carries the model's selection into the tree. When nothing is selected, or the selected rule has
// no row, the tree's selection is cleared. setCurrentItem() emits currentItemChanged, which
// m_following keeps from going back to the model.
void RulesPage::followSelection()
{
    const std::optional<Store::PersistentID> selected = m_model.selectedRule();
    m_following = true;
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < m_tree->topLevelItemCount() && selected && !found; ++i) {
        QTreeWidgetItem* section = m_tree->topLevelItem(i);
        for (int j = 0; j < section->childCount() && !found; ++j)
            if (Store::Rule* rule = ruleOf(section->child(j)); rule && rule->id() == *selected)
                found = section->child(j);
    }
    if (found)
        m_tree->setCurrentItem(found);
    else
        m_tree->clearSelection();
    m_following = false;
}

// Colours each row widget by whether its item is selected, after a rebuild, a selection change or
// a palette change. All rows are visited, because the one that lost the selection must be put back
// too.
void RulesPage::paintSelection()
{
    // Grey and accent texts would vanish into the highlight.
    QPalette onSelection = palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::PlaceholderText })
            onSelection.setColor(group, role, onSelection.color(group, QPalette::HighlightedText));
    // Every role set, so that the row's palette does not reach the box through it.
    QPalette plain;
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (role != QPalette::NoRole)
                plain.setColor(group, QPalette::ColorRole(role), palette().color(group, QPalette::ColorRole(role)));
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* section = m_tree->topLevelItem(i);
        for (int j = 0; j < section->childCount(); ++j) {
            QWidget* row = m_tree->itemWidget(section->child(j), 0);
            if (!row)
                continue;
            const bool selected = section->child(j)->isSelected();
            // An empty palette lets the row follow the tree's again.
            row->setPalette(selected ? onSelection : QPalette());
            // The on/off box keeps its own colours: its tick is drawn in the
            // text colour on the list's, white on white with the selection's.
            if (auto* toggle = row->findChild<QCheckBox*>(QStringLiteral("ruleSwitch")))
                toggle->setPalette(selected ? plain : QPalette());
            // SummaryLabel has no Q_OBJECT, so findChild() cannot look for it by its type: the
            // label is found by name and then cast.
            if (auto* summary = dynamic_cast<SummaryLabel*>(row->findChild<QLabel*>(QStringLiteral("ruleSummaryLabel"))))
                summary->setOnSelection(selected);
        }
    }
}

// The palettes set by paintSelection() send their change events to the rows and not to the page,
// so painting here does not come round again.
void RulesPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new palette (light or dark, another accent) is the selection's base.
    if (event->type() == QEvent::PaletteChange && m_tree)
        paintSelection();
}

void RulesPage::showContextMenu(const QPoint& pos)
{
    Store::Rule* rule = ruleOf(m_tree->itemAt(pos));
    // A click on empty space or a folder shows no menu.
    if (!rule)
        return;
    // menu.exec() runs an event loop of its own, in which the rule can be deleted. The actions
    // therefore keep the uuid and look the record up when triggered.
    const QUuid id = rule->uuid();
    // The state is fixed when the menu opens, so the action does what its label says: a rule that
    // was on gets Turn Off, and triggering it asks for off even if the rule was switched
    // meanwhile.
    const bool on = rule->isEnabled();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("ruleContextMenu"));
    auto find = [this, id]() -> Store::Rule* {
        for (Store::Rule* stored : m_model.rules())
            if (stored->uuid() == id)
                return stored;
        return nullptr;
    };
    menu.addAction(QStringLiteral("Edit…"), this, [this, find] {
        if (Store::Rule* stored = find())
            m_model.editRule(*stored);
    });
    QAction* turn = menu.addAction(on ? QStringLiteral("Turn Off") : QStringLiteral("Turn On"), this, [this, find, on] {
        if (Store::Rule* stored = find())
            m_model.setEnabled(!on, stored);
    });
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Remove…"), this, [this, find] {
        if (Store::Rule* stored = find())
            m_model.setRuleToRemove(stored);
    });
    // Edit stays available; only the two actions that change the rule are blocked. Menus hide the
    // tooltips of their actions by default, so these must be turned on for the reason to be seen.
    if (const std::optional<QString> why = m_model.whyNoRuleChanges()) {
        menu.setToolTipsVisible(true);
        for (QAction* action : { turn, remove }) {
            action->setEnabled(false);
            action->setToolTip(*why);
        }
    }
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

// Runs at each change of the model's ruleToRemove. A null rule, which the end of the dialog sets
// too, opens nothing, and neither does a change while a box is up.
void RulesPage::showRemoveDialog()
{
    Store::Rule* rule = m_model.ruleToRemove();
    if (!rule || m_remove)
        return;
    m_remove = new QMessageBox(QMessageBox::Warning, QString(), RulesPageTexts::removeTitle(rule->name()),
        QMessageBox::NoButton, this);
    m_remove->setObjectName(QStringLiteral("removeRuleBox"));
    m_remove->setTextFormat(Qt::PlainText);
    m_remove->setInformativeText(QStringLiteral("No file is touched, and History is kept."));
    QPushButton* remove = m_remove->addButton(QStringLiteral("Remove Rule"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("removeRuleButton"));
    QPushButton* cancel = m_remove->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelRemoveButton"));
    // Enter lands on Cancel, so a hasty key does not remove the rule.
    m_remove->setDefaultButton(cancel);
    m_remove->setWindowModality(Qt::WindowModal);
    m_remove->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = rule->uuid();
    // The clicked button is read before m_remove is cleared, and m_remove is cleared before
    // removeRule(), so that a change caused by the removal finds no box in the way. Closing with
    // Escape counts as cancelling.
    connect(m_remove, &QDialog::finished, this, [this, remove, id] {
        const bool removing = m_remove && m_remove->clickedButton() == remove;
        m_remove = nullptr;
        if (removing) {
            for (Store::Rule* stored : m_model.rules())
                if (stored->uuid() == id) {
                    // Removing may change the list being walked, so the loop ends right after.
                    m_model.removeRule(stored);
                    break;
                }
        }
        // A cancelled request still stands in the model and has to be withdrawn, or asking about
        // the same rule again might bring no change signal.
        if (m_model.ruleToRemove())
            m_model.setRuleToRemove(nullptr);
    });
    m_remove->open();
}

void RulesPage::openMagicRules()
{
    m_model.openMagicRules(nullptr);
}

// Folders come first: if addDroppedFolders() takes the drop, files in it are not looked at.
// Otherwise the first file goes to the tester, provided some folder has rules. False makes the
// caller refuse the drop.
bool RulesPage::dropUrls(const QList<QUrl>& urls)
{
    if (m_model.addDroppedFolders(urls))
        return true;
    const std::optional<QString> file = RulesPageTexts::firstFilePath(urls);
    if (!file || !someFolderHasRules(m_model))
        return false;
    m_model.showWhichRule(*file);
    return true;
}

// Foretells the answer of dropUrls() without acting on the urls. The two must be kept in step, or
// the pointer would promise a drop that is then refused.
bool RulesPage::takesUrls(const QList<QUrl>& urls) const
{
    return !Shell::FolderOps::droppedFolderPaths(urls).isEmpty()
        || (RulesPageTexts::firstFilePath(urls) && someFolderHasRules(m_model));
}

void RulesPage::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && takesUrls(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RulesPage::dropEvent(QDropEvent* event)
{
    // The urls are judged again at the drop, since folders and rules may have changed since the
    // drag entered.
    if (dropUrls(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace Ui
