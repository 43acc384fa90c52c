/*
 * Keeps rows in raw blocks as one run of live objects, from slot m_first on, with free slots at
 * both ends. Adding constructs a row beside the run, and removing destroys one at its edge. Those
 * steps free no block, so the public operations that shrink the list call release() or clear()
 * afterwards. Inserting or taking in the middle shifts the shorter side.
 */
#include "app/history/HistoryRowList.h"

#include <new>
#include <utility>

namespace Ui {

namespace {

// Memory for the rows, made into rows one by one as they come: a block's
// unused part is never touched, so the system need not give it.
HistoryRow* newBlock(qsizetype rows)
{
    return static_cast<HistoryRow*>(::operator new(size_t(rows) * sizeof(HistoryRow)));
}

// Runs no destructors: the block's rows must be destroyed first.
void freeBlock(HistoryRow* block)
{
    ::operator delete(block);
}

} // namespace

HistoryRowList::HistoryRowList(const QList<HistoryRow>& newestFirst)
{
    // Rounded up to whole blocks: 5000 rows reserve 3 block addresses.
    m_blocks.reserve(size_t((newestFirst.size() + blockRows - 1) / blockRows));
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        append(*it);
}

HistoryRowList::HistoryRowList(const HistoryRowList& other)
{
    m_blocks.reserve(size_t((other.size() + blockRows - 1) / blockRows));
    for (qsizetype index = 0; index < other.size(); ++index)
        append(other[index]);
}

// The other list must give up its block addresses, or both would free them.
HistoryRowList::HistoryRowList(HistoryRowList&& other) noexcept
    : m_blocks(std::exchange(other.m_blocks, {}))
    , m_first(std::exchange(other.m_first, 0))
    , m_size(std::exchange(other.m_size, 0))
{
}

HistoryRowList& HistoryRowList::operator=(const HistoryRowList& other)
{
    if (this != &other) {
        // Copied in full first, so a failed copy leaves this list as it was.
        HistoryRowList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

HistoryRowList& HistoryRowList::operator=(HistoryRowList&& other) noexcept
{
    if (this != &other) {
        clear();
        m_blocks = std::exchange(other.m_blocks, {});
        m_first = std::exchange(other.m_first, 0);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

HistoryRowList::~HistoryRowList()
{
    clear();
}

void HistoryRowList::append(HistoryRow row)
{
    if (m_first + m_size == slots())
        m_blocks.push_back(newBlock(blockRows));
    // The slot is raw memory, so the row is constructed there, not assigned.
    new (&slot(m_first + m_size)) HistoryRow(std::move(row));
    ++m_size;
}

void HistoryRowList::prepend(HistoryRow row)
{
    if (m_first == 0) {
        // Only block addresses shift. With m_first at 2048 each row keeps its index, and the new
        // one goes into slot 2047.
        m_blocks.insert(m_blocks.begin(), newBlock(blockRows));
        m_first = blockRows;
    }
    new (&slot(m_first - 1)) HistoryRow(std::move(row));
    --m_first;
    ++m_size;
}

void HistoryRowList::removeFirst()
{
    slot(m_first).~HistoryRow();
    ++m_first;
    --m_size;
}

void HistoryRowList::removeLast()
{
    slot(m_first + m_size - 1).~HistoryRow();
    --m_size;
}

void HistoryRowList::release()
{
    if (m_size == 0 && m_first > 0) {
        // Empty: the rows to come start at the first block's start.
        m_first = 0;
    }
    // With 100 rows from slot 0 in 3 blocks, 6044 slots are free behind them: one block goes, and
    // 3996 free slots end the loop.
    while (slots() - (m_first + m_size) >= 2 * blockRows) {
        freeBlock(m_blocks.back());
        m_blocks.pop_back();
    }
    while (m_first >= 2 * blockRows) {
        freeBlock(m_blocks.front());
        m_blocks.erase(m_blocks.begin());
        // The slots are renumbered by the erased block, so m_first follows.
        m_first -= blockRows;
    }
}

void HistoryRowList::insert(qsizetype index, HistoryRow row)
{
    Q_ASSERT(index >= 0 && index <= m_size);
    // At index 2 of 10 rows, the new row goes in below and two rows move down, not eight up.
    if (index < m_size - index) {
        // The rows below move down one.
        prepend(HistoryRow());
        for (qsizetype at = 0; at < index; ++at)
            (*this)[at] = std::move((*this)[at + 1]);
    } else {
        append(HistoryRow());
        for (qsizetype at = m_size - 1; at > index; --at)
            (*this)[at] = std::move((*this)[at - 1]);
    }
    (*this)[index] = std::move(row);
}

HistoryRow HistoryRowList::takeAt(qsizetype index)
{
    Q_ASSERT(index >= 0 && index < m_size);
    HistoryRow taken = std::move((*this)[index]);
    // The gap moves to the nearer end, where the moved-from row is still an object to destroy.
    if (index < m_size - 1 - index) {
        for (qsizetype at = index; at > 0; --at)
            (*this)[at] = std::move((*this)[at - 1]);
        removeFirst();
    } else {
        for (qsizetype at = index; at + 1 < m_size; ++at)
            (*this)[at] = std::move((*this)[at + 1]);
        removeLast();
    }
    release();
    return taken;
}

void HistoryRowList::resize(qsizetype size)
{
    while (m_size > size)
        removeLast();
    // Before growing, so that a list cut to nothing starts again at slot 0.
    release();
    while (m_size < size)
        append(HistoryRow());
}

void HistoryRowList::removeOldest(qsizetype count)
{
    Q_ASSERT(count >= 0 && count <= m_size);
    for (qsizetype i = 0; i < count; ++i)
        removeFirst();
    release();
}

void HistoryRowList::clear()
{
    while (m_size > 0)
        removeLast();
    for (HistoryRow* block : m_blocks)
        freeBlock(block);
    m_blocks.clear();
    m_first = 0;
}

QList<HistoryRow> HistoryRowList::toList() const
{
    return QList<HistoryRow>(cbegin(), cend());
}

} // namespace Ui
