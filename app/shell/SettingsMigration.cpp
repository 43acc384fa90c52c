/*
 * Fills gaps in the current settings from an older file; a value already present wins, and a
 * marker prevents a second run.
 */
#include "app/shell/SettingsMigration.h"

#include "platform/Settings.h"

#include <QFileInfo>

namespace Shell {

namespace {

const QString kMarker = QStringLiteral("migration.lumkettSettings");

} // namespace

void migrateSettings(const QString& legacyPath, Platform::Settings& into)
{
    if (into.boolValue(kMarker).value_or(false))
        return;
    if (QFileInfo::exists(legacyPath)) {
        const Platform::Settings legacy(legacyPath);
        for (const QString& key : legacy.keys()) {
            if (into.contains(key))
                continue;
            if (const auto value = legacy.value(key))
                into.setValue(key, *value);
        }
    }
    // Set even when no earlier file exists, so one that appears later is ignored.
    into.setBool(kMarker, true);
}

} // namespace Shell
