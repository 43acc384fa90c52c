#pragma once

// Finds the date a document names as its own (an invoice, a letter, a
// statement) in its text. Pure functions; any thread, several at once.
//
// Numeric and month-name dates are Gregorian whatever the user's calendar is:
// every function reads them in the Gregorian calendar of the given calendar's
// time zone, and the dates it gives are the start of that day in that zone.

#include "engine/Calendar.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Engine::DocumentDate {

struct Found {
    // Where the matched date text begins, in UTF-16 code units.
    qsizetype location = 0;
    // The start of that day in the calendar's time zone.
    QDateTime date;

    bool operator==(const Found&) const = default;
};

// The document's date: the first labelled date ("Invoice date: …"), else the
// first date in the text. Nothing for a text without a valid date.
std::optional<QDateTime> find(const QString& text, const QDateTime& now, const Calendar& calendar);

// Every date found, numeric forms first, in the order the patterns run.
QList<Found> candidates(const QString& text, const QDateTime& now, const Calendar& calendar);

// The date that stands first in the text, labels ignored.
std::optional<QDateTime> firstDate(const QString& text, const QDateTime& now, const Calendar& calendar);

// The nearest word before `location` on the same line, lower-cased.
std::optional<QString> wordBefore(qsizetype location, const QString& text);

} // namespace Engine::DocumentDate
