/*
 * Converts between moments and calendar fields, using the zone and calendar system held in the
 * value. Each reading first moves the moment into the zone, so one instant can fall on different
 * days in two calendars. Invalid input gives an invalid QDateTime, or all-zero components.
 */
#include "engine/Calendar.h"

#include "engine/WallClock.h"

namespace Engine {

namespace {

// The other days move up by one: Monday 1 becomes 2 and Saturday 6 becomes 7, while Sunday wraps
// to 1.
int weekdayFromQt(int qtDay)
{
    // Qt counts Monday = 1 … Sunday = 7.
    return qtDay == 7 ? 1 : qtDay + 1;
}

} // namespace

Calendar Calendar::current()
{
    Calendar calendar;
    calendar.system = QCalendar();
    calendar.zone = QTimeZone::systemTimeZone();
    calendar.locale = QLocale();
    calendar.firstWeekday = weekdayFromQt(static_cast<int>(calendar.locale.firstDayOfWeek()));
    return calendar;
}

Calendar Calendar::gregorian(const QTimeZone& zone)
{
    // Locale and first weekday stay the user's; only the system and the zone are replaced.
    Calendar calendar = current();
    calendar.system = QCalendar(QCalendar::System::Gregorian);
    calendar.zone = zone;
    return calendar;
}

Calendar::Components Calendar::components(const QDateTime& moment) const
{
    Components c;
    if (!moment.isValid())
        return c;
    const QDateTime local = moment.toTimeZone(zone);
    const QDate date = local.date();
    const QTime time = local.time();
    c.year = date.year(system);
    c.month = date.month(system);
    c.day = date.day(system);
    c.hour = time.hour();
    c.minute = time.minute();
    c.second = time.second();
    c.weekday = weekdayFromQt(date.dayOfWeek(system));
    return c;
}

QDateTime Calendar::moment(int year, int month, int day, int hour, int minute, int second) const
{
    const QDate date(year, month, day, system);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return wallClockMoment(date, time, zone);
}

QDateTime Calendar::startOfDay(const QDateTime& moment) const
{
    if (!moment.isValid())
        return {};
    return moment.toTimeZone(zone).date().startOfDay(zone);
}

QDateTime Calendar::addDays(const QDateTime& moment, int days) const
{
    if (!moment.isValid())
        return {};
    // Days are added to the local date, not as 24-hour steps, so 09:00 stays 09:00 across a clock
    // change.
    const QDateTime local = moment.toTimeZone(zone);
    return wallClockMoment(local.date().addDays(days), local.time(), zone);
}

bool Calendar::isGregorian() const
{
    return system.isGregorian();
}

} // namespace Engine
