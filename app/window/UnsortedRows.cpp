/*
 * Builds the rows of the Unsorted page: the header widgets of its groups, the item model under
 * them and the delegate that paints the rest. setSections flattens the surveys into one list of
 * nodes, and a node's position in it is the internal id of its model index, so a lookup goes
 * straight from index to node. Group rows are covered by header widgets that only turn clicks into
 * signals. File rows have no widgets: their buttons are painted, and painting, clicks and tooltips
 * all take their areas from the delegate's layout. New sections replace every node at once, so an
 * index from before must not be used afterwards.
 */
#include "app/window/UnsortedRows.h"

#include "app/theme/ElidedLabel.h"
#include "app/theme/Icons.h"
#include "app/theme/DesktopWords.h"

#include <QApplication>
#include <QCursor>
#include <QFileIconProvider>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

namespace Ui {

namespace {

// A small secondary line for the headers. Its 10 pixel font matches UnsortedDelegate::captionFont,
// so captions in headers and in file rows look alike; change both together.
ElidedLabel* caption(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* label = new ElidedLabel(Qt::ElideMiddle, 1, parent);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFullText(text);
    return label;
}

QPushButton* textButton(QWidget* parent, const QString& objectName, const QString& title, const QString& help)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(title);
    button->setToolTip(help);
    return button;
}

} // namespace

// whyNotSorted does double duty: when it is set, its text appears as a caption and as the button's
// tooltip, and Sort Now is disabled; when it is not, the tooltip is empty and the button works.
MatchedHeader::MatchedHeader(qint64 count, const std::optional<QString>& whyNotSorted, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("matchedHeader"));
    const QString text = UnsortedState::matchedText(count);
    setAccessibleName(text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    m_symbol = new QLabel(this);
    m_symbol->setObjectName(QStringLiteral("matchedSymbolLabel"));
    drawSymbol();
    row->addWidget(m_symbol);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("countLabel"));
    label->setTextFormat(Qt::PlainText);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(label);
    if (whyNotSorted)
        texts->addWidget(caption(this, QStringLiteral("whyNotSortedLabel"), *whyNotSorted));
    row->addLayout(texts, 1);
    auto* sort = textButton(this, QStringLiteral("sortNowButton"), tr("Sort Now…"), whyNotSorted.value_or(QString()));
    sort->setEnabled(!whyNotSorted);
    row->addWidget(sort);
    connect(sort, &QPushButton::clicked, this, &MatchedHeader::sortNowRequested);
}

// The symbol is painted in the palette's text colour at the widget's current pixel ratio, so the
// pixmap is fixed once made and does not follow the palette by itself.
void MatchedHeader::drawSymbol()
{
    m_symbol->setPixmap(Icons::pixmap(QStringLiteral("checkmark.circle"), 16,
        palette().color(QPalette::WindowText), devicePixelRatioF()));
}

void MatchedHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Without this redraw the symbol would keep the old text colour after a switch between light
    // and dark.
    if (event->type() == QEvent::PaletteChange && m_symbol)
        drawSymbol();
}

