#include "engine/DateParts.h"

namespace Engine {

namespace {

QString padded(int value, int width)
{
    // A negative year still gets its digits padded after the sign, as "%04d" does.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

DateParts::DateParts(const QDateTime& date, const Calendar& calendar)
{
    const Calendar::Components c = calendar.components(date);
    year = padded(c.year, 4);
    month = padded(c.month, 2);
    day = padded(c.day, 2);
    time = padded(c.hour, 2) + padded(c.minute, 2) + padded(c.second, 2);
}

} // namespace Engine
