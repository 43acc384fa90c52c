#include "app/history/HistoryMemo.h"

#include "app/popover/MoveGroups.h"
#include "engine/HistoryDay.h"
#include "engine/PopoverText.h"
#include "engine/Text.h"

#include <algorithm>
#include <optional>

namespace Ui {

namespace {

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

void sortByFileName(const QList<HistoryRow>& rows, QList<int>& indices)
{
    std::stable_sort(indices.begin(), indices.end(), [&rows](int a, int b) {
        return Engine::Text::compareNames(rows.at(a).fileName, rows.at(b).fileName) < 0;
    });
}

} // namespace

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