// whyNotLeft and whyNoRule are reasons for refusing: one that is set disables its button and
// replaces the tooltip with the reason. Show has no such condition and is always enabled.
ExtensionGroupHeader::ExtensionGroupHeader(const ExtensionGroup& group, const Sort::FolderSurvey& survey,
    const std::optional<QString>& whyNotLeft, const std::optional<QString>& whyNoRule, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new QLabel(UnsortedState::groupTitle(group), this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    // By default QLabel guesses whether its text is markup; plain text keeps a title with angle
    // brackets from being read as such.
    m_title->setTextFormat(Qt::PlainText);
    texts->addWidget(m_title);
    m_names = caption(this, QStringLiteral("namesLabel"), UnsortedState::namesLine(group));
    texts->addWidget(m_names);
    // The closest rule line is there only when the survey yields one, so headers differ in height,
    // and the delegate asks each header for its size.
    if (const std::optional<QString> closest = UnsortedState::closestRuleLine(group, survey))
        texts->addWidget(caption(this, QStringLiteral("closestRuleLabel"), *closest));
    row->addLayout(texts, 1);
    auto* show = textButton(this, QStringLiteral("showButton"), DesktopWords::showInFileManager(),
        UnsortedState::showGroupHelp(group));
    // The shortcut is put between two translated pieces, so the opening bracket at the end of the
    // first and the space at the start of the second must survive any rewording.
    auto* leave = textButton(this, QStringLiteral("leaveButton"), tr("Leave These"),
        tr("Stop listing these files here until they change. New files still show (")
            + DesktopWords::keys(Qt::ControlModifier | Qt::Key_Z) + tr(" undoes)"));
    auto* add = textButton(this, QStringLiteral("addRuleButton"), tr("Add Rule…"), tr("Start a rule for these files"));
    if (whyNotLeft) {
        leave->setEnabled(false);
        leave->setToolTip(*whyNotLeft);
    }
    if (whyNoRule) {
        add->setEnabled(false);
        add->setToolTip(*whyNoRule);
    }
    row->addWidget(show);
    row->addWidget(leave);
    row->addWidget(add);
    setAccessibleName(m_title->text());
    connect(show, &QPushButton::clicked, this, &ExtensionGroupHeader::showRequested);
    connect(leave, &QPushButton::clicked, this, &ExtensionGroupHeader::leaveRequested);
    connect(add, &QPushButton::clicked, this, &ExtensionGroupHeader::addRuleRequested);
}

// An open group lists its files as rows, so the line of names would only repeat them. Hiding it
// changes the header's size hint and with it the height the row needs; UnsortedModel::touch is the
// way to have the view measure the row again.
void ExtensionGroupHeader::setOpen(bool open)
{
    m_names->setVisible(!open);
}

QString ExtensionGroupHeader::title() const
{
    return m_title->text();
}

// Gives the whole line, also when the label shows it shortened.
QString ExtensionGroupHeader::namesLine() const
{
    return m_names->fullText();
}

// Asks whether the label would show if the header did, so the answer is right even while the page
// is hidden, when isVisible() would be false.
bool ExtensionGroupHeader::showsNames() const
{
    return m_names->isVisibleTo(this);
}

// ---- The model --------------------------------------------------------

namespace {

// The folder's name is the last part of its path that is not empty, so a trailing slash does no
// harm: both "/home/a/Docs" and "/home/a/Docs/" give "Docs".
QString alreadyFiledNote(const Sort::PlannedMove& plan)
{
    const QString folderName = plan.folder.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return UnsortedModel::tr("Already filed: an identical copy is in ") + folderName
        + UnsortedModel::tr(". Tidewren leaves this one here.");
}

} // namespace

// Appends a node, works out its row among its siblings and returns its id. The parent must have
// been added before its children, because its id is used to find it here. The row passed in by the
// caller is ignored.
int UnsortedModel::add(Node node)
{
    const int id = static_cast<int>(m_nodes.size());
    if (node.parent < 0) {
        node.row = static_cast<int>(m_top.size());
        m_top.append(id);
    } else {
        // This reference is used up before the push_back below, which may move the nodes in memory
        // and leave it dangling.
        Node& parent = m_nodes[static_cast<size_t>(node.parent)];
        node.row = static_cast<int>(parent.children.size());
        parent.children.append(id);
    }
    m_nodes.push_back(std::move(node));
    return id;
}

// Adds nodes depth first, in the order they are shown: the matched group, the files already filed,
// then the extension groups. A section with two matched files, one filed file and one group of
// three gets ids 0 for the section, 1 for the matched group, 2 and 3 for its files, 4 for the
// filed one, 5 for the extension group and 6 to 8 for its files. Under the section those are rows
// 0, 1 and 2 for ids 1, 4 and 5.
void UnsortedModel::setSections(QList<Section> sections)
{
    // A reset makes the views drop their open rows, selection and index widgets, so the caller has
    // to put these back after the call.
    beginResetModel();
    m_sections = std::move(sections);
    m_nodes.clear();
    m_top.clear();
    for (qsizetype s = 0; s < m_sections.size(); ++s) {
        const Section& section = m_sections.at(s);
        const int at = static_cast<int>(s);
        // A section gets its title row even when its survey is empty. Each node below also stores
        // the section's position, which is how folder() and survey() find their way back, so
        // m_sections and m_nodes must only change together.
        const int top = add(Node { Kind::section, -1, 0, at, {}, {}, section.title, {}, {} });
        const Sort::FolderSurvey& survey = section.survey;
        if (!survey.matched.isEmpty()) {
            QList<Engine::Sorter::FileEntry> files;
            files.reserve(survey.matched.size());
            for (const Sort::PlannedMove& move : survey.matched)
                files << move.file;
            // The matched group has no extension, so "matched" takes its place and KeyRole can
            // build the key for both kinds of group in the same way. The group also keeps its own
            // list of files, which lets groupFiles() answer without walking the child rows.
            const int group = add(Node { Kind::matchedGroup, top, 0, at, {}, {},
                UnsortedState::matchedText(survey.matched.size()), QStringLiteral("matched"), files });
            for (const Engine::Sorter::FileEntry& file : files)
                add(Node { Kind::file, group, 0, at, {}, file, {}, {}, {} });
        }
        for (const Sort::PlannedMove& plan : survey.alreadyFiled)
            add(Node { Kind::filed, top, 0, at, {}, plan.file, alreadyFiledNote(plan), {}, {} });
        for (const ExtensionGroup& extensionGroup : ExtensionGroup::group(survey.unmatched)) {
            const int group = add(Node { Kind::extensionGroup, top, 0, at, {}, {},
                UnsortedState::groupTitle(extensionGroup), extensionGroup.ext, extensionGroup.files });
            for (const Engine::Sorter::FileEntry& file : extensionGroup.files)
                add(Node { Kind::file, group, 0, at, {}, file, {}, {}, {} });
        }
    }
    endResetModel();
}

// Turns away invalid indexes, those of another model and ids out of range. It cannot tell an index
// kept from before a reset, whose id may now belong to a different node. The pointer holds only
// until the next setSections.
const UnsortedModel::Node* UnsortedModel::node(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() >= m_nodes.size())
        return nullptr;
    return &m_nodes[index.internalId()];
}

