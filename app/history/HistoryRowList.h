#pragma once

// The History page's rows, held in blocks of a fixed number of rows that
// stay where they were made: the list grows and shrinks at either end by
// making or freeing a block and moving the blocks' addresses, never a row.
// A list in one piece has to be moved whole (every row, into memory the
// system must give first) whenever new rows outgrow the room it keeps: with
// 100,000 rows a frame's time and more, in the middle of a burst, however
// much room is kept, since a long enough burst uses it up.
//
// A row is known by its index counted from the oldest row, as in the memo:
// new rows go on at the top. Walked, the list goes newest first, the
// order the page shows. Plain value; any thread.

#include "app/history/HistoryRow.h"

#include <QList>

#include <compare>
#include <iterator>
#include <vector>

namespace Ui {

class HistoryRowList {
public:
    // Newest first, the list's order.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = HistoryRow;
        using difference_type = qsizetype;
        using pointer = const HistoryRow*;
        using reference = const HistoryRow&;

        const_iterator() = default;
        reference operator*() const { return (*m_list)[m_list->size() - 1 - m_place]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++()
        {
            ++m_place;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_place;
            return was;
        }
        const_iterator& operator--()
        {
            --m_place;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator was = *this;
            --m_place;
            return was;
        }
        const_iterator& operator+=(difference_type n)
        {
            m_place += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n)
        {
            m_place -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return a.m_place - b.m_place;
        }
        bool operator==(const const_iterator& other) const { return m_place == other.m_place; }
        std::strong_ordering operator<=>(const const_iterator& other) const { return m_place <=> other.m_place; }

    private:
        friend class HistoryRowList;
        const_iterator(const HistoryRowList* list, qsizetype place)
            : m_list(list)
            , m_place(place)
        {
        }
        const HistoryRowList* m_list = nullptr;
        qsizetype m_place = 0;
    };

    HistoryRowList() = default;
    // Of a list newest first.
    explicit HistoryRowList(const QList<HistoryRow>& newestFirst);
    HistoryRowList(const HistoryRowList& other);
    HistoryRowList(HistoryRowList&& other) noexcept;
    HistoryRowList& operator=(const HistoryRowList& other);
    HistoryRowList& operator=(HistoryRowList&& other) noexcept;
    ~HistoryRowList();

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // By index, from the oldest row.
    const HistoryRow& operator[](qsizetype index) const { return slot(m_first + index); }
    HistoryRow& operator[](qsizetype index) { return slot(m_first + index); }
    const HistoryRow& newest() const { return (*this)[m_size - 1]; }
    const HistoryRow& oldest() const { return (*this)[0]; }

    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, m_size }; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // A row above every other.
    void append(HistoryRow row);
    // The row goes in at `index`; the rows above it (or below it, when
    // fewer) move by one.
    void insert(qsizetype index, HistoryRow row);
    // The row at `index` comes out; the fewer rows of either side move by one.
    HistoryRow takeAt(qsizetype index);
    // Empty rows go on at the top, or the top rows go.
    void resize(qsizetype size);
    void removeOldest(qsizetype count);
    void clear();
    // Newest first.
    QList<HistoryRow> toList() const;

private:
    static constexpr int blockShift = 11;
    static constexpr qsizetype blockRows = qsizetype(1) << blockShift;

    HistoryRow& slot(qsizetype at) const { return m_blocks[size_t(at >> blockShift)][at & (blockRows - 1)]; }
    qsizetype slots() const { return qsizetype(m_blocks.size()) << blockShift; }
    void prepend(HistoryRow row);
    void removeFirst();
    void removeLast();
    // Frees the blocks no row uses, but one at each end: a list that grows
    // and shrinks by a row over a block's edge keeps the block.
    void release();

    // Room for blockRows rows each; the rows stand in the slots from m_first
    // on, m_size of them, and every other slot holds no row.
    std::vector<HistoryRow*> m_blocks;
    qsizetype m_first = 0;
    qsizetype m_size = 0;
};

} // namespace Ui
