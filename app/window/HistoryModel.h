#pragma once

// The History table's model over the page's memo: day sections at the top,
// one row per move set's lead (or single record) under them, the set's other
// records under the lead. Reads the memo's rows it is given and never copies
// them; keeps the sections as the table last heard of them, so that after a
// save it tells the table only the rows that came, went or changed. Rows
// drag out as their files. GUI thread.
//
// The table holds only the newest rows, as many more as the user scrolls
// down to: the tree lays out every row it holds again whenever a row comes
// or goes, so what a save costs it grows with the rows it holds, never with
// the whole History. The rows it holds are the first sections whole, and the
// first groups of the last of them.

#include "app/history/HistoryMemo.h"
#include "app/window/StatusCells.h"

#include <QAbstractItemModel>
#include <QBitArray>
#include <QStyledItemDelegate>
#include <QFont>
#include <QHash>
#include <QIcon>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>

namespace Ui {

class HistoryModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { fileColumn, statusColumn, movedToColumn, ruleColumn, whenColumn, columnCount_ };
    // The Qt::TextElideMode a cell's text is cut with where it does not fit.
    static constexpr int elideRole = Qt::UserRole + 1;

    explicit HistoryModel(QObject* parent = nullptr);

    // Takes the memo (and the engine's undo problems) anew: a reset. The
    // model shares the memo, so that neither outlives what it reads.
    void setMemo(std::shared_ptr<const HistoryMemo> memo, const QHash<Store::PersistentID, QString>* undoProblems);
    const HistoryMemo* memo() const { return m_memo.get(); }
    // Brings the table to the memo's sections after the memo merged a save's
    // rows (`merged`; none when its rows stayed as they were): sections and
    // rows that came or went are inserted or removed, rows that were read
    // again change in place, and every other row stays where it is, with
    // its disclosure and selection. Saves mostly add rows at the top, so the
    // table hears of one insert.
    void follow(const std::optional<HistoryMemo::Merged>& merged);
    // A cell's texts changed without a rebuild (undo problems).
    void refreshCells();

    // How many rows (groups of a set or single records) the table is given
    // at first and each time it asks for more: some 200 screenfuls, which the
    // tree lays out in a tenth of a millisecond.
    static constexpr int kRowsAtOnce = 5000;
    // Another number of rows at once, from the next setMemo() on.
    void setRowsAtOnce(int rows) { m_rowsAtOnce = std::max(rows, 1); }
    // Whether the table holds every row of the memo's sections.
    bool holdsEverything() const;
    // How many rows (groups) the table holds.
    int rowsHeld() const { return groupsHeldInAll(); }
    // Gives the table as many rows again below those it holds; whether any came.
    bool showMore() { return holdMore(m_rowsAtOnce); }
    // The rows of the table below those it holds, as the table would lay
    // them out with every set closed: a day heading and each of its groups.
    // What the scroll bar adds to the table's own length.
    int rowsNotHeld() const;
    // Gives the table `rows` more rows as rowsNotHeld() counts them (or all
    // there are); whether any came.
    bool showMoreRows(int rows);
    // Gives the table every row; whether any came.
    bool showEverything();
    // Gives the table the rows down to the record's, when the memo's sections
    // hold it: one chosen from elsewhere (the popover, a menu command) shows.
    // Whether any came.
    bool showThrough(const Store::PersistentID& id);

    const HistoryRow* rowAt(const QModelIndex& index) const;
    QModelIndex indexOf(const Store::PersistentID& id) const;
    // "9:41" for time-only rows, else weekday, day, month and time without the year.
    static QString whenText(const QDateTime& date, bool timeOnly, const QLocale& locale = QLocale());

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    struct Cells {
        CellPresentation status;
        CellPresentation destination;
        // The When text, for rows shown with the time only or not; made as
        // the row is first painted so: formatting a date costs more than the
        // rest of the row's texts.
        std::array<QString, 2> when;
    };
    // Made as a row is first painted, kept until it is read again.
    Cells& cells(const HistoryRow& row) const;
    // Made once: a new icon renders its picture again, and finding a font
    // asks the system again, on every repaint of every row.
    const QIcon& icon(const QString& symbol) const;
    // A status or destination cell's text, help, icon and colour.
    QVariant cellData(const CellPresentation& cell, int role) const;

