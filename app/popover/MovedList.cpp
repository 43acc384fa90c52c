/*
 * Shows the move sets that follow the newest one, as a fixed number of rows that are filled, shown
 * or hidden in place. MovedList hands each row its group; the row checks whether the lead's file
 * is still at its destination and shows either the destination line or the moved-again note.
 * Clicks go through the shared undo() and openHistory(), so the rows change no records themselves.
 */
#include "app/popover/MovedList.h"

#include "app/popover/PopoverState.h"
#include "app/shell/AppModel.h"
#include "app/shell/HistoryCounts.h"
#include "app/store/Models.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Ui::Popover {

namespace {

// The popover shows the second to the fourth move set under the receipt.
constexpr int maxRows = 3;

} // namespace

HistoryLink::HistoryLink(Shell::AppModel& model, Actions actions, QWidget* parent)
    : PopoverButton(tr("open History"), Style::link, systemFont(11), parent)
{
    setObjectName(QStringLiteral("openHistoryButton"));
    // The model is captured by reference and must outlive the link; the actions are copied, so the
    // caller's may go away.
    connect(this, &QAbstractButton::clicked, this, [&model, actions] { openHistory(model, false, actions); });
}

DestinationLine::DestinationLine(Role role, QWidget* parent)
    : QWidget(parent)
    , m_folder(new RoleText(QString(), pathFont(), role, Qt::ElideLeft))
    , m_ago(new RoleText(QString(), systemFont(11), role, Qt::ElideNone))
{
    auto* layout = bare(new QHBoxLayout(this), 4);
    layout->addWidget(new RoleText(QStringLiteral("→"), pathFont(), role, Qt::ElideNone));
    // The folder may be squeezed below its preferred width, and eliding on the left keeps the
    // innermost folder name readable. The stretch at the end takes spare width, so the age stays
    // right behind the folder.
    m_folder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(m_folder, 0);
    layout->addWidget(m_ago);
    layout->addStretch(1);
}

void DestinationLine::setMove(const Shell::AppModel& model, const Store::MoveRecord& lead)
{
    m_folder->setText(destinationFolderText(lead, QDir::homePath()));
    // The age is worked out at this call and does not advance by itself; setMove() has to run
    // again to renew it.
    m_ago->setText(QStringLiteral(" · ") + ago(model, lead.date()));
}

MovedAgainNote::MovedAgainNote(
    Shell::AppModel& model, Role role, const Actions& actions, bool linkToHistory, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = bare(new QHBoxLayout(this), 4);
    if (linkToHistory) {
        layout->addWidget(new RoleText(tr("Moved again since,"), systemFont(11), role, Qt::ElideNone));
        layout->addWidget(new HistoryLink(model, actions));
    } else {
        layout->addWidget(new RoleText(tr("Moved again since it was sorted"), systemFont(11), role, Qt::ElideNone));
    }
    layout->addStretch();
}

MoveRow::MoveRow(Shell::AppModel& model, const Actions& actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tile(new FileIconTile(QString(), false, false))
    , m_title(new RoleText(QString(), systemFont(12, QFont::Medium), Role::label, Qt::ElideMiddle))
    , m_destination(new DestinationLine(Role::secondaryLabel))
    , m_note(new MovedAgainNote(model, Role::secondaryLabel, actions))
    , m_undo(link(tr("Undo"), 12))
{
    setObjectName(QStringLiteral("moveRow"));
    auto* line = bare(new QHBoxLayout(this), 12);
    line->setContentsMargins(6, 5, 6, 5);
    line->addWidget(m_tile);
    auto* column = bare(new QVBoxLayout, 1);
    column->addWidget(m_title);
    column->addWidget(m_destination);
    column->addWidget(m_note);
    // The labels in the column get this row as their parent only here, when the column joins the
    // row's layout.
    line->addLayout(column, 1);
    m_undo->setObjectName(QStringLiteral("moveRowUndoButton"));
    connect(m_undo, &QAbstractButton::clicked, this, [this] {
        // The lead is read at the click, not captured, because the row is reused for other groups.
        // Until setGroup() has run there is nothing to undo.
        if (m_lead)
            undo(m_model, m_lead);
    });
    line->addWidget(m_undo);
}

// The group must have a lead, as those made by PopoverMoveGroup::groups() do.
void MoveRow::setGroup(const PopoverMoveGroup& group)
{
    Store::MoveRecord& lead = *group.lead;
    m_lead = &lead;
    // Checked once, so that the line, the note and Undo agree with each other. When the file is
    // gone, the destination line keeps its old text but is hidden.
    const bool exists = Shell::History::destinationExists(lead);
    m_tile->setFile(lead.fileName(), false);
    m_title->setText(group.title());
    if (exists)
        m_destination->setMove(m_model, lead);
    m_destination->setVisible(exists);
    m_note->setVisible(!exists);
    offerUndo(m_undo, m_model, exists);
    setAccessibleName(group.title() + tr(", to ") + destinationFolderText(lead, QDir::homePath()));
}

MovedList::MovedList(Shell::AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("movedList"));
    auto* layout = bare(new QVBoxLayout(this), 4);
    layout->setContentsMargins(8, 0, 8, 0);
    // All rows are made up front and start hidden, so setGroups() can index m_rows up to maxRows
    // without a check.
    for (int index = 0; index < maxRows; ++index) {
        auto* row = new MoveRow(m_model, m_actions);
        row->hide();
        layout->addWidget(row);
        m_rows.append(row);
    }
    auto* all = link(tr("Show All in History"), 12);
    all->setObjectName(QStringLiteral("showAllInHistoryButton"));
    connect(all, &QAbstractButton::clicked, this, [this] { openHistory(m_model, false, m_actions); });
    layout->addWidget(padded(all, 6, 0, 6, 0), 0, Qt::AlignLeft);
}

void MovedList::setGroups(const QList<PopoverMoveGroup>& groups)
{
    for (int index = 0; index < maxRows; ++index) {
        // Group 0 is skipped because it is shown above the list. With three groups, rows 0 and 1
        // take groups 1 and 2 and row 2 is hidden; with one group or none, all rows are hidden.
        const qsizetype groupIndex = index + 1;
        MoveRow* row = m_rows[index];
        if (groupIndex < groups.size()) {
            row->setGroup(groups[groupIndex]);
            row->show();
        } else {
            row->hide();
        }
    }
}

} // namespace Ui::Popover
