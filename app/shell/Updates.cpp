#include "app/shell/Updates.h"

namespace Shell {

Updates::Updates(Platform::Settings& settings, bool, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
}

void Updates::checkForUpdates()
{
    // Checks come with the update service; without a feed there is nothing to ask.
}

} // namespace Shell
