#include "platform/Volumes.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace Platform::Volumes;

TEST(Volumes, VolumeFolderOfPaths)
{
    struct Case {
        const char* path;
        const char* volume; // empty: on no volume
    };
    const Case cases[] = {
        { "/media/ann/USB/Photos/2024", "/media/ann/USB" },
        { "/run/media/ann/Backup/x", "/run/media/ann/Backup" },
        { "/mnt/nas/share", "/mnt/nas" },
        { "/media/ann", "" },
        { "/mnt", "" },
        { "/home/ann/Documents", "" },
        { "/media/../home/ann", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(volumeFolder(QString::fromUtf8(c.path)).value_or(QString()), QString::fromUtf8(c.volume)) << c.path;
}

TEST(Volumes, DestinationAvailableOnlyWhenVolumeIsMounted)
{
    const QString mountInfo = QStringLiteral(
        "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "90 22 8:17 / /mnt/My\\040Disk rw,relatime - vfat /dev/sdb1 rw\n");
    EXPECT_EQ(mountPoints(mountInfo), (QStringList { QStringLiteral("/"), QStringLiteral("/mnt/My Disk") }));
    // A path on no volume is always available; a missing volume folder never is.
    EXPECT_TRUE(isDestinationAvailable(QStringLiteral("/home/ann/Documents"), mountInfo));
    EXPECT_FALSE(isDestinationAvailable(QStringLiteral("/mnt/tidewren-no-such-volume/x"), mountInfo));
    // /mnt exists on Debian; an existing folder that is not a mount point is an
    // empty mount folder on the system disk.
    EXPECT_TRUE(isDestinationAvailable(QStringLiteral("/mnt"), mountInfo));
}

TEST(Volumes, ADiskMountedOnTheMountFolderItselfHoldsItsFolders)
{
    const QString mountInfo = QStringLiteral(
        "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "23 22 0:21 / /run rw - tmpfs tmpfs rw\n"
        "90 22 8:17 / /mnt rw,relatime - ext4 /dev/sdb1 rw\n");
    EXPECT_TRUE(isDestinationAvailable(QStringLiteral("/mnt/Photos"), mountInfo));
    EXPECT_TRUE(isDestinationAvailable(QStringLiteral("/mnt/Photos/2024/x"), mountInfo));
    // /run is a file system of its own, yet not a disk's: its media folders
    // are empty mount folders all the same.
    EXPECT_FALSE(isDestinationAvailable(QStringLiteral("/run/media/ann/Backup/x"), mountInfo));
    EXPECT_FALSE(isDestinationAvailable(QStringLiteral("/media/ann/USB"), mountInfo));

    // The same on a real mount: a tmpfs on a private /mnt.
    const int result = TestSupport::onSmallVolume(QStringLiteral("/mnt"), 1 << 20, [] {
        const bool photos = isDestinationAvailable(QStringLiteral("/mnt/Photos"));
        const bool media = isDestinationAvailable(QStringLiteral("/media/tidewren-nobody/USB"));
        return (photos ? 1 : 0) | (media ? 2 : 0);
    });
    if (result == TestSupport::noSmallVolume)
        GTEST_SKIP() << "no private mount here";
    EXPECT_EQ(result, 1);
}
