#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "platform/SafeWrite.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"
#include "platform/Writers.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <utility>
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

using namespace Platform;
using TestSupport::readAll;
using TestSupport::TempDir;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(SafeFile, NeverReplacesAnExistingItem)
{
    TempDir dir;
    const QString mine = dir.write(s("mine.pdf"), "mine");
    const QString theirs = dir.write(s("theirs.pdf"), "theirs");
    EXPECT_EQ(SafeFile::renameNoReplace(mine, theirs), EEXIST);
    EXPECT_EQ(SafeFile::moveNoReplace(mine, theirs), EEXIST);
    EXPECT_EQ(SafeFile::copyNew(mine, theirs), EEXIST);
    EXPECT_EQ(readAll(mine), QByteArray("mine"));
    EXPECT_EQ(readAll(theirs), QByteArray("theirs"));
}

TEST(SafeFile, CopyKeepsModeTimesAndUserAttributes)
{
    TempDir dir;
    const QString source = dir.write(s("a.pdf"), QByteArray(3 << 20, 'a'));
    ASSERT_EQ(FileSystem::writeAttribute(source, s("user.xdg.tags"), "Tax"), 0);
    ASSERT_EQ(FileSystem::writeAttribute(source, s("user.custom"), QByteArray("\0binary", 7)), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0604), 0);

    const QString copy = dir.filePath(s("b.pdf"));
    ASSERT_EQ(SafeFile::copyNew(source, copy), 0);
    EXPECT_EQ(readAll(copy), readAll(source));
    const auto a = FileSystem::stat(source);
    const auto b = FileSystem::stat(copy);
    EXPECT_EQ(b->mode & 0777, 0604u);
    EXPECT_EQ(b->modified, a->modified);
    EXPECT_EQ(FileSystem::readAttribute(copy, s("user.xdg.tags")), QByteArray("Tax"));
    EXPECT_EQ(FileSystem::readAttribute(copy, s("user.custom")), QByteArray("\0binary", 7));
}

TEST(SafeFile, CopyOfWhatIsNoRegularFileLeavesNothing)
{
    TempDir dir;
    const QString folder = dir.makeFolder(s("folder"));
    EXPECT_EQ(SafeFile::copyNew(folder, dir.filePath(s("copy"))), EISDIR);
    EXPECT_EQ(SafeFile::copyNew(dir.filePath(s("missing")), dir.filePath(s("copy"))), ENOENT);
    EXPECT_FALSE(FileSystem::exists(dir.filePath(s("copy"))));
}

TEST(SafeFile, FullDiskLeavesNoPartialFileAndKeepsTheSource)
{
    TempDir dir;
    const QByteArray bytes(1 << 20, 'p');
    const QString source = dir.write(s("big.bin"), bytes);
    const QString volume = dir.makeFolder(s("volume"));
    // With unnamed files, and without them as on FAT and many shares, where
    // the copy is written under its name.
    for (const int unnamed : { 0, EOPNOTSUPP }) {
        SCOPED_TRACE(unnamed);
        // Each check is its own exit code, since the child cannot report to the test.
        const int status = TestSupport::onSmallVolume(volume, 256 << 10, [&] {
            SafeFile::TestFaults faults;
            faults.unnamed = unnamed;
            SafeFile::setTestFaults(faults);
            const auto nothingLeft = [&] { return QDir(volume).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
            if (SafeFile::copyNew(source, volume + s("/copy.bin")) != ENOSPC || !nothingLeft())
                return 1;
            if (SafeFile::moveNoReplace(source, volume + s("/moved.bin")) != ENOSPC || !nothingLeft())
                return 2;
            if (readAll(source) != bytes)
                return 3;
            if (SafeWrite::copyToNewFile(source, volume + s("/written.bin")) != ENOSPC || !nothingLeft())
                return 4;
            return 0;
        });
        if (status == TestSupport::noSmallVolume)
            GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readAll(source), bytes);
    }
}

namespace {

// Runs a copy in a child that the kernel stops in the middle of its writes
// (the file-size limit kills it): a crash at a known point.
bool stoppedMidway(const std::function<void()>& copy)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const struct rlimit noCore { 0, 0 };
        const struct rlimit small { 64 << 10, 64 << 10 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_DFL);
        copy();
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

} // namespace

TEST(SafeFile, ACrashMidCopyLeavesNoPartFileUnderTheName)
{
    TempDir dir;
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;
    const QByteArray bytes(1 << 20, 'c');
    const QString source = dir.write(s("big.bin"), bytes);
    for (const QString& folder : { dir.path(), other.path() }) {
        const QString copy = folder + s("/copy.bin");
        const QString moved = folder + s("/moved.bin");
        ASSERT_TRUE(stoppedMidway([&] { (void)SafeFile::copyNew(source, copy); }));
        EXPECT_FALSE(FileSystem::exists(copy)) << copy.toStdString();
        if (folder == other.path()) {
            ASSERT_TRUE(stoppedMidway([&] { (void)SafeFile::moveNoReplace(source, moved); }));
            EXPECT_FALSE(FileSystem::exists(moved));
        }
        EXPECT_EQ(readAll(source), bytes);
    }
}