// An invalid index reads as a section, a kind that carries no file and cannot be selected.
UnsortedModel::Kind UnsortedModel::kind(const QModelIndex& index) const
{
    const Node* found = node(index);
    return found ? found->kind : Kind::section;
}

Engine::Sorter::FileEntry UnsortedModel::file(const QModelIndex& index) const
{
    const Node* found = node(index);
    return found ? found->file : Engine::Sorter::FileEntry {};
}

QList<Engine::Sorter::FileEntry> UnsortedModel::groupFiles(const QModelIndex& index) const
{
    const Node* found = node(index);
    return found ? found->files : QList<Engine::Sorter::FileEntry> {};
}

QUuid UnsortedModel::folder(const QModelIndex& index) const
{
    const Node* found = node(index);
    return found ? m_sections.at(found->section).folder : QUuid();
}

// The reference points into m_sections and holds until the next setSections; an invalid index gets
// a shared empty survey instead, so there is always something to refer to.
const Sort::FolderSurvey& UnsortedModel::survey(const QModelIndex& index) const
{
    static const Sort::FolderSurvey none;
    const Node* found = node(index);
    return found ? m_sections.at(found->section).survey : none;
}

QString UnsortedModel::groupExt(const QModelIndex& index) const
{
    const Node* found = node(index);
    return found ? found->ext : QString();
}

// Walks all nodes and returns the first file or filed row with this path, or an invalid index when
// there is none. The cost grows with the number of rows, so call it per reload, not per row.
QModelIndex UnsortedModel::indexOfPath(const QString& path) const
{
    for (size_t id = 0; id < m_nodes.size(); ++id) {
        const Node& candidate = m_nodes[id];
        if ((candidate.kind == Kind::file || candidate.kind == Kind::filed) && candidate.file.path == path)
            return createIndex(candidate.row, 0, quintptr(id));
    }
    return {};
}

// Groups come in the order they are shown, since ids are given out from top to bottom.
QList<QModelIndex> UnsortedModel::groups() const
{
    QList<QModelIndex> found;
    for (size_t id = 0; id < m_nodes.size(); ++id) {
        const Node& candidate = m_nodes[id];
        if (candidate.kind == Kind::matchedGroup || candidate.kind == Kind::extensionGroup)
            found << createIndex(candidate.row, 0, quintptr(id));
    }
    return found;
}

// The row's data is unchanged, but its height comes from a header widget that the model knows
// nothing about. Announcing a new size hint makes the view ask the delegate again.
void UnsortedModel::touch(const QModelIndex& index)
{
    if (node(index))
        Q_EMIT dataChanged(index, index, { Qt::SizeHintRole });
}

