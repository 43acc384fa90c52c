#pragma once

// The full receipt of one move set: its file, when it was sorted, where it
// came from and went, by which rule, with Undo and the file manager's button.
// Shown at the top of the popover's Moved tab and above the History page's
// table; changes in place when given another set. GUI thread.

#include "app/popover/MoveGroups.h"
#include "app/popover/PopoverActions.h"
#include "app/popover/PopoverParts.h"
#include "app/store/Held.h"
#include "app/store/Models.h"

#include <QWidget>

namespace Ui::Popover {

class MovedAgainNote;

class ReceiptCard : public QWidget {
    Q_OBJECT
public:
    // Where the card stands: on the History page a file moved on since is
    // only said to be, with no link to the page the user is on.
    enum class Place { popover, historyPage };

    ReceiptCard(Shell::AppModel& model, const PopoverMoveGroup& group, const Actions& actions,
        QWidget* parent = nullptr, Place place = Place::popover);
    void setGroup(const PopoverMoveGroup& group);

private:
    Shell::AppModel& m_model;
    Actions m_actions;
    Place m_place;
    QBoxLayout* m_titles;
    Store::Held<Store::MoveRecord> m_lead;
    FileIconTile* m_tile;
    RoleText* m_title;
    RoleText* m_sorted;
    // Made the first time the lead's file is gone from its place.
    MovedAgainNote* m_note = nullptr;
    RoleText* m_from;
    RoleText* m_to;
    RoleText* m_rule;
    PopoverButton* m_undo;
};

} // namespace Ui::Popover
