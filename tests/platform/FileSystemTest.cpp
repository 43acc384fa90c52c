#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
    const Case cases[] = {
        { "/home/u/Downloads/", "/home/u/Downloads" },
        { "/home/u/./Downloads", "/home/u/Downloads" },
        { "/home/u/x/../Downloads", "/home/u/Downloads" },
        { "//home//u", "/home/u" },
        { "/..", "/" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(standardized(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(FileSystem, ReusedInodeWithinOneClockTickIsANewFile)
{
    // Delete and create at once, many times: the kernel hands the freed inode
    // straight back, often within one timestamp tick.
    TempDir dir;
    const QString path = dir.write(QStringLiteral("download.bin"));
    const auto first = stat(path);
    ASSERT_TRUE(first.has_value());
    if (!first->generation)
        GTEST_SKIP() << "this file system keeps no inode generation";
    int reused = 0;
    for (int i = 0; i < 200; ++i) {
        const auto old = stat(path);
        ASSERT_TRUE(QFile::remove(path));
        dir.write(QStringLiteral("download.bin"));
        const auto fresh = stat(path);
        ASSERT_TRUE(fresh.has_value());
        if (fresh->inode != old->inode)
            continue;
        ++reused;
        EXPECT_NE(fileNumber(*fresh), fileNumber(*old));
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
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString file = dir.write(QStringLiteral("statement.pdf"), "bytes");
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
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
    const int result = ::ioctl(fd, FS_IOC_GETVERSION, &reported);
    ::close(fd);
    if (result != 0)
        GTEST_SKIP() << "this file system reports no generation";
    EXPECT_EQ(stat(file)->generation, std::optional<quint32>(reported));
}