TEST(SafeFile, ASourceThatCannotBeRemovedStaysAndItsCopyGoes)
{
    // Across file systems a move ends by removing the source; where its folder
    // forbids that, the user must not be left with two files.
    TempDir dir;
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const QString source = dir.write(s("theirs/report.pdf"), "report");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(s("theirs"))).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    // Of a user with no process that could be writing it: a file of a user
    // whose processes cannot be looked at would stay for that doubt alone.
    ASSERT_EQ(::chown(QFile::encodeName(source).constData(), 65532, 65532), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(other.path()).constData(), 0777), 0);
    if (!TestSupport::nobodyReaches(dir.filePath(s("theirs"))) || !TestSupport::nobodyReaches(other.path()))
        GTEST_SKIP() << "nobody cannot reach " << dir.path().toStdString();
    const QString target = other.path() + s("/report.pdf");

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(125);
        ::_exit(SafeFile::moveNoReplace(source, target) == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(source), QByteArray("report"));
    EXPECT_FALSE(FileSystem::exists(target));
}

TEST(Trash, MovesIntoTheUsersTrash)
{
    TempDir dir;
    const QString file = dir.write(s("trash-me-once.pdf"), "bytes");
    QString trashed;
    ASSERT_TRUE(Trash::moveToTrash(file, &trashed));
    EXPECT_FALSE(FileSystem::exists(file));
    EXPECT_TRUE(trashed.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                   + s("/Trash/files/")))
        << trashed.toStdString();
    EXPECT_EQ(readAll(trashed), QByteArray("bytes"));

    QString error;
    EXPECT_FALSE(Trash::moveToTrash(file, nullptr, &error));
    EXPECT_EQ(error, s("trash-me-once.pdf is no longer there."));
}

// An account whose data folder does not exist yet: the Trash is made inside
// it, never in the folder the program happens to run in.
TEST(Trash, MakesTheDataFolderOfAFreshAccount)
{
    TempDir dir;
    const QString data = dir.filePath(s("fresh/.local/share"));
    const QString running = dir.makeFolder(s("running"));
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QString oldFolder = QDir::currentPath();
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    ASSERT_TRUE(QDir::setCurrent(running));
    const QString file = dir.write(s("old.pdf"), "bytes");
    QString trashed;
    const bool moved = Trash::moveToTrash(file, &trashed);
    QDir::setCurrent(oldFolder);
    qputenv("XDG_DATA_HOME", oldData);

    ASSERT_TRUE(moved);
    EXPECT_EQ(trashed, data + s("/Trash/files/old.pdf"));
    EXPECT_EQ(readAll(trashed), QByteArray("bytes"));
    EXPECT_TRUE(FileSystem::exists(data + s("/Trash/info/old.pdf.trashinfo")));
    EXPECT_TRUE(QDir(running).isEmpty());
}

namespace {

struct FaultsReset {
    ~FaultsReset()
    {
        SafeFile::setTestFaults({});
        SafeFile::setStopping(false);
    }
};

} // namespace

// The program is ending: a copy under way stops before its next part, and
// one asked for now never begins. Nothing stands at the destination, under
// its name or as a part file beside it, and the source is as it was.
TEST(SafeFile, ACopyStopsBetweenItsPartsWhenTheProgramEnds)
{
    const struct {
        const char* name;
        int unnamed;
        bool move;
    } cases[] = {
        { "copy into an unnamed file", 0, false },
        { "copy into a part file under the name", EOPNOTSUPP, false },
        { "move onto another disk", 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const FaultsReset reset;
        const QByteArray bytes(64 * 1024, 'v');
        const QString source = dir.write(s("in/video.mkv"), bytes);
        const QString out = dir.makeFolder(s("out"));
        const QString target = out + s("/video.mkv");
        int parts = 0;
        bool stopAtThird = true;
        SafeFile::TestFaults faults;
        faults.unnamed = c.unnamed;
        faults.rename = c.move ? EXDEV : 0;
        faults.part = 4096;
        faults.afterChunk = [&](int) {
            if (++parts == 3 && stopAtThird)
                SafeFile::setStopping(true);
        };
        SafeFile::setTestFaults(faults);
        const auto write = [&] { return c.move ? SafeFile::moveNoReplace(source, target) : SafeFile::copyNew(source, target); };

        EXPECT_EQ(write(), SafeFile::stopped);
        EXPECT_EQ(parts, 3);
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList());
        EXPECT_TRUE(readAll(source) == bytes);

        parts = 0;
        EXPECT_EQ(write(), SafeFile::stopped);
        EXPECT_EQ(parts, 0);
        EXPECT_FALSE(FileSystem::exists(target));

        stopAtThird = false;
        SafeFile::setStopping(false);
        EXPECT_EQ(write(), 0);
        EXPECT_TRUE(readAll(target) == bytes);
    }
}

namespace {

// The room a file takes, in 512-byte blocks.
qint64 blocksOf(const QString& path)
{
    struct stat item {};
    return ::stat(QFile::encodeName(path).constData(), &item) == 0 ? item.st_blocks : -1;
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    while (!first.atEnd())
        if (first.read(1 << 20) != second.read(1 << 20))
            return false;
    return true;
}

} // namespace

