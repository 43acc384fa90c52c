/*
 * Fills the strip above the popover's lists with one of four forms. Each call of setGroups asks
 * the model for a put-back and the current tab, lets receiptForm choose, then creates the chosen
 * form if it is needed for the first time, hands it the data and hides the others. The compact
 * receipt and the put-back row hold the record they show, and their links pass it to undo or to
 * the model's redo. Hidden forms stay in the layout for later use.
 */
#include "app/popover/ReceiptSlot.h"

#include "app/popover/MovedList.h"
#include "app/popover/ReceiptCard.h"
#include "app/shell/AppModel.h"
#include "app/shell/HistoryCounts.h"
#include "app/store/Models.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Ui::Popover {

namespace {

// The compact receipt's and the put-back row's card: 8 × 10 inside, 8 outside, no border.
Card* rowCard(QWidget* owner, int spacing, QBoxLayout** row)
{
    // Installs the owner's outer layout, so call it once for each owner and before it has another:
    // a widget takes a single layout. The row to fill comes back through the pointer argument.
    auto* outer = bare(new QVBoxLayout(owner), 0);
    outer->setContentsMargins(8, 0, 8, 0);
    auto* card = new Card(Role::cardFill, std::nullopt, 7);
    outer->addWidget(card);
    *row = bare(new QHBoxLayout(card), spacing);
    (*row)->setContentsMargins(10, 8, 10, 8);
    return card;
}

} // namespace

// Builds an empty receipt; setGroup has to follow before it has a record to show or undo. The text
// column takes the spare width, and the title is cut in the middle so that its start and its
// extension stay readable.
CompactReceipt::CompactReceipt(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tile(new FileIconTile(QString(), false, true))
    , m_title(new RoleText(QString(), systemFont(12, QFont::DemiBold), Role::label, Qt::ElideMiddle))
    , m_destination(new DestinationLine(Role::accentText))
    , m_undo(link(tr("Undo"), 12, QFont::DemiBold))
{
    setObjectName(QStringLiteral("compactReceipt"));
    QBoxLayout* row = nullptr;
    rowCard(this, 12, &row);
    row->addWidget(m_tile);
    auto* column = bare(new QVBoxLayout, 1);
    column->addWidget(m_title);
    column->addWidget(m_destination);
    row->addLayout(column, 1);
    m_undo->setObjectName(QStringLiteral("undoButton"));
    connect(m_undo, &QAbstractButton::clicked, this, [this] {
        if (m_lead)
            undo(m_model, m_lead);
    });
    row->addWidget(m_undo);
}

// Needs a group with a lead. The held record is replaced along with the texts, so Undo applies to
// the move on show.
void CompactReceipt::setGroup(const PopoverMoveGroup& group)
{
    Store::MoveRecord& lead = *group.lead;
    m_lead = &lead;
    m_tile->setFile(lead.fileName(), false);
    m_title->setText(group.title());
    m_destination->setMove(m_model, lead);
    offerUndo(m_undo, m_model, Shell::History::destinationExists(lead));
    setAccessibleName(tr("Newest move: ") + group.title() + tr(", to ") + destinationFolderText(lead, QDir::homePath()));
}

PutBackRow::PutBackRow(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_text(new RoleText(QString(), systemFont(12), Role::label, Qt::ElideRight))
{
    setObjectName(QStringLiteral("putBackRow"));
    QBoxLayout* row = nullptr;
    rowCard(this, 8, &row);
    row->addWidget(m_text, 1);
    auto* redo = link(tr("Redo"), 12);
    redo->setObjectName(QStringLiteral("redoButton"));
    connect(redo, &QAbstractButton::clicked, this, [this] {
        // The held move is read at the click, so Redo follows the latest setMove.
        if (m_move)
            m_model.redoPutBack(m_move);
    });
    row->addWidget(redo);
}

// The same sentence serves as the visible text and the accessible name.
void PutBackRow::setMove(Store::MoveRecord& move)
{
    m_move = &move;
    const QString text = tr("Put back in ") + putBackFolderName(move);
    m_text->setText(text);
    setAccessibleName(text);
}

// Adds no form yet: the slot stays empty until the first setGroups.
ReceiptSlot::ReceiptSlot(Shell::AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
    , m_layout(bare(new QVBoxLayout(this), 0))
{
    setObjectName(QStringLiteral("receiptSlot"));
}

QString ReceiptSlot::emptyText(const Shell::AppModel& model)
{
    return model.whyNothingSorts().value_or(
        tr("Nothing sorted yet. Drop a file in Downloads to see Tidewren work."));
}

// Call this after a change of the groups, the tab or the put-back, because the slot reads the last
// two from the model here and does not watch them itself.
void ReceiptSlot::setGroups(const QList<PopoverMoveGroup>& groups)
{
    // An undo under way leaves its record "moved" until its files are back:
    // the row offers to put back only what went back.
    Store::MoveRecord* putBack = m_model.popoverPutBack();
    const bool wentBack = putBack && putBack->status() == Store::MoveStatus::undone;
    switch (receiptForm(wentBack, !groups.isEmpty(), m_model.popoverTab())) {
    case ReceiptForm::putBack:
        if (!m_putBack) {
            m_putBack = new PutBackRow(m_model);
            m_layout->addWidget(m_putBack);
        }
        // The pointer is not null here: this form is chosen when wentBack is true, and that
        // requires a record.
        m_putBack->setMove(*putBack);
        showOnly(m_putBack);
        break;
    case ReceiptForm::empty:
        if (!m_empty) {
            auto* text = new WrappedText(emptyText(m_model), systemFont(12), Role::secondaryLabel);
            text->setObjectName(QStringLiteral("nothingSortedLabel"));
            text->setAccessibleName(tr("Nothing sorted yet"));
            // Keeps the padded wrapper and not the text itself, so that hiding the form takes its
            // margins away too.
            m_empty = padded(text, 14, 0, 14, 0);
            m_layout->addWidget(m_empty);
        }
        showOnly(m_empty);
        break;
    case ReceiptForm::compact:
        if (!m_compact) {
            m_compact = new CompactReceipt(m_model);
            m_layout->addWidget(m_compact);
        }
        // A first group exists, because receiptForm answers empty when there are none. The
        // constructor takes no group, so this call is needed for a new receipt as well.
        m_compact->setGroup(groups.first());
        showOnly(m_compact);
        break;
    case ReceiptForm::card:
        if (!m_card) {
            // The card's constructor already applies the group, which is why setGroup is called
            // for an existing card alone.
            m_card = new ReceiptCard(m_model, groups.first(), m_actions);
            m_layout->addWidget(m_card);
        } else {
            m_card->setGroup(groups.first());
        }
        showOnly(m_card);
        break;
    }
}

// Expects a form that exists. Those not made yet are skipped, and the others are hidden before the
// wanted one is shown, so two forms do not take up space together.
void ReceiptSlot::showOnly(QWidget* shown)
{
    // The casts give the list a single element type, without which the loop would not compile.
    for (QWidget* form : { static_cast<QWidget*>(m_putBack), m_empty, static_cast<QWidget*>(m_compact),
             static_cast<QWidget*>(m_card) }) {
        if (form && form != shown)
            form->hide();
    }
    shown->show();
}

} // namespace Ui::Popover
