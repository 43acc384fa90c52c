#pragma once

// The earlier moves under the newest one: up to three rows (the second to the
// fourth move set) with their Undo, then "Show All in History". Rows change
// in place when the moves change. Also the pieces the receipt shares with
// them: the History link, the destination line and the moved-again note.
// GUI thread.

#include "app/popover/MoveGroups.h"
#include "app/popover/PopoverActions.h"
#include "app/popover/PopoverParts.h"
#include "app/store/Held.h"
#include "app/store/Models.h"

#include <QWidget>

namespace Ui::Popover {

// "open History": the History page with every record.
class HistoryLink : public PopoverButton {
    Q_OBJECT
public:
    HistoryLink(Shell::AppModel& model, Actions actions, QWidget* parent = nullptr);
};

// "→ folder · 5 min ago"; the folder gives way first.
class DestinationLine : public QWidget {
    Q_OBJECT
public:
    explicit DestinationLine(Role role, QWidget* parent = nullptr);
    void setMove(const Shell::AppModel& model, const Store::MoveRecord& lead);

private:
    RoleText* m_folder;
    RoleText* m_ago;
};

// "Moved again since, open History", for a lead whose file is gone from its
// place; without the link where History is already shown.
class MovedAgainNote : public QWidget {
    Q_OBJECT
public:
    MovedAgainNote(Shell::AppModel& model, Role role, const Actions& actions, bool linkToHistory = true,
        QWidget* parent = nullptr);
};

// One earlier move set with its Undo.
class MoveRow : public QWidget {
    Q_OBJECT
public:
    MoveRow(Shell::AppModel& model, const Actions& actions, QWidget* parent = nullptr);
    void setGroup(const PopoverMoveGroup& group);

private:
    Shell::AppModel& m_model;
    Store::Held<Store::MoveRecord> m_lead;
    FileIconTile* m_tile;
    RoleText* m_title;
    DestinationLine* m_destination;
    MovedAgainNote* m_note;
    PopoverButton* m_undo;
};

class MovedList : public QWidget {
    Q_OBJECT
public:
    MovedList(Shell::AppModel& model, Actions actions, QWidget* parent = nullptr);
    // The popover's groups, newest first; the first is the receipt's.
    void setGroups(const QList<PopoverMoveGroup>& groups);

private:
    Shell::AppModel& m_model;
    Actions m_actions;
    QList<MoveRow*> m_rows;
};

} // namespace Ui::Popover
