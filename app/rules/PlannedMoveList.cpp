/*
 * Turns planned moves into row texts and draws them as a two-line list. PlannedMoveList::setPlans
 * hands the plans and the optional root to the model, whose reset makes the view read everything
 * again. The delegate then asks for the display text and OutcomeRole, and the model works both out
 * from the stored plan on each request. Nothing is cached, so the texts cannot fall out of step
 * with the plans.
 */
#include "app/rules/PlannedMoveList.h"

#include "app/theme/Fonts.h"
#include "engine/PhotoSets.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QStyledItemDelegate>

namespace Ui {

namespace PlannedMoveText {

namespace {

// A folder's path components as a file URL lists them: the leading "/" is one.
QStringList pathComponents(const QString& path)
{
    // Empty parts from leading, doubled or trailing slashes are dropped: "/home/docs/" gives "/",
    // "home", "docs".
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.startsWith(QLatin1Char('/')))
        components.prepend(QStringLiteral("/"));
    return components;
}

// The extension after the last dot: pictures and camera raw files in capitals,
// anything else (a sidecar, a movie) as the file is named.
QString followerExtension(const Engine::Sorter::FileEntry& follower)
{
    // Only the last dot counts: "IMG_1.jpg.xmp" gives "xmp", and a name without a dot gives an
    // empty extension. The lookup uses lower case, so "jpg" and "JPG" are treated alike.
    const qsizetype dot = follower.name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : follower.name.mid(dot + 1);
    const QString lower = extension.toLower();
    if (Engine::PhotoSets::pictureExtensions().contains(lower) || Engine::PhotoSets::rawExtensions().contains(lower))
        return extension.toUpper();
    return extension;
}

} // namespace

QString fileText(const Sort::PlannedMove& plan, const std::optional<QString>& root)
{
    if (!root)
        return plan.file.name;
    // The root as written, under "/private", and resolved. A folder that no
    // longer resolves keeps its own path: an empty candidate would match
    // every absolute path.
    const QString resolved = Platform::FileSystem::realPath(*root).value_or(Platform::FileSystem::standardized(*root));
    const QString candidates[] = { *root, QStringLiteral("/private") + *root, resolved };
    for (const QString& candidate : candidates) {
        // The added slash keeps a root "/a/In" from matching "/a/Inbox/x.pdf". For "/a/In/b/x.pdf"
        // the root has 5 characters, so the text from position 6 on is "b/x.pdf". The first
        // matching candidate wins.
        if (!candidate.isEmpty() && plan.file.path.startsWith(candidate + QLatin1Char('/')))
            return plan.file.path.mid(candidate.size() + 1);
    }
    return plan.file.name;
}

QString outcome(const Sort::PlannedMove& plan)
{
    QString text;
    if (plan.action == Engine::RuleAction::keep) {
        // A kept file's planned name is shown exactly as planned.
        text = QStringLiteral("→ renamed ") + plan.fileName;
    } else {
        QStringList parts = pathComponents(plan.folder);
        // Keeps the last two folder components: "/home/docs/Invoices/2026" with "a.pdf" reads
        // "Invoices/2026/a.pdf". The lower bound of 0 keeps a shorter list whole.
        parts = parts.mid(std::max<qsizetype>(0, parts.size() - 2));
        parts.append(plan.fileName);
        QString destination = parts.join(QLatin1Char('/'));
        // The title is only asked for when the file is really sorted.
        destination.replace(QStringLiteral("{title}"), QStringLiteral("✦ title"));
        text = (plan.action == Engine::RuleAction::copy ? QStringLiteral("→ copy to ") : QStringLiteral("→ "))
            + destination;
    }
    // Followers are listed by extension alone, in plan order and with repeats kept, such as " ·
    // with XMP-like" text built from each file's own ending.
    if (!plan.followers.isEmpty()) {
        QStringList extensions;
        for (const Engine::Sorter::FileEntry& follower : plan.followers)
            extensions << followerExtension(follower);
        text += QStringLiteral(" · with ") + extensions.join(QStringLiteral(", "));
    }
    if (!plan.reason.isEmpty())
        text += QStringLiteral(" · ") + plan.reason;
    return text;
}

QString tooltip(const Sort::PlannedMove& plan)
{
    QString text = plan.folder;
    // The slash is added only when the folder does not end in one, so the folder "/" gives
    // "/a.pdf" and not "//a.pdf".
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    text += plan.fileName;
    if (!plan.reason.isEmpty())
        text += QLatin1Char('\n') + plan.reason;
    return text;
}

} // namespace PlannedMoveText

