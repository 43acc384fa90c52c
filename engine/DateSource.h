#pragma once

// Where a file's date comes from: the rule's choice of date (DateSource) and the
// origin of a date the engine found for a file (DateOrigin). Plain values; any thread.

#include "engine/RawEnum.h"

#include <QString>

#include <optional>

namespace Engine {

// Which date of a file feeds a rule's subfolder and new name.
enum class DateSource { added, taken, document };

template <>
struct RawTable<DateSource> {
    static constexpr std::array<RawCase<DateSource>, 3> cases { {
        { DateSource::added, "added" },
        { DateSource::taken, "taken" },
        { DateSource::document, "document" },
    } };
};

// "Date added", "Date taken", "Date in the document".
QString label(DateSource source);

// Where a date found for a file actually came from.
enum class DateOrigin { taken, fileName, whatsApp, takeout, added };

template <>
struct RawTable<DateOrigin> {
    static constexpr std::array<RawCase<DateOrigin>, 5> cases { {
        { DateOrigin::taken, "taken" },
        { DateOrigin::fileName, "fileName" },
        { DateOrigin::whatsApp, "whatsApp" },
        { DateOrigin::takeout, "takeout" },
        { DateOrigin::added, "added" },
    } };
};

// The short text naming a found date's origin; absent for `taken` and `added`,
// whose dates need no explanation.
std::optional<QString> label(DateOrigin origin);

} // namespace Engine
