#include "engine/SkipReason.h"

#include "platform/Volumes.h"

namespace Engine {

bool isWaiting(SkipReason reason)
{
    return reason == SkipReason::stillWriting || reason == SkipReason::destinationOffline;
}

bool needsUser(SkipReason reason)
{
    return reason == SkipReason::noRule || reason == SkipReason::moveFailed;
}

SkipReason forFailedMove(const QString& destination)
{
    return Platform::Volumes::isDestinationAvailable(destination) ? SkipReason::moveFailed
                                                                  : SkipReason::destinationOffline;
}

SkipReason forFailedMove(const QString& destination, const QString& mountInfo)
{
    return Platform::Volumes::isDestinationAvailable(destination, mountInfo) ? SkipReason::moveFailed
                                                                             : SkipReason::destinationOffline;
}

} // namespace Engine
