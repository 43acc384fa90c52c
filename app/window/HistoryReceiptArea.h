#pragma once

// The receipt card above the History table: the moved records of the
// selected record's set, led as the popover leads them. It owns the card and
// what the card was made for, and makes it again only when that changed.
// The table moves when the card comes or goes, so the card keeps still while
// the table is pressed or a row's menu is up, and follows once both are let
// go, keeping the selected row where it was on screen. Owned by the History
// page. GUI thread.

#include "app/history/HistoryMemo.h"
#include "app/popover/MoveGroups.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QTreeView;
class QWidget;

namespace Shell {
class AppModel;
}

namespace Ui {

class HistoryReceiptArea : public QObject {
    Q_OBJECT
public:
    // `page` holds the box and the table; the card's buttons come after
    // `before` in the tab order; `memo` gives what the page shows.
    HistoryReceiptArea(Shell::AppModel& model, QWidget* page, QWidget* before, QTreeView* table,
        std::function<const HistoryMemo&()> memo);

    // The row the card stands in, above the table; hidden while there is no card.
    QWidget* box() const { return m_box; }
    // The card shown; null while there is none.
    QWidget* card() const { return m_card; }

    // The moved records of the record's set, led as the card leads them;
    // none for no record, or one that does not read as moved.
    std::optional<PopoverMoveGroup> groupOf(const std::optional<Store::PersistentID>& record) const;
    // Whether Undo Move can put the record's set back: it reads as moved, and
    // the file its card leads with is still where it was moved to (else the
    // card says it was moved again since).
    bool canUndo(const std::optional<Store::PersistentID>& record) const;

    // Shows the card of the selected record, or none; while the table is
    // pressed or a row's menu is up, once they are let go.
    void update();
    // A button is held on the table (a press or a drag).
    void setPressed(bool pressed);
    bool isPressed() const { return m_pressed; }
    // A row's menu is up: the rows must stay where the menu points.
    void setMenuUp(bool up);
    // The rows went (the window closed): no card until it is asked again.
    void clear();

private:
    bool waits() const { return m_pressed || m_menuUp; }
    void catchUp();

    Shell::AppModel& m_model;
    QWidget* m_page;
    QWidget* m_before;
    QTreeView* m_table;
    std::function<const HistoryMemo&()> m_memo;
    QWidget* m_box = nullptr;
    QWidget* m_card = nullptr;
    // What the card was made for: its set, and what goes stale by itself
    // (the time since the move, the file moved on since).
    QStringList m_shown;
    bool m_pressed = false;
    bool m_menuUp = false;
    bool m_waiting = false;
};

} // namespace Ui
