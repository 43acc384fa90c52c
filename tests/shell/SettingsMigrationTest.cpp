/*
 * Checks how Shell::migrateSettings carries values from an earlier JSON file into a Settings
 * store. The tests prepare lumkett.json in a temporary directory as a valid, absent or broken
 * file, run the migration against a settings.json beside it and look at the store. In all three
 * cases the marker key ends up set, and once it is there a second run leaves the earlier file
 * unread.
 */
#include "app/shell/SettingsMigration.h"
#include "platform/Settings.h"
#include "tests/support/TempDir.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using Platform::Settings;

namespace {

const QString kMarker = QStringLiteral("migration.lumkettSettings");

TEST(SettingsMigration, CopiesOnlyUnsetKeysWithTheirTypes)
{
    TestSupport::TempDir dir;
    const QString legacyPath = dir.write(QStringLiteral("lumkett.json"), R"({
        "history.days": 30, "notify.sorted": true, "sound.name": "Glass",
        "pause.until": {"date": 1780000000}, "recognition.languages": ["de", "en"],
        "NSWindow Frame main": "10 10 920 600"})");
    Settings own(dir.filePath(QStringLiteral("settings.json")));
    // 365 differs from the 30 in the earlier file, so an overwrite would show in the expectation
    // below.
    own.setInt(QStringLiteral("history.days"), 365);
    // A key that is set, even with a value of another type, is left alone.
    own.setString(QStringLiteral("sound.name"), QStringLiteral("Pop"));

    Shell::migrateSettings(legacyPath, own);

    EXPECT_EQ(own.intValue(QStringLiteral("history.days")), 365);
    EXPECT_EQ(own.stringValue(QStringLiteral("sound.name")), QStringLiteral("Pop"));
    EXPECT_EQ(own.boolValue(QStringLiteral("notify.sorted")), true);
    // The earlier file wraps a date in an object of seconds since the epoch; it must arrive as a
    // UTC date, not as a nested object or a number.
    EXPECT_EQ(own.dateValue(QStringLiteral("pause.until")), QDateTime::fromSecsSinceEpoch(1780000000, Qt::UTC));
    EXPECT_EQ(own.stringListValue(QStringLiteral("recognition.languages")),
        (QStringList { QStringLiteral("de"), QStringLiteral("en") }));
    EXPECT_EQ(own.stringValue(QStringLiteral("NSWindow Frame main")), QStringLiteral("10 10 920 600"));
    EXPECT_EQ(own.boolValue(kMarker), true);

    // What was written is on disk, not only in memory.
    Settings reread(own.path());
    EXPECT_EQ(reread.boolValue(QStringLiteral("notify.sorted")), true);
}

TEST(SettingsMigration, RunsOnceEvenWithoutAnEarlierFile)
{
    TestSupport::TempDir dir;
    const QString legacyPath = dir.filePath(QStringLiteral("lumkett.json"));
    Settings own(dir.filePath(QStringLiteral("settings.json")));

    Shell::migrateSettings(legacyPath, own);
    // Comparing the whole key list shows that nothing but the marker was written.
    EXPECT_EQ(own.keys(), QStringList { kMarker });

    // An earlier file that appears later is never read.
    dir.write(QStringLiteral("lumkett.json"), R"({"notify.sorted": true})");
    Shell::migrateSettings(legacyPath, own);
    EXPECT_FALSE(own.contains(QStringLiteral("notify.sorted")));
}

TEST(SettingsMigration, UnreadableEarlierFileCopiesNothing)
{
    TestSupport::TempDir dir;
    const QString legacyPath = dir.write(QStringLiteral("lumkett.json"), "{not json");
    Settings own(dir.filePath(QStringLiteral("settings.json")));
    Shell::migrateSettings(legacyPath, own);
    EXPECT_EQ(own.keys(), QStringList { kMarker });
}

} // namespace
