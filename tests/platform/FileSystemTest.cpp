/*
 * Runs the file system helpers against real files in temporary folders: attributes, stat facts,
 * path clean-up, link resolution and, above all, the file number. That number has to stay the same
 * through a rename, a chmod and a remount, yet differ for a new file that takes over a freed
 * inode. Several tests depend on root, on mounts or on what the file system records, and skip
 * themselves where that is not to be had. Checks made in a forked child or on a mounted volume
 * come back as a plain integer, which the test body then judges.
 */
#include "platform/FileSystem.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Platform::FileSystem;
using TestSupport::TempDir;

TEST(FileSystem, AttributesRoundTripAndList)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("a.txt"));
    ASSERT_EQ(writeAttribute(file, QStringLiteral("user.xdg.origin.url"), "https://example.org/a.txt"), 0);
    // Falling back to an empty value turns a missing attribute into an ordinary mismatch, instead
    // of reading an optional that holds nothing.
    EXPECT_EQ(readAttribute(file, QStringLiteral("user.xdg.origin.url")).value_or(QByteArray()),
              QByteArray("https://example.org/a.txt"));
    EXPECT_TRUE(listAttributes(file).contains(QStringLiteral("user.xdg.origin.url")));
    EXPECT_EQ(removeAttribute(file, QStringLiteral("user.xdg.origin.url")), 0);
    EXPECT_FALSE(readAttribute(file, QStringLiteral("user.xdg.origin.url")).has_value());
    EXPECT_FALSE(readAttribute(dir.filePath(QStringLiteral("gone")), QStringLiteral("user.x")).has_value());
}

TEST(FileSystem, FileNumberSurvivesRenameButNotReplacement)
{
    TempDir dir;
    const QString a = dir.write(QStringLiteral("a.txt"));
    const auto before = fileNumber(a);
    ASSERT_TRUE(before.has_value());
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    ASSERT_TRUE(QFile::rename(a, b));
    EXPECT_EQ(fileNumber(b), before);

    // A new file may get the freed inode; its number must still differ where the
    // file system records birth times.
    ASSERT_TRUE(QFile::remove(b));
    const QString c = dir.write(QStringLiteral("c.txt"));
    const auto s = stat(c);
    ASSERT_TRUE(s.has_value());
    // With neither a birth time nor a generation, a new file on the same inode cannot be told from
    // the old one, so nothing is asked of the number there.
    if (s->birthTime || s->generation) {
        EXPECT_NE(fileNumber(c), before);
    }
    EXPECT_FALSE(fileNumber(b).has_value());
}

TEST(FileSystem, StatFacts)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("a.bin"), QByteArray(1234, 'x'));
    const auto s = stat(file);
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->isFile);
    EXPECT_EQ(s->size, 1234);
    EXPECT_TRUE(s->changed.isValid());
    EXPECT_TRUE(creationDate(file).has_value());
    EXPECT_TRUE(stat(dir.path())->isDirectory);
    EXPECT_FALSE(stat(dir.filePath(QStringLiteral("missing"))).has_value());
}

