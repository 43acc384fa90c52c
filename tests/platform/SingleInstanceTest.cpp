#include "platform/SingleInstance.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QSysInfo>

#include <gtest/gtest.h>

using Platform::SingleInstance;

namespace {

const QString kName = QStringLiteral("tidewren");

TEST(SingleInstance, SecondCopyHandsOverToTheRunningOne)
{
    TestSupport::TempDir dir;
    SingleInstance first(dir.path(), kName);
    ASSERT_TRUE(first.claim());
    QSignalSpy shown(&first, &SingleInstance::activationRequested);

    SingleInstance second(dir.path(), kName);
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(second.isPrimary());
    EXPECT_TRUE(shown.wait(5000));
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, AStartWithAnotherRuntimeFolderFindsTheLockBesideTheStore)
{
    TestSupport::TempDir dir;
    const QString data = dir.makeFolder(QStringLiteral("data"));
    SingleInstance first(data, dir.makeFolder(QStringLiteral("runtime-a")), kName);
    ASSERT_TRUE(first.claim());
    QSignalSpy shown(&first, &SingleInstance::activationRequested);

    SingleInstance second(data, dir.makeFolder(QStringLiteral("runtime-b")), kName);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(shown.wait(5000));
}

TEST(SingleInstance, LockLeftByAGoneProcessIsTakenOver)
{
    TestSupport::TempDir dir;
    // A lock and a socket file left behind by a copy that crashed: the pid in it
    // names no running process.
    QFile lock(dir.filePath(kName + QStringLiteral(".lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("999999999\ntidewren\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    dir.write(kName + QStringLiteral(".socket"), "stale");

    SingleInstance copy(dir.path(), kName);
    EXPECT_TRUE(copy.claim());

    QSignalSpy shown(&copy, &SingleInstance::activationRequested);
    SingleInstance later(dir.path(), kName);
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(shown.wait(5000));
}

TEST(SingleInstance, ReleasingTheRunningCopyLetsTheNextOneRun)
{
    TestSupport::TempDir dir;
    {
        SingleInstance first(dir.path(), kName);
        ASSERT_TRUE(first.claim());
    }
    SingleInstance next(dir.path(), kName);
    EXPECT_TRUE(next.claim());
}

} // namespace