// A disk image or a download written out of order holds long stretches it
// never wrote: a copy that wrote them out would take a disk's room for a few
// megabytes and minutes to write it.
TEST(SafeFile, ACopyKeepsTheHolesOfASparseFile)
{
    const struct {
        const char* name;
        bool otherDisk;
        bool move;
        int unnamed;
        size_t part;
    } cases[] = {
        { "copy onto another disk", true, false, 0, 0 },
        { "move onto another disk", true, true, 0, 0 },
        { "copy onto another disk without unnamed files, in small parts", true, false, EOPNOTSUPP, 4096 },
        { "copy on the same disk", false, false, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const FaultsReset reset;
        const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
        if (c.otherDisk && !otherFolder)
            GTEST_SKIP() << "no second file system of the test's own";
        // Begins and ends with a hole; one run of data spans several parts,
        // and one is longer than a read of the copy that reads and writes
        // (onto another disk), each of its bytes telling where it stands.
        const QString source = dir.filePath(s("disk.img"));
        {
            UniqueFd fd(::open(QFile::encodeName(source).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            ASSERT_GE(fd.get(), 0);
            ASSERT_EQ(::ftruncate(fd.get(), 16 << 20), 0);
            const QByteArray run(10000, 'r');
            ASSERT_EQ(::pwrite(fd.get(), run.constData(), run.size(), 1 << 20), run.size());
            QByteArray longRun((3 << 20) + 4321, Qt::Uninitialized);
            for (qsizetype i = 0; i < longRun.size(); ++i)
                longRun[i] = static_cast<char>((i * 7 + i / 4099) & 0xff);
            ASSERT_EQ(::pwrite(fd.get(), longRun.constData(), longRun.size(), (3 << 20) + 17), longRun.size());
            ASSERT_EQ(::pwrite(fd.get(), "tail", 4, (9 << 20) + 123), 4);
            ASSERT_EQ(::fsync(fd.get()), 0);
        }
        const qint64 sourceBlocks = blocksOf(source);
        ASSERT_GT(sourceBlocks, 0);
        ASSERT_LT(sourceBlocks, 8 << 10);

        SafeFile::TestFaults faults;
        faults.unnamed = c.unnamed;
        faults.part = c.part;
        SafeFile::setTestFaults(faults);
        const QString target = (c.otherDisk ? otherFolder->path() : dir.makeFolder(s("out"))) + s("/disk.img");
        const QString kept = dir.filePath(s("kept.img"));
        if (c.move) {
            // The source goes with the move: a copy of it is what the moved file is held to.
            ASSERT_EQ(SafeFile::copyNew(source, kept), 0);
            ASSERT_EQ(SafeFile::moveNoReplace(source, target), 0);
            EXPECT_FALSE(FileSystem::exists(source));
        } else {
            ASSERT_EQ(SafeFile::copyNew(source, target), 0);
        }
        EXPECT_LE(blocksOf(target), sourceBlocks + 64);
        EXPECT_TRUE(sameBytes(c.move ? kept : source, target));
    }
}

TEST(SafeFile, WhereTheNoReplaceRenameIsRefusedALinkOrACopyMovesTheFile)
{
    // What NFS, SMB and FUSE shares answer; never a plain rename instead.
    const FaultsReset reset;
    for (const int linkError : { 0, EPERM }) {
        TempDir dir;
        SafeFile::setTestFaults({ EINVAL, linkError, {} });
        const QString source = dir.write(s("a.pdf"), "bytes");
        const QString taken = dir.write(s("taken.pdf"), "theirs");
        EXPECT_EQ(SafeFile::moveNoReplace(source, taken), EEXIST) << linkError;
        EXPECT_EQ(readAll(taken), QByteArray("theirs"));
        const QString target = dir.filePath(s("b.pdf"));
        EXPECT_EQ(SafeFile::moveNoReplace(source, target), 0) << linkError;
        EXPECT_FALSE(FileSystem::exists(source));
        EXPECT_EQ(readAll(target), QByteArray("bytes"));
        const QString folder = dir.makeFolder(s("folder"));
        EXPECT_EQ(SafeFile::renameNoReplace(folder, dir.filePath(s("moved"))), EINVAL);
        EXPECT_TRUE(FileSystem::stat(folder)->isDirectory);
    }
}

// Where there are no unnamed files (FAT, many shares) a copy is made under
// its name: another program that takes the name between the look at it and
// the copy's creation keeps its file, and a move whose copy was refused so
// keeps its source.
TEST(SafeFile, ANameTakenJustBeforeThePlainCopyIsCreatedIsNeverWrittenInto)
{
    const FaultsReset reset;
    struct Road {
        const char* name;
        bool move;
    };
    for (const Road road : { Road { "copy", false }, Road { "move by a copy", true } }) {
        SCOPED_TRACE(road.name);
        TempDir dir;
        const QString source = dir.write(s("a.pdf"), "mine, longer than theirs");
        const QString target = dir.filePath(s("b.pdf"));
        SafeFile::TestFaults faults;
        // A share: no no-replace rename, no links, no unnamed files.
        faults.rename = EINVAL;
        faults.link = EPERM;
        faults.unnamed = EOPNOTSUPP;
        faults.beforeCreate = [&] { dir.write(s("b.pdf"), "theirs"); };
        SafeFile::setTestFaults(faults);
        EXPECT_EQ(road.move ? SafeFile::moveNoReplace(source, target) : SafeFile::copyNew(source, target), EEXIST);
        SafeFile::setTestFaults({});
        EXPECT_EQ(readAll(target), QByteArray("theirs"));
        EXPECT_EQ(readAll(source), QByteArray("mine, longer than theirs"));
    }
}

TEST(SafeFile, AFileOpenForWritingIsNeitherMovedNorCopied)
{
    TempDir dir;
    const auto other = TestSupport::folderOnOtherFileSystem(dir.path());
    const QString source = dir.write(s("download.iso"), "first half");
    QFile writer(source);
    ASSERT_TRUE(writer.open(QIODevice::Append));
    QStringList targets { dir.filePath(s("moved.iso")) };
    if (other)
        targets.append(other->path() + s("/moved.iso"));
    for (const QString& target : targets) {
        EXPECT_EQ(SafeFile::moveNoReplace(source, target), SafeFile::stillWriting) << target.toStdString();
        EXPECT_EQ(SafeFile::copyNew(source, target), SafeFile::stillWriting) << target.toStdString();
        EXPECT_FALSE(FileSystem::exists(target));
    }
    writer.write(" and the rest");
    writer.close();
    ASSERT_EQ(SafeFile::moveNoReplace(source, targets.last()), 0);
    EXPECT_EQ(readAll(targets.last()), QByteArray("first half and the rest"));
}

// A file of another user takes no lease (EACCES): the watchers' sign that
// it is still being written holds it back, and a copy onto another disk
// whose source grew or was rewritten meanwhile never removes the source.
TEST(SafeFile, WhereNoLeaseCanBeHadAWriterSeenOrAChangeMidCopyKeepsTheSource)
{
    TempDir dir;
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;
    const FaultsReset reset;
    SafeFile::TestFaults faults;
    faults.lease = EACCES;
    SafeFile::setTestFaults(faults);

    const QString seen = dir.write(s("seen.iso"), "first megabyte");
    const int watcher = 0;
    Writers::modified(&watcher, seen);
    for (const QString& target : QStringList { dir.filePath(s("moved.iso")), other.path() + s("/moved.iso") }) {
        EXPECT_EQ(SafeFile::moveNoReplace(seen, target), SafeFile::stillWriting) << target.toStdString();
        EXPECT_EQ(SafeFile::copyNew(seen, target), SafeFile::stillWriting) << target.toStdString();
        EXPECT_FALSE(FileSystem::exists(target));
    }
    Writers::closed(seen);
    EXPECT_EQ(SafeFile::moveNoReplace(seen, other.path() + s("/moved.iso")), 0);

    struct Change {
        const char* name;
        std::function<void(int fd)> write;
    };
    const Change changes[] = {
        { "grown", [](int fd) { (void)!::pwrite(fd, "more", 4, 3 << 20); } },
        { "rewritten in place", [](int fd) { (void)!::pwrite(fd, "XXXX", 4, 0); } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const QString source = dir.write(s("video.mkv"), QByteArray(3 << 20, 'v'));
        const QString target = other.path() + s("/video.mkv");
        bool written = false;
        faults.afterChunk = [&](int) {
            if (std::exchange(written, true))
                return;
            QFile writer(source);
            if (writer.open(QIODevice::ReadWrite))
                change.write(writer.handle());
        };
        SafeFile::setTestFaults(faults);
        EXPECT_EQ(SafeFile::moveNoReplace(source, target), SafeFile::stillWriting);
        EXPECT_FALSE(FileSystem::exists(target));
        EXPECT_EQ(FileSystem::stat(source)->size, change.name[0] == 'g' ? (3 << 20) + 4 : 3 << 20);
        QFile::remove(source);
    }
}

TEST(SafeFile, AWriterWhoOpensTheFileMidCopyKeepsItsSource)
{
    TempDir dir;
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;
    const QByteArray bytes(3 << 20, 'v');
    const QString source = dir.write(s("video.mkv"), bytes);
    const QString target = other.path() + s("/video.mkv");

    // The writer's open waits until the lease is given up, as the kernel
    // makes it; the copy must notice the break and let it in.
    const FaultsReset reset;
    std::thread writer;
    SafeFile::setTestFaults({ 0, 0, [&](int in) {
        if (writer.joinable())
            return;
        writer = std::thread([&] {
            QFile file(source);
            if (file.open(QIODevice::Append))
                file.write("more");
        });
        for (int i = 0; i < 5000 && ::fcntl(in, F_GETLEASE) == F_RDLCK; ++i)
            ::usleep(1000);
    } });
    EXPECT_EQ(SafeFile::moveNoReplace(source, target), SafeFile::stillWriting);
    ASSERT_TRUE(writer.joinable());
    writer.join();
    EXPECT_FALSE(FileSystem::exists(target));
    EXPECT_EQ(readAll(source), bytes + "more");
}

// Across file systems the source may go only once its copy and the copy's
// folder entry are on disk: a crash after the source is removed must find
// the copy there. A copy the disk could not flush is no copy.
TEST(SafeFile, AMoveAcrossFileSystemsFlushesTheCopyAndItsFolderBeforeTheSourceGoes)
{
    TempDir dir;
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;
    const FaultsReset reset;
    const auto folder = FileSystem::stat(other.path());
    ASSERT_TRUE(folder);

    // With unnamed files, and without them as on FAT and many shares.
    for (const int unnamed : { 0, EOPNOTSUPP }) {
        SCOPED_TRACE(unnamed);
        const QString source = dir.write(s("report.pdf"), "report");
        const QString target = other.path() + s("/report.pdf");
        // What was flushed, each while the source still stood.
        QStringList flushed;
        SafeFile::TestFaults faults;
        faults.unnamed = unnamed;
        faults.sync = [&](int fd) {
            struct stat item {};
            if (::fstat(fd, &item) != 0)
                return errno;
            const bool isFolder = S_ISDIR(item.st_mode) && item.st_ino == folder->inode;
            const bool isCopy = S_ISREG(item.st_mode) && item.st_size == 6;
            flushed.append(s(isFolder ? "folder" : isCopy ? "copy" : "other")
                           + s(FileSystem::exists(source) ? "" : " after the source went"));
            return ::fsync(fd) == 0 ? 0 : errno;
        };
        SafeFile::setTestFaults(faults);
        ASSERT_EQ(SafeFile::moveNoReplace(source, target), 0);
        EXPECT_EQ(flushed, (QStringList { s("copy"), s("folder") }));
        EXPECT_FALSE(FileSystem::exists(source));
        EXPECT_EQ(readAll(target), QByteArray("report"));
        QFile::remove(target);

        const QString kept = dir.write(s("kept.pdf"), "kept");
        faults.sync = [](int) { return EIO; };
        SafeFile::setTestFaults(faults);
        for (const QString& into : { dir.path(), other.path() }) {
            EXPECT_EQ(SafeFile::copyNew(kept, into + s("/copy.pdf")), EIO) << into.toStdString();
            EXPECT_FALSE(FileSystem::exists(into + s("/copy.pdf")));
        }
        EXPECT_EQ(SafeFile::moveNoReplace(kept, other.path() + s("/kept.pdf")), EIO);
        EXPECT_FALSE(FileSystem::exists(other.path() + s("/kept.pdf")));
        EXPECT_EQ(readAll(kept), QByteArray("kept"));
    }
}

// The last moment before the source of a move across file systems goes: its
// copy is complete and named. A writer that comes now, or another file put
// under the source's name, keeps the source, and the copy goes again.
TEST(SafeFile, ASourceThatChangesAfterItsCopyIsKeptAndTheCopyGoes)
{
    TempDir dir;
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;
    const FaultsReset reset;

    struct Change {
        const char* name;
        int lease; // 0: leased; EACCES: a file of another user, which takes no lease
        std::function<void(const QString& source)> make;
        int error;
        QByteArray left; // what then stands under the source's name
    };
    const Change changes[] = {
        // A writer the lease would not show.
        { "written to", EACCES,
          [](const QString& source) {
              QFile writer(source);
              if (writer.open(QIODevice::Append))
                  writer.write(" and more");
          },
          SafeFile::stillWriting, "report and more" },
        // A lease does not see its file replaced.
        { "replaced by another file", 0,
          [&](const QString& source) {
              // rename(2) replaces, as another program's save would.
              (void)::rename(QFile::encodeName(dir.write(s("new.pdf"), "another")).constData(),
                             QFile::encodeName(source).constData());
          },
          ENOENT, "another" },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const QString source = dir.write(s("report.pdf"), "report");
        const QString target = other.path() + s("/report.pdf");
        SafeFile::TestFaults faults;
        faults.lease = change.lease;
        faults.sync = [&](int fd) {
            struct stat item {};
            if (::fstat(fd, &item) == 0 && S_ISDIR(item.st_mode))
                change.make(source);
            return ::fsync(fd) == 0 ? 0 : errno;
        };
        SafeFile::setTestFaults(faults);
        EXPECT_EQ(SafeFile::moveNoReplace(source, target), change.error);
        EXPECT_EQ(readAll(source), change.left);
        EXPECT_FALSE(FileSystem::exists(target));
        QFile::remove(source);
    }
}

namespace {

// A writer of another user (nobody) that has written the start of a file it
// made and pauses with it open, as a download stalls, until it is let go.
class PausedWriter {
public:
    bool start(const QString& path)
    {
        m_process.start(s("setpriv"),
                        { s("--reuid=65534"), s("--regid=65534"), s("--clear-groups"), s("sh"), s("-c"),
                          s("exec 3>>\"$1\" && printf 'first megabyte' >&3 && echo ready && read line"), s("sh"),
                          path });
        return m_process.waitForStarted() && m_process.waitForReadyRead(10000)
            && m_process.readAllStandardOutput().contains("ready");
    }
    ~PausedWriter()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

const char* const kPausedSource = "TIDEWREN_TEST_PAUSED_SOURCE";
const char* const kPausedTarget = "TIDEWREN_TEST_PAUSED_TARGET";

} // namespace

// Another user's writer that the program never heard (it wrote before the
// program started) and that pauses in the middle of its file changes nothing
// a copy could see. Where a lease cannot be had, its descriptor in /proc
// keeps the source; where that cannot be looked at either (the program is
// not the administrator), the doubt does.
TEST(SafeFile, AnotherUsersPausedWriterKeepsTheSourceOffAnotherFileSystem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator to run a writer of another user";
    TempDir dir;
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;
    const QString shared = dir.makeFolder(s("Shared"));
    for (const QString& folder : { dir.path(), shared, other.path() })
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), folder == dir.path() ? 0755 : 0777), 0);
    const QString source = shared + s("/download.iso");
    PausedWriter writer;
    if (!writer.start(source))
        GTEST_SKIP() << "cannot run a writer as another user here";
    const QByteArray written = readAll(source);
    ASSERT_EQ(written, QByteArray("first megabyte"));

    {
        // A user's own program, which may take no lease on another's file.
        const FaultsReset reset;
        SafeFile::TestFaults faults;
        faults.lease = EACCES;
        SafeFile::setTestFaults(faults);
        EXPECT_EQ(SafeFile::moveNoReplace(source, other.path() + s("/seen.iso")), SafeFile::stillWriting);
        EXPECT_FALSE(FileSystem::exists(other.path() + s("/seen.iso")));
        EXPECT_EQ(readAll(source), written);
    }

    // A third user, who can look at none of the writer's descriptors.
    QProcess mover;
    mover.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPausedSource), source);
    environment.insert(QString::fromLatin1(kPausedTarget), other.path() + s("/unseen.iso"));
    mover.setProcessEnvironment(environment);
    mover.start(s("setpriv"),
                { s("--reuid=65533"), s("--regid=65533"), s("--clear-groups"), QCoreApplication::applicationFilePath(),
                  s("--gtest_filter=SafeFile.AsAThirdUserAPausedWritersFileStays") });
    ASSERT_TRUE(mover.waitForStarted() && mover.waitForFinished(60000));
    const QByteArray output = mover.readAll();
    if (!output.contains("[ RUN      ]") || output.contains("Failed to"))
        GTEST_SKIP() << "the test program cannot run as another user here: " << output.toStdString();
    EXPECT_EQ(mover.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[       OK ]")) << output.toStdString();
    EXPECT_EQ(readAll(source), written);
}

// Run by the test above as a third user; passed over otherwise.
TEST(SafeFile, AsAThirdUserAPausedWritersFileStays)
{
    if (qEnvironmentVariableIsEmpty(kPausedSource))
        GTEST_SKIP() << "run by AnotherUsersPausedWriterKeepsTheSourceOffAnotherFileSystem";
    const QString source = qEnvironmentVariable(kPausedSource);
    const QString target = qEnvironmentVariable(kPausedTarget);
    EXPECT_EQ(SafeFile::moveNoReplace(source, target), SafeFile::writerUnseen);
    EXPECT_FALSE(FileSystem::exists(target));
    EXPECT_EQ(readAll(source), QByteArray("first megabyte"));
}

// A file written whole (settings, journals) is on disk before it takes its
// name, and is what was written: a disk that fails the flush, or gives back
// other bytes than those written, leaves the old file under the name and
// says so, rather than an empty or wrong one after a power cut.
namespace {

enum class Disk {
    sound,
    failsTheFlush,
    losesTheWrite,         // what the fresh file reads back is not what was written
    losesItUnderTheName,   // the same, only after the rename
};

struct WholeCase {
    const char* name;
    Disk disk;
    int error;
    bool keepsTheOld;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const WholeCase& c, std::ostream* out)
{
    *out << c.name;
}

class WriteWhole : public ::testing::TestWithParam<WholeCase> { };

TEST_P(WriteWhole, IsOnDiskAndReadsBackBeforeItTakesTheName)
{
    const WholeCase& c = GetParam();
    const FaultsReset reset;
    TempDir dir;
    const QString path = dir.write(s("settings.json"), R"({"old":true})");
    const QByteArray written = R"({"new":true,"more":"than before"})";
    // What stood under the name at each flush of a file.
    QList<QByteArray> atFileFlush;
    SafeFile::TestFaults faults;
    faults.sync = [&](int fd) {
        struct stat item {};
        if (::fstat(fd, &item) != 0)
            return errno;
        if (S_ISREG(item.st_mode)) {
            atFileFlush.append(readAll(path));
            if (c.disk == Disk::failsTheFlush)
                return EIO;
            if (c.disk == Disk::losesTheWrite && ::pwrite(fd, "\0\0\0\0", 4, 0) != 4)
                return errno;
        } else if (c.disk == Disk::losesItUnderTheName) {
            QFile renamed(path);
            if (!renamed.open(QIODevice::ReadWrite) || !renamed.seek(2) || renamed.write("xx") != 2)
                return EBADF;
        }
        return ::fsync(fd) == 0 ? 0 : errno;
    };
    SafeFile::setTestFaults(faults);

    EXPECT_EQ(SafeFile::writeWhole(path, written), c.error);
    EXPECT_EQ(atFileFlush, QList<QByteArray> { R"({"old":true})" }) << "flushed once, before the rename";
    if (c.keepsTheOld) {
        EXPECT_EQ(readAll(path), QByteArray(R"({"old":true})"));
    } else if (c.error == 0) {
        EXPECT_EQ(readAll(path), written);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { s("settings.json") })
        << "no fresh file left beside it";
}

INSTANTIATE_TEST_SUITE_P(SafeFile, WriteWhole,
    ::testing::Values(WholeCase { "SoundDisk", Disk::sound, 0, false },
        WholeCase { "FailedFlushKeepsTheOld", Disk::failsTheFlush, EIO, true },
        WholeCase { "LostWriteKeepsTheOld", Disk::losesTheWrite, EIO, true },
        WholeCase { "LostWriteUnderTheNameIsTold", Disk::losesItUnderTheName, EIO, false }),
    [](const ::testing::TestParamInfo<WholeCase>& each) { return std::string(each.param.name); });

} // namespace

namespace {

// The two ways a new file is written: unnamed until it is whole, and, where
// the file system has no unnamed files (FAT, exFAT, many shares; here the
// file layer's fault switch), under its name from the start.
struct Way {
    const char* name;
    int unnamed;
};
const Way kWays[] = { { "unnamed until whole", 0 }, { "under its name from the start", EOPNOTSUPP } };

bool hasUnnamedFiles(const QString& folder)
{
    const int probe = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}

QStringList everythingIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// A backup, undo or put-back copy cut short by a stop, a read error or a
// failed flush leaves nothing in its folder, whichever way it is written.
TEST(SafeWrite, ACopyCutShortLeavesNothingUnderItsName)
{
    enum class Cut { stop, readError, folderFlushFails };
    const struct {
        const char* name;
        Cut cut;
    } cuts[] = { { "a stop after its first piece", Cut::stop },
                 { "a read error", Cut::readError },
                 { "a failed flush of its folder", Cut::folderFlushFails } };
    for (const Way& way : kWays) {
        for (const auto& c : cuts) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            const FaultsReset reset;
            TempDir dir;
            // Unreadable past its first page: reads at address 0 fail with EIO.
            const QString source = c.cut == Cut::readError ? s("/proc/self/mem")
                                                          : dir.write(s("photo.jpg"), QByteArray(1 << 20, 'p'));
            const QString out = dir.makeFolder(s("out"));
            const QString copy = out + s("/.tidewren-undo-photo.jpg");
            bool existedMidway = false;
            int looks = 0;
            SafeFile::TestFaults faults;
            faults.unnamed = way.unnamed;
            if (c.cut == Cut::folderFlushFails)
                faults.sync = [](int fd) {
                    struct stat item {};
                    return ::fstat(fd, &item) == 0 && S_ISDIR(item.st_mode) ? EIO : (::fsync(fd) == 0 ? 0 : errno);
                };
            SafeFile::setTestFaults(faults);
            const int error = SafeWrite::copyToNewFile(source, copy, 0600, [&] {
                existedMidway = existedMidway || FileSystem::exists(copy);
                return c.cut != Cut::stop || ++looks < 2;
            });
            EXPECT_EQ(error, c.cut == Cut::stop ? SafeFile::stopped : EIO);
            EXPECT_EQ(everythingIn(out), QStringList());
            // The switch is read: the named way has the copy under its name.
            if (way.unnamed != 0) {
                EXPECT_TRUE(existedMidway);
            } else if (hasUnnamedFiles(out)) {
                EXPECT_FALSE(existedMidway);
            }
        }
    }
}

// The dated copy goes through a writer: all that is done to it is done
// before it is named, and its number then is the one it keeps. One that
// goes unnamed, or fails to be named, leaves nothing.
TEST(SafeWrite, AWrittenFileIsFinishedBeforeItsNameAndRemovedWhenNeverNamed)
{
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        const FaultsReset reset;
        TempDir dir;
        const QString model = dir.write(s("photo.jpg"), "the photo");
        ASSERT_EQ(::chmod(QFile::encodeName(model).constData(), 0640), 0);
        const QString out = dir.makeFolder(s("out"));
        SafeFile::TestFaults faults;
        faults.unnamed = way.unnamed;
        SafeFile::setTestFaults(faults);
        const bool unnamed = way.unnamed == 0 && hasUnnamedFiles(out);

        const QString path = out + s("/.tidewren-copy.jpg");
        {
            SafeWrite::FlushingWriter writer(path, 0600);
            ASSERT_EQ(writer.opened(), 0);
            EXPECT_EQ(writer.readPath() == path, !unnamed);
            ASSERT_EQ(writer.write("the dated photo"), 0);
            ASSERT_EQ(writer.finish(), 0);
            ASSERT_EQ(writer.copyModeAndOwner(model), 0);
            const int tagged = writer.setAttribute(s("user.xdg.tags"), "Holiday");
            const auto before = writer.fileNumber();
            const auto facts = writer.stat();
            ASSERT_TRUE(before.has_value() && facts.has_value());
            EXPECT_EQ(facts->size, 15);
            EXPECT_EQ(FileSystem::exists(path), !unnamed);
            ASSERT_EQ(writer.name(), 0);
            EXPECT_EQ(readAll(path), QByteArray("the dated photo"));
            EXPECT_EQ(FileSystem::stat(path)->mode & 07777, 0640u);
            if (tagged == 0) {
                EXPECT_EQ(FileSystem::readAttribute(path, s("user.xdg.tags")), QByteArray("Holiday"));
            }
            EXPECT_EQ(FileSystem::fileNumber(path), before);
        }
        EXPECT_TRUE(FileSystem::exists(path)) << "named, it is the caller's";
        ASSERT_TRUE(QFile::remove(path));

        {
            SafeWrite::FlushingWriter writer(path, 0600);
            ASSERT_EQ(writer.write("cut short"), 0);
        }
        EXPECT_EQ(everythingIn(out), QStringList()) << "never named";

        faults.sync = [](int fd) {
            struct stat item {};
            return ::fstat(fd, &item) == 0 && S_ISDIR(item.st_mode) ? EIO : (::fsync(fd) == 0 ? 0 : errno);
        };
        SafeFile::setTestFaults(faults);
        {
            SafeWrite::FlushingWriter writer(path, 0600);
            ASSERT_EQ(writer.write("its name not on the disk"), 0);
            ASSERT_EQ(writer.finish(), 0);
            EXPECT_EQ(writer.name(), EIO);
        }
        EXPECT_EQ(everythingIn(out), QStringList()) << "a name the folder's flush failed for";
    }
}