TEST(FileSystem, StandardizedPaths)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The paths need not exist, as the clean-up works on the text alone. A parent step at the root
    // stays at the root, and "..x" is an ordinary name, not a step up.
    const Case cases[] = {
        { "/home/u/Downloads/", "/home/u/Downloads" },
        { "/home/u/./Downloads", "/home/u/Downloads" },
        { "/home/u/x/../Downloads", "/home/u/Downloads" },
        { "//home//u", "/home/u" },
        { "/..", "/" },
        { "/", "/" },
        { "/home/u/Downloads", "/home/u/Downloads" },
        { "/home/u/.hidden/..x", "/home/u/.hidden/..x" },
        { "/home/u/..", "/home" },
        { "/home/u/.", "/home/u" },
        { "/a/", "/a" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(standardized(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(FileSystem, RealPathResolvesEveryLinkOnTheWay)
{
    TempDir dir;
    // The temporary folder may itself lie behind a link, so the expected path is made canonical
    // first; comparing with the path as given could fail for that reason alone.
    const QString real = QFileInfo(dir.makeFolder(QStringLiteral("a/b"))).canonicalFilePath();
    const QString file = dir.write(QStringLiteral("a/b/f.txt"), "f");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));

    EXPECT_EQ(realPath(dir.filePath(QStringLiteral("link/b"))), real);
    // Here "link" leads to "a", the "." drops out and "b/.." cancels itself, which leaves
    // a/b/f.txt.
    EXPECT_EQ(realPath(dir.filePath(QStringLiteral("link/./b/../b/f.txt"))), real + QStringLiteral("/f.txt"));
    EXPECT_EQ(realPath(file), real + QStringLiteral("/f.txt"));
    EXPECT_EQ(realPath(QStringLiteral("/")), QStringLiteral("/"));
    // From here on, a path that leads to nothing gives no value rather than a partly resolved one:
    // a missing name, a dangling link, a name below a plain file, and an empty path.
    EXPECT_FALSE(realPath(dir.filePath(QStringLiteral("link/missing"))));
    EXPECT_FALSE(realPath(dir.filePath(QStringLiteral("dangling"))));
    EXPECT_FALSE(realPath(file + QStringLiteral("/below")));
    EXPECT_FALSE(realPath(QString()));
}

TEST(FileSystem, ReusedInodeWithinOneClockTickIsANewFile)
{
    // Delete and create at once, many times: the kernel hands the freed inode
    // straight back, often within one timestamp tick.
    TempDir dir;
    const QString path = dir.write(QStringLiteral("download.bin"));
    const auto first = stat(path);
    ASSERT_TRUE(first.has_value());
    // Without a generation just the timestamps are left to tell two files apart, and within one
    // tick those can be equal.
    if (!first->generation)
        GTEST_SKIP() << "this file system keeps no inode generation";
    int reused = 0;
    for (int i = 0; i < 200; ++i) {
        const auto old = stat(path);
        ASSERT_TRUE(QFile::remove(path));
        dir.write(QStringLiteral("download.bin"));
        const auto fresh = stat(path);
        ASSERT_TRUE(fresh.has_value());
        // A different inode already makes a different file, so such a round proves nothing and is
        // not counted.
        if (fresh->inode != old->inode)
            continue;
        ++reused;
        // The old file is gone by now, so its number has to be worked out from the stat kept
        // before the removal. Both numbers use the same volume identity, which leaves the file as
        // the one thing that differs.
        const auto volume = volumeIdentity(path);
        EXPECT_NE(fileNumber(*fresh, volume), fileNumber(*old, volume));
    }
    if (reused == 0)
        GTEST_SKIP() << "no inode was reused";
}

TEST(FileSystem, FileNumberNeedsNoPermissionToReadTheFile)
{
    // A file that becomes unreadable (chmod 000, or of another user) keeps
    // its number: it stays handled and undo still knows it. Checked as nobody,
    // since root reads every file.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    // Renaming needs write and search permission on the folder, not on the file, so the folder is
    // opened to the other user.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    if (!TestSupport::nobodyReaches(dir.path()))
        GTEST_SKIP() << "nobody cannot reach " << dir.path().toStdString();
    const QString file = dir.write(QStringLiteral("statement.pdf"), "bytes");
    // Only the owner or root may chmod a file, so it is handed to the user the child is about to
    // become.
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    // The child reports through its exit code: 125 when it could not change user, 2 when there was
    // no number or chmod failed, 1 when the rename failed or the number changed. It leaves with
    // _exit so that the exit handlers copied from the parent do not run twice.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The groups go before the user: once the user is no longer root, the process has lost the
        // right to change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(125);
        const auto before = fileNumber(file);
        if (!before || ::chmod(QFile::encodeName(file).constData(), 0) != 0)
            ::_exit(2);
        const QString renamed = dir.filePath(QStringLiteral("renamed.pdf"));
        if (fileNumber(file) != before || !QFile::rename(file, renamed) || fileNumber(renamed) != before)
            ::_exit(1);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code to read, so that is ruled out before the code is
    // compared.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileSystem, GenerationFromTheHandleIsTheOneTheFileSystemReports)
{
    // Numbers stored by earlier versions mixed in the generation read through
    // the open file; read from the handle it must be the same value.
    TempDir dir;
    const QString file = dir.write(QStringLiteral("a.txt"));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    unsigned int reported = 0;
    // The kernel fills in 32 bits here, although the request is declared with a long, so an
    // unsigned int is the right size.
    const int result = ::ioctl(fd, FS_IOC_GETVERSION, &reported);
    ::close(fd);
    if (result != 0)
        GTEST_SKIP() << "this file system reports no generation";
    EXPECT_EQ(stat(file)->generation, std::optional<quint32>(reported));
}

namespace {

// Attaches image to a free loop device that lets go of it once nothing holds
// it (the mount, or the returned descriptor); -1 when there is none to have.
int attachLoop(const QString& image, QByteArray* device)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = ::open(QFile::encodeName(image).constData(), O_RDWR | O_CLOEXEC);
    int attached = -1;
    // Another program may take the free device first.
    for (int attempt = 0; attempt < 5 && attached < 0 && control >= 0 && backing >= 0; ++attempt) {
        // This names a free device but does not reserve it. If another program configures it
        // first, LOOP_CONFIGURE fails, the descriptor is closed, and the next round asks for a new
        // number.
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0)
            break;
        const QByteArray path = "/dev/loop" + QByteArray::number(number);
        const int loop = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (loop < 0)
            break;
        struct loop_config config {};
        config.fd = static_cast<__u32>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
            attached = loop;
            *device = path;
        } else {
            ::close(loop);
        }
    }
    // An attached device keeps its own hold on the image, so this descriptor can go whether or not
    // attaching worked.
    if (backing >= 0)
        ::close(backing);
    if (control >= 0)
        ::close(control);
    return attached;
}

} // namespace

