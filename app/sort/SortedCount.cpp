/*
 * Keeps a running total in one store row and mirrors it in members, so the getters answer without
 * touching the store. The constructor fills the mirror from an existing row. After that, count()
 * and lower() change the row first and then bring the mirror level with it, signalling the change.
 * Both reach the row through tally(), which inserts one if the store has none. Nothing here saves
 * the store.
 */
#include "app/sort/SortedCount.h"

#include "platform/Observed.h"

namespace Sort {

SortedCount::SortedCount(Store::Context& container, Platform::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_clock(clock)
{
    // Counts come from the first tally row; none is made until something is counted.
    const QList<Store::Tally*> tallies = m_container.fetch<Store::Tally>();
    if (!tallies.isEmpty()) {
        m_sortedFiles = static_cast<int>(tallies.first()->sorted());
        m_countingSince = tallies.first()->since();
    }
}

Store::Tally* SortedCount::tally()
{
    // Kept between counts: a fetch per sorted set adds up in a burst.
    if (m_tally && !m_tally->isDeleted())
        return m_tally;
    const QList<Store::Tally*> tallies = m_container.fetch<Store::Tally>();
    m_tally = tallies.isEmpty() ? insertTally() : tallies.first();
    return m_tally;
}

Store::Tally* SortedCount::insertTally()
{
    auto* tally = new Store::Tally();
    tally->setSince(m_clock.now());
    m_container.insert(tally);
    return tally;
}

void SortedCount::count(int n)
{
    if (m_onCounted)
        m_onCounted(n);
    Store::Tally* t = tally();
    t->setSorted(t->sorted() + n);
    // The mirror takes the row's total instead of adding n itself, so the two can't drift apart: a
    // row at 41 and a count of 3 give 44 in both.
    Platform::setObserved(this, m_sortedFiles, static_cast<int>(t->sorted()), &SortedCount::sortedFilesChanged);
    Platform::setObserved(this, m_countingSince, std::optional<QDateTime>(t->since()),
                          &SortedCount::countingSinceChanged);
}

void SortedCount::lower()
{
    Store::Tally* row = tally();
    if (!row)
        return;
    // Never goes below zero: 5 becomes 4, but 0 stays 0 and, with the mirror at 0 too, sends no
    // signal.
    if (row->sorted() > 0)
        row->setSorted(row->sorted() - 1);
    if (row->sorted() != m_sortedFiles) {
        m_sortedFiles = static_cast<int>(row->sorted());
        Q_EMIT sortedFilesChanged();
    }
}

} // namespace Sort
