#pragma once

// Why a file that a scan saw was not (yet) sorted, as kept in its History
// record; decides what the program does about the file later. Plain values; any thread.

#include "engine/RawEnum.h"

#include <QString>

namespace Engine {

enum class SkipReason { noRule, stillWriting, destinationOffline, alreadyFiled, moveFailed };

template <>
struct RawTable<SkipReason> {
    static constexpr std::array<RawCase<SkipReason>, 5> cases { {
        { SkipReason::noRule, "noRule" },
        { SkipReason::stillWriting, "stillWriting" },
        { SkipReason::destinationOffline, "destinationOffline" },
        { SkipReason::alreadyFiled, "alreadyFiled" },
        { SkipReason::moveFailed, "moveFailed" },
    } };
};

// Reasons the program resolves itself by looking at the file again.
bool isWaiting(SkipReason reason);
// Reasons only the user's action changes.
bool needsUser(SkipReason reason);

// The reason of a move that failed: `destinationOffline` while the destination's
// volume is not mounted, else `moveFailed`.
SkipReason forFailedMove(const QString& destination);
// The same against a given mountinfo text, so the volume rule can be tried offline.
SkipReason forFailedMove(const QString& destination, const QString& mountInfo);

} // namespace Engine