    // Where the record stands in the sections: section, group, and child
    // (-1 for the lead); none when it is not in them.
    struct Place {
        int section = -1;
        int group = -1;
        int child = -1;
    };
    std::optional<Place> whereIs(const Store::PersistentID& id) const;
    // How many groups of section `section` the table holds.
    int groupsHeld(int section) const;
    bool holdsGroup(int section, int group) const { return group < groupsHeld(section); }
    // The table holds the sections before `section` whole and `groups` of it
    // (told as inserted rows; the rows it holds already stay).
    void holdThrough(int section, int groups);
    // Sets what the table holds to its first `rows` groups, untold (in a reset).
    void holdFirst(int rows);
    // `count` more groups below those held; whether any came.
    bool holdMore(int count);
    int groupsHeldInAll() const;

    // Turns the groups of shown section `section` into `target`.
    void followGroups(int section, const QList<HistoryGroup>& target, const QBitArray& fresh);
    // Turns the children of a kept group into `target`; true when they changed.
    bool followChildren(int section, int group, const QList<int>& target, bool held);
    // Sections `first` to `last` go (told for those the table holds).
    void removeSections(int first, int last);

    std::shared_ptr<const HistoryMemo> m_memo;
    const QHash<Store::PersistentID, QString>* m_undoProblems = nullptr;
    // The sections as the table knows them: the memo's, shared with it,
    // except while the table is being brought up to date.
    QList<HistorySection> m_shown;
    // What of m_shown the table holds: its first m_sectionsHeld sections,
    // the last of them with its first m_tailHeld groups, the others whole.
    int m_sectionsHeld = 0;
    int m_tailHeld = 0;
    // The rows the table was given in all (at first, and each time it asked
    // for more): what it holds again after rows went.
    int m_rowsWanted = kRowsAtOnce;
    int m_rowsAtOnce = kRowsAtOnce;
    mutable QHash<qint64, Cells> m_cells;
    mutable QHash<QString, QIcon> m_icons;
    QFont m_monospace;
    QFont m_sectionFont;
};

// Draws the History table's cells: each text cut as its cell asks (a file
// name in the middle, a reason at its end), a day's title across its whole
// row. (The tree can span a row itself, but then every layout looks up each
// of the rows among the spanned ones, and a search lays 100,000 rows out
// again.)
//
// The style lays a text out and cuts it several times per cell and paint,
// which makes most of a repaint; with Qt's own styles (and the program's own
// over them) the cell is drawn by the style without its text, and the text,
// cut and laid out as the style would, is kept for the next paint of the same
// text at the same width.
class HistoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HistoryDelegate(QObject* parent = nullptr);
    ~HistoryDelegate() override;

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws as the style draws a cell, every text laid out again (what paint()
    // must look exactly like).
    void paintAsStyle(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    struct TextKey {
        QString text;
        QFont font;
        int width = 0;
        int elide = 0;
        int alignment = 0;
        int direction = 0;
        bool operator==(const TextKey& other) const = default;
        friend size_t qHash(const TextKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.width, key.elide, key.alignment);
        }
    };
    struct LaidText;
    // The option with the cell's rect: a day's title takes the whole row.
    QStyleOptionViewItem cellOption(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    const LaidText& laidText(const TextKey& key) const;

    mutable QHash<TextKey, std::shared_ptr<const LaidText>> m_texts;
    // Their keys, oldest first.
    mutable std::deque<TextKey> m_textOrder;
    // The monospaced font's line height: finding the font asks the system.
    mutable std::optional<int> m_monospaceHeight;
};

} // namespace Ui
