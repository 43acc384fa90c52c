#pragma once

// Date subfolders under a rule's destination (SubfolderPattern) and new file
// names built from a pattern the user types (RenamePattern). "{title}" is left in
// place for the sort engine. Pure functions; any thread.

#include "engine/Calendar.h"
#include "engine/DateParts.h"
#include "engine/RawEnum.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace Engine {

enum class SubfolderPattern { none, year, yearMonth };

template <>
struct RawTable<SubfolderPattern> {
    static constexpr std::array<RawCase<SubfolderPattern>, 3> cases { {
        { SubfolderPattern::none, "none" },
        { SubfolderPattern::year, "year" },
        { SubfolderPattern::yearMonth, "yearMonth" },
    } };
};

// "None", "Year", "Year and month".
QString label(SubfolderPattern pattern);

// The folder a file dated `date` goes into under `destination`: the destination
// itself, destination/YYYY or destination/YYYY/YYYY-MM, in the calendar's zone.
QString folderFor(SubfolderPattern pattern, const QString& destination, const QDateTime& date,
    const Calendar& calendar);

namespace RenamePattern {

// Answers whether a candidate stem (a new name without extension) is taken.
using StemTest = std::function<bool(const QString& stem)>;

// The new file name, with the current name's extension. An empty pattern, or one
// that expands to separators only, keeps the current name. "{counter}" counts
// up from 1 past stems the test reports taken, settling on 999.
QString apply(const QString& pattern, const QString& currentName, const QDateTime& date, const Calendar& calendar,
    const std::optional<QString>& cameraModel, const StemTest& stemTaken = {});

// The pattern's stem for one counter value.
QString expand(int counter, const std::optional<QString>& cameraModel, const QString& pattern,
    const DateParts& parts, const QString& currentName);

} // namespace RenamePattern

} // namespace Engine