// The row is looked up in the list of children, and the id found there goes into the index. Rows
// or columns out of range give an invalid index, as views expect.
QModelIndex UnsortedModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QList<int>* rows = &m_top;
    if (parent.isValid()) {
        const Node* found = node(parent);
        if (!found)
            return {};
        rows = &found->children;
    }
    if (row >= rows->size())
        return {};
    return createIndex(row, 0, quintptr(rows->at(row)));
}

// A child stores its parent's id, and the parent stores its own row, so both parts of the index
// are at hand without a search. Sections have parent -1 and so sit at the top.
QModelIndex UnsortedModel::parent(const QModelIndex& child) const
{
    const Node* found = node(child);
    if (!found || found->parent < 0)
        return {};
    return createIndex(m_nodes[static_cast<size_t>(found->parent)].row, 0, quintptr(found->parent));
}

int UnsortedModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_top.size());
    const Node* found = node(parent);
    return found && parent.column() == 0 ? static_cast<int>(found->children.size()) : 0;
}

int UnsortedModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Files show their name and everything else its text. For a filed file the text is the note, which
// is handed out as the caption instead.
QVariant UnsortedModel::data(const QModelIndex& index, int role) const
{
    const Node* found = node(index);
    if (!found)
        return {};
    const bool isFile = found->kind == Kind::file || found->kind == Kind::filed;
    switch (role) {
    case Qt::DisplayRole:
        return isFile ? found->file.name : found->text;
    case Qt::AccessibleTextRole:
        // A screen reader gets name and note together, as the reason a filed file stays is
        // otherwise only painted.
        if (found->kind == Kind::filed)
            return QString(found->file.name + QStringLiteral(", ") + found->text);
        return isFile ? found->file.name : found->text;
    case Qt::ToolTipRole:
        return isFile ? QVariant(found->file.path) : QVariant();
    case KindRole:
        return static_cast<int>(found->kind);
    case PathRole:
        return isFile ? QVariant(found->file.path) : QVariant();
    case KeyRole:
        if (found->kind == Kind::matchedGroup || found->kind == Kind::extensionGroup)
            return UnsortedState::groupKey(m_sections.at(found->section).folder, found->ext);
        return {};
    case CaptionRole:
        if (found->kind == Kind::filed)
            return found->text;
        if (found->kind == Kind::file)
            return DesktopWords::fileSize(found->file.size);
        return {};
    default:
        return {};
    }
}