// Some shares cannot flush a folder at all and say so (EINVAL, EOPNOTSUPP):
// a copy named there is as safe as any name on that share, and stays,
// whichever way it was made; removed, no photo there could be dated.
TEST(SafeWrite, ACopyNamedOnAShareThatCannotFlushAFolderStays)
{
    for (const Way& way : kWays) {
        for (const int refusal : { EINVAL, EOPNOTSUPP }) {
            for (const bool writer : { false, true }) {
                SCOPED_TRACE(std::string(way.name) + (refusal == EINVAL ? ", EINVAL" : ", EOPNOTSUPP")
                             + (writer ? ", written piece by piece" : ", copied"));
                const FaultsReset reset;
                TempDir dir;
                const QString source = dir.write(s("photo.jpg"), QByteArray(64 << 10, 'c'));
                const QString out = dir.makeFolder(s("out"));
                const QString copy = out + s("/copy.jpg");
                bool refused = false;
                SafeFile::TestFaults faults;
                faults.unnamed = way.unnamed;
                faults.sync = [&](int fd) {
                    struct stat item {};
                    if (::fstat(fd, &item) == 0 && S_ISDIR(item.st_mode)) {
                        refused = true;
                        return refusal;
                    }
                    return ::fsync(fd) == 0 ? 0 : errno;
                };
                SafeFile::setTestFaults(faults);
                if (writer) {
                    SafeWrite::FlushingWriter written(copy, 0600);
                    ASSERT_EQ(written.write(readAll(source)), 0);
                    ASSERT_EQ(written.finish(), 0);
                    EXPECT_EQ(written.name(), 0);
                } else {
                    EXPECT_EQ(SafeWrite::copyToNewFile(source, copy), 0);
                }
                EXPECT_TRUE(refused) << "the folder was never flushed";
                EXPECT_EQ(readAll(copy), readAll(source));
            }
        }
    }
}

