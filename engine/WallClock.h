#pragma once

// A wall-clock time read from a name or a photo as a moment in a time zone.
// Camera clocks do not always follow daylight saving, so a time that the
// zone skips when clocks go forward still names a moment: it moves forward by
// the length of the gap (02:30 on the morning clocks go from 02:00 to 03:00
// is 03:30), as the desktop's own calendars do. Pure; any thread.

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace Engine {

QDateTime wallClockMoment(const QDate& date, const QTime& time, const QTimeZone& zone);

} // namespace Engine
