#pragma once

// A calendar as the engine's date rules use it: a calendar system, a time zone,
// the first day of the week and the locale texts are made in. Callers pass the
// user's current calendar; readers of fixed formats (camera names, ISO dates)
// use the Gregorian one in the user's time zone. A plain value; any thread.

#include <QCalendar>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace Engine {

struct Calendar {
    QCalendar system;
    QTimeZone zone;
    // 1 = Sunday … 7 = Saturday, as the desktop's locale has it.
    int firstWeekday = 2;
    QLocale locale;

    struct Components {
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        // 1 = Sunday … 7 = Saturday.
        int weekday = 0;
    };

    // The user's calendar in the system time zone and locale.
    static Calendar current();
    // The Gregorian calendar in the given zone (default: the system zone).
    static Calendar gregorian(const QTimeZone& zone = QTimeZone::systemTimeZone());

    Components components(const QDateTime& moment) const;
    // The moment of the given wall-clock time in this calendar and zone;
    // invalid when the date does not exist in the calendar. A time that the
    // zone skips when the clocks go forward is the moment after the gap.
    QDateTime moment(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;
    QDateTime startOfDay(const QDateTime& moment) const;
    // The same wall-clock time days later (after the gap when skipped).
    QDateTime addDays(const QDateTime& moment, int days) const;
    bool isGregorian() const;
};

} // namespace Engine