// Only file rows can be selected. Sections and groups stay enabled, so they are not drawn greyed
// out.
Qt::ItemFlags UnsortedModel::flags(const QModelIndex& index) const
{
    const Node* found = node(index);
    if (!found)
        return Qt::NoItemFlags;
    if (found->kind == Kind::file || found->kind == Kind::filed)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

// ---- The delegate -----------------------------------------------------

namespace {

constexpr int kMargin = 4;
constexpr int kIcon = 16;
constexpr int kButton = 24;

UnsortedModel::Kind kindOf(const QModelIndex& index)
{
    return static_cast<UnsortedModel::Kind>(index.data(UnsortedModel::KindRole).toInt());
}

} // namespace

// The view is also the parent and so deletes the delegate. It must not be null, as measuring and
// painting use it without a check.
UnsortedDelegate::UnsortedDelegate(QTreeView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

QFont UnsortedDelegate::captionFont(const QFont& font)
{
    QFont caption = font;
    caption.setPixelSize(10);
    return caption;
}

QString UnsortedDelegate::showButtonText() const
{
    return DesktopWords::showInFileManager();
}

// The one source of the areas within a file row. paint, editorEvent and helpEvent must pass the
// same rectangle, kind and font, or clicks would miss the buttons as drawn.
UnsortedDelegate::Layout UnsortedDelegate::layout(const QRect& rect, UnsortedModel::Kind kind, const QFont& font) const
{
    Layout parts;
    const QRect inner = rect.adjusted(kMargin, 2, -kMargin, -2);
    parts.icon = QRect(inner.left(), inner.center().y() - kIcon / 2 + 1, kIcon, kIcon);
    // QRect::right() is the last pixel inside, so one is added to get the edge. For a row at 0, 0
    // of 400 by 40, the inner area spans 4 to 395 and the edge is 396: the show button starts at
    // 372, the preview button at 346, and the name runs from 28 for 310 pixels.
    int right = inner.right() + 1;
    if (kind == UnsortedModel::Kind::file) {
        parts.show = QRect(right - kButton, inner.center().y() - kButton / 2 + 1, kButton, kButton);
        parts.preview = parts.show.translated(-kButton - 2, 0);
        right = parts.preview.left();
    } else {
        // A filed row has one push button with text, whose size depends on style, font and
        // language, so the style is asked for it.
        QStyleOptionButton button;
        button.text = showButtonText();
        button.fontMetrics = QFontMetrics(font);
        const QSize size = m_view->style()->sizeFromContents(QStyle::CT_PushButton, &button,
            QSize(button.fontMetrics.horizontalAdvance(button.text), button.fontMetrics.height()), m_view);
        parts.show = QRect(right - size.width(), inner.center().y() - size.height() / 2 + 1, size.width(), size.height());
        right = parts.show.left();
    }
    // Each text line gets its font's full height, descenders and underscores included.
    const int nameHeight = QFontMetrics(font).height();
    const int captionHeight = QFontMetrics(captionFont(font)).height();
    const int left = parts.icon.right() + 1 + 8;
    // Name and caption are centred as one block. With 36 pixels inside and lines of 17 and 12, the
    // block starts 3 below the inner top; when there is no room to spare it starts right at the
    // top.
    const int top = inner.top() + std::max(0, (inner.height() - nameHeight - captionHeight) / 2);
    parts.name = QRect(left, top, std::max(0, right - 8 - left), nameHeight);
    parts.caption = QRect(left, top + nameHeight, parts.name.width(), captionHeight);
    return parts;
}

// File and group fallback rows ask for no width, because their text is shortened to whatever room
// there is.
QSize UnsortedDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics metrics(option.font);
    switch (kindOf(index)) {
    case UnsortedModel::Kind::section: {
        QFont bold = option.font;
        bold.setWeight(QFont::DemiBold);
        return { QFontMetrics(bold).horizontalAdvance(index.data().toString()), QFontMetrics(bold).height() + 12 };
    }
    case UnsortedModel::Kind::matchedGroup:
    case UnsortedModel::Kind::extensionGroup:
        // The height follows the header widget once one is set on the row; until then one line of
        // text plus 8 has to do.
        if (const QWidget* header = m_view->indexWidget(index))
            return header->sizeHint();
        return { 0, metrics.height() + 8 };
    case UnsortedModel::Kind::file:
    case UnsortedModel::Kind::filed: {
        const int texts = metrics.height() + QFontMetrics(captionFont(option.font)).height();
        // Only the button's height is taken from this layout, and it does not depend on the
        // rectangle, so the numbers passed are arbitrary.
        const int controls = kindOf(index) == UnsortedModel::Kind::file
            ? kButton
            : layout(QRect(0, 0, 400, 40), UnsortedModel::Kind::filed, option.font).show.height();
        // The 4 added pixels are the 2 that layout takes off at top and bottom. Lines of 17 and 12
        // give 29, more than the 24 of a button, so the row is 33 high.
        return { 0, std::max(texts, controls) + 4 };
    }
    }
    return {};
}

QIcon UnsortedDelegate::fileIcon(const QString& name) const
{
    // One icon per type, as the file manager shows it; the type comes from
    // the name alone, so drawing a row never opens its file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // Icons are kept by type, so a thousand files of one type cost a single theme lookup.
    const auto found = m_icons.constFind(type.name());
    if (found != m_icons.cend())
        return *found;
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    m_icons.insert(type.name(), icon);
    return icon;
}

void UnsortedDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const UnsortedModel::Kind kind = kindOf(index);
    // The background, the selection and the focus frame, without the text.
    const QString text = opt.text;
    // The text was saved above because the style must not draw it: name and caption have their own
    // places, which the style knows nothing about.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (kind == UnsortedModel::Kind::matchedGroup || kind == UnsortedModel::Kind::extensionGroup)
        return; // the header widget draws itself over it

    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor textColor = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    if (kind == UnsortedModel::Kind::section) {
        QFont bold = opt.font;
        bold.setWeight(QFont::DemiBold);
        painter->setFont(bold);
        painter->setPen(textColor);
        // sizeHint gives a section 12 pixels more than its text. Drawn at the bottom with 2 left
        // below, the title gets 10 of them above it, which sets it apart from the section before.
        const QRect area = opt.rect.adjusted(kMargin, 0, -kMargin, -2);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
            QFontMetrics(bold).elidedText(text, Qt::ElideRight, area.width()));
        painter->restore();
        return;
    }

    const Layout parts = layout(opt.rect, kind, opt.font);
    const QIcon icon = kind == UnsortedModel::Kind::file ? fileIcon(text) : Icons::icon(QStringLiteral("doc.on.doc"));
    icon.paint(painter, parts.icon);
    painter->setFont(opt.font);
    painter->setPen(textColor);
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(opt.font).elidedText(text, Qt::ElideMiddle, parts.name.width()));
    const QFont caption = captionFont(opt.font);
    painter->setFont(caption);
    // The placeholder colour is meant for the normal background, so on a selected row the caption
    // takes the highlighted text colour.
    painter->setPen(selected ? textColor : opt.palette.color(group, QPalette::PlaceholderText));
    painter->drawText(parts.caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(caption).elidedText(index.data(UnsortedModel::CaptionRole).toString(), Qt::ElideMiddle,
            parts.caption.width()));

    // The option only says that the pointer is over the row. Which button it is over has to be
    // found from the cursor, in viewport coordinates like the row's rectangle.
    const QPoint pointer = m_view->viewport()->mapFromGlobal(QCursor::pos());
    const bool rowHovered = opt.state & QStyle::State_MouseOver;
    if (kind == UnsortedModel::Kind::file) {
        for (const auto& [rect, symbol] : { std::pair { parts.preview, QStringLiteral("eye") },
                 std::pair { parts.show, QStringLiteral("folder") } }) {
            if (rowHovered && rect.contains(pointer)) {
                QStyleOptionToolButton panel;
                panel.rect = rect;
                panel.palette = opt.palette;
                panel.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver
                    | QStyle::State_AutoRaise;
                style->drawPrimitive(QStyle::PE_PanelButtonTool, &panel, painter, widget);
            }
            // Taking 4 off each side of the 24 pixel button leaves a 16 pixel symbol, the size of
            // the file icon.
            Icons::icon(symbol).paint(painter, rect.adjusted(4, 4, -4, -4));
        }
    } else {
        QStyleOptionButton button;
        button.rect = parts.show;
        button.text = showButtonText();
        button.palette = opt.palette;
        button.fontMetrics = QFontMetrics(opt.font);
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        if (rowHovered && parts.show.contains(pointer))
            button.state |= QStyle::State_MouseOver;
        painter->setFont(opt.font);
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }
    painter->restore();
}

