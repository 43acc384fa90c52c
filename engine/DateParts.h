#pragma once

// The year, month, day and time texts of one date in one calendar, used by date
// subfolders and rename patterns. A plain value; any thread.

#include "engine/Calendar.h"

#include <QString>

namespace Engine {

struct DateParts {
    QString year;  // at least four digits ("2024", "0987")
    QString month; // two digits
    QString day;   // two digits
    QString time;  // hour, minute, second, two digits each ("093005")

    DateParts(const QDateTime& date, const Calendar& calendar);
};

} // namespace Engine
