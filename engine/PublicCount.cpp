/*
 * Holds a pending total that grows through add, is offered in portions by due and shrinks through
 * sent. due changes nothing, so sent must be called after a successful send or the same amount is
 * offered again.
 */
#include "engine/PublicCount.h"

#include <algorithm>
#include <limits>

namespace Engine {

PublicCount::PublicCount(bool on, qint64 pending, std::optional<QDateTime> lastSent)
    : m_isOn(on)
    , m_pending(on && pending >= 0 ? pending : 0)
    , m_lastSent(std::move(lastSent))
{
}

void PublicCount::setOn(bool on)
{
    m_isOn = on;
    if (!on)
        m_pending = 0;
}

void PublicCount::add(qint64 n)
{
    if (!m_isOn || n <= 0)
        return;
    // A count that could overflow stays at the largest value instead of wrapping.
    m_pending = n > std::numeric_limits<qint64>::max() - m_pending ? std::numeric_limits<qint64>::max()
                                                                    : m_pending + n;
}

std::optional<qint64> PublicCount::due(const QDateTime& now) const
{
    if (!m_isOn || m_pending <= 0)
        return std::nullopt;
    // msecsTo gives milliseconds, hence the factor of 1000.
    if (m_lastSent && m_lastSent->msecsTo(now) < interval * 1000)
        return std::nullopt;
    return std::min(m_pending, maximumPerSend);
}

void PublicCount::sent(qint64 amount, const QDateTime& at)
{
    // Subtracting keeps files added meanwhile; the floor covers a total cleared by setOn(false).
    m_pending = std::max<qint64>(0, m_pending - amount);
    m_lastSent = at;
}

} // namespace Engine
