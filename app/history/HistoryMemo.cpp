/*
 * Keeps the History list's derived data in step with its rows and filters, and does as little work
 * as it can. An update first compares a key of its inputs with the last one and stops if they
 * match. Otherwise it takes over the rows if they are new, then either adds sections for the rows
 * at the top or rebuilds them all. m_sectionsUpTo carries the choice between updates: it is the
 * number of rows the sections cover, or -1 for none.
 */
#include "app/history/HistoryMemo.h"

#include <QStringList>

namespace Ui {

namespace {

// Keeps neighbouring parts of the key apart: without it, generation 1 with 12 rows and generation
// 11 with 2 rows would both start with 112.
constexpr QChar unitSeparator(0x1F);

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

bool HistoryMemo::update(qint64 generation, const HistoryRowList& rows, const HistoryFilters& filters,
    const QDateTime& now, const Engine::Calendar& calendar)
{
    const QString newKey = key(generation, rows, filters);
    if (newKey == m_key)
        return false;
    // When the caller passes the memo's own rows, the facts and sections are kept; taking them
    // again would force a full rebuild.
    if (&rows != &m_rows)
        takeRows(rows);
    refresh(newKey, filters, now, calendar);
    return true;
}

bool HistoryMemo::update(qint64 generation, HistoryRowList&& rows, const HistoryFilters& filters, const QDateTime& now,
    const Engine::Calendar& calendar)
{
    // The key must be made before the rows are moved from.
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
        // With 100 rows covered and 103 now held, work starts at index 100, and the covered count
        // then becomes 103.
        addTopRows(m_sectionsUpTo, passes, now, calendar);
    } else {
        rebuild(newKey, passes, now, calendar);
        m_built = filters;
    }
    m_sectionsUpTo = int(m_rows.size());
}

void HistoryMemo::takeRows(HistoryRowList rows)
{
    m_rows = std::move(rows);
    // Makes the next refresh rebuild, since the old sections refer to rows that were just
    // replaced.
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

int HistoryMemo::indexOf(const Store::PersistentID& id) const
{
    if (const auto it = m_whole.indexOfId.constFind(id.row); it != m_whole.indexOfId.cend())
        return *it;
    // 0 means that every row is in the map, so a miss is final. Otherwise the first miss indexes
    // the rows below indexedFrom, once, and looks again.
    if (m_whole.indexedFrom == 0)
        return -1;
    m_whole.indexOfId.reserve(m_rows.size());
    for (int index = 0; index < m_whole.indexedFrom; ++index)
        m_whole.indexOfId.insert(row(index).id.row, index);
    m_whole.indexedFrom = 0;
    const auto it = m_whole.indexOfId.constFind(id.row);
    return it == m_whole.indexOfId.cend() ? -1 : *it;
}

} // namespace Ui
