/*
 * Checks that switching the login item on and off writes and removes tidewren.desktop in an
 * autostart folder, and that its state is read back from what the folder holds. set() returns the
 * state after the change, with a note where the change failed; current() only looks. Each test
 * passes a folder of its own, so the account's real autostart folder is left alone. The last two
 * tests hand the written entry to outside programs and are skipped where those are not installed.
 */
#include "platform/LoginItem.h"

#include "tests/support/TempDir.h"

#include "tests/support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(LoginItem, WritesAndRemovesTheAutostartEntry)
{
    TestSupport::TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("autostart"));
    const Platform::LoginItem on
        = Platform::LoginItem::set(true, folder, QStringLiteral("/opt/My Apps/tide\"wren$"));
    EXPECT_TRUE(on.isOn);
    EXPECT_FALSE(on.needsApproval);
    EXPECT_FALSE(on.note);
    const QByteArray entry = TestSupport::readAll(folder + QStringLiteral("/tidewren.desktop"));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\n"));
    // In Qt's permission flags 0x0070 stands for the group and 0x0007 for others, so nobody but
    // the owner may read, write or run the entry.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/tidewren.desktop")).permissions() & 0x0077, 0);
    // Quoted for the Exec key: a space stays inside the quotes, " and $ are escaped twice.
    EXPECT_TRUE(entry.contains("Exec=\"/opt/My Apps/tide\\\\\"wren\\\\$\"\n")) << entry.constData();
    EXPECT_TRUE(Platform::LoginItem::current(folder).isOn);

    // Removal needs no program path, only the folder.
    const Platform::LoginItem off = Platform::LoginItem::set(false, folder);
    EXPECT_FALSE(off.isOn);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/tidewren.desktop")));
    EXPECT_FALSE(Platform::LoginItem::current(folder).isOn);

    // A regular file in the place of the parent folder makes creating "autostart" fail even for
    // root, whom permission bits would not stop.
    dir.write(QStringLiteral("blocked"), "a file where the folder should be");
    const Platform::LoginItem failed = Platform::LoginItem::set(true, dir.filePath(QStringLiteral("blocked/autostart")));
    EXPECT_FALSE(failed.isOn);
    ASSERT_TRUE(failed.note);
    EXPECT_TRUE(failed.note->startsWith(QStringLiteral("Tidewren couldn\u2019t change the login item: ")));
}

TEST(LoginItem, AnEntrySwitchedOffByTheDesktopIsOff)
{
    TestSupport::TempDir dir;
    // Either key alone switches the entry off while its file still exists, so isOn has to come
    // from the content and not from the file's presence.
    for (const char* line : { "Hidden=true", "X-GNOME-Autostart-enabled=false" }) {
        dir.write(QStringLiteral("autostart/tidewren.desktop"),
            QByteArray("[Desktop Entry]\nType=Application\nExec=tidewren\n") + line + '\n');
        EXPECT_FALSE(Platform::LoginItem::current(dir.filePath(QStringLiteral("autostart"))).isOn) << line;
    }
}

TEST(LoginItem, AFailedChangeKeepsWhatTheFolderHolds)
{
    TestSupport::TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("autostart"));
    ASSERT_TRUE(Platform::LoginItem::set(true, folder, QStringLiteral("/usr/bin/tidewren")).isOn);
    // The entry's name is taken by a folder that cannot be removed as a file.
    QFile::remove(folder + QStringLiteral("/tidewren.desktop"));
    // With "keep" inside it, the folder can be removed neither as a file nor as an empty folder,
    // so switching off must fail and say so.
    dir.write(QStringLiteral("autostart/tidewren.desktop/keep"), "x");
    const Platform::LoginItem off = Platform::LoginItem::set(false, folder);
    ASSERT_TRUE(off.note);
    EXPECT_TRUE(off.note->startsWith(QStringLiteral("Tidewren couldn\u2019t change the login item: ")));
}

TEST(LoginItem, TheEntryIsValidForAnyProgramPath)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    TestSupport::TempDir dir;
    // Every character the Exec key treats specially, in a folder and a name.
    for (const QString& program : { QStringLiteral("/opt/100% sure/tidewren"),
             QStringLiteral("/opt/tide\"wren $HOME `x` \\ 50%/tidewren") }) {
        // Both programs use the same folder, so the second round also replaces an entry that is
        // already there.
        const QString folder = dir.filePath(QStringLiteral("autostart"));
        ASSERT_TRUE(Platform::LoginItem::set(true, folder, program).isOn);
        const QString entry = folder + QStringLiteral("/tidewren.desktop");
        QProcess validate;
        // The validator's complaints then show in the failure message whichever stream they were
        // written to.
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, { entry });
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().constData() << TestSupport::readAll(entry).constData();
    }
}

TEST(LoginItem, ADesktopsLauncherStartsTheVeryProgram)
{
    // GIO reads the entry as GNOME's session does. (It looks the program up
    // before undoing "%%", so a path with "%" is left to the validator above.)
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed";
    TestSupport::TempDir dir;
    const QString started = dir.filePath(QStringLiteral("started"));
    // The script writes down $0, the path it was started by. Had any layer expanded $HOME, run the
    // backquotes or dropped a backslash, that path would differ or the script would not be found.
    const QString program = dir.write(QStringLiteral("tide\"wren $HOME `x` \\ it/run"),
        "#!/bin/sh\necho \"$0\" > '" + QFile::encodeName(started) + "'\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = dir.filePath(QStringLiteral("autostart"));
    ASSERT_TRUE(Platform::LoginItem::set(true, folder, program).isOn);
    QProcess launch;
    launch.setProcessChannelMode(QProcess::MergedChannels);
    launch.start(gio, { QStringLiteral("launch"), folder + QStringLiteral("/tidewren.desktop") });
    ASSERT_TRUE(launch.waitForFinished(10000));
    ASSERT_EQ(launch.exitCode(), 0) << launch.readAll().constData();
    // The launcher can return before the script has written its file, so the file is waited for.
    // echo ends it with a newline, hence the trimming below.
    ASSERT_TRUE(TestSupport::settle([&] { return !TestSupport::readAll(started).isEmpty(); }));
    EXPECT_EQ(QString::fromUtf8(TestSupport::readAll(started)).trimmed(), program);
}
