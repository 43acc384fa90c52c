#include "app/history/HistoryMemo.h"

#include "app/history/HistoryMemoParts.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace Ui {

namespace HistoryMemoParts {

bool listsBefore(const HistoryRow& a, const HistoryRow& b)
{
    const qint64 aMs = a.date.toMSecsSinceEpoch();
    const qint64 bMs = b.date.toMSecsSinceEpoch();
    return aMs != bMs ? aMs > bMs : std::abs(a.id.row) > std::abs(b.id.row);
}

} // namespace HistoryMemoParts

using namespace HistoryMemoParts;

// Rows from `oldSize` on are new: they join their sets, the rule counts
// (`gone` are the rows they replaced), the id index and the ASCII marks when
// those are built.
void HistoryMemo::takeInNewRows(int oldSize, const QList<HistoryRow>& gone, const QList<int>& freshIndices)
{
    const int newSize = int(m_rows.size());
    HistoryListFacts& facts = m_facts;
    facts.setOf.insert(facts.setOf.size(), newSize - oldSize, -1);
    facts.leadRank.insert(facts.leadRank.size(), newSize - oldSize, 0);
    QSet<int> grown;
    for (int index = oldSize; index < newSize; ++index) {
        if (const int set = facts.addToSet(row(index), index); set >= 0)
            grown.insert(set);
    }
    for (int set : std::as_const(grown)) {
        sortSetByName(m_rows, facts.setByName[set]);
        m_titleCache.remove(set);
    }
    if (!grown.isEmpty())
        m_bySet.reset();
    countRules(gone, freshIndices);
    for (int index = oldSize; index < newSize; ++index)
        m_whole.indexOfId.insert(row(index).id.row, index);
    QList<bool>& ascii = m_whole.ascii;
    if (ascii.size() == oldSize) {
        for (int index = oldSize; index < newSize; ++index)
            ascii.append(isAsciiRow(row(index)));
    }
}

void HistoryMemo::countRules(const QList<HistoryRow>& gone, const QList<int>& fresh)
{
    // Counted, so that a name goes with its last record.
    HistoryListFacts& facts = m_facts;
    bool namesChanged = false;
    for (const HistoryRow& goneRow : gone)
        dropRuleName(facts, goneRow.ruleName, namesChanged);
    for (int index : fresh)
        addRuleName(facts, row(index).ruleName, namesChanged);
    if (namesChanged)
        sortRuleNames(facts);
}

