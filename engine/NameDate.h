#pragma once

// Reads the moment that a file's name carries: messenger attachments, phone
// cameras, drones, screenshots and screen recordings. Pure functions; any
// thread, several at once.
//
// These naming schemes are Gregorian whatever calendar the user has chosen:
// every function reads them in the Gregorian calendar of the given calendar's
// time zone (the user's calendar still names subfolders elsewhere).

#include "engine/Calendar.h"
#include "engine/DateSource.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace Engine::NameDate {

struct Parts {
    int year = 0;
    int month = 0;
    int day = 0;
    // 0–23, or 1–12 when `meridiem` is present.
    int hour = 0;
    int minute = 0;
    int second = 0;
    // AM, PM, a.m. or p.m. as written.
    std::optional<QString> meridiem;
    // Added after the moment is formed: the messenger's attachment counter.
    qint64 extraSeconds = 0;
    // The wall-clock time in the name is UTC, not the calendar's zone.
    bool isUTC = false;
    DateOrigin origin = DateOrigin::fileName;
};

struct Shape {
    QString pattern;
    // From the captured texts (index 0 the whole match, n group n, empty for a
    // group that took no part) to the parts, or nothing for invalid numbers.
    std::function<std::optional<Parts>(const QStringList&)> parts;
};

struct Found {
    QDateTime moment;
    DateOrigin origin = DateOrigin::fileName;

    bool operator==(const Found&) const = default;
};

// The naming schemes in the order they are tried.
const std::vector<Shape>& shapes();

// The moment the name carries and where it came from. The first scheme that
// matches the start of the name decides, even when its numbers are invalid.
std::optional<Found> find(const QString& name, const Calendar& calendar, const QDateTime& now);

// The moment of the parts, or nothing when they name no real moment or one
// outside 1990 … one day after `now`.
std::optional<QDateTime> date(const Parts& parts, const Calendar& calendar, const QDateTime& now);

} // namespace Engine::NameDate
