#include "app/window/HistoryReceiptArea.h"

#include "app/history/HistoryReceipt.h"
#include "app/popover/ReceiptCard.h"
#include "app/shell/AppModel.h"
#include "app/shell/HistoryCounts.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/Grid.h"
#include "engine/PopoverText.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <utility>

namespace Ui {

HistoryReceiptArea::HistoryReceiptArea(Shell::AppModel& model, QWidget* page, QWidget* before, QTreeView* table,
    std::function<const HistoryMemo&()> memo)
    : QObject(page)
    , m_model(model)
    , m_page(page)
    , m_before(before)
    , m_table(table)
    , m_memo(std::move(memo))
{
    // The card keeps to the leading side, at most 640 wide; the trailing
    // stretch takes the rest of the row.
    m_box = new QWidget(page);
    m_box->setObjectName(QStringLiteral("receiptBox"));
    GridProbes::gridArea(m_box, QStringLiteral("history-receipt"), 4);
    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(20, 12, 20, 8);
    row->setSpacing(0);
    row->addStretch(0);
    m_box->hide();
}

std::optional<PopoverMoveGroup> HistoryReceiptArea::groupOf(const std::optional<Store::PersistentID>& record) const
{
    QList<Store::MoveRecord*> members;
    for (const Store::PersistentID& id : HistoryReceipt::members(m_memo(), record)) {
        // Only these few are looked up: the card never needs the whole History loaded.
        Store::MoveRecord* member = m_model.container().record<Store::MoveRecord>(id);
        if (member && member->status() == Store::MoveStatus::moved)
            members.append(member);
    }
    PopoverMoveGroup::sortMembersByFileName(members);
    Store::MoveRecord* lead = PopoverMoveGroup::pickLead(members);
    if (!lead)
        return std::nullopt;
    return PopoverMoveGroup { lead, members };
}

bool HistoryReceiptArea::canUndo(const std::optional<Store::PersistentID>& record) const
{
    // As the card has it: a set whose lead is no longer where it was moved
    // to ("Moved again since") has nothing to put back.
    const std::optional<PopoverMoveGroup> group = groupOf(record);
    return group && Shell::History::destinationExists(*group->lead);
}

void HistoryReceiptArea::setPressed(bool pressed)
{
    m_pressed = pressed;
    catchUp();
}

void HistoryReceiptArea::setMenuUp(bool up)
{
    m_menuUp = up;
    catchUp();
}

void HistoryReceiptArea::catchUp()
{
    if (!waits() && std::exchange(m_waiting, false))
        update();
}

void HistoryReceiptArea::clear()
{
    m_shown.clear();
    if (m_card) {
        m_card->deleteLater();
        m_card = nullptr;
    }
    m_box->hide();
}

void HistoryReceiptArea::update()
{
    // Moved while the table still handles a press, the rows would bring
    // another row under the pointer than the one pressed (near the top the
    // row cannot be kept in place), or start a drag; moved while a row's
    // menu is up, they would leave the menu beside another row than its own.
    if (waits()) {
        m_waiting = true;
        return;
    }
    const std::optional<PopoverMoveGroup> group = groupOf(m_model.selectedMove());
    // Made again only when what it shows changed: a keystroke or a repaint leaves it be.
    QStringList shown;
    if (group) {
        shown << QString::number(group->lead->id().row);
        for (const Store::MoveRecord* member : group->members)
            shown << QString::number(member->id().row);
        shown << Engine::PopoverText::ago(group->lead->date(), m_model.clock().now())
              << QString::number(Shell::History::destinationExists(*group->lead));
    }
    if (shown == m_shown && (m_card != nullptr) == group.has_value())
        return;
    m_shown = shown;
    // The card pushes the table down (or lets it up): the selected row,
    // likely under the pointer that selected it, stays where it is on screen.
    const QModelIndex selected = m_table->currentIndex();
    const QRect before = m_table->visualRect(selected);
    const bool anchored = m_page->isVisible() && selected.isValid() && before.isValid()
        && m_table->viewport()->rect().intersects(before);
    const int anchorY = anchored ? m_table->viewport()->mapTo(m_page, before.topLeft()).y() : 0;
    // A table at its end (the oldest record in view) stays at its end.
    QScrollBar* bar = m_table->verticalScrollBar();
    const bool atEnd = m_page->isVisible() && bar->maximum() > 0 && bar->value() == bar->maximum();
    if (m_card) {
        // Its own Undo may be what brought us here.
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    if (group) {
        // On the History page already: a file moved on since is not sent to History.
        m_card = new Popover::ReceiptCard(m_model, *group, {}, nullptr, Popover::ReceiptCard::Place::historyPage);
        m_card->setMaximumWidth(640);
        static_cast<QHBoxLayout*>(m_box->layout())->insertWidget(0, m_card, 1);
        // Shown now, not on the layout's next turn: the rows are placed by
        // its height below, and a card that came later would move them again.
        m_card->show();
        // Tab follows reading order: the card's buttons after the search
        // field and before the table.
        QWidget* previous = m_before;
        for (QAbstractButton* button : m_card->findChildren<QAbstractButton*>()) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
        QWidget::setTabOrder(previous, m_table);
    }
    m_box->setVisible(group.has_value());
    if ((anchored || atEnd) && m_page->layout())
        m_page->layout()->activate();
    if (anchored) {
        const QRect after = m_table->visualRect(selected);
        const int moved = m_table->viewport()->mapTo(m_page, after.topLeft()).y() - anchorY;
        bar->setValue(bar->value() + moved);
        // Where the card covers the row's old place, the row shows at the table's top.
        m_table->scrollTo(selected);
    }
    if (atEnd)
        bar->setValue(bar->maximum());
}

} // namespace Ui