HistoryMemo::Merged HistoryMemo::merge(const QSet<qint64>& touched, QList<HistoryRow> fresh)
{
    if (touched.isEmpty())
        return {};
    std::sort(fresh.begin(), fresh.end(), listsBefore);
    if (std::optional<Merged> inPlace = mergeInPlace(touched, fresh))
        return *std::move(inPlace);
    if (std::optional<Merged> top = mergeToTop(touched, fresh))
        return *std::move(top);
    // Making the head again would leave the holes below it (a burst sorts
    // again what it noted as waiting above them) and cost every save after
    // it the whole burst: the merge that moves rows lets them go, once.
    if (!holesFull(fresh.size())) {
        if (std::optional<Merged> head = mergeHead(touched, fresh))
            return *std::move(head);
    }

    // Rows move: worked out by their places in the list (newest first), then
    // told by index. A few rows are taken out and put in one by one (each
    // moves the memory after it); many (a pruning, a long burst while the
    // page was hidden) in one pass over the list each way.
    constexpr qsizetype oneByOne = 16;
    const qsizetype oldSize = m_rows.size();
    QList<int> removed;
    for (qint64 id : touched) {
        const int index = indexOf({ Store::Model::moveRecord, id });
        if (index >= 0)
            removed.append(int(oldSize - 1 - index));
    }
    // The holes go too: every index moves here anyway.
    if (m_holes > 0) {
        for (qsizetype at = 0; at < oldSize; ++at) {
            if (isHole(m_rows[oldSize - 1 - at]))
                removed.append(int(at));
        }
        m_holes = 0;
    }
    std::sort(removed.begin(), removed.end());
    QList<qint64> removedIds;
    removedIds.reserve(removed.size());
    for (int at : std::as_const(removed))
        removedIds.append(m_rows[oldSize - 1 - at].id.row);
    QList<HistoryRow> gone;
    gone.reserve(removed.size());
    if (removed.size() <= oneByOne) {
        // From the lowest place up, so that the places still to take stay
        // where they were; the fewer rows of either side move.
        for (qsizetype i = removed.size() - 1; i >= 0; --i)
            gone.append(m_rows.takeAt(m_rows.size() - 1 - removed.at(i)));
    } else {
        // By index from the oldest: the rows below the lowest one removed stay.
        qsizetype kept = oldSize - 1 - removed.constLast();
        for (qsizetype index = kept, next = removed.size() - 1; index < oldSize; ++index) {
            if (next >= 0 && oldSize - 1 - removed.at(next) == index) {
                gone.append(std::move(m_rows[index]));
                --next;
            } else {
                m_rows[kept++] = std::move(m_rows[index]);
            }
        }
        m_rows.resize(kept);
    }

    // Where each fresh row goes among the rows left, then its place in the
    // merged list (the fresh rows before it count too).
    QList<int> freshAt;
    freshAt.reserve(fresh.size());
    for (qsizetype j = 0; j < fresh.size(); ++j) {
        const auto at = std::upper_bound(m_rows.cbegin(), m_rows.cend(), fresh.at(j), listsBefore);
        freshAt.append(int(at - m_rows.cbegin() + j));
    }
    // The rows that go above every other go last, each in the room the list
    // keeps at its front; the others first, in the list without them.
    qsizetype top = 0;
    while (top < fresh.size() && freshAt.at(top) == top)
        ++top;
    if (fresh.size() - top <= oneByOne) {
        // From the last place to the first, so that the places still to fill
        // stay where they were worked out.
        for (qsizetype j = fresh.size() - 1; j >= top; --j)
            m_rows.insert(m_rows.size() - (freshAt.at(j) - j), std::move(fresh[j]));
    } else {
        // From the top: each row above the lowest fresh one moves once, to
        // its place in the longer list.
        qsizetype from = m_rows.size() - 1;
        m_rows.resize(m_rows.size() + fresh.size() - top);
        const qsizetype last = m_rows.size() - 1;
        for (qsizetype j = top, to = last; j < fresh.size(); --to) {
            if (to == last - (freshAt.at(j) - top))
                m_rows[to] = std::move(fresh[j++]);
            else
                m_rows[to] = std::move(m_rows[from--]);
        }
    }
    for (qsizetype j = top - 1; j >= 0; --j)
        m_rows.append(std::move(fresh[j]));

    // Where each earlier row went, by index: past the rows removed before it
    // and the fresh rows put before it.
    const qsizetype newSize = m_rows.size();
    QList<int> moved(oldSize, -1);
    qsizetype nextRemoved = 0;
    qsizetype nextFresh = 0;
    for (qsizetype i = 0, kept = 0; i < oldSize; ++i) {
        if (nextRemoved < removed.size() && removed.at(nextRemoved) == i) {
            ++nextRemoved;
            continue;
        }
        while (nextFresh < freshAt.size() && freshAt.at(nextFresh) <= kept + nextFresh)
            ++nextFresh;
        moved[oldSize - 1 - i] = int(newSize - 1 - (kept + nextFresh));
        ++kept;
    }
    QList<int> freshIndices;
    freshIndices.reserve(freshAt.size());
    for (qsizetype j = freshAt.size() - 1; j >= 0; --j)
        freshIndices.append(int(newSize - 1 - freshAt.at(j)));
    carryOver(gone, moved, freshIndices);
    // The key no longer says what the memo holds, nor the sections.
    m_key.clear();
    m_sectionsUpTo = -1;

    // A record read again is the same row of the table, wherever it went.
    QHash<qint64, int> freshIndex;
    freshIndex.reserve(freshIndices.size());
    for (int index : std::as_const(freshIndices))
        freshIndex.insert(row(index).id.row, index);
    for (qsizetype i = 0; i < removed.size(); ++i)
        moved[oldSize - 1 - removed.at(i)] = freshIndex.value(removedIds.at(i), -1);
    return { std::move(moved), std::move(freshIndices) };
}

