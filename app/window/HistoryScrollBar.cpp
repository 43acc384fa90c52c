/*
 * Keeps two bars in step: the table's own, which measures the rows it holds, and this one, which
 * adds the rows it does not. Changes of the own bar or of the model's rows lead to follow(), which
 * copies range, steps and value across. A move of this bar leads to goTo(), which fetches rows if
 * needed, moves the own bar and ends in follow().
 */
#include "app/window/HistoryScrollBar.h"

#include "app/window/HistoryModel.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <QTreeView>

#include <utility>

namespace Ui {

HistoryScrollBar::HistoryScrollBar(
    QTreeView* table, HistoryModel* model, std::function<void()> rowsCame, QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
    , m_table(table)
    , m_model(model)
    , m_rowsCame(std::move(rowsCame))
{
    setObjectName(QStringLiteral("historyScrollBar"));
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* own = m_table->verticalScrollBar();
    connect(own, &QScrollBar::rangeChanged, this, &HistoryScrollBar::follow);
    connect(own, &QScrollBar::valueChanged, this, &HistoryScrollBar::follow);
    // Rows held or let go change the length below the table's own, before
    // (or without) its next layout.
    const auto later = [this] { QTimer::singleShot(0, this, &HistoryScrollBar::follow); };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, later);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, later);
    connect(m_model, &QAbstractItemModel::modelReset, this, later);
    connect(this, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_following)
            goTo(value);
    });
    hide();
}

int HistoryScrollBar::rowHeight() const
{
    const QModelIndex first = m_model->index(0, 0);
    // At least 1, also with no rows or none laid out, because goTo() divides by it.
    return first.isValid() ? std::max(m_table->visualRect(first).height(), 1) : 1;
}

void HistoryScrollBar::follow()
{
    const QScrollBar* own = m_table->verticalScrollBar();
    const int below = m_model->rowsNotHeld();
    const int rows = below > 0 ? rowHeight() : 0;
    // With an own maximum of 1000 and 200 rows of 20 not held, the length is 1000 + 4000 = 5000.
    // The sum is 64-bit, as it can pass the int range that setRange() takes.
    const qint64 length = qint64(own->maximum()) + qint64(below) * rows;
    const QSignalBlocker block(this);
    // The old value is put back at the end, so a nested call does not clear the flag for the outer
    // one.
    const bool following = std::exchange(m_following, true);
    setRange(0, int(std::min<qint64>(length, std::numeric_limits<int>::max())));
    setPageStep(own->pageStep());
    setSingleStep(own->singleStep());
    setValue(own->value());
    m_following = following;
    setVisible(maximum() > 0);
}

void HistoryScrollBar::goTo(int value)
{
    QScrollBar* own = m_table->verticalScrollBar();
    // For value 3000, own maximum 1000, page step 400 and rows of 20, this asks for 2400 / 20 + 1
    // = 121 rows; the 1 covers a division that rounds down.
    if (value > own->maximum() && m_model->rowsNotHeld() > 0) {
        // The rows down to the place, and a page below it: the table lays
        // them out now, so that it can go there at once.
        const int rows = (value - own->maximum() + own->pageStep()) / rowHeight() + 1;
        // Without the layout the own bar would still have its old maximum and would cut the value
        // down to it.
        if (m_model->showMoreRows(rows)) {
            m_rowsCame();
            m_table->doItemsLayout();
        }
    }
    own->setValue(value);
    follow();
}

} // namespace Ui
