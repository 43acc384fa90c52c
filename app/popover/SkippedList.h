#pragma once

// The Skipped tab: the skipped files in three groups by what the user can do
// ("Needs you", "Waiting", "Already filed"), each row with the actions its
// reason allows, the inline rule card under the row it was opened from, and
// "Show All Skipped". Rows are kept and changed in place, so a save leaves
// the card, its focus and its cursor alone. GUI thread.

#include "app/popover/PopoverActions.h"
#include "app/popover/RuleDraftCard.h"
#include "app/store/Held.h"
#include "app/store/Models.h"
#include "app/store/Record.h"
#include "engine/SkipReason.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace Ui::Popover {

class FileIconTile;
class RoleText;
class WrappedText;

class SkipRow : public QWidget {
    Q_OBJECT
public:
    explicit SkipRow(Shell::AppModel& model, QWidget* parent = nullptr);
    void setMove(Store::MoveRecord& move, bool makingRule);
    Store::MoveRecord* move() const { return m_move; }

private:
    QWidget* makeActions(Engine::SkipReason reason, bool canDraft);

    Shell::AppModel& m_model;
    Store::Held<Store::MoveRecord> m_move;
    FileIconTile* m_tile;
    RoleText* m_name;
    WrappedText* m_reason;
    QVBoxLayout* m_column;
    QWidget* m_actions = nullptr;
    // What the actions line was made for: the reason, and whether a rule can be drafted.
    std::optional<std::pair<Engine::SkipReason, bool>> m_actionsFor;
};

class SkippedList : public QWidget {
    Q_OBJECT
public:
    SkippedList(Shell::AppModel& model, Actions actions, QWidget* parent = nullptr);

    // The newest skipped records, newest first; the card opens under the row
    // of the model's draft row when that row is in "Needs you".
    void setMoves(const QList<Store::MoveRecord*>& moves);
    RuleDraftCard* card() const { return m_card; }

private:
    Shell::AppModel& m_model;
    Actions m_actions;
    QVBoxLayout* m_layout;
    QWidget* m_empty;
    QList<QWidget*> m_headings;
    // The rows of each group, as many as the group shows at most.
    QList<QList<SkipRow*>> m_rows;
    QWidget* m_showAll;
    QPointer<QWidget> m_cardHolder;
    QPointer<RuleDraftCard> m_card;
    std::optional<Store::PersistentID> m_cardRecord;
    RuleDraftCardState m_cardState;
};

} // namespace Ui::Popover
