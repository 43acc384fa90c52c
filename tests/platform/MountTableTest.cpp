/*
 * Checks that a folder is recognised as lying on a file system that fstab lists but that is not
 * mounted now. Both tables are passed in as text, so the test needs no real mounts.
 */
#include "platform/MountTable.h"

#include <gtest/gtest.h>

using namespace Platform::MountTable;

TEST(MountTable, FolderOnAnUnmountedFileSystemIsTheEmptyMountFolder)
{
    const QByteArray fstab = "# comment\n"
                             "UUID=1 / ext4 defaults 0 1\n"
                             "UUID=2 /data ext4 defaults,nofail 0 2\n"
                             "//nas/share /srv/My\\040Share cifs noauto 0 0\n"
                             "/swapfile none swap sw 0 0\n";
    // The root and the swap line, which has no mount folder, drop out; \040 is fstab's octal
    // escape for a space.
    EXPECT_EQ(mountPoints(fstab), (QStringList { QStringLiteral("/data"), QStringLiteral("/srv/My Share") }));

    const QString dataMounted = QStringLiteral("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                               "23 22 8:2 / /data rw - ext4 /dev/sda2 rw\n");
    const QString nothingMounted = QStringLiteral("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    struct Case {
        const char* path;
        bool mounted;
        bool expected;
    };
    // "/database" only shares its first letters with "/data", so whole path components must match.
    // The share counts as unmounted even with /data mounted, as neither table lists it.
    const Case cases[] = {
        { "/data/Inbox", false, true },
        { "/data", false, true },
        { "/data/Inbox", true, false },
        { "/database/Inbox", false, false },
        { "/srv/My Share/Scans", true, true },
        { "/home/ann/Downloads", false, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOnUnmountedMount(QString::fromUtf8(c.path), fstab, c.mounted ? dataMounted : nothingMounted),
                  c.expected)
            << c.path;
}
