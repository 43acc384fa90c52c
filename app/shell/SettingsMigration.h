#pragma once

// Carries the settings of the program's earlier name over into its own, once per
// user account. Runs on the GUI thread at start, before the store is opened.

#include <QString>

namespace Platform {
class Settings;
}

namespace Shell {

// Copies every key of the earlier settings file that `into` gives no value for,
// unchanged in type and content, then marks "migration.lumkettSettings". Once
// the marker is set the earlier file is never read again. Never fails.
void migrateSettings(const QString& legacyPath, Platform::Settings& into);

} // namespace Shell
