#include "engine/WallClock.h"

namespace Engine {

QDateTime wallClockMoment(const QDate& date, const QTime& time, const QTimeZone& zone)
{
    if (!date.isValid() || !time.isValid() || !zone.isValid())
        return {};
    const QDateTime moment(date, time, zone);
    if (moment.isValid())
        return moment;
    // Inside a gap: read the time with the offset in force before it.
    const QDateTime asUtc(date, time, Qt::UTC);
    const int offsetBefore = zone.offsetFromUtc(asUtc.addDays(-1));
    return asUtc.addSecs(-offsetBefore).toTimeZone(zone);
}

} // namespace Engine
