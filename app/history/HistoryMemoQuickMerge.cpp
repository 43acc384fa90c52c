#include "app/history/HistoryMemo.h"

#include "app/history/HistoryMemoParts.h"

#include <algorithm>
#include <functional>

namespace Ui {

namespace {

// The new rows (from `oldSize` on) that pass go in front of a list of
// indices, newest first, as the list is kept.
void putNewInFront(QList<int>& indices, int oldSize, int newSize, const std::function<bool(int)>& passes)
{
    QList<int> added;
    for (int index = newSize - 1; index >= oldSize; --index) {
        if (passes(index))
            added.append(index);
    }
    if (added.isEmpty())
        return;
    // Into the room the list keeps in front (made anew, as it runs out, with
    // the list's length again): a save copies its new indices, not the list.
    indices.insert(0, added.size(), 0);
    std::copy(added.cbegin(), added.cend(), indices.begin());
}

// Where an index stands in a list of indices in list order (falling).
QList<int>::const_iterator findIndex(const QList<int>& indices, int index)
{
    const auto at = std::lower_bound(indices.cbegin(), indices.cend(), index, std::greater<int>());
    return at != indices.cend() && *at == index ? at : indices.cend();
}

} // namespace

using namespace HistoryMemoParts;

std::optional<HistoryMemo::Merged> HistoryMemo::mergeInPlace(const QSet<qint64>& touched, QList<HistoryRow>& fresh)
{
    // Every record touched is read again (none deleted); the new ones stand
    // above every row, the others where they stood, with the same set and
    // name. `fresh` is in list order, so the new ones come first.
    if (fresh.size() != touched.size())
        return std::nullopt;
    const int oldSize = int(m_rows.size());
    qsizetype top = 0;
    QList<int> changed;
    QHash<qint64, qsizetype> changedAt;
    for (qsizetype j = 0; j < fresh.size(); ++j) {
        const HistoryRow& next = fresh.at(j);
        const int index = findRecent(next.id.row);
        if (index < 0) {
            if (j != top)
                return std::nullopt;
            ++top;
            continue;
        }
        const HistoryRow& was = row(index);
        if (was.fileName != next.fileName || was.setID != next.setID)
            return std::nullopt;
        changed.append(index);
        changedAt.insert(next.id.row, j);
    }
    // A changed row stands where it stood while it still comes after the
    // row above it and before the one below it, as they are now (a new date
    // mostly moves the newest row, which stays on top); the list is in order
    // when every two neighbours are.
    const auto now = [&](int index) -> const HistoryRow& {
        const HistoryRow& was = row(index);
        const auto it = changedAt.constFind(was.id.row);
        return it == changedAt.cend() ? was : fresh.at(*it);
    };
    for (int index : std::as_const(changed)) {
        const HistoryRow& next = now(index);
        if ((index + 1 < oldSize && !listsBefore(now(index + 1), next))
            || (index > 0 && !listsBefore(next, now(index - 1))))
            return std::nullopt;
    }
    if (top > 0 && oldSize > 0 && !listsBefore(fresh.at(top - 1), now(oldSize - 1)))
        return std::nullopt;

    // The sections can take the new rows in above the ones they have unless
    // a new row joins a set they show, or a changed row's date may have
    // taken its group to another day (it stays with today's).
    bool sectionsKept = m_sectionsUpTo >= 0;
    for (qsizetype j = 0; sectionsKept && j < top; ++j) {
        const auto set = m_facts.setNumbers.constFind(fresh.at(j).setID);
        if (fresh.at(j).setID.isEmpty() || set == m_facts.setNumbers.cend())
            continue;
        for (int member : m_facts.setByName.at(*set))
            sectionsKept = sectionsKept && member >= m_sectionsUpTo;
    }
    const auto today = [this](const QDateTime& date) {
        const qint64 ms = date.toMSecsSinceEpoch();
        return ms >= m_builtDay.first && ms < m_builtDay.second;
    };
    for (qsizetype j = top; sectionsKept && j < fresh.size(); ++j) {
        const HistoryRow& was = row(changed.at(j - top));
        if (was.date != fresh.at(j).date)
            sectionsKept = today(was.date) && today(fresh.at(j).date);
    }

    QList<HistoryRow> gone;
    gone.reserve(changed.size());
    for (qsizetype j = top; j < fresh.size(); ++j)
        gone.append(std::exchange(m_rows[changed.at(j - top)], std::move(fresh[j])));
    for (qsizetype j = top - 1; j >= 0; --j)
        m_rows.append(std::move(fresh[j]));
    const int newSize = int(m_rows.size());
    QList<int> freshIndices = changed;
    for (int index = oldSize; index < newSize; ++index) {
        freshIndices.append(index);
        m_highestId = std::max(m_highestId, row(index).id.row);
    }
    std::sort(freshIndices.begin(), freshIndices.end());

    // Sets: a changed row stays in its set with its name; a new one joins.
    takeInNewRows(oldSize, gone, freshIndices);
    QList<bool>& ascii = m_whole.ascii;
    for (int index : std::as_const(changed)) {
        if (index < ascii.size())
            ascii[index] = isAsciiRow(row(index));
    }

    // What passes the filters and each search kept: a changed row goes in or
    // out where it stands (the sections then are made again), the new rows
    // that pass go in front.
    const auto follow = [&](QList<int>& indices, const std::function<bool(int)>& passes) {
        for (int index : std::as_const(changed)) {
            const auto at = findIndex(indices, index);
            const bool was = at != indices.cend();
            if (was == passes(index))
                continue;
            sectionsKept = false;
            if (was)
                indices.remove(at - indices.cbegin());
            else
                indices.insert(std::lower_bound(indices.cbegin(), indices.cend(), index, std::greater<int>())
                        - indices.cbegin(),
                    index);
        }
        putNewInFront(indices, oldSize, newSize, passes);
    };
    followNarrowings(follow);

    m_key.clear();
    if (!sectionsKept)
        m_sectionsUpTo = -1;
    return Merged { {}, std::move(freshIndices) };
}

std::optional<HistoryMemo::Merged> HistoryMemo::mergeToTop(const QSet<qint64>& touched, QList<HistoryRow>& fresh)
{
    if (fresh.isEmpty() || fresh.size() != touched.size())
        return std::nullopt;
    const int oldSize = int(m_rows.size());
    if (holesFull(fresh.size()))
        return std::nullopt;
    // The index each fresh row had (-1 for a new one). A record sorted again
    // has no set, before or after; a new one starts a set or has none, so
    // that no set here changes.
    QList<int> earlier;
    earlier.reserve(fresh.size());
    for (const HistoryRow& next : std::as_const(fresh)) {
        const int index = findRecent(next.id.row);
        if (index >= 0 ? !row(index).setID.isEmpty() || !next.setID.isEmpty()
                       : !next.setID.isEmpty() && m_facts.setNumbers.contains(next.setID))
            return std::nullopt;
        earlier.append(index);
    }
    // `fresh` is in list order: its last row must come before the newest
    // row it leaves where it stands (a hole too, never touched).
    for (const HistoryRow& was : std::as_const(m_rows)) {
        if (touched.contains(was.id.row))
            continue;
        if (!listsBefore(fresh.constLast(), was))
            return std::nullopt;
        break;
    }

    QList<HistoryRow> gone;
    QList<int> holes;
    for (int index : std::as_const(earlier)) {
        if (index < 0)
            continue;
        HistoryRow& was = m_rows[index];
        HistoryRow hole;
        hole.id = { was.id.model, -was.id.row };
        hole.date = was.date;
        m_timeOnly.remove(was.id);
        gone.append(std::exchange(was, std::move(hole)));
        holes.append(index);
    }
    std::sort(holes.begin(), holes.end());
    m_holes += holes.size();
    for (qsizetype j = fresh.size() - 1; j >= 0; --j)
        m_rows.append(std::move(fresh[j]));
    const int newSize = int(m_rows.size());

    QList<int> freshIndices;
    freshIndices.reserve(newSize - oldSize);
    for (int index = oldSize; index < newSize; ++index) {
        freshIndices.append(index);
        m_highestId = std::max(m_highestId, row(index).id.row);
    }
    takeInNewRows(oldSize, gone, freshIndices);

    // The holes leave what passes the filters and each search (they stand
    // among its first indices, down to the lowest hole); the fresh rows
    // that pass go in front.
    const auto isNewHole = [&holes](int index) { return std::binary_search(holes.cbegin(), holes.cend(), index); };
    const auto follow = [&](QList<int>& indices, const std::function<bool(int)>& passes) {
        if (!holes.isEmpty()) {
            qsizetype kept = 0;
            qsizetype i = 0;
            for (; i < indices.size() && indices.at(i) >= holes.constFirst(); ++i) {
                if (!isNewHole(indices.at(i)))
                    indices[kept++] = indices.at(i);
            }
            indices.remove(kept, i - kept);
        }
        putNewInFront(indices, oldSize, newSize, passes);
    };
    followNarrowings(follow);

    // The sections, when they are up to date below the top, let the holes'
    // groups go (a hole had no set: its group was its row alone); the next
    // update puts the fresh rows' groups above them.
    if (m_sectionsUpTo >= 0 && !holes.isEmpty()) {
        for (qsizetype s = 0; s < m_sections.size();) {
            QList<HistoryGroup>& items = m_sections[s].items;
            qsizetype kept = 0;
            qsizetype i = 0;
            for (; i < items.size(); ++i) {
                const HistoryGroup& group = items.at(i);
                const int anchor = group.children.isEmpty()
                    ? group.lead
                    : std::max(group.lead, *std::max_element(group.children.cbegin(), group.children.cend()));
                if (anchor < holes.constFirst())
                    break;
                if (!group.children.isEmpty() || !isNewHole(group.lead)) {
                    if (kept != i)
                        items[kept] = items.at(i);
                    ++kept;
                }
            }
            const bool below = i < items.size();
            items.remove(kept, i - kept);
            if (items.isEmpty())
                m_sections.removeAt(s);
            else
                ++s;
            if (below)
                break;
        }
        m_setTitles.reset();
    }

    m_key.clear();
    Merged merged { {}, std::move(freshIndices), 0 };
    if (!holes.isEmpty()) {
        // Every earlier row from the lowest hole up keeps its index, but
        // the records sorted again, which are at the top now.
        merged.from = holes.constFirst();
        merged.moved.resize(oldSize - merged.from);
        std::iota(merged.moved.begin(), merged.moved.end(), merged.from);
        for (qsizetype j = 0; j < earlier.size(); ++j) {
            if (earlier.at(j) >= 0)
                merged.moved[earlier.at(j) - merged.from] = newSize - 1 - int(j);
        }
    }
    return merged;
}

std::optional<HistoryMemo::Merged> HistoryMemo::mergeHead(const QSet<qint64>& touched, QList<HistoryRow>& fresh)
{
    const int oldSize = int(m_rows.size());
    // The records touched that are here, by their places in the list: new
    // ones have identifiers beyond every one here, and the others are mostly
    // among the newest.
    QHash<qint64, qsizetype> placeOf;
    QSet<qint64> wanted;
    for (qint64 id : touched) {
        if (id <= m_highestId)
            wanted.insert(id);
    }
    constexpr qsizetype searched = 4096;
    for (qsizetype place = 0; place < std::min<qsizetype>(searched, oldSize) && !wanted.isEmpty(); ++place) {
        const qint64 id = m_rows[oldSize - 1 - place].id.row;
        if (wanted.remove(id))
            placeOf.insert(id, place);
    }
    for (qint64 id : std::as_const(wanted)) {
        const int index = indexOf({ Store::Model::moveRecord, id });
        if (index >= 0)
            placeOf.insert(id, oldSize - 1 - index);
    }
    // The head of the list that changes: down to the lowest touched row and
    // the lowest place a fresh row goes; the rows below keep their indices.
    qsizetype depth = 0;
    for (qsizetype place : std::as_const(placeOf))
        depth = std::max(depth, place + 1);
    for (const HistoryRow& next : std::as_const(fresh))
        depth = std::max<qsizetype>(depth, std::upper_bound(m_rows.cbegin(), m_rows.cend(), next, listsBefore) - m_rows.cbegin());
    const int low = int(oldSize - depth);
    // A set of the head with a record below it would have its group cut in two.
    QSet<int> sets;
    for (qsizetype place = 0; place < depth; ++place) {
        if (const int set = m_facts.setOf.at(oldSize - 1 - place); set >= 0)
            sets.insert(set);
    }
    for (const HistoryRow& next : std::as_const(fresh)) {
        if (const auto set = m_facts.setNumbers.constFind(next.setID); !next.setID.isEmpty() && set != m_facts.setNumbers.cend())
            sets.insert(*set);
    }
    for (int set : std::as_const(sets)) {
        for (int member : m_facts.setByName.at(set)) {
            if (member < low)
                return std::nullopt;
        }
    }

    // What the head's rows counted for goes; the head is made again, in order.
    HistoryListFacts& facts = m_facts;
    bool namesChanged = false;
    QList<HistoryRow> head;
    head.reserve(depth + fresh.size());
    QHash<qint64, int> earlierIndex;
    for (qsizetype place = 0; place < depth; ++place) {
        HistoryRow& was = m_rows[oldSize - 1 - place];
        dropRuleName(facts, was.ruleName, namesChanged);
        m_whole.indexOfId.remove(was.id.row);
        m_timeOnly.remove(was.id);
        earlierIndex.insert(was.id.row, int(oldSize - 1 - place));
        if (isHole(was))
            --m_holes;
        else if (!touched.contains(was.id.row))
            head.append(std::move(was));
    }
    const qsizetype kept = head.size();
    for (HistoryRow& next : fresh)
        head.append(std::move(next));
    std::inplace_merge(head.begin(), head.begin() + kept, head.end(), listsBefore);
    m_rows.resize(low);
    for (qsizetype j = head.size() - 1; j >= 0; --j)
        m_rows.append(std::move(head[j]));
    const int newSize = int(m_rows.size());

    for (int set : std::as_const(sets)) {
        facts.setByName[set].clear();
        m_titleCache.remove(set);
    }
    facts.setOf.resize(low);
    facts.leadRank.resize(low);
    facts.setOf.insert(low, newSize - low, -1);
    facts.leadRank.insert(low, newSize - low, 0);
    QSet<int> grown;
    QList<int> freshIndices;
    QList<int> moved(oldSize - low, -1);
    for (int index = low; index < newSize; ++index) {
        const HistoryRow& r = row(index);
        if (const int set = facts.addToSet(r, index); set >= 0)
            grown.insert(set);
        addRuleName(facts, r.ruleName, namesChanged);
        m_whole.indexOfId.insert(r.id.row, index);
        m_highestId = std::max(m_highestId, r.id.row);
        if (touched.contains(r.id.row))
            freshIndices.append(index);
        if (const auto earlier = earlierIndex.constFind(r.id.row); earlier != earlierIndex.cend())
            moved[*earlier - low] = index;
    }
    for (int set : std::as_const(grown)) {
        sortSetByName(m_rows, facts.setByName[set]);
        m_titleCache.remove(set);
    }
    m_whole.indexedFrom = std::min(m_whole.indexedFrom, low);
    m_bySet.reset();
    if (namesChanged)
        sortRuleNames(facts);
    QList<bool>& ascii = m_whole.ascii;
    const bool prepared = ascii.size() == oldSize;
    if (ascii.size() > low)
        ascii.resize(low);
    if (prepared) {
        for (int index = low; index < newSize; ++index)
            ascii.append(isAsciiRow(row(index)));
    }

    // What passes the filters and each search kept: the head's part is tried again.
    const auto follow = [&](QList<int>& indices, const std::function<bool(int)>& passes) {
        const auto below = std::find_if(indices.cbegin(), indices.cend(), [low](int index) { return index < low; });
        QList<int> added;
        for (int index = newSize - 1; index >= low; --index) {
            if (passes(index))
                added.append(index);
        }
        indices = added + indices.mid(below - indices.cbegin());
    };
    followNarrowings(follow);

    m_key.clear();
    // The sections take the head in again from there, once its groups are cut off.
    if (m_sectionsUpTo >= 0)
        m_sectionsUpTo = std::min(m_sectionsUpTo, low);
    return Merged { std::move(moved), std::move(freshIndices), low };
}

bool HistoryMemo::holesFull(qsizetype more) const
{
    return m_holes + more > std::max(qsizetype(16384), m_rows.size() / 4);
}

int HistoryMemo::findRecent(qint64 id) const
{
    if (id > m_highestId)
        return -1;
    constexpr int newest = 64;
    for (int index = int(m_rows.size()) - 1; index >= std::max(0, int(m_rows.size()) - newest); --index) {
        if (row(index).id.row == id)
            return index;
    }
    return indexOf({ Store::Model::moveRecord, id });
}

// The filter's and the searches' passing rows follow a merge the same way
// whatever the merge did to the list; without a filter the searches are
// stale and go.
void HistoryMemo::followNarrowings(const FollowNarrowing& follow)
{
    if (m_filtered.valid) {
        const HistoryFilters filters { {}, m_filtered.scope, m_filtered.rule, m_filtered.folder };
        follow(m_filtered.passing, [&](int index) { return matchesFilters(row(index), filters); });
        for (auto& [text, found] : m_searches) {
            const QString& needle = text;
            follow(found, [&](int index) {
                return matchesFilters(row(index), filters) && containsText(row(index), needle);
            });
        }
    } else {
        m_searches.clear();
    }
}

} // namespace Ui