TEST(FileSystem, FileNumberOutlastsARemountUnderAnotherDeviceNumber)
{
    // A disk that comes back under another device number (a USB disk on
    // another port, after a restart) keeps its files' numbers: they stay
    // handled and undo still knows them. One ext4 image is mounted twice,
    // through two loop devices, in a mount namespace of the test's own.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a disk image";
    // Looks in these two folders and not in PATH, which often leaves out the sbin folders for
    // ordinary users.
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"),
                                                        { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
    if (mkfs.isEmpty())
        GTEST_SKIP() << "mkfs.ext4 is not installed";
    TempDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    {
        QFile file(image);
        // Sets the length to 8 MiB (8 << 20 = 8388608 bytes) without writing any data.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(8 << 20));
    }
    if (QProcess::execute(mkfs, { QStringLiteral("-q"), QStringLiteral("-F"), image }) != 0)
        GTEST_SKIP() << "could not make an ext4 image";
    const QByteArray disk = QFile::encodeName(dir.makeFolder(QStringLiteral("disk")));

    // Gives each way to go wrong its own value, so that the checks at the end can say what
    // happened.
    enum Result { same = 0, numberChanged, deviceKept, noIdentity, changedOnTheDisk, noRemount };
    const int result = TestSupport::onSmallVolume(dir.makeFolder(QStringLiteral("scratch")), 1 << 20, [&] {
        QByteArray first;
        const int firstLoop = attachLoop(image, &first);
        if (firstLoop < 0 || ::mount(first.constData(), disk.constData(), "ext4", 0, nullptr) != 0)
            return TestSupport::noSmallVolume;
        const QString file = QFile::decodeName(disk) + QStringLiteral("/statement.pdf");
        const QString renamed = QFile::decodeName(disk) + QStringLiteral("/renamed.pdf");
        QFile made(file);
        if (!made.open(QIODevice::WriteOnly) || made.write("bytes") != 5)
            return TestSupport::noSmallVolume;
        // Closing writes out the buffered bytes, and a file still open would keep the disk busy
        // and make the umount below fail.
        made.close();
        const auto before = fileNumbers(file);
        if (!before || !volumeIdentity(file))
            return int(noIdentity);
        if (::chmod(QFile::encodeName(file).constData(), 0) != 0 || !QFile::rename(file, renamed)
            || fileNumbers(renamed)->number != before->number)
            return int(changedOnTheDisk);
        if (::umount(disk.constData()) != 0)
            return int(noRemount);
        // The first device is still held, so the image comes back under another.
        QByteArray second;
        const int secondLoop = attachLoop(image, &second);
        if (secondLoop < 0 || ::mount(second.constData(), disk.constData(), "ext4", 0, nullptr) != 0)
            return int(noRemount);
        const auto after = fileNumbers(renamed);
        ::umount(disk.constData());
        ::close(secondLoop);
        ::close(firstLoop);
        if (!after)
            return int(numberChanged);
        // The earlier form depends on the device number. If it is unchanged, the disk came back
        // under the same number and the comparison that follows would prove nothing.
        if (after->earlier == before->earlier)
            return int(deviceKept);
        return int(after->number == before->number ? same : numberChanged);
    });
    if (result == TestSupport::noSmallVolume)
        GTEST_SKIP() << "this machine allows no loop-mounted disk";
    EXPECT_NE(result, int(numberChanged)) << "the number changed with the device number";
    EXPECT_NE(result, int(deviceKept)) << "the second mount kept the device number";
    EXPECT_NE(result, int(noIdentity)) << "ext4 gave no identity of its own";
    EXPECT_NE(result, int(changedOnTheDisk)) << "chmod or rename changed the number";
    EXPECT_NE(result, int(noRemount)) << "the image could not be mounted again";
    EXPECT_EQ(result, int(same));
}

TEST(FileSystem, OverlayFilesKeepTheDeviceNumberForm)
{
    // overlayfs gives one identity for all its layers, whose inode numbers
    // may repeat: its files are told apart by device number, as before.
    TempDir dir;
    for (const char* name : { "lower", "upper", "work", "merged" })
        dir.makeFolder(QString::fromUtf8(name));
    // Written before the mount, so the file shows up in the merged folder from the lower layer.
    dir.write(QStringLiteral("lower/below.txt"));
    const QByteArray options = "lowerdir=" + QFile::encodeName(dir.filePath(QStringLiteral("lower")))
        + ",upperdir=" + QFile::encodeName(dir.filePath(QStringLiteral("upper")))
        + ",workdir=" + QFile::encodeName(dir.filePath(QStringLiteral("work")));
    const QString merged = dir.filePath(QStringLiteral("merged"));
    const int result = TestSupport::onSmallVolume(dir.makeFolder(QStringLiteral("scratch")), 1 << 20, [&] {
        if (::mount("overlay", QFile::encodeName(merged).constData(), "overlay", 0, options.constData()) != 0)
            return TestSupport::noSmallVolume;
        const QString file = merged + QStringLiteral("/below.txt");
        const auto numbers = fileNumbers(file);
        // Success, as 0, takes three things: the file has numbers, the volume offers no identity,
        // and the number equals its earlier form, the one built on the device number.
        return numbers && !volumeIdentity(file) && numbers->number == numbers->earlier ? 0 : 1;
    });
    if (result == TestSupport::noSmallVolume)
        GTEST_SKIP() << "this machine allows no overlay mount";
    EXPECT_EQ(result, 0);
}
