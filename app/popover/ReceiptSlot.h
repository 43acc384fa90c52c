#pragma once

// The strip at the top of the popover's list: the put-back row for ten
// seconds after an undo, a short text while nothing was sorted, the compact
// receipt on the Skipped tab, else the full receipt card. Each form is made
// once and changed in place; the slot shows one of them. GUI thread.

#include "app/popover/MoveGroups.h"
#include "app/popover/PopoverActions.h"
#include "app/popover/PopoverParts.h"
#include "app/popover/PopoverState.h"
#include "app/store/Held.h"
#include "app/store/Models.h"

#include <QWidget>

class QVBoxLayout;

namespace Ui::Popover {

class DestinationLine;
class ReceiptCard;

// The one-line receipt with an Undo link.
class CompactReceipt : public QWidget {
    Q_OBJECT
public:
    explicit CompactReceipt(Shell::AppModel& model, QWidget* parent = nullptr);
    void setGroup(const PopoverMoveGroup& group);

private:
    Shell::AppModel& m_model;
    Store::Held<Store::MoveRecord> m_lead;
    FileIconTile* m_tile;
    RoleText* m_title;
    DestinationLine* m_destination;
    PopoverButton* m_undo;
};

// "Put back in Downloads", with Redo.
class PutBackRow : public QWidget {
    Q_OBJECT
public:
    explicit PutBackRow(Shell::AppModel& model, QWidget* parent = nullptr);
    void setMove(Store::MoveRecord& move);

private:
    Shell::AppModel& m_model;
    Store::Held<Store::MoveRecord> m_move;
    RoleText* m_text;
};

class ReceiptSlot : public QWidget {
    Q_OBJECT
public:
    // What the slot says with nothing sorted: on a store that can't be
    // written, why nothing will be, rather than asking for a file.
    static QString emptyText(const Shell::AppModel& model);

    ReceiptSlot(Shell::AppModel& model, Actions actions, QWidget* parent = nullptr);
    void setGroups(const QList<PopoverMoveGroup>& groups);

private:
    void showOnly(QWidget* shown);

    Shell::AppModel& m_model;
    Actions m_actions;
    QVBoxLayout* m_layout;
    PutBackRow* m_putBack = nullptr;
    QWidget* m_empty = nullptr;
    CompactReceipt* m_compact = nullptr;
    ReceiptCard* m_card = nullptr;
};

} // namespace Ui::Popover
