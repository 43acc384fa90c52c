#pragma once

// A seam into the date fill for tests: the fill calls back at the points
// where another program's change must be caught, and the digest of the
// finished file can be replaced. The program itself only calls fill().

#include "engine/DateFill.h"

#include <functional>

namespace Engine::DateFill {

struct FillSteps {
    enum class Step {
        verified,       // the copy passed the read-back check
        beforeReplace,  // digested again and attributes carried over
        beforeLastDigest, // replaced, file date set
    };
    std::function<void(Step)> reached;
    // The digest of the finished file; the real one when empty.
    std::function<std::optional<QString>(const QString&)> lastDigest;
};

Result<Done, Refusal> fill(const QString& path, const QDateTime& date, const QString& backupFolder,
                           const QTimeZone& timeZone, const FillSteps& steps);

} // namespace Engine::DateFill
