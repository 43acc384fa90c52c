/*
 * Exercises the JSON-backed settings store through real files in a temporary folder. Typed reads
 * return optionals, so a missing key and a value of the wrong type look the same to the caller.
 * Most tests write through one object and then read through a second one on the same path, which
 * shows what reached the disk and not just what the first object remembers. The others put
 * something unusual at the path, such as broken JSON, a pipe or a full volume, and check what can
 * still be read and written.
 */
#include "platform/Settings.h"
#include "tests/support/Fifo.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Platform::Settings;

TEST(Settings, TypedReadsTreatWrongTypesAsAbsent)
{
    TestSupport::TempDir dir;
    const QString path = dir.write(QStringLiteral("settings.json"),
        R"({"a": true, "n": 7, "f": 7.5, "s": "Pop", "l": ["x", "y"], "bad": [1]})");
    Settings settings(path);
    EXPECT_EQ(settings.boolValue(QStringLiteral("a")), true);
    EXPECT_EQ(settings.intValue(QStringLiteral("n")), 7);
    // 7.5 has no exact integer form, so the read gives nothing instead of cutting it to 7.
    EXPECT_FALSE(settings.intValue(QStringLiteral("f")).has_value());
    EXPECT_EQ(settings.doubleValue(QStringLiteral("f")), 7.5);
    EXPECT_FALSE(settings.boolValue(QStringLiteral("n")).has_value());
    EXPECT_FALSE(settings.intValue(QStringLiteral("s")).has_value());
    EXPECT_EQ(settings.stringValue(QStringLiteral("s")), QStringLiteral("Pop"));
    EXPECT_EQ(settings.stringListValue(QStringLiteral("l")), (QStringList { QStringLiteral("x"), QStringLiteral("y") }));
    // One element that is not a string makes the whole list absent; it is not skipped to leave a
    // shorter list.
    EXPECT_FALSE(settings.stringListValue(QStringLiteral("bad")).has_value());
    EXPECT_FALSE(settings.boolValue(QStringLiteral("missing")).has_value());
}

TEST(Settings, WritesSurviveReopenAndSignalOnlyOnChange)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/settings.json"));
    // The 250 milliseconds matter: a stored form that kept whole seconds only would fail the
    // comparison after reopening.
    const QDateTime when(QDate(2026, 3, 7), QTime(10, 30, 15, 250), Qt::UTC);
    {
        Settings settings(path);
        QSignalSpy spy(&settings, &Settings::changed);
        settings.setBool(QStringLiteral("notify.sorted"), true);
        settings.setBool(QStringLiteral("notify.sorted"), true);
        settings.setInt(QStringLiteral("history.days"), 30);
        settings.setDate(QStringLiteral("pause.until"), when);
        // Four sets but three signals: the second setBool repeats the stored value and stays
        // silent, so the count runs 1, 1, 2, 3.
        EXPECT_EQ(spy.count(), 3);
        settings.remove(QStringLiteral("history.days"));
        EXPECT_EQ(spy.count(), 4);
    }
    Settings again(path);
    EXPECT_EQ(again.boolValue(QStringLiteral("notify.sorted")), true);
    EXPECT_FALSE(again.contains(QStringLiteral("history.days")));
    EXPECT_EQ(again.dateValue(QStringLiteral("pause.until")), when);
}

TEST(Settings, UnreadableFileReadsAsEmpty)
{
    TestSupport::TempDir dir;
    Settings settings(dir.write(QStringLiteral("settings.json"), "{not json"));
    EXPECT_TRUE(settings.keys().isEmpty());
    // Content that can't be parsed must not block later writes.
    settings.setString(QStringLiteral("sound.name"), QStringLiteral("Pop"));
    EXPECT_TRUE(settings.lastWriteSucceeded());
}

TEST(Settings, FileAndFolderAreTheOwnersAlone)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("config/Tidewren/settings.json"));
    Settings settings(path);
    settings.setValue(QStringLiteral("a"), true);
    // In Qt's permission flags 0x0070 is the group and 0x0007 is everyone else, so a zero result
    // means neither has any access.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("config/Tidewren"))).permissions() & 0x0077, 0);
}

TEST(Settings, APipeInPlaceOfTheFileReadsAsEmptyWithoutWaiting)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    TestSupport::FifoGuard fifo(path);
    ASSERT_TRUE(fifo.made());
    Settings settings(path);
    // Opening a pipe to read normally blocks until a writer appears; the guard reports whether it
    // had to step in to end such a wait.
    EXPECT_FALSE(fifo.hadToUnblock());
    EXPECT_TRUE(settings.keys().isEmpty());
    settings.setBool(QStringLiteral("notify.sorted"), true);
    EXPECT_EQ(Settings(path).boolValue(QStringLiteral("notify.sorted")), true);
}

// A write the disk has no room for leaves the settings as they were on disk,
// and no part file beside them.
TEST(Settings, AWriteThatFailsLeavesTheOldFile)
{
    TestSupport::TempDir dir;
    const QString volume = dir.makeFolder(QStringLiteral("volume"));
    // Each failing step returns its own number from 1 to 7, so the final status tells which one
    // broke; 0 means all held.
    const int status = TestSupport::onSmallVolume(volume, 64 << 10, [&] {
        const QString path = volume + QStringLiteral("/settings.json");
        Settings settings(path);
        settings.setInt(QStringLiteral("history.days"), 30);
        if (!settings.lastWriteSucceeded())
            return 1;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        const QByteArray before = file.readAll();
        file.close();
        if (!TestSupport::fillUp(volume))
            return 3;
        settings.setString(QStringLiteral("sound.name"), QString(8192, QLatin1Char('p')));
        if (settings.lastWriteSucceeded())
            return 4;
        // Opened again by name, so the bytes come from whatever file is at the path after the
        // failed write.
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != before)
            return 5;
        if (Settings(path).intValue(QStringLiteral("history.days")) != 30)
            return 6;
        // Hidden entries are listed too, so a leftover part file with a dot name would also show
        // up.
        const QStringList left = QDir(volume).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return left == QStringList { QStringLiteral("filler"), QStringLiteral("settings.json") } ? 0 : 7;
    });
    if (status == TestSupport::noSmallVolume)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

TEST(Settings, AFileThatHoldsNoSettingsSaysSo)
{
    TestSupport::TempDir dir;
    // A file that doesn't exist is a normal first start, and an empty object is valid; a file of
    // zero bytes is not JSON and counts as unreadable.
    EXPECT_FALSE(Settings(dir.filePath(QStringLiteral("missing.json"))).wasUnreadable());
    EXPECT_FALSE(Settings(dir.write(QStringLiteral("good.json"), "{}")).wasUnreadable());
    Settings empty(dir.write(QStringLiteral("empty.json"), ""));
    EXPECT_TRUE(empty.wasUnreadable());
    // What it found stays said after a write; the file written reads again.
    empty.setBool(QStringLiteral("a"), true);
    EXPECT_TRUE(empty.wasUnreadable());
    EXPECT_FALSE(Settings(empty.path()).wasUnreadable());
}