void PlannedMoveModel::setPlans(const QList<Sort::PlannedMove>& plans, const std::optional<QString>& root)
{
    // Both members change inside one reset, because a new root alters the display texts even when
    // the plans stay the same.
    beginResetModel();
    m_plans = plans;
    m_root = root;
    endResetModel();
}

int PlannedMoveModel::rowCount(const QModelIndex& parent) const
{
    // A flat model has to report no children under a valid index, or views would take the rows for
    // a tree.
    return parent.isValid() ? 0 : int(m_plans.size());
}

QVariant PlannedMoveModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_plans.size())
        return {};
    const Sort::PlannedMove& plan = m_plans.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return PlannedMoveText::fileText(plan, m_root);
    case OutcomeRole:
        return PlannedMoveText::outcome(plan);
    case Qt::ToolTipRole:
        return PlannedMoveText::tooltip(plan);
    case Qt::AccessibleTextRole:
        // The outcome is drawn by the delegate and is not part of the display text, so assistive
        // tools are given both lines joined here.
        return QString(PlannedMoveText::fileText(plan, m_root) + QLatin1Char(' ') + PlannedMoveText::outcome(plan));
    default:
        return {};
    }
}

namespace {

// Two lines, each cut in the middle: the file, then its outcome in the
// caption size and the secondary colour.
class PlannedMoveDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height is both text lines plus 8 pixels, which matches the 4 pixel margins above and
    // below in paint. It does not depend on the index, as uniform item sizes require.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const int height = Fonts::lineHeight(option.fontMetrics)
            + Fonts::lineHeight(QFontMetrics(Fonts::font(Fonts::TextStyle::caption))) + 8;
        return { 200, height };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption fills in the display text, so it is cleared afterwards. The style then
        // draws just the background and selection, and the two lines are not painted over a third.
        background.text.clear();
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const QRect area = option.rect.adjusted(6, 4, -6, -4);
        const bool selected = option.state & QStyle::State_Selected;
        const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // On a selected row both lines use the highlight's text colour, since the placeholder
        // colour is meant for the normal background.
        const QColor secondary = selected ? primary : option.palette.color(QPalette::PlaceholderText);

        painter->save();
        painter->setFont(option.font);
        painter->setPen(primary);
        const QString file = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, area.width());
        QRect line = area;
        line.setHeight(Fonts::lineHeight(option.fontMetrics));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, file);

        const QFont caption = Fonts::font(Fonts::TextStyle::caption);
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        painter->setPen(secondary);
        const QString outcome = captionMetrics.elidedText(
            index.data(PlannedMoveModel::OutcomeRole).toString(), Qt::ElideMiddle, area.width());
        QRect second = area;
        // QRect::bottom() is top + height - 1, so a line at top 4 with height 18 ends at 21 and
        // the second starts at 22. The height is set after the top, because setTop moves the upper
        // edge and so changes the height.
        second.setTop(line.bottom() + 1);
        second.setHeight(Fonts::lineHeight(captionMetrics));
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, outcome);
        painter->restore();
    }
};

} // namespace

PlannedMoveList::PlannedMoveList(QWidget* parent)
    : QListView(parent)
    , m_model(new PlannedMoveModel(this))
{
    setModel(m_model);
    // setItemDelegate does not take ownership, so the list is made the delegate's parent.
    setItemDelegate(new PlannedMoveDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // The delegate cuts both lines to the row's width, so there is nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
}

void PlannedMoveList::setPlans(const QList<Sort::PlannedMove>& plans, const std::optional<QString>& root)
{
    m_model->setPlans(plans, root);
}

} // namespace Ui