void HistoryMemo::carryOver(const QList<HistoryRow>& gone, const QList<int>& moved, const QList<int>& fresh)
{
    const auto remap = [&moved](QList<int>& indices) {
        qsizetype kept = 0;
        for (int index : std::as_const(indices)) {
            const int to = moved.at(index);
            if (to >= 0)
                indices[kept++] = to;
        }
        indices.resize(kept);
    };
    // Into a list kept for it, then swapped: the list of 100,000 is not
    // asked of the system anew on every save.
    const auto permute = [&moved, this](QList<int>& perRow, int absent) {
        m_scratch.fill(absent, m_rows.size());
        for (qsizetype i = 0; i < perRow.size(); ++i) {
            if (moved.at(i) >= 0)
                m_scratch[moved.at(i)] = perRow.at(i);
        }
        perRow.swap(m_scratch);
    };

    // Sets: numbers stay; the members of a set that gained rows are put in order again.
    HistoryListFacts& facts = m_facts;
    permute(facts.setOf, -1);
    permute(facts.leadRank, 0);
    for (QList<int>& members : facts.setByName)
        remap(members);
    QSet<int> grown;
    for (int index : fresh) {
        const int set = facts.addToSet(row(index), index);
        if (set >= 0)
            grown.insert(set);
    }
    for (int set : std::as_const(grown))
        sortSetByName(m_rows, facts.setByName[set]);
    // A set's title is kept while it has the same members.
    for (const HistoryRow& goneRow : gone)
        m_titleCache.remove(facts.setNumbers.value(goneRow.setID, -1));
    for (int set : std::as_const(grown))
        m_titleCache.remove(set);
    m_bySet.reset();
    countRules(gone, fresh);

    // Look-ups by identifier, and which rows are plain ASCII once all are known.
    if (m_whole.indexedFrom > 0) {
        // Rows moved across the part looked up: made again at need.
        m_whole.indexOfId.clear();
        m_whole.indexedFrom = int(m_rows.size());
    } else {
        for (auto it = m_whole.indexOfId.begin(); it != m_whole.indexOfId.end();) {
            const int to = moved.at(*it);
            if (to < 0) {
                it = m_whole.indexOfId.erase(it);
            } else {
                *it = to;
                ++it;
            }
        }
        for (int index : fresh)
            m_whole.indexOfId.insert(row(index).id.row, index);
    }
    for (int index : fresh)
        m_highestId = std::max(m_highestId, row(index).id.row);
    if (m_whole.ascii.size() == moved.size()) {
        QList<bool> ascii(m_rows.size(), false);
        for (qsizetype i = 0; i < moved.size(); ++i) {
            if (moved.at(i) >= 0)
                ascii[moved.at(i)] = m_whole.ascii.at(i);
        }
        for (int index : fresh)
            ascii[index] = isAsciiRow(row(index));
        m_whole.ascii = std::move(ascii);
    } else {
        m_whole.ascii.clear();
    }

    // What passes the filters and each search kept: the fresh rows are tried
    // and joined in order.
    const auto join = [&fresh](QList<int>& indices, const std::function<bool(int)>& passes) {
        QList<int> added;
        for (auto it = fresh.crbegin(); it != fresh.crend(); ++it) {
            if (passes(*it))
                added.append(*it);
        }
        if (added.isEmpty())
            return;
        const qsizetype middle = indices.size();
        indices += added;
        std::inplace_merge(indices.begin(), indices.begin() + middle, indices.end(), std::greater<int>());
    };
    if (m_filtered.valid) {
        const HistoryFilters filters { {}, m_filtered.scope, m_filtered.rule, m_filtered.folder };
        remap(m_filtered.passing);
        join(m_filtered.passing, [&](int index) { return matchesFilters(row(index), filters); });
        for (auto& [text, found] : m_searches) {
            remap(found);
            const QString& needle = text;
            join(found, [&](int index) { return matchesFilters(row(index), filters) && containsText(row(index), needle); });
        }
    } else {
        m_searches.clear();
    }
}

} // namespace Ui
