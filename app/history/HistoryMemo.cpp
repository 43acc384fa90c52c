#include "app/history/HistoryMemo.h"

#include "app/popover/MoveGroups.h"
#include "engine/FolderFacts.h"
#include "engine/HistoryDay.h"
#include "engine/PopoverText.h"
#include "engine/Text.h"

#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace Ui {

namespace {

constexpr QChar unitSeparator(0x1F);

// A set's lead among its members that pass (the best rank; the members stand
// in name order, so the first of that rank) and the others, in their order,
// as its children.
template<typename Passes>
void gatherSet(HistoryGroup& group, const QList<int>& members, const QList<int>& leadRank, Passes passes)
{
    group.lead = -1;
    for (int member : members) {
        if (passes(member) && (group.lead < 0 || leadRank.at(member) < leadRank.at(group.lead)))
            group.lead = member;
    }
    for (int member : members) {
        if (passes(member) && member != group.lead)
            group.children.append(member);
    }
}

// Rows newest first: the day's title only where a row leaves the day of the
// row before, so it is worked out once per day, not once per row.
class DayRun {
public:
    std::optional<QString> enter(const QDateTime& date, const QDateTime& now, const Engine::Calendar& calendar)
    {
        const qint64 ms = date.toMSecsSinceEpoch();
        if (m_known && ms >= m_begin && ms < m_end)
            return std::nullopt;
        QString title = Engine::HistoryDay::title(date, now, calendar);
        const QDateTime begin = calendar.startOfDay(date);
        const QDateTime end = calendar.startOfDay(calendar.addDays(begin, 1));
        m_known = begin.isValid() && end.isValid();
        m_begin = m_known ? begin.toMSecsSinceEpoch() : 0;
        m_end = m_known ? end.toMSecsSinceEpoch() : 0;
        return title;
    }

private:
    qint64 m_begin = 0;
    qint64 m_end = 0;
    bool m_known = false;
};

bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The photo-set lead order of the engine: picture before raw before the rest,
// then by name; the earlier one of equal names.
int pickLead(const QList<HistoryRow>& rows, const QList<int>& members)
{
    int lead = members.first();
    int leadRank = PopoverMoveGroup::leadPriority(rows.at(lead).fileName);
    for (int candidate : members.mid(1)) {
        const int rank = PopoverMoveGroup::leadPriority(rows.at(candidate).fileName);
        if (rank < leadRank
            || (rank == leadRank && Engine::Text::compareNames(rows.at(candidate).fileName, rows.at(lead).fileName) < 0)) {
            lead = candidate;
            leadRank = rank;
        }
    }
    return lead;
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The case-blind comparison of the search, for an ASCII text and a search
// that is ASCII and folded (lower case): there folding is only A–Z to a–z.
bool asciiContains(QStringView text, QByteArrayView lower)
{
    const qsizetype size = lower.size();
    if (size == 0)
        return true;
    const char16_t* chars = text.utf16();
    const char16_t first = char16_t(lower.at(0));
    const char16_t firstUpper = first >= u'a' && first <= u'z' ? char16_t(first - 32) : first;
    for (qsizetype i = 0; i + size <= text.size(); ++i) {
        if (chars[i] != first && chars[i] != firstUpper)
            continue;
        qsizetype j = 1;
        for (; j < size; ++j) {
            char16_t c = chars[i + j];
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            if (c != char16_t(lower.at(j)))
                break;
        }
        if (j == size)
            return true;
    }
    return false;
}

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

bool isAsciiRow(const HistoryRow& row)
{
    return isAscii(row.fileName) && isAscii(row.ruleName) && isAscii(row.sourcePath) && isAscii(row.destinationPath);
}

bool containsText(const HistoryRow& row, const QString& text)
{
    return row.fileName.contains(text, Qt::CaseInsensitive) || row.ruleName.contains(text, Qt::CaseInsensitive)
        || row.sourcePath.contains(text, Qt::CaseInsensitive) || row.destinationPath.contains(text, Qt::CaseInsensitive);
}

void sortByFileName(const QList<HistoryRow>& rows, QList<int>& indices)
{
    std::stable_sort(indices.begin(), indices.end(), [&rows](int a, int b) {
        return Engine::Text::compareNames(rows.at(a).fileName, rows.at(b).fileName) < 0;
    });
}

// The same for row indices of the memo's rows.
void sortIndicesByFileName(const HistoryRowList& rows, QList<int>& indices)
{
    std::stable_sort(indices.begin(), indices.end(), [&rows](int a, int b) {
        return Engine::Text::compareNames(rows[a].fileName, rows[b].fileName) < 0;
    });
}

} // namespace

QString HistoryMemo::key(qint64 generation, const HistoryRowList& rows, const HistoryFilters& filters)
{
    const auto idHash = [](const HistoryRow& row) { return QString::number(qint64(qHash(row.id))); };
    const QStringList parts {
        QString::number(generation),
        QString::number(rows.size()),
        rows.isEmpty() ? QStringLiteral("0") : idHash(rows.newest()),
        rows.isEmpty() ? QStringLiteral("0") : idHash(rows.oldest()),
        filters.search,
        Engine::rawValue(filters.scope),
        filters.rule.value_or(QStringLiteral("-")),
        filters.folder.value_or(QStringLiteral("-")),
    };
    return parts.join(unitSeparator);
}

bool HistoryMemo::matchesFilters(const HistoryRow& row, const HistoryFilters& filters)
{
    if (!Store::includes(filters.scope, row.status))
        return false;
    if (filters.rule && row.ruleName != *filters.rule)
        return false;
    if (filters.folder && !Engine::FolderFacts::contains(row.sourcePath, *filters.folder, true))
        return false;
    return true;
}

QString HistoryMemo::trimmedSearch(const QString& search)
{
    qsizetype begin = 0;
    qsizetype end = search.size();
    while (begin < end && isTrimmedSpace(search.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(search.at(end - 1)))
        --end;
    return search.mid(begin, end - begin);
}

QList<int> HistoryMemo::filtered(const QList<HistoryRow>& rows, const HistoryFilters& filters)
{
    const QString text = trimmedSearch(filters.search);
    QList<int> result;
    for (int i = 0; i < rows.size(); ++i) {
        const HistoryRow& row = rows.at(i);
        if (matchesFilters(row, filters) && (text.isEmpty() || containsText(row, text)))
            result.append(i);
    }
    return result;
}

bool HistoryMemo::update(qint64 generation, const HistoryRowList& rows, const HistoryFilters& filters,
    const QDateTime& now, const Engine::Calendar& calendar)
{
    const QString newKey = key(generation, rows, filters);
    if (newKey == m_key)
        return false;
    if (&rows != &m_rows)
        takeRows(rows);
    refresh(newKey, filters, now, calendar);
    return true;
}

bool HistoryMemo::update(qint64 generation, HistoryRowList&& rows, const HistoryFilters& filters, const QDateTime& now,
    const Engine::Calendar& calendar)
{
    const QString newKey = key(generation, rows, filters);
    if (newKey == m_key)
        return false;
    takeRows(std::move(rows));
    refresh(newKey, filters, now, calendar);
    return true;
}

void HistoryMemo::refresh(const QString& newKey, const HistoryFilters& filters, const QDateTime& now,
    const Engine::Calendar& calendar)
{
    const QList<int> passes = passing(filters);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Only new records at the top since the sections were built, for the
    // same filters on the same day: the sections stay, and only the new
    // records' groups go in above them.
    if (m_sectionsUpTo >= 0 && m_built && *m_built == filters && nowMs >= m_builtDay.first
        && nowMs < m_builtDay.second) {
        m_key = newKey;
        ++m_rebuilds;
        addTopRows(m_sectionsUpTo, passes, now, calendar);
    } else {
        rebuild(newKey, passes, now, calendar);
        m_built = filters;
    }
    m_sectionsUpTo = int(m_rows.size());
}

void HistoryMemo::addTopRows(int from, const QList<int>& passing, const QDateTime& now, const Engine::Calendar& calendar)
{
    // The groups of the rows from `from` on (a head a merge made again)
    // stand first, as groups stand in the order of their first records: they
    // go. Every other row keeps its index, and its group is as it was. Then
    // the rows from `from` on that pass, grouped and cut into sections as
    // buildSections does; their sets are all above `from`.
    qsizetype cut = 0;
    while (cut < m_sections.size()) {
        QList<HistoryGroup>& items = m_sections[cut].items;
        const auto below = std::find_if(items.cbegin(), items.cend(), [from](const HistoryGroup& group) {
            return std::max(group.lead, group.children.isEmpty() ? -1 : *std::max_element(group.children.cbegin(), group.children.cend())) < from;
        });
        if (below == items.cend()) {
            ++cut;
            continue;
        }
        if (below != items.cbegin())
            items.remove(0, below - items.cbegin());
        break;
    }
    if (cut > 0)
        m_sections.remove(0, cut);
    const auto newPassing = std::find_if(passing.cbegin(), passing.cend(), [from](int index) { return index < from; });
    const QSet<int> passes(passing.cbegin(), newPassing);
    QList<HistorySection> top;
    QSet<int> seen;
    DayRun day;
    for (auto it = passing.cbegin(); it != newPassing; ++it) {
        HistoryGroup group { *it, {} };
        const int set = m_facts.setOf.at(*it);
        if (set >= 0) {
            if (seen.contains(set))
                continue;
            seen.insert(set);
            gatherSet(group, m_facts.setByName.at(set), m_facts.leadRank,
                [&passes](int member) { return passes.contains(member); });
        }
        if (std::optional<QString> title = day.enter(row(group.lead).date, now, calendar)) {
            if (top.isEmpty() || top.last().title != *title)
                top.append(HistorySection { std::move(*title), {} });
        }
        if (Engine::HistoryDay::isRecent(top.last().title)) {
            m_timeOnly.insert(row(group.lead).id);
            for (int child : group.children)
                m_timeOnly.insert(row(child).id);
        }
        top.last().items.append(std::move(group));
    }
    // The last of them joins the first section when it has its title.
    if (!top.isEmpty() && !m_sections.isEmpty() && top.last().title == m_sections.first().title) {
        QList<HistoryGroup>& first = m_sections.first().items;
        const QList<HistoryGroup>& joining = top.last().items;
        first.insert(0, joining.size(), HistoryGroup());
        for (qsizetype i = 0; i < joining.size(); ++i)
            first[i] = joining.at(i);
        top.removeLast();
    }
    if (!top.isEmpty())
        m_sections = top + m_sections;
    m_setTitles.reset();
}

namespace {

void addRuleName(HistoryListFacts& facts, const QString& name, bool& namesChanged)
{
    if (name.isEmpty())
        return;
    int& count = facts.ruleCounts[name];
    namesChanged |= count == 0;
    ++count;
}

void dropRuleName(HistoryListFacts& facts, const QString& name, bool& namesChanged)
{
    if (name.isEmpty())
        return;
    auto it = facts.ruleCounts.find(name);
    if (it != facts.ruleCounts.end() && --*it == 0) {
        facts.ruleCounts.erase(it);
        namesChanged = true;
    }
}

void sortRuleNames(HistoryListFacts& facts)
{
    facts.ruleNames = facts.ruleCounts.keys();
    std::sort(facts.ruleNames.begin(), facts.ruleNames.end(), [](const QString& a, const QString& b) {
        const int order = Engine::Text::compareNames(a, b);
        return order != 0 ? order < 0 : a < b;
    });
}

// A set's members in file-name order, equal names in list order.
void sortSetByName(const HistoryRowList& rows, QList<int>& members)
{
    std::sort(members.begin(), members.end(), std::greater<int>());
    sortIndicesByFileName(rows, members);
}

} // namespace

int HistoryListFacts::addToSet(const HistoryRow& row, int index)
{
    if (row.setID.isEmpty())
        return -1;
    auto it = setNumbers.find(row.setID);
    if (it == setNumbers.end()) {
        it = setNumbers.insert(row.setID, int(setByName.size()));
        setByName.append(QList<int>());
    }
    setOf[index] = *it;
    leadRank[index] = PopoverMoveGroup::leadPriority(row.fileName);
    setByName[*it].append(index);
    return *it;
}

HistoryListFacts HistoryListFacts::of(const HistoryRowList& rows)
{
    HistoryListFacts facts;
    facts.setOf.fill(-1, rows.size());
    facts.leadRank.fill(0, rows.size());
    // In list order, so that equal names stay in it.
    for (int index = int(rows.size()) - 1; index >= 0; --index)
        facts.addToSet(rows[index], index);
    for (QList<int>& members : facts.setByName)
        sortIndicesByFileName(rows, members);

    bool namesChanged = false;
    for (const HistoryRow& row : rows)
        addRuleName(facts, row.ruleName, namesChanged);
    sortRuleNames(facts);
    return facts;
}

void HistoryMemo::takeRows(HistoryRowList rows)
{
    m_rows = std::move(rows);
    m_sectionsUpTo = -1;
    m_highestId = 0;
    m_holes = 0;
    for (const HistoryRow& r : m_rows)
        m_highestId = std::max(m_highestId, r.id.row);
    m_built.reset();
    m_whole = WholeList();
    m_whole.indexedFrom = int(m_rows.size());
    m_filtered = Narrowing();
    m_searches.clear();
    m_titleCache.clear();
    m_bySet.reset();
    m_facts = HistoryListFacts::of(m_rows);
}

namespace {

// Newest first, the later insert first on equal dates: the order of the
// list. A hole stands where its record stood.
bool listsBefore(const HistoryRow& a, const HistoryRow& b)
{
    const qint64 aMs = a.date.toMSecsSinceEpoch();
    const qint64 bMs = b.date.toMSecsSinceEpoch();
    return aMs != bMs ? aMs > bMs : std::abs(a.id.row) > std::abs(b.id.row);
}

// Where an index stands in a list of indices in list order (falling).
QList<int>::const_iterator findIndex(const QList<int>& indices, int index)
{
    const auto at = std::lower_bound(indices.cbegin(), indices.cend(), index, std::greater<int>());
    return at != indices.cend() && *at == index ? at : indices.cend();
}

} // namespace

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
    if (m_filtered.valid) {
        const HistoryFilters filters { {}, m_filtered.scope, m_filtered.rule, m_filtered.folder };
        follow(m_filtered.passing, [&](int index) { return matchesFilters(row(index), filters); });
        for (auto& [text, found] : m_searches) {
            const QString& needle = text;
            follow(found, [&](int index) { return matchesFilters(row(index), filters) && containsText(row(index), needle); });
        }
    } else {
        m_searches.clear();
    }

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
    if (m_filtered.valid) {
        const HistoryFilters filters { {}, m_filtered.scope, m_filtered.rule, m_filtered.folder };
        follow(m_filtered.passing, [&](int index) { return matchesFilters(row(index), filters); });
        for (auto& [text, found] : m_searches) {
            const QString& needle = text;
            follow(found, [&](int index) { return matchesFilters(row(index), filters) && containsText(row(index), needle); });
        }
    } else {
        m_searches.clear();
    }

    m_key.clear();
    // The sections take the head in again from there, once its groups are cut off.
    if (m_sectionsUpTo >= 0)
        m_sectionsUpTo = std::min(m_sectionsUpTo, low);
    return Merged { std::move(moved), std::move(freshIndices), low };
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

QList<int> HistoryMemo::passing(const HistoryFilters& filters)
{
    if (!m_filtered.valid || m_filtered.scope != filters.scope || m_filtered.rule != filters.rule
        || m_filtered.folder != filters.folder) {
        m_filtered = Narrowing { filters.scope, filters.rule, filters.folder, {}, {}, true };
        for (int index = int(m_rows.size()) - 1; index >= 0; --index) {
            if (!isHole(row(index)) && matchesFilters(row(index), filters))
                m_filtered.passing.append(index);
        }
        m_searches.clear();
    }
    Needle needle;
    needle.text = trimmedSearch(filters.search).toCaseFolded();
    if (needle.text.isEmpty())
        return m_filtered.passing;
    needle.isAscii = isAscii(needle.text);
    needle.ascii = needle.isAscii ? needle.text.toLatin1() : QByteArray();
    prepareSearch(m_rows.size());

    // Whatever holds the longer text holds the shorter one: look only among
    // what the longest earlier search within it found.
    const QList<int>* candidates = &m_filtered.passing;
    qsizetype longest = -1;
    for (const auto& [earlier, found] : std::as_const(m_searches)) {
        if (earlier == needle.text)
            return found;
        if (earlier.size() > longest && needle.text.contains(earlier)) {
            candidates = &found;
            longest = earlier.size();
        }
    }
    QList<int> result = search(*candidates, needle);
    constexpr int searchesKept = 16;
    if (m_searches.size() == searchesKept)
        m_searches.removeFirst();
    m_searches.append({ needle.text, result });
    return result;
}

QList<int> HistoryMemo::search(const QList<int>& candidates, const Needle& needle) const
{
    // A broad first letter walks 100,000 rows: a long list is split among a
    // few threads, each reading the rows only, and the parts joined in order.
    constexpr qsizetype rowsPerPart = 16384;
    const qsizetype parts = std::clamp<qsizetype>(candidates.size() / rowsPerPart, 1,
        std::clamp(QThread::idealThreadCount(), 1, 4));
    std::vector<QList<int>> found(static_cast<size_t>(parts));
    const auto look = [this, &candidates, &needle, &found, parts](qsizetype part) {
        const qsizetype begin = candidates.size() * part / parts;
        const qsizetype end = candidates.size() * (part + 1) / parts;
        QList<int>& out = found[size_t(part)];
        for (qsizetype i = begin; i < end; ++i) {
            if (contains(candidates.at(i), needle))
                out.append(candidates.at(i));
        }
    };
    std::vector<std::thread> helpers;
    for (qsizetype part = 1; part < parts; ++part)
        helpers.emplace_back(look, part);
    look(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (parts == 1)
        return std::move(found.front());
    qsizetype total = 0;
    for (const QList<int>& part : found)
        total += part.size();
    QList<int> result;
    result.reserve(total);
    for (const QList<int>& part : found)
        result += part;
    return result;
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

int HistoryMemo::indexOf(const Store::PersistentID& id) const
{
    if (const auto it = m_whole.indexOfId.constFind(id.row); it != m_whole.indexOfId.cend())
        return *it;
    if (m_whole.indexedFrom == 0)
        return -1;
    m_whole.indexOfId.reserve(m_rows.size());
    for (int index = 0; index < m_whole.indexedFrom; ++index)
        m_whole.indexOfId.insert(row(index).id.row, index);
    m_whole.indexedFrom = 0;
    const auto it = m_whole.indexOfId.constFind(id.row);
    return it == m_whole.indexOfId.cend() ? -1 : *it;
}

bool HistoryMemo::prepareSearch(qsizetype count)
{
    QList<bool>& ascii = m_whole.ascii;
    if (ascii.isEmpty())
        ascii.reserve(m_rows.size());
    const qsizetype end = std::min(m_rows.size(), ascii.size() + count);
    for (qsizetype i = ascii.size(); i < end; ++i)
        ascii.append(isAsciiRow(row(int(i))));
    return ascii.size() == m_rows.size();
}

bool HistoryMemo::contains(int index, const Needle& needle) const
{
    const HistoryRow& r = row(index);
    if (!m_whole.ascii.at(index))
        return containsText(r, needle.text);
    // An ASCII text never holds a folded letter beyond ASCII.
    return needle.isAscii
        && (asciiContains(r.fileName, needle.ascii) || asciiContains(r.ruleName, needle.ascii)
            || asciiContains(r.sourcePath, needle.ascii) || asciiContains(r.destinationPath, needle.ascii));
}

QHash<QString, QList<int>> HistoryMemo::movesBySet(const QList<HistoryRow>& rows, const QList<int>& indices)
{
    QHash<QString, QList<int>> result;
    for (int index : indices) {
        const QString& set = rows.at(index).setID;
        if (!set.isEmpty())
            result[set].append(index);
    }
    return result;
}

QList<HistoryGroup> HistoryMemo::groupsBySet(const QList<HistoryRow>& rows, const QList<int>& passing)
{
    const QHash<QString, QList<int>> sets = movesBySet(rows, passing);
    QList<HistoryGroup> groups;
    QSet<QString> seen;
    for (int index : passing) {
        const QString& set = rows.at(index).setID;
        if (set.isEmpty()) {
            groups.append(HistoryGroup { index, {} });
            continue;
        }
        if (seen.contains(set))
            continue;
        seen.insert(set);
        const QList<int> members = sets.value(set, { index });
        const int lead = pickLead(rows, members);
        QList<int> children;
        for (int member : members) {
            if (rows.at(member).id != rows.at(lead).id)
                children.append(member);
        }
        sortByFileName(rows, children);
        groups.append(HistoryGroup { lead, children });
    }
    return groups;
}

QString HistoryMemo::setTitle(const QList<HistoryRow>& rows, const HistoryGroup& group)
{
    QList<int> members { group.lead };
    members += group.children;
    sortByFileName(rows, members);
    QStringList names;
    names.reserve(members.size());
    for (int member : std::as_const(members))
        names.append(rows.at(member).fileName);
    return Engine::PopoverText::setTitle(rows.at(group.lead).fileName, names);
}

void HistoryMemo::buildSections(const QList<int>& passing, const QDateTime& now, const Engine::Calendar& calendar)
{
    // The old sections' room is used again (a section's list of groups
    // too): fresh memory costs far more here than reused memory, and a broad
    // search puts 100,000 rows in them.
    qsizetype used = 0;
    const auto startSection = [this, &used](QString title) {
        if (used < m_sections.size()) {
            HistorySection& section = m_sections[used];
            section.title = std::move(title);
            section.items.clear();
        } else {
            m_sections.append(HistorySection { std::move(title), {} });
        }
        ++used;
    };
    QList<char> passes(m_rows.size(), 0);
    for (int index : passing)
        passes[index] = 1;
    QList<char> seen(m_facts.setByName.size(), 0);
    // Every record of one day has that day's title (today's, before the
    // moment or after it, is "Today"; any other day lies wholly before or
    // after it); working it out once per day instead of once per row is
    // most of the rebuild saved.
    DayRun day;
    for (int index : passing) {
        HistoryGroup group { index, {} };
        const int set = m_facts.setOf.at(index);
        if (set >= 0) {
            if (seen.at(set))
                continue;
            seen[set] = 1;
            gatherSet(group, m_facts.setByName.at(set), m_facts.leadRank,
                [&passes](int member) { return passes.at(member) != 0; });
        }
        if (std::optional<QString> title = day.enter(row(group.lead).date, now, calendar)) {
            if (used == 0 || m_sections.at(used - 1).title != *title)
                startSection(std::move(*title));
        }
        m_sections[used - 1].items.append(std::move(group));
    }
    m_sections.resize(used);
}

QString HistoryMemo::setTitle(const HistoryGroup& group) const
{
    if (group.children.isEmpty())
        return {};
    const int set = m_facts.setOf.at(group.lead);
    const QList<int>& byName = m_facts.setByName.at(set);
    const auto passes = [&group](int member) { return member == group.lead || group.children.contains(member); };
    auto cached = m_titleCache.find(set);
    // Compared in place: the members stand in name order in the set.
    bool same = cached != m_titleCache.end() && cached->first.size() == group.children.size() + 1;
    qsizetype next = 0;
    for (int member : byName) {
        if (!same)
            break;
        if (passes(member))
            same = cached->first.at(next++) == row(member).id.row;
    }
    if (!same) {
        QList<qint64> members;
        QStringList names;
        for (int member : byName) {
            if (passes(member)) {
                members.append(row(member).id.row);
                names.append(row(member).fileName);
            }
        }
        cached = m_titleCache.insert(set, { members, Engine::PopoverText::setTitle(row(group.lead).fileName, names) });
    }
    return cached->second;
}

const QHash<Store::PersistentID, QString>& HistoryMemo::setTitles() const
{
    if (!m_setTitles) {
        m_setTitles.emplace();
        for (const HistorySection& section : m_sections) {
            for (const HistoryGroup& group : section.items) {
                if (!group.children.isEmpty())
                    m_setTitles->insert(row(group.lead).id, setTitle(group));
            }
        }
    }
    return *m_setTitles;
}

QList<int> HistoryMemo::setMembers(const QString& setID) const
{
    const auto it = m_facts.setNumbers.constFind(setID);
    if (setID.isEmpty() || it == m_facts.setNumbers.cend())
        return {};
    QList<int> members = m_facts.setByName.at(*it);
    std::sort(members.begin(), members.end(), std::greater<int>());
    return members;
}

const QHash<QString, QList<int>>& HistoryMemo::bySet() const
{
    if (!m_bySet) {
        m_bySet.emplace();
        for (auto it = m_facts.setNumbers.cbegin(); it != m_facts.setNumbers.cend(); ++it) {
            QList<int> members = setMembers(it.key());
            if (!members.isEmpty())
                m_bySet->insert(it.key(), members);
        }
    }
    return *m_bySet;
}

void HistoryMemo::rebuild(const QString& newKey, const QList<int>& passing, const QDateTime& now,
    const Engine::Calendar& calendar)
{
    m_key = newKey;
    ++m_rebuilds;
    // Made for what update() passes; it says for which filters.
    m_built.reset();
    const QDateTime today = calendar.startOfDay(now);
    const QDateTime tomorrow = calendar.startOfDay(calendar.addDays(today, 1));
    m_builtDay = today.isValid() && tomorrow.isValid()
        ? std::pair(today.toMSecsSinceEpoch(), tomorrow.toMSecsSinceEpoch())
        : std::pair(qint64(0), qint64(0));

    buildSections(passing, now, calendar);

    m_timeOnly.clear();
    for (const HistorySection& section : std::as_const(m_sections)) {
        if (!Engine::HistoryDay::isRecent(section.title))
            continue;
        for (const HistoryGroup& group : section.items) {
            m_timeOnly.insert(row(group.lead).id);
            for (int child : group.children)
                m_timeOnly.insert(row(child).id);
        }
    }

    m_setTitles.reset();
    // The records of every set and the rule names come with the list
    // (takeRows); the set titles as the table asks for them (setTitle).
}

} // namespace Ui
