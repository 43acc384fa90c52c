#include "app/history/HistoryMemo.h"

#include "app/popover/MoveGroups.h"
#include "engine/FolderFacts.h"
#include "engine/HistoryDay.h"
#include "engine/PopoverText.h"
#include "engine/Text.h"

#include <algorithm>
#include <numeric>

namespace Ui {

namespace {

constexpr QChar unitSeparator(0x1F);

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

void sortByFileName(const QList<HistoryRow>& rows, QList<int>& indices)
{
    std::stable_sort(indices.begin(), indices.end(), [&rows](int a, int b) {
        return Engine::Text::compareNames(rows.at(a).fileName, rows.at(b).fileName) < 0;
    });
}

} // namespace

QString HistoryMemo::key(qint64 generation, const QList<HistoryRow>& rows, const HistoryFilters& filters)
{
    const auto idHash = [](const HistoryRow& row) { return QString::number(qint64(qHash(row.id))); };
    const QStringList parts {
        QString::number(generation),
        QString::number(rows.size()),
        rows.isEmpty() ? QStringLiteral("0") : idHash(rows.first()),
        rows.isEmpty() ? QStringLiteral("0") : idHash(rows.last()),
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
        if (!matchesFilters(row, filters))
            continue;
        if (!text.isEmpty() && !row.fileName.contains(text, Qt::CaseInsensitive)
            && !row.ruleName.contains(text, Qt::CaseInsensitive) && !row.sourcePath.contains(text, Qt::CaseInsensitive)
            && !row.destinationPath.contains(text, Qt::CaseInsensitive))
            continue;
        result.append(i);
    }
    return result;
}

bool HistoryMemo::update(qint64 generation, const QList<HistoryRow>& rows, const HistoryFilters& filters,
    const QDateTime& now, const Engine::Calendar& calendar)
{
    const QString newKey = key(generation, rows, filters);
    if (newKey == m_key)
        return false;
    rebuild(newKey, rows, filtered(rows, filters), now, calendar);
    return true;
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

void HistoryMemo::rebuild(const QString& newKey, const QList<HistoryRow>& rows, const QList<int>& passing,
    const QDateTime& now, const Engine::Calendar& calendar)
{
    m_key = newKey;
    m_rows = rows;
    ++m_rebuilds;

    const QList<HistoryGroup> groups = groupsBySet(rows, passing);
    m_sections.clear();
    const auto sections = Engine::HistoryDay::group(
        groups, [&rows](const HistoryGroup& group) { return rows.at(group.lead).date; }, now, calendar);
    for (const auto& section : sections)
        m_sections.append(HistorySection { section.title, section.items });

    m_timeOnly.clear();
    for (const HistorySection& section : std::as_const(m_sections)) {
        if (!Engine::HistoryDay::isRecent(section.title))
            continue;
        for (const HistoryGroup& group : section.items) {
            m_timeOnly.insert(rows.at(group.lead).id);
            for (int child : group.children)
                m_timeOnly.insert(rows.at(child).id);
        }
    }

    m_setTitles.clear();
    for (const HistorySection& section : std::as_const(m_sections)) {
        for (const HistoryGroup& group : section.items) {
            if (!group.children.isEmpty())
                m_setTitles.insert(rows.at(group.lead).id, setTitle(rows, group));
        }
    }

    QList<int> all(rows.size());
    std::iota(all.begin(), all.end(), 0);
    m_bySet = movesBySet(rows, all);

    QSet<QString> seenNames;
    m_ruleNames.clear();
    for (const HistoryRow& row : rows) {
        if (!row.ruleName.isEmpty() && !seenNames.contains(row.ruleName)) {
            seenNames.insert(row.ruleName);
            m_ruleNames.append(row.ruleName);
        }
    }
    std::stable_sort(m_ruleNames.begin(), m_ruleNames.end(),
        [](const QString& a, const QString& b) { return Engine::Text::compareNames(a, b) < 0; });
}

} // namespace Ui
