/*
 * Shows the lead record of one move group as a card and offers to undo the move or show the file.
 * The constructor builds the labels empty and ends with setGroup, which fills them; later calls
 * refill the same widgets. The buttons act on the record held in m_lead when they are clicked, so
 * a new group redirects them without new connections. Whether the file is still at its destination
 * decides between the time line and a note, and is passed on to the Undo button.
 */
#include "app/popover/ReceiptCard.h"

#include "app/popover/MovedList.h"
#include "app/popover/PopoverState.h"
#include "app/shell/AppModel.h"
#include "app/shell/HistoryCounts.h"
#include "app/store/Models.h"
#include "app/theme/DesktopWords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Ui::Popover {

namespace {

// The watched folder's name when the file came straight from one.
std::optional<QString> watchedNameOf(Shell::AppModel& model, const Store::MoveRecord& record)
{
    // Compares the file's immediate parent with each watched path as text. A file from
    // "/a/Downloads/sub" does not match a watched "/a/Downloads"; the result is then empty and
    // sourceFolderText falls back to a short path.
    const QString sourceFolder = QFileInfo(record.sourcePath()).path();
    for (const Store::WatchedFolder* folder : model.folders()) {
        if (folder->path() == sourceFolder)
            return folder->displayName();
    }
    return std::nullopt;
}

} // namespace

// The widgets are made without a parent and adopted as the layouts take them. The titles' layout
// is a member because setGroup may add the note to it long after construction.
ReceiptCard::ReceiptCard(
    Shell::AppModel& model, const PopoverMoveGroup& group, const Actions& actions, QWidget* parent, Place place)
    : QWidget(parent)
    , m_model(model)
    , m_actions(actions)
    , m_place(place)
    , m_titles(bare(new QVBoxLayout, 1))
    , m_tile(new FileIconTile(QString(), false, true))
    , m_title(new RoleText(QString(), systemFont(12, QFont::DemiBold), Role::label, Qt::ElideMiddle))
    , m_sorted(new RoleText(QString(), systemFont(11), Role::accentText, Qt::ElideRight))
    , m_from(new RoleText(QString(), pathFont(), Role::label, Qt::ElideLeft))
    , m_to(new RoleText(QString(), pathFont(), Role::label, Qt::ElideLeft))
    , m_rule(new RoleText(QString(), pathFont(), Role::label, Qt::ElideLeft))
    , m_undo(new PopoverButton(tr("Undo"), PopoverButton::Style::prominent, systemFont(12, QFont::DemiBold)))
{
    setObjectName(QStringLiteral("receiptCard"));
    auto* outer = bare(new QVBoxLayout(this), 0);
    outer->setContentsMargins(8, 0, 8, 0);
    auto* card = new Card(Role::cardFill, Role::cardStroke, 10);
    outer->addWidget(card);
    auto* column = bare(new QVBoxLayout(card), 10);
    column->setContentsMargins(12, 12, 12, 12);

    auto* head = bare(new QHBoxLayout, 12);
    head->addWidget(m_tile);
    m_titles->addWidget(m_title);
    m_titles->addWidget(m_sorted);
    head->addLayout(m_titles, 1);
    column->addLayout(head);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    const QList<std::pair<QString, RoleText*>> rows { { tr("From"), m_from }, { tr("To"), m_to }, { tr("Rule"), m_rule } };
    for (int index = 0; index < rows.size(); ++index) {
        grid->addWidget(new RoleText(rows[index].first, systemFont(11), Role::accentText, Qt::ElideNone), index, 0);
        grid->addWidget(rows[index].second, index, 1);
    }
    // The value column takes all spare width, so long paths are cut in their own column and the
    // captions stay whole.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto* buttons = bare(new QHBoxLayout, 8);
    m_undo->setObjectName(QStringLiteral("undoButton"));
    // The lead is read at the click, not when connecting, so the button undoes the set shown at
    // that moment.
    connect(m_undo, &QAbstractButton::clicked, this, [this] {
        if (m_lead)
            undo(m_model, m_lead);
    });
    auto* reveal = new PopoverButton(DesktopWords::showInFileManager(), PopoverButton::Style::warm, systemFont(12));
    reveal->setObjectName(QStringLiteral("showInFileManagerButton"));
    connect(reveal, &QAbstractButton::clicked, this, [this] {
        if (m_lead)
            m_model.revealMovedFile(*m_lead);
    });
    buttons->addWidget(m_undo);
    buttons->addWidget(reveal);
    buttons->addStretch();
    column->addLayout(buttons);
    // Has to come last: it writes to the widgets made above, and the title and path labels are
    // empty until it runs.
    setGroup(group);
}

// The group must have a lead, which is dereferenced unchecked. Safe to repeat with the same or
// another group, since it sets each label and visibility anew.
void ReceiptCard::setGroup(const PopoverMoveGroup& group)
{
    Store::MoveRecord& lead = *group.lead;
    m_lead = &lead;
    const bool exists = Shell::History::destinationExists(lead);
    const QString title = group.title();
    const QString to = destinationFolderText(lead, QDir::homePath());
    m_tile->setFile(lead.fileName(), false);
    m_title->setText(title);
    // The text is left alone when the file is gone, because the line is hidden just below.
    if (exists)
        m_sorted->setText(tr("Sorted ") + ago(m_model, lead.date()));
    m_sorted->setVisible(exists);
    // The note is built once, on the first set whose file is gone. Afterwards it is shown or
    // hidden in turn with the time line, so exactly one of the two is visible.
    if (!exists && !m_note) {
        m_note = new MovedAgainNote(m_model, Role::accentText, m_actions, m_place == Place::popover);
        m_titles->addWidget(m_note);
    }
    if (m_note)
        m_note->setVisible(!exists);
    m_from->setText(sourceFolderText(lead, watchedNameOf(m_model, lead), QDir::homePath()));
    m_to->setText(to);
    m_rule->setText(lead.ruleName());
    offerUndo(m_undo, m_model, exists);
    // Reuses the title and destination shown above, so a screen reader hears the same words that
    // are on the card.
    setAccessibleName(tr("Newest move: ") + title + tr(", to ") + to + tr(", rule ") + lead.ruleName());
}

} // namespace Ui::Popover
