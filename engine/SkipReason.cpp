#include "engine/SkipReason.h"

#include "engine/SorterFiles.h"

namespace Engine {

bool isWaiting(SkipReason reason)
{
    return reason == SkipReason::stillWriting || reason == SkipReason::destinationOffline;
}

bool needsUser(SkipReason reason)
{
    return reason == SkipReason::noRule || reason == SkipReason::moveFailed;
}

// The same test as the one that decides whether a move is tried at all, so a
// link onto a missing volume gives the same answer in both places.
SkipReason forFailedMove(const QString& destination)
{
    return Sorter::isDestinationAvailable(destination) ? SkipReason::moveFailed : SkipReason::destinationOffline;
}

SkipReason forFailedMove(const QString& destination, const QString& mountInfo)
{
    return Sorter::isDestinationAvailable(destination, mountInfo) ? SkipReason::moveFailed
                                                                  : SkipReason::destinationOffline;
}

} // namespace Engine