// Makes the painted buttons work. Returning true means the click was used up; false leaves it to
// the view, as for a click on the name.
bool UnsortedDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    const UnsortedModel::Kind kind = kindOf(index);
    if (kind != UnsortedModel::Kind::file && kind != UnsortedModel::Kind::filed)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // Only the two mouse event types get past the check above, which makes this cast valid.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Layout parts = layout(option.rect, kind, option.font);
    const QPoint at = mouse->position().toPoint();
    const bool onPreview = kind == UnsortedModel::Kind::file && parts.preview.contains(at);
    const bool onShow = parts.show.contains(at);
    if (!onPreview && !onShow)
        return false;
    // A double click on a button is two clicks on it, not a preview of the row.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (onPreview)
            Q_EMIT previewRequested(index.data(UnsortedModel::PathRole).toString());
        else
            Q_EMIT showRequested(index);
    }
    // The double click event is used up without a signal, so the view does not go on to activate
    // the row. The two releases around it have each sent theirs.
    return true;
}

// The tooltip depends on the spot within the row: a button explains itself, and the rest of the
// row shows the file's full path, which the shortened name may not tell.
bool UnsortedDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    const UnsortedModel::Kind kind = kindOf(index);
    if (event->type() != QEvent::ToolTip || (kind != UnsortedModel::Kind::file && kind != UnsortedModel::Kind::filed))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Layout parts = layout(option.rect, kind, option.font);
    QString help = index.data(Qt::ToolTipRole).toString();
    if (kind == UnsortedModel::Kind::file && parts.preview.contains(event->pos()))
        help = tr("Look at this file (Space)");
    else if (parts.show.contains(event->pos()))
        help = kind == UnsortedModel::Kind::file ? DesktopWords::showFileHelp() : DesktopWords::showToKeepOrTrashHelp();
    QToolTip::showText(event->globalPos(), help, view);
    return true;
}

} // namespace Ui
