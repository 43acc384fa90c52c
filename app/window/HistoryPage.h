#pragma once

// The History page: every move, copy, skip and failure, newest first, in day
// sections with move sets folded under their lead; searchable by file, rule
// or folder, narrowed by scope, rule and folder; with undo, sort again, leave
// it, Quick Look, reveal and drag-out. Reads its rows from the store file
// on a worker when it is first shown, the newest screenfuls first, with a
// sign that the rest are on their way, then only the rows each save touched;
// its table holds the newest rows, and more as the user scrolls down to them,
// so that a save costs it the rows it holds, not the whole History. Its
// filters come from AppModel. Does nothing while hidden but note that it is
// stale; while shown, shows a search or filter on the next turn of the event
// loop and saves at most once per frame, and lets its rows go when its window
// closes. GUI thread.

#include "app/history/HistoryMemo.h"
#include "app/popover/MoveGroups.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

template <typename T>
class QFutureWatcher;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;
class QTreeView;

namespace Shell {
class AppModel;
}

namespace Ui {

class HistoryModel;
class HistoryRowReader;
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
    bool holdsRows() const { return m_memo != nullptr; }
    // Whether a worker reads every row for the page.
    bool isReading() const { return m_reading != nullptr; }
    // How many of the newest rows are read first, to show while every row is read.
    static constexpr qsizetype kFirstRows = 500;
    // The sign that the rows are on their way; shown while every row is read.
    QWidget* loadingSign() const { return m_loading; }
    QTreeView* tree() const { return m_tree; }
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
    std::optional<PopoverMoveGroup> receiptGroup();
    // Whether Undo Move can put the record's set back: it reads as moved, and
    // the file its card leads with is still where it was moved to (else the
    // card says it was moved again since).
    bool canUndo(const std::optional<Store::PersistentID>& record);
    // The card shown above the table; null while there is none.
    QWidget* receiptCard() const { return m_receiptCard; }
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
    // Takes the worker's rows and shows them, with the saves that came meanwhile.
    void takeReading();
    // rebuildNow() for the rows of that History generation.
    void rebuild(qint64 generation);
    // Lets a reading in flight go, with its first rows; whether there was one.
    bool dropReading();
    // Shows the newest rows the first reading brought, while every row is read.
    void takeFirstRows();
    // The first rows with the filters as they stand now.
    void showFirstRows();
    void updateLoadingSign();
    HistoryFilters currentFilters() const;
    // The search field and scope buttons as the filters stand.
    void showFilters(const HistoryFilters& filters);
    // Reads every row, or only those the saves since the last time touched;
    // where the rows went when it merged those.
    std::optional<HistoryMemo::Merged> loadRows(qint64 generation, const HistoryFilters& filters);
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
    void showCopy(const QString& path);
    void selectionChangedInTree();
    void selectionChangedInModel();
    void updateControls();
    void rebuildFilterMenu();
    void updateReceipt();
    // The moved records of the record's set, led as the receipt card leads them.
    std::optional<PopoverMoveGroup> moveGroupOf(const std::optional<Store::PersistentID>& selected);
    const HistoryRow* selectedRow() const;

    Shell::AppModel& m_app;
    RefreshWhenShown* m_refresh = nullptr;
    std::unique_ptr<HistoryRowReader> m_reader;
    // Shared with the table's model, which reads it.
    std::shared_ptr<HistoryMemo> m_memo;
    // The move records saves touched since the rows were last brought up to
    // date, or since a whole reading began.
    QSet<qint64> m_touched;
    // The whole reading on a worker, while in flight; and the flag that tells
    // the worker its rows are no longer wanted.
    QFutureWatcher<std::shared_ptr<HistoryMemo>>* m_reading = nullptr;
    std::shared_ptr<std::atomic<bool>> m_readingDropped;
    // The newest rows, read on a worker of their own while the whole reading
    // goes on, and shown until it ends.
    QFutureWatcher<std::shared_ptr<HistoryMemo>>* m_firstReading = nullptr;
    std::shared_ptr<HistoryMemo> m_firstRows;
    // The History generation the reading began at.
    qint64 m_readingGeneration = 0;
    // The History generation the page last showed.
    qint64 m_generation = -1;
    // The filters the table shows the memo with; none before it shows any.
    std::optional<HistoryFilters> m_shownFilters;
    // The table is being brought up to date: the rows it moves the current
    // row off are not the user's choice.
    bool m_following = false;
    // Runs a frame after the first save the table has not shown yet.
    QTimer* m_saveFrame = nullptr;
    bool m_preparing = false;
    bool m_showingMore = false;
    // A button held on the table: the card waits for it (see updateReceipt).
    bool m_pressing = false;
    bool m_receiptWaits = false;
    QSet<Store::PersistentID> m_open;
    // What the receipt card was made for (updateReceipt).
    QStringList m_receiptShown;

    QLineEdit* m_search = nullptr;
    QButtonGroup* m_scope = nullptr;
    QToolButton* m_filter = nullptr;
    QMenu* m_filterMenu = nullptr;
    QToolButton* m_undo = nullptr;
    QWidget* m_receiptBox = nullptr;
    QWidget* m_receiptCard = nullptr;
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
