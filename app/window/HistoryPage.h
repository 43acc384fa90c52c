#pragma once

// The History page: every move, copy, skip and failure, newest first, in day
// sections with move sets folded under their lead; searchable by file, rule
// or folder, narrowed by scope, rule and folder; with undo, sort again, leave
// it, Quick Look, reveal and drag-out. Its rows come from HistoryReading
// (on a worker when the page is first shown, the newest screenfuls first,
// with a sign that the rest are on their way, then only the rows each save
// touched); its table holds the newest rows, and more as the user goes down
// to them, so that a save costs it the rows it holds, not the whole History,
// while its scroll bar (HistoryScrollBar) is as long as the whole History.
// The receipt card is HistoryReceiptArea's, a row's menu HistoryRowMenu's.
// Its filters come from AppModel. Does nothing while hidden but note that it
// is stale; while shown, shows a search or filter on the next turn of the
// event loop and saves at most once per frame, and lets its rows go when its
// window closes. GUI thread.

#include "app/history/HistoryMemo.h"
#include "app/popover/MoveGroups.h"
#include "app/window/HistoryReading.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QTimer;
class QToolButton;
class QTreeView;

namespace Shell {
class AppModel;
}

namespace Ui {

class HistoryModel;
class HistoryReceiptArea;
class HistoryRowMenu;
class HistoryScrollBar;
class QuickLook;
class RefreshWhenShown;

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    // How long after a save the table shows it at the latest: one frame.
    static constexpr std::chrono::milliseconds kSaveFrame { 16 };

    explicit HistoryPage(Shell::AppModel& model, QWidget* parent = nullptr);
    ~HistoryPage() override;

    // Rebuilds now when anything changed (the queued rebuild does the same);
    // rows the page does not hold yet are read here and now, not on a worker.
    void rebuildNow();
    // Find in History: the search field takes the focus, its text selected.
    void focusSearch();

    // What the page shows; empty while it holds no rows (never shown, or
    // its window closed).
    const HistoryMemo& memo() const;
    // Whether saves wait for their frame before the table shows them.
    bool hasSavesToShow() const;
    // Whether the page holds the History's rows.
    bool holdsRows() const;
    // Whether a worker reads every row for the page.
    bool isReading() const;
    // How many of the newest rows are read first, to show while every row is read.
    static constexpr qsizetype kFirstRows = HistoryReading::kFirstRows;
    // The sign that the rows are on their way; shown while every row is read.
    QWidget* loadingSign() const { return m_loading; }
    QTreeView* tree() const { return m_tree; }
    // The bar the user scrolls the table with, as long as the whole History.
    QScrollBar* scrollBar() const;
    HistoryModel* tableModel() const { return m_model; }
    QuickLook* quickLook() const { return m_quickLook; }
    // The row menu for a record; empty for none.
    QMenu* menuFor(const Store::PersistentID& id);
    // Quick Look on the record's current file, or the notice that it is gone.
    void preview(const HistoryRow& row);
    // Whether the record's row is open (a lead with its set under it).
    bool isOpen(const Store::PersistentID& id) const;
    void setOpen(const Store::PersistentID& id, bool open);
    // The move set of the receipt card: the selected record's set while that
    // record reads as moved, its moved records led as in the popover; none
    // hides the card.
    std::optional<PopoverMoveGroup> receiptGroup() const;
    // Whether Undo Move can put the record's set back (HistoryReceiptArea::canUndo).
    bool canUndo(const std::optional<Store::PersistentID>& record) const;
    // The card shown above the table; null while there is none.
    QWidget* receiptCard() const;
    // "Filtered by Invoices and Downloads"; empty without a filter.
    static QString filterText(const std::optional<QString>& rule, const std::optional<QString>& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The refresh while shown: a whole reading goes to a worker, the rest is rebuildNow().
    void refresh();
    void startReading();
    // Shows every row once read, with the saves that came meanwhile.
    void takeReading();
    // rebuildNow() for the rows of that History generation.
    void rebuild(qint64 generation);
    // Lets a reading in flight go, with its first rows; whether there was one.
    bool dropReading();
    // The newest rows the reading brought first, with the filters as they
    // stand now, while every row is read.
    void showFirstRows();
    void updateLoadingSign();
    HistoryFilters currentFilters() const;
    // The search field and scope buttons as the filters stand.
    void showFilters(const HistoryFilters& filters);
    // Brings the table to the memo after a save, row by row, keeping what
    // the user looks at where it is on screen.
    void followMemo(const std::optional<HistoryMemo::Merged>& merged);
    // Opens every day section, and the sets the user opened that are still leads.
    void openRows();
    // Gives the table more rows once the user scrolls near the last it holds.
    void showMoreNearEnd();
    // Lets the rows and what was worked out of them go (the window closed).
    void release();
    void sizeColumns();
    void updateEmptyTitle();
    // Prepares the memo's search a slice at a time while the loop is idle.
    void prepareSearchWhileIdle();
    void showContextMenu(const QPoint& position);
    void reveal(const HistoryRow& row);
    void selectionChangedInTree();
    void selectionChangedInModel();
    void updateControls();
    void rebuildFilterMenu();
    const HistoryRow* selectedRow() const;

    Shell::AppModel& m_app;
    RefreshWhenShown* m_refresh = nullptr;
    // The rows, shared with the table's model, which reads them.
    HistoryReading* m_reading = nullptr;
    // The filters the table shows the memo with; none before it shows any.
    std::optional<HistoryFilters> m_shownFilters;
    // The table is being brought up to date: the rows it moves the current
    // row off are not the user's choice.
    bool m_following = false;
    // Runs a frame after the first save the table has not shown yet.
    QTimer* m_saveFrame = nullptr;
    bool m_preparing = false;
    bool m_showingMore = false;
    QSet<Store::PersistentID> m_open;

    QLineEdit* m_search = nullptr;
    QButtonGroup* m_scope = nullptr;
    QToolButton* m_filter = nullptr;
    QMenu* m_filterMenu = nullptr;
    QToolButton* m_undo = nullptr;
    HistoryReceiptArea* m_receipt = nullptr;
    HistoryRowMenu* m_rowMenu = nullptr;
    HistoryScrollBar* m_scrollBar = nullptr;
    QTreeView* m_tree = nullptr;
    HistoryModel* m_model = nullptr;
    QGridLayout* m_table = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    // The empty state's title before it is cut to the room there is.
    QString m_emptyTitleText;
    QLabel* m_emptyText = nullptr;
    QWidget* m_emptyArt = nullptr;
    QuickLook* m_quickLook = nullptr;
};

} // namespace Ui
