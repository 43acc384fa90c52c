#pragma once

// The popover's live part: the receipt slot, the tabs and the list of the
// chosen tab (the earlier moves, or the skipped files with the rule card).
// While no rule card is open it keeps the height of the Moved tab with a full
// receipt, so switching tabs does not make the popover jump. Each piece is
// made once and changes in place. GUI thread.

#include "app/popover/MoveGroups.h"
#include "app/popover/PopoverActions.h"

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace Shell {
struct HistoryCounts;
}

namespace Ui::Popover {

class MovedList;
class PopoverTabs;
class ReceiptCard;
class ReceiptSlot;
class SkippedList;

class PopoverList : public QWidget {
    Q_OBJECT
public:
    PopoverList(Shell::AppModel& model, Actions actions, int width, QWidget* parent = nullptr);

    // `groups`: the newest moves grouped by set, newest first.
    void refresh(const QList<PopoverMoveGroup>& groups, const Shell::HistoryCounts& counts);
    bool cardOpen() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitHeight();
    int steadyHeight() const;

    Shell::AppModel& m_model;
    Actions m_actions;
    int m_width;
    QVBoxLayout* m_layout;
    ReceiptSlot* m_slot;
    PopoverTabs* m_tabs;
    MovedList* m_moved;
    QScrollArea* m_scroll;
    SkippedList* m_skipped;
    // The invisible full receipt that the steady height is measured with.
    ReceiptCard* m_measure = nullptr;
    QWidget* m_measureEmpty = nullptr;
    bool m_hasItems = false;
    bool m_hasGroups = false;
};

} // namespace Ui::Popover
