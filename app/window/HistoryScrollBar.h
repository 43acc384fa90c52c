#pragma once

// The History table's scroll bar, standing for the whole History: the table
// holds only its newest rows (and more as the user goes down to them), so
// its own bar, hidden, measures only those; this one adds the rows below
// them, so that its length and thumb say how long History is, and a thumb
// dragged anywhere, down to the oldest record, has the table take the rows
// down to there first. Follows the table's own bar for everything else
// (wheel, keys, the rows a save brings). Owned by the History page. GUI thread.

#include <QScrollBar>

#include <functional>

class QTreeView;

namespace Ui {

class HistoryModel;

class HistoryScrollBar : public QScrollBar {
    Q_OBJECT
public:
    // `rowsCame` opens the day headings the table was given.
    HistoryScrollBar(QTreeView* table, HistoryModel* model, std::function<void()> rowsCame, QWidget* parent = nullptr);

    // Takes the table's length and place again (after rows came or went).
    void follow();

private:
    // The user moved this bar: the table takes the rows down to there, then goes there.
    void goTo(int value);
    // One row's height in the table; all its rows are as high.
    int rowHeight() const;

    QTreeView* m_table;
    HistoryModel* m_model;
    std::function<void()> m_rowsCame;
    bool m_following = false;
};

} // namespace Ui