// A new name lasts through a crash only once its folder is on the disk: the
// folder is flushed after the copy has its name, whichever way it was made.
TEST(SafeWrite, TheFolderIsFlushedOnceTheCopyHasItsName)
{
    for (const Way& way : kWays) {
        for (const bool writer : { false, true }) {
            SCOPED_TRACE(std::string(way.name) + (writer ? ", written piece by piece" : ", copied"));
            const FaultsReset reset;
            TempDir dir;
            const QString source = dir.write(s("photo.jpg"), QByteArray(64 << 10, 'b'));
            const QString out = dir.makeFolder(s("out"));
            const QString copy = out + s("/copy.jpg");
            const auto folder = FileSystem::stat(out);
            bool flushedAfterName = false;
            SafeFile::TestFaults faults;
            faults.unnamed = way.unnamed;
            faults.sync = [&](int fd) {
                struct stat item {};
                if (::fstat(fd, &item) == 0 && S_ISDIR(item.st_mode) && item.st_ino == folder->inode
                    && FileSystem::exists(copy))
                    flushedAfterName = true;
                return ::fsync(fd) == 0 ? 0 : errno;
            };
            SafeFile::setTestFaults(faults);
            if (writer) {
                SafeWrite::FlushingWriter written(copy, 0600);
                ASSERT_EQ(written.write(readAll(source)), 0);
                ASSERT_EQ(written.finish(), 0);
                ASSERT_EQ(written.name(), 0);
            } else {
                ASSERT_EQ(SafeWrite::copyToNewFile(source, copy), 0);
            }
            EXPECT_EQ(readAll(copy), readAll(source));
            EXPECT_TRUE(flushedAfterName);
        }
    }
}
