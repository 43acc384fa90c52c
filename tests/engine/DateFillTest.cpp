/*
 * Runs the filling in of a photo's date, and its undoing, on real files in temporary folders, and
 * checks what is left on the disk: the photo's bytes, attributes and times, its backup, hidden
 * copies and the note a later start would read. A typical test makes a photo, keeps its bytes,
 * calls fill() and perhaps undo(), and compares. Hooks in FillSteps let a test act at a given
 * step, to change the photo like another program or to ask for a stop. The file layer's faults,
 * its stop flag and the steps set for tests hold for the whole process, so the tests that set them
 * put them back. Tests that need another user, a mount or a full disk do that part in a child or
 * on a small volume, and most of them skip where the system does not allow it.
 */
#include "engine/DateFill.h"
#include "engine/DateFillSteps.h"
#include "engine/FillNote.h"
#include "engine/PhotoCheck.h"
#include "platform/FileSystem.h"
#include "platform/FolderBookmark.h"
#include "platform/SafeFile.h"
#include "tests/engine/PhotoFixtures.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace Engine;
using namespace Engine::DateFill;
using PhotoFixtures::exifValue;
using TestSupport::readAll;
namespace FS = Platform::FileSystem;

namespace {

// Stands above `winterDate`, which is built from it; objects at namespace scope are initialized in
// the order they are defined.
const QTimeZone berlin("Europe/Berlin");
// In winter Berlin is one hour ahead of UTC, so this moment is 09:30 UTC. The photo holds the
// local time, 10:30, with the offset "+01:00", while the file's modification time is compared in
// UTC.
const QDateTime winterDate(QDate(2024, 1, 15), QTime(10, 30, 0), berlin);
const QString winterText = QStringLiteral("2024:01:15 10:30:00");

// Makes the folders on the way too, so a test can name a photo in a folder that is not there yet.
QString jpeg(TestSupport::TempDir& dir, const QString& relative, int width = 64, int height = 48)
{
    const QString path = dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(PhotoFixtures::save(PhotoFixtures::pattern(width, height), path, "JPEG"));
    return path;
}

// The names looked for start with a dot, so QDir::Hidden is essential: without it the list would
// always be empty and the checks that no hidden copy was left would pass whatever happened.
QStringList entriesStartingWith(const QString& folder, const QString& prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
}

// A file that cannot be looked at gives an invalid time, which equals no real modification time,
// so a missing file fails the comparison instead of ending the test program.
QDateTime modified(const QString& path)
{
    const auto s = FS::stat(path);
    return s ? s->modified : QDateTime();
}

// Leaves a file unchanged in size but written by "another program", with a
// modification time of its own so a coarse clock cannot hide the write.
void rewriteInPlace(const QString& path)
{
    // Opened for reading and writing, which does not truncate: the file keeps its number, so a
    // check that looks only at the file number or the size cannot notice the change.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // An exclusive or with a value other than zero always gives a different byte. The third byte
    // from the end lies just before a JPEG's two-byte end marker, so the marker stays whole.
    bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x55);
    file.seek(0);
    file.write(bytes);
    file.close();
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    // The first entry is the access time, left as it is; the second is the modification time, set
    // an hour ahead.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(later.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// False where the file system has no such flag or the process may not set it; callers then skip
// their test. The flag has to be cleared again before the temporary folder goes, since an
// immutable file cannot be deleted.
bool setImmutable(const QString& path, bool on)
{
    // Reading is all the flag calls need, and all that is possible when the flag is to be cleared:
    // an immutable file cannot be opened for writing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first and only one bit is changed, so that others the file system
    // has set are written back as they were.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// A refusal without a reason or a kept backup. Reasons take part in the comparison, so refusals of
// the kind checkFailed are built with Refusal::checkFailed() instead.
Refusal refusal(Refusal::Case kind)
{
    return {kind, {}, {}};
}

// A camera-like photo of several parts of every stoppable copy (4 MiB each)
// and of every other long step's pieces: made once, copied by each test
// that needs it.
const QString& photoOfSeveralParts()
{
    // Defined before the photo, whose making writes into it, and static as well, so that the file
    // stays there for every later test of the run.
    static TestSupport::TempDir dir;
    static const QString photo = [] {
        const QString path = dir.filePath(QStringLiteral("several-parts.jpg"));
        EXPECT_TRUE(PhotoFixtures::largeJpeg(path, 3600, 2700, 100, true));
        // More than 12 MiB, so the copy takes at least four parts of 4 MiB and a stop at the third
        // look always has more to come. The 2700 rows likewise make eleven strips of 256 rows.
        EXPECT_GT(QFileInfo(path).size(), 3 * (4 << 20));
        return path;
    }();
    // Callers only copy from it. A test that wrote into this file would change the photo for all
    // tests after it.
    return photo;
}

// The two ways the fill's files are written: unnamed until whole, and,
// where the file system has no unnamed files (FAT, exFAT, many shares; here
// the file layer's fault switch), under their names from the start.
struct Way {
    const char* name;
    // The error that the file layer is to meet when it asks for an unnamed file; 0 means no fault.
    // EOPNOTSUPP is what Linux answers for O_TMPFILE on a file system that does not have it.
    int unnamed;
};
const Way kWays[] = {{"unnamed until whole", 0}, {"under their names", EOPNOTSUPP}};

// The way for as long as it lives.
struct WayFor {
    // Sets the fault for the whole process, not for one call, so a test holds one of these at a
    // time, inside the loop over the ways.
    explicit WayFor(const Way& way)
    {
        Platform::SafeFile::TestFaults faults;
        faults.unnamed = way.unnamed;
        Platform::SafeFile::setTestFaults(faults);
    }
    // Runs on every way out of the scope, also when a failed ASSERT returns early. A fault or a
    // stop left behind would make the tests after it fail for no reason of their own.
    ~WayFor()
    {
        Platform::SafeFile::setTestFaults({});
        Platform::SafeFile::setStopping(false);
    }
};

} // namespace

// The whole way there and back, once for each way of writing: the fill puts the date into the
// photo and into its modification time and keeps the old bytes as a backup; undo brings back the
// bytes and the time and takes the backup away.
TEST(DateFill, FillWritesTheDateKeepsAttributesAndModeAndUndoRestoresTheBytes)
{
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        const WayFor written(way);
        TestSupport::TempDir dir;
        const QString photo = jpeg(dir, QStringLiteral("photos/IMG-20240115-WA0001.jpg"));
        ASSERT_EQ(FS::writeAttribute(photo, QStringLiteral("user.xdg.tags"), "Family,Trip"), 0);
        ASSERT_EQ(FS::writeAttribute(photo, QStringLiteral("user.xdg.origin.url"), "https://example.org/a.jpg"), 0);
        // An unusual mode on purpose: it is neither the 0600 expected of the backup nor the common
        // 0644, so a photo that merely got the mode of a newly made file would be noticed.
        ASSERT_EQ(::chmod(QFile::encodeName(photo).constData(), 0640), 0);
        const QByteArray before = readAll(photo);
        const QDateTime modifiedBefore = modified(photo);
        const QString backups = dir.filePath(QStringLiteral("Lumkett.store-dates"));

        const auto result = fill(photo, winterDate, backups, berlin);
        ASSERT_TRUE(result.ok()) << message(result.error()).toStdString() << result.error().reason.toStdString();
        const DateFill::Done done = result.value();

        EXPECT_TRUE(done.wroteInside);
        ASSERT_TRUE(done.backupPath);
        EXPECT_EQ(QFileInfo(*done.backupPath).absolutePath(), QFileInfo(backups).absoluteFilePath());
        // The backup's name is an upper-case UUID, a hyphen and the photo's own name. The UUID
        // keeps photos of the same name apart in the one folder, and the ending stays that of the
        // photo.
        EXPECT_TRUE(QRegularExpression(QStringLiteral(
                        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-IMG-20240115-WA0001\\.jpg$"))
                        .match(QFileInfo(*done.backupPath).fileName())
                        .hasMatch())
            << done.backupPath->toStdString();
        EXPECT_EQ(readAll(*done.backupPath), before);
        // A copy of the user's photo, in a folder of the program's: theirs alone.
        EXPECT_EQ(FS::stat(*done.backupPath)->mode & 07777, 0600u);
        EXPECT_EQ(FS::stat(backups)->mode & 07777, 0700u);
        EXPECT_EQ(exifValue(photo, "Exif.Photo.DateTimeOriginal"), winterText);
        EXPECT_EQ(exifValue(photo, "Exif.Photo.OffsetTimeOriginal"), QStringLiteral("+01:00"));
        EXPECT_EQ(modified(photo), winterDate.toUTC());
        // The digest is that of the dated photo as it stands now. Undo compares it with the file
        // it finds, to tell whether somebody changed the photo since.
        EXPECT_EQ(done.writtenDigest, fileDigest(photo));
        EXPECT_EQ(done.oldModified, modifiedBefore);
        // The hidden copy is made beside the photo and becomes the photo, so no name with this
        // prefix may be left in the folder, neither here nor after the undo.
        EXPECT_TRUE(entriesStartingWith(dir.filePath(QStringLiteral("photos")), QStringLiteral(".tidewren-")).isEmpty());
        EXPECT_EQ(FS::readAttribute(photo, QStringLiteral("user.xdg.tags")), QByteArray("Family,Trip"));
        EXPECT_EQ(FS::readAttribute(photo, QStringLiteral("user.xdg.origin.url")), QByteArray("https://example.org/a.jpg"));
        EXPECT_EQ(FS::stat(photo)->mode & 07777, 0640u);

        EXPECT_EQ(undo(photo, done), UndoOutcome::restored);
        EXPECT_EQ(readAll(photo), before);
        // Undo uses the backup up: once the photo has its old bytes again, the copy has no further
        // use.
        EXPECT_FALSE(QFile::exists(*done.backupPath));
        EXPECT_EQ(modified(photo), modifiedBefore);
        EXPECT_EQ(FS::stat(photo)->mode & 07777, 0640u);
        EXPECT_TRUE(entriesStartingWith(dir.filePath(QStringLiteral("photos")), QStringLiteral(".tidewren-")).isEmpty());
    }
}

// Undo restores the contents, not the attributes of that time. A tag added after the fill leaves
// the photo's bytes and so its digest alone: undo still goes ahead, and the tag has to survive it.
TEST(DateFill, UndoKeepsAttributesAddedAfterSorting)
{
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("a.jpg"));
    const QByteArray before = readAll(photo);
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
    ASSERT_TRUE(result.ok());

    ASSERT_EQ(FS::writeAttribute(photo, QStringLiteral("user.xdg.tags"), "Added later"), 0);
    EXPECT_EQ(undo(photo, result.value()), UndoOutcome::restored);
    EXPECT_EQ(readAll(photo), before);
    EXPECT_EQ(FS::readAttribute(photo, QStringLiteral("user.xdg.tags")), QByteArray("Added later"));
}

// The kind of picture is taken from the contents and not from the name: writing this file as a
// JPEG because of its ending would spoil it.
TEST(DateFill, APngNamedJpgIsWrittenAsPng)
{
    TestSupport::TempDir dir;
    const QString photo = dir.filePath(QStringLiteral("picture.jpg"));
    ASSERT_TRUE(PhotoFixtures::save(PhotoFixtures::pattern(40, 30), photo, "PNG"));
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
    ASSERT_TRUE(result.ok()) << result.error().reason.toStdString();
    EXPECT_TRUE(result.value().wroteInside);
    // MatchContent leaves the name out of it; by its name the file would pass for a JPEG.
    EXPECT_EQ(QMimeDatabase().mimeTypeForFile(photo, QMimeDatabase::MatchContent).name(), QStringLiteral("image/png"));
    EXPECT_EQ(exifValue(photo, "Exif.Photo.DateTimeOriginal"), winterText);
}

// Each case is a photo that is refused before anything is written: the bytes are the same
// afterwards, there is no hidden copy, and not even the backup folder has been made.
TEST(DateFill, RefusesPhotosItMustNotTouchAndTouchesNothing)
{
    using PhotoFixtures::Tags;
    struct Case {
        const char* name;
        const char* file;
        Tags tags;
        Refusal expected;
    };
    // A date in the plain TIFF field counts as a date taken even without DateTimeOriginal. A
    // camera's make alone marks a camera file, and a folder ending in .PhotosLibrary above the
    // photo makes it count as not writable.
    const Case cases[] = {
        {"exif date", "a.jpg", {{"Exif.Photo.DateTimeOriginal", "2020:01:01 00:00:00"}}, refusal(Refusal::Case::hasDateTaken)},
        {"tiff date only", "b.jpg", {{"Exif.Image.DateTime", "2020:01:01 00:00:00"}}, refusal(Refusal::Case::hasDateTaken)},
        {"camera make", "c.jpg", {{"Exif.Image.Make", "Canon"}}, refusal(Refusal::Case::cameraFile)},
        {"photo library", "Photos Library.PhotosLibrary/originals/d.jpg", {}, refusal(Refusal::Case::notWritable)},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        const QString photo = jpeg(dir, QString::fromUtf8(c.file));
        if (!c.tags.empty()) {
            ASSERT_TRUE(PhotoFixtures::setExif(photo, c.tags)) << c.name;
        }
        const QByteArray before = readAll(photo);
        const QString backups = dir.filePath(QStringLiteral("dates"));

        const auto result = fill(photo, winterDate, backups, berlin);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
        EXPECT_EQ(readAll(photo), before) << c.name;
        // Checked by existence and not by emptiness: the refusal has to come before the backup's
        // folder is made.
        EXPECT_FALSE(QFileInfo::exists(backups)) << c.name;
        EXPECT_TRUE(entriesStartingWith(QFileInfo(photo).absolutePath(), QStringLiteral(".tidewren-")).isEmpty());
    }
}

// Both photos are locked and only one has a date. The dated one must answer hasDateTaken and not
// locked, which fixes the order of the two tests inside fill().
TEST(DateFill, LockedPhotoIsRefusedAfterTheDateTest)
{
    TestSupport::TempDir dir;
    const QString plain = jpeg(dir, QStringLiteral("plain.jpg"));
    const QString dated = jpeg(dir, QStringLiteral("dated.jpg"));
    ASSERT_TRUE(PhotoFixtures::setExif(dated, {{"Exif.Photo.DateTimeOriginal", "2020:01:01 00:00:00"}}));
    if (!setImmutable(plain, true) || !setImmutable(dated, true))
        GTEST_SKIP() << "the file system or the privileges do not allow the immutable flag";
    const auto lockedResult = fill(plain, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
    const auto datedResult = fill(dated, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
    // Unlocked before the first ASSERT, since a failed one returns at once and the temporary
    // folder could not delete the locked files.
    setImmutable(plain, false);
    setImmutable(dated, false);
    ASSERT_FALSE(lockedResult.ok());
    EXPECT_EQ(lockedResult.error(), refusal(Refusal::Case::locked));
    ASSERT_FALSE(datedResult.ok());
    EXPECT_EQ(datedResult.error(), refusal(Refusal::Case::hasDateTaken));
}

// The photo is written while the volume can still be written to, then the volume is made
// read-only. The child reports through its exit status: 0 for the expected refusal, 1 for another
// result, 77 for a system on which the volume could not be set up.
TEST(DateFill, PhotoOnAReadOnlyVolumeIsRefused)
{
    TestSupport::TempDir dir;
    const QString source = jpeg(dir, QStringLiteral("source.jpg"));
    const QByteArray bytes = readAll(source);
    const QString mountPoint = dir.makeFolder(QStringLiteral("volume"));
    const QString backups = dir.filePath(QStringLiteral("dates"));
    // A private mount namespace keeps the read-only volume inside the child.
    const int status = PhotoFixtures::inChild(
        [&] {
            // A new mount namespace alone is not enough: where mounts are shared, they would still
            // spread to the parent's. Making the whole tree private first stops that.
            const QByteArray point = QFile::encodeName(mountPoint);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", point.constData(), "tmpfs", 0, "size=4m") != 0)
                return 77;
            QFile file(mountPoint + QStringLiteral("/photo.jpg"));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return 77;
            file.close();
            if (::mount(nullptr, point.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return 77;
            const auto result = fill(mountPoint + QStringLiteral("/photo.jpg"), winterDate, backups, berlin);
            return !result.ok() && result.error() == refusal(Refusal::Case::readOnly) ? 0 : 1;
        },
        false);
    if (status == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// The backup goes to the ordinary folder and succeeds; it is the dated copy on the small volume
// that runs out of room. The refusal then has to clean up in both places.
TEST(DateFill, AFullDiskLeavesThePhotoAsItWas)
{
    TestSupport::TempDir dir;
    const QString made = jpeg(dir, QStringLiteral("made.jpg"), 160, 120);
    const QByteArray bytes = readAll(made);
    // Both limits matter: above 4096 and up to 8192 bytes, the photo takes exactly two pages. Of
    // the volume's three pages, 12,288 bytes, one is left, and the copy would need two.
    ASSERT_GT(bytes.size(), 4096);
    ASSERT_LE(bytes.size(), 8192);
    const QString volume = dir.makeFolder(QStringLiteral("volume"));
    const QString backups = dir.filePath(QStringLiteral("dates"));
    // Room for the photo's two pages and one more: its copy cannot be written.
    const int status = TestSupport::onSmallVolume(volume, 3 * 4096, [&] {
        const QString photo = volume + QStringLiteral("/photo.jpg");
        QFile file(photo);
        // The flush counts as part of the writing: QFile keeps data in a buffer, and a lack of
        // room might otherwise show only at the close, which reports nothing here.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            return TestSupport::noSmallVolume;
        file.close();
        const auto result = fill(photo, winterDate, backups, berlin);
        // Each check in the child has its own exit status, 1 to 4, so a failure in the parent's
        // comparison tells which of them it was.
        if (result.ok() || result.error() != Refusal::checkFailed(Reason::couldNotWrite()))
            return 1;
        if (readAll(photo) != bytes)
            return 2;
        // Hidden files are listed as well: a half-written copy left on the full volume would have
        // a name starting with a dot.
        if (QDir(volume).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) != QStringList{QStringLiteral("photo.jpg")})
            return 3;
        if (!QDir(backups).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            return 4;
        return 0;
    });
    if (status == TestSupport::noSmallVolume)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// The photo can be read by everybody and written only by its owner, and fill() runs in a child as
// another user. The refusal must be notWritable, not a failure halfway through.
TEST(DateFill, PathTheUserCannotWriteIsRefused)
{
    TestSupport::TempDir dir;
    // The other user has to be able to pass through the temporary folder; otherwise the photo
    // could not be reached at all and the test would be about something else.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    if (!TestSupport::nobodyReaches(dir.path()))
        GTEST_SKIP() << "nobody cannot reach " << dir.path().toStdString();
    const QString photo = jpeg(dir, QStringLiteral("theirs.jpg"));
    ASSERT_EQ(::chmod(QFile::encodeName(photo).constData(), 0644), 0);
    const QString backups = dir.filePath(QStringLiteral("dates"));
    const int status = PhotoFixtures::inChild(
        [&] {
            const auto result = fill(photo, winterDate, backups, berlin);
            return !result.ok() && result.error() == refusal(Refusal::Case::notWritable) ? 0 : 1;
        },
        true);
    EXPECT_EQ(status, 0);
}

// For a TIFF, a HEIC and a movie the date goes only into the modification time. The contents are
// not touched, so there is no backup, and undo has only the old time to set back.
TEST(DateFill, TypesItCannotWriteGetOnlyTheirFileDate)
{
    TestSupport::TempDir dir;
    const QString tiff = dir.filePath(QStringLiteral("scan.tiff"));
    ASSERT_TRUE(PhotoFixtures::save(PhotoFixtures::pattern(20, 20), tiff, "TIFF"));
    // Enough of an ISO media header for the content sniffers.
    const QByteArray heic = QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) + QByteArray(64, '\0');
    // The length is given because the text holds zero bytes; built from the pointer alone, the
    // array would end at the first of them.
    const QByteArray movie = QByteArray("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24) + QByteArray(64, '\0');
    const QStringList files = {tiff, dir.write(QStringLiteral("photo.heic"), heic),
                               dir.write(QStringLiteral("clip.mp4"), movie)};
    for (const QString& file : files) {
        const QByteArray before = readAll(file);
        const QDateTime modifiedBefore = modified(file);
        const auto result = fill(file, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
        ASSERT_TRUE(result.ok()) << file.toStdString();
        EXPECT_FALSE(result.value().wroteInside);
        EXPECT_FALSE(result.value().backupPath);
        EXPECT_EQ(readAll(file), before);
        EXPECT_EQ(modified(file), winterDate.toUTC());

        EXPECT_EQ(undo(file, result.value()), UndoOutcome::restored);
        EXPECT_EQ(readAll(file), before);
        EXPECT_EQ(modified(file), modifiedBefore);
    }
    // Three files were dated and undone and still no backup folder was made, as no bytes had to be
    // kept.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("dates"))));
}

TEST(DateFill, ALinkIsNeverReplacedNorItsTargetChanged)
{
    // Writing through a link would put a regular file in the link's place and
    // leave its target as it was; dating the target is not the link's to ask.
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("library/photo.jpg"));
    const QString tiff = dir.filePath(QStringLiteral("library/scan.tiff"));
    ASSERT_TRUE(PhotoFixtures::save(PhotoFixtures::pattern(20, 20), tiff, "TIFF"));
    const QString backups = dir.filePath(QStringLiteral("dates"));
    // One target of each kind: the JPEG would get its date inside, the TIFF only a file date. The
    // link must be refused on both paths.
    for (const QString& target : {photo, tiff}) {
        const QString link = dir.filePath(QStringLiteral("sorted/") + QFileInfo(target).fileName());
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(target, link));
        const QByteArray bytes = readAll(target);
        const QDateTime targetModified = modified(target);

        const auto result = fill(link, winterDate, backups, berlin);
        ASSERT_FALSE(result.ok()) << target.toStdString();
        EXPECT_EQ(result.error(), refusal(Refusal::Case::notWritable));
        // Looks at the link itself: had the fill replaced it by a regular file, this would be
        // false although the name still opens the same picture.
        EXPECT_TRUE(FS::stat(link)->isSymlink);
        EXPECT_EQ(readAll(target), bytes);
        EXPECT_EQ(modified(target), targetModified);
        EXPECT_TRUE(entriesStartingWith(dir.filePath(QStringLiteral("sorted")), QStringLiteral(".tidewren-")).isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(backups));

    // A filled photo later swapped for a link to the same bytes is no longer
    // the file the fill left: undo leaves the link alone.
    const QString filled = jpeg(dir, QStringLiteral("sorted/filled.jpg"));
    // Starts the second part with a regular photo, which is filled normally and only afterwards
    // swapped for a link.
    const auto done = fill(filled, winterDate, backups, berlin);
    ASSERT_TRUE(done.ok());
    const QString moved = dir.filePath(QStringLiteral("library/filled.jpg"));
    ASSERT_TRUE(QFile::rename(filled, moved));
    ASSERT_TRUE(QFile::link(moved, filled));
    // Read through the link, the bytes still have the digest of the fill, so the digest alone
    // would let the undo go on. It has to look at what the name itself is, and it keeps the
    // backup.
    EXPECT_EQ(undo(filled, done.value()), UndoOutcome::changedSince);
    EXPECT_TRUE(FS::stat(filled)->isSymlink);
    EXPECT_EQ(fileDigest(moved), done.value().writtenDigest);
    EXPECT_TRUE(QFile::exists(*done.value().backupPath));
}

// The folder's path is taken by a regular file. Without a place for the backup nothing may be
// written into the photo, so the fill ends here and leaves no hidden copy.
TEST(DateFill, BackupFolderThatCannotBeMadeGivesNoBackup)
{
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("photos/a.jpg"));
    const QString blocker = dir.write(QStringLiteral("dates"), "a file, not a folder");
    const auto result = fill(photo, winterDate, blocker, berlin);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), refusal(Refusal::Case::noBackup));
    EXPECT_TRUE(entriesStartingWith(dir.filePath(QStringLiteral("photos")), QStringLiteral(".tidewren-")).isEmpty());
}

TEST(DateFill, AnotherProgramsWriteIsNeverLost)
{
    // verified: caught by the second digest; beforeReplace: after it, caught
    // by the last look at size, time and file number.
    for (const auto step : {FillSteps::Step::verified, FillSteps::Step::beforeReplace}) {
        // Each step gets a folder and a photo of its own, so the second round does not start from
        // what the first one left.
        TestSupport::TempDir dir;
        const QString photo = jpeg(dir, QStringLiteral("photos/a.jpg"));
        const QString backups = dir.filePath(QStringLiteral("dates"));
        FillSteps steps;
        QByteArray theirs;
        steps.reached = [&](FillSteps::Step reached) {
            if (reached == step) {
                rewriteInPlace(photo);
                // Kept after the rewriting: the photo must end up with exactly these bytes, the
                // other program's, and not with those from before the fill.
                theirs = readAll(photo);
            }
        };
        const auto result = fill(photo, winterDate, backups, berlin, steps);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), refusal(Refusal::Case::changedWhileWriting));
        EXPECT_EQ(readAll(photo), theirs);
        // The refused fill takes its backup with it. The photo was never replaced, so nothing
        // would ever ask for that copy.
        EXPECT_TRUE(QDir(backups).isEmpty());
        EXPECT_TRUE(entriesStartingWith(dir.filePath(QStringLiteral("photos")), QStringLiteral(".tidewren-")).isEmpty());
    }
}

// An attribute changes neither the size nor the modification time, only the change time. The dated
// copy got its attributes earlier, so replacing the photo now would lose the new tag; the fill has
// to notice the change and refuse.
TEST(DateFill, NewAttributeBeforeTheReplaceCountsAsAChange)
{
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("a.jpg"));
    const QDateTime changedBefore = FS::stat(photo)->changed;
    FillSteps steps;
    steps.reached = [&](FillSteps::Step reached) {
        if (reached != FillSteps::Step::beforeReplace)
            return;
        // Written until the coarse change-time clock has ticked past the
        // photo's own time, as a real program's later write would be.
        for (int attempt = 0; attempt < 1000000 && FS::stat(photo)->changed == changedBefore; ++attempt)
            FS::writeAttribute(photo, QStringLiteral("user.xdg.tags"), "Tagged meanwhile");
    };
    // The hook writes the tag inside this call, at the last step before the replace; the loop
    // there is bounded, so a clock that never moved would fail the test and not hang it.
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin, steps);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), refusal(Refusal::Case::changedWhileWriting));
    EXPECT_EQ(FS::readAttribute(photo, QStringLiteral("user.xdg.tags")), QByteArray("Tagged meanwhile"));
}

// 12000 by 9000 is 108 million pixels, above the 100 million of the largest picture dated in a
// test below. The file has a header and no picture data, so the size has to be read from the
// header: an attempt to decode it would give another reason.
TEST(DateFill, TooLargePictureIsRefusedWithoutDecoding)
{
    TestSupport::TempDir dir;
    const QString photo = dir.write(QStringLiteral("huge.png"), PhotoFixtures::pngHeaderOnly(12000, 9000));
    const QByteArray before = readAll(photo);
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), Refusal::checkFailed(CheckReason::tooLarge()));
    EXPECT_EQ(message(result.error()),
              QStringLiteral("Date not written: the picture is too large for Tidewren to check. The photo is as it was."));
    EXPECT_EQ(readAll(photo), before);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("dates"))).isEmpty());
}

TEST(DateFill, UnreadableResultIsPutBackFromTheBackup)
{
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("a.jpg"));
    const QByteArray before = readAll(photo);
    const QDateTime modifiedBefore = modified(photo);
    const QString backups = dir.filePath(QStringLiteral("dates"));
    FillSteps steps;
    // An empty answer stands for a dated photo that cannot be read back. By then it already has
    // the photo's place, so leaving everything alone is not enough: the fill has to put the
    // backup's bytes back.
    steps.lastDigest = [](const QString&) { return std::optional<QString>(); };

    const auto result = fill(photo, winterDate, backups, berlin, steps);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), Refusal::checkFailed(Reason::unreadableAfterWrite()));
    // The message may promise this only because the put-back succeeded; the test below where it
    // cannot succeed expects the words to be missing.
    EXPECT_TRUE(message(result.error()).endsWith(QStringLiteral("The photo is as it was.")));
    EXPECT_EQ(readAll(photo), before);
    EXPECT_EQ(modified(photo), modifiedBefore);
    EXPECT_TRUE(QDir(backups).isEmpty());
    EXPECT_TRUE(entriesStartingWith(dir.path(), QStringLiteral(".tidewren-")).isEmpty());
}

// The failing last digest forces a put-back, and the hook looks at the disk while its hidden copy
// stands. Both are kept for later, because the copy is gone once fill() returns.
TEST(DateFill, APutBackNamesItsHiddenCopyInTheNoteBeforeMakingIt)
{
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("a.jpg"));
    const QByteArray before = readAll(photo);
    const QString notes = dir.filePath(QStringLiteral("pending"));
    FillSteps steps;
    steps.lastDigest = [](const QString&) { return std::optional<QString>(); };
    // A stop while the put-back's copy stands would leave it to a start
    // that finds it only through the note: the note on the disk names it then.
    QList<FillNote> pending;
    QStringList standing;
    steps.reached = [&](FillSteps::Step step) {
        if (step != FillSteps::Step::undoCopyMade)
            return;
        pending = FillNote::pending(notes);
        standing = entriesStartingWith(dir.path(), QStringLiteral(".tidewren-undo-"));
    };

    // The Keeping argument asks for a note in the folder `notes`, without a text, and with no wish
    // to learn the note's name.
    const auto result
        = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin, Keeping{notes, {}, nullptr}, steps);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), Refusal::checkFailed(Reason::unreadableAfterWrite()));
    EXPECT_EQ(readAll(photo), before);
    ASSERT_EQ(pending.size(), 1);
    ASSERT_EQ(standing.size(), 1);
    const QString copy = pending.first().undoCopyPath;
    EXPECT_EQ(QFileInfo(copy).fileName(), QFileInfo(standing.first()).fileName());
    // The name must be recognizable as an undo copy of this very photo, so that a later start does
    // not take some other hidden file for it.
    EXPECT_TRUE(FillNote::isUndoCopyName(QFileInfo(copy).fileName(), QStringLiteral("a.jpg"))) << qPrintable(copy);
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(photo).absolutePath());
    EXPECT_FALSE(QFileInfo::exists(copy));
}

TEST(DateFill, UnreadableResultThatCannotBePutBackKeepsTheBackupAndSaysSo)
{
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("a.jpg"));
    const QString backups = dir.filePath(QStringLiteral("dates"));
    FillSteps steps;
    steps.lastDigest = [](const QString&) { return std::optional<QString>(); };
    QByteArray theirs;
    // Another program puts its own file in the photo's place: never replaced.
    steps.reached = [&](FillSteps::Step reached) {
        // The last moment before the read-back: the dated photo is in place, and the other program
        // replaces it with a file of its own.
        if (reached == FillSteps::Step::beforeLastDigest) {
            // Written while the photo still exists, so it certainly has another file number, and
            // it is four bytes longer.
            const QString other = dir.write(QStringLiteral("other.jpg"), readAll(photo) + "more");
            ASSERT_TRUE(QFile::remove(photo));
            ASSERT_TRUE(QFile::rename(other, photo));
            theirs = readAll(photo);
        }
    };
    const auto result = fill(photo, winterDate, backups, berlin, steps);
    ASSERT_FALSE(result.ok());
    // The photo is neither as it was nor as the fill wrote it, so the reason is another one, and
    // the message must not say that the photo is as it was.
    EXPECT_EQ(result.error(), Refusal::checkFailed(Reason::writtenWithoutUndo()));
    EXPECT_FALSE(message(result.error()).contains(QStringLiteral("as it was")));
    EXPECT_EQ(readAll(photo), theirs);
    const QStringList kept = QDir(backups).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    // The backup now holds the only copy of the original bytes. It stays, and the refusal carries
    // its path so that the user can be told.
    EXPECT_EQ(result.error().keptBackup, QDir(backups).absoluteFilePath(kept.first()));
}

// Two ways in which the photo may no longer be the one the fill left. Edited, it has another
// digest, and its new bytes must stay; deleted, it must not come back. In both cases the backup is
// kept, since nothing was restored from it.
TEST(DateFill, UndoNeverOverwritesAChangedOrMissingPhoto)
{
    TestSupport::TempDir dir;
    const QString edited = jpeg(dir, QStringLiteral("edited.jpg"));
    const QString deleted = jpeg(dir, QStringLiteral("deleted.jpg"));
    const QString backups = dir.filePath(QStringLiteral("dates"));
    const auto editedFill = fill(edited, winterDate, backups, berlin);
    const auto deletedFill = fill(deleted, winterDate, backups, berlin);
    ASSERT_TRUE(editedFill.ok() && deletedFill.ok());

    rewriteInPlace(edited);
    const QByteArray theirs = readAll(edited);
    EXPECT_EQ(undo(edited, editedFill.value()), UndoOutcome::changedSince);
    EXPECT_EQ(readAll(edited), theirs);
    EXPECT_TRUE(QFile::exists(*editedFill.value().backupPath));

    ASSERT_TRUE(QFile::remove(deleted));
    EXPECT_EQ(undo(deleted, deletedFill.value()), UndoOutcome::missing);
    EXPECT_TRUE(QFile::exists(*deletedFill.value().backupPath));
}

// Undo must find out that the backup is missing before it touches the photo: the bytes and the
// filled-in modification time both stay, so the photo is not left half undone.
TEST(DateFill, UndoWithoutItsBackupFailsAndLeavesThePhotoAlone)
{
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("a.jpg"));
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(QFile::remove(*result.value().backupPath));
    const QByteArray written = readAll(photo);

    EXPECT_EQ(undo(photo, result.value()), UndoOutcome::failed);
    EXPECT_EQ(readAll(photo), written);
    EXPECT_EQ(modified(photo), winterDate.toUTC());
}

// The backup holds the photo as it was only while it has the digest the
// fill took of it: one a byte longer, or changed at its size, is never put
// into the photo, whichever undo asks (a caller that can stop it, a start's
// roll-back); the photo keeps its date and the backup stays. A record kept
// before backups had a digest is undone as before.
TEST(DateFill, AChangedBackupIsNeverPutIntoThePhoto)
{
    // The ways to ask for an undo: directly, with a callback that can stop it, through the note as
    // at a start, and directly with a record that lacks the backup's digest.
    enum class Ask { undo, stoppableUndo, rollBack, withoutDigest };
    const struct {
        const char* name;
        Ask ask;
        bool sameSize;
    } cases[] = {{"appended to", Ask::undo, false},
                 {"changed at its size", Ask::undo, true},
                 {"changed at its size, an undo that can be stopped", Ask::stoppableUndo, true},
                 {"appended to, the start's roll-back", Ask::rollBack, false},
                 {"changed at its size, the start's roll-back", Ask::rollBack, true},
                 {"appended to, a record without the backup's digest", Ask::withoutDigest, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const QString photo = jpeg(dir, QStringLiteral("photos/a.jpg"));
        const QByteArray before = readAll(photo);
        const QString notes = dir.filePath(QStringLiteral("pending"));
        const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin,
                                 Keeping{notes, QStringLiteral("Date filled in."), nullptr});
        ASSERT_TRUE(result.ok());
        DateFill::Done done = result.value();
        ASSERT_TRUE(done.backupPath);
        EXPECT_EQ(done.backupDigest, fileDigest(*done.backupPath));
        const QString backup = *done.backupPath;
        // With `sameSize` one byte is changed in place, so only a digest can tell; without it the
        // backup grows by one byte.
        ASSERT_TRUE(TestSupport::changeOneByte(backup, c.sameSize));
        const QByteArray changed = readAll(backup);
        const QByteArray dated = readAll(photo);

        // Starts with the outcome that the check at the end rejects, so a way of asking that
        // reports nothing cannot pass for a refusal.
        UndoOutcome outcome = UndoOutcome::restored;
        switch (c.ask) {
        case Ask::undo:
            outcome = undo(photo, done);
            break;
        case Ask::stoppableUndo:
            // The callback answers whether to go on. Always true here: the refusal must come from
            // the backup and not from a stop.
            outcome = undo(photo, done, undoCopyPath(photo), [] { return true; });
            break;
        case Ask::rollBack: {
            const QList<FillNote> pending = FillNote::pending(notes);
            ASSERT_EQ(pending.size(), 1);
            FillNote note = pending.first();
            EXPECT_EQ(note.done()->backupDigest, done.backupDigest);
            // False says that the note is not settled: the photo keeps its filled-in date, so the
            // note has to stay for a later start, as the next check confirms.
            EXPECT_FALSE(note.rollBack(notes, &outcome));
            EXPECT_EQ(FillNote::pending(notes).size(), 1) << "the note went with the photo still dated";
            break;
        }
        case Ask::withoutDigest:
            // Without a digest there is nothing to compare the backup with, so its changed bytes
            // do go into the photo, and the outcome is "restored".
            done.backupDigest.reset();
            outcome = undo(photo, done);
            break;
        }
        if (c.ask == Ask::withoutDigest) {
            EXPECT_EQ(outcome, UndoOutcome::restored);
            EXPECT_EQ(readAll(photo), changed);
            continue;
        }
        EXPECT_EQ(outcome, UndoOutcome::backupChanged);
        EXPECT_EQ(readAll(photo), dated) << "the changed backup went into the photo";
        EXPECT_EQ(readAll(backup), changed);
        EXPECT_NE(readAll(photo), before);
        EXPECT_TRUE(entriesStartingWith(dir.filePath(QStringLiteral("photos")), QStringLiteral(".tidewren-")).isEmpty());
    }
}

// The user owns the photo and the backup but cannot write the photo's folder, so no copy can be
// made beside the photo to take its place. Undo has to fail with the photo dated and the backup
// still there.
TEST(DateFill, UndoInAFolderTheUserCannotWriteFailsAndKeepsTheBackup)
{
    TestSupport::TempDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    if (!TestSupport::nobodyReaches(dir.path()))
        GTEST_SKIP() << "nobody cannot reach " << dir.path().toStdString();
    const QString folder = dir.makeFolder(QStringLiteral("photos"));
    const QString photo = jpeg(dir, QStringLiteral("photos/a.jpg"));
    const QString backups = dir.makeFolder(QStringLiteral("dates"));
    const auto result = fill(photo, winterDate, backups, berlin);
    ASSERT_TRUE(result.ok());
    const QString backup = *result.value().backupPath;
    // Everything is handed over to the other user, the backup included, so that the folder's mode
    // below is the only obstacle the undo meets.
    for (const QString& path : {folder, photo, backups, backup})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), PhotoFixtures::nobody, PhotoFixtures::nobody), 0);
    // The photo can still be reached and read, but nothing can be created, renamed or removed in
    // its folder.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QByteArray written = readAll(photo);

    const int status = PhotoFixtures::inChild([&] { return undo(photo, result.value()) == UndoOutcome::failed ? 0 : 1; }, true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readAll(photo), written);
    EXPECT_TRUE(QFile::exists(backup));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST(DateFill, ExifDateTexts)
{
    struct Case {
        const char* zone;
        QDateTime moment;
        const char* date;
        const char* offset;
    };
    const QDateTime january(QDate(2024, 1, 10), QTime(12, 0, 0), Qt::UTC);
    // The offset must keep its sign and its minutes: 12:00 UTC in St. John's is 08:30 with
    // "-03:30". Berlin in June is two hours ahead, so 12:05:09 becomes 14:05:09, and plain UTC is
    // written "+00:00".
    const Case cases[] = {
        {"America/St_Johns", january, "2024:01:10 08:30:00", "-03:30"},
        {"UTC", january, "2024:01:10 12:00:00", "+00:00"},
        {"Europe/Berlin", QDateTime(QDate(2024, 6, 7), QTime(12, 5, 9), Qt::UTC), "2024:06:07 14:05:09", "+02:00"},
        {"Asia/Kathmandu", january, "2024:01:10 17:45:00", "+05:45"},
    };
    for (const Case& c : cases) {
        const ExifDateTexts texts = exifDateTexts(c.moment, QTimeZone(c.zone));
        EXPECT_EQ(texts.date, QString::fromUtf8(c.date)) << c.zone;
        EXPECT_EQ(texts.offset, QString::fromUtf8(c.offset)) << c.zone;
    }
}

TEST(DateFill, AStopBetweenItsStepsLeavesThePhotoAsItWasAndNoFileOfTheFill)
{
    // The program's end comes at each step before the dated photo would take
    // the photo's place; the fill stops there and cleans up after itself.
    const std::pair<Way, FillSteps::Step> cases[] = {
        {kWays[0], FillSteps::Step::backupMade}, {kWays[0], FillSteps::Step::copyMade},
        {kWays[0], FillSteps::Step::verified},   {kWays[0], FillSteps::Step::beforeReplace},
        {kWays[1], FillSteps::Step::backupMade}, {kWays[1], FillSteps::Step::copyMade},
        {kWays[1], FillSteps::Step::verified},   {kWays[1], FillSteps::Step::beforeReplace},
    };
    for (const auto& [way, step] : cases) {
        SCOPED_TRACE(way.name);
        const WayFor written(way);
        TestSupport::TempDir dir;
        const QString photo = jpeg(dir, QStringLiteral("photos/a.jpg"));
        const QByteArray before = readAll(photo);
        const QString backups = dir.filePath(QStringLiteral("dates"));
        FillSteps steps;
        // The hook only raises the flag; the fill has to look for it by itself before it goes on.
        // At beforeReplace this is the last chance to leave the photo as it was.
        steps.reached = [&](FillSteps::Step reached) {
            if (reached == step)
                Platform::SafeFile::setStopping(true);
        };
        const auto result = fill(photo, winterDate, backups, berlin, Keeping{}, steps);
        Platform::SafeFile::setStopping(false);
        ASSERT_FALSE(result.ok()) << static_cast<int>(step);
        EXPECT_EQ(result.error(), refusal(Refusal::Case::stopped));
        EXPECT_EQ(readAll(photo), before);
        // The backup was already there at each of these steps and has to go again, in both ways of
        // writing.
        EXPECT_TRUE(QDir(backups).isEmpty());
        EXPECT_TRUE(entriesStartingWith(dir.filePath(QStringLiteral("photos")), QStringLiteral(".tidewren-")).isEmpty());
    }
}

// 8000 by 6000 is 48 million pixels and 10000 by 10000 is 100 million. Both must pass the check
// after writing, and the limit itself must still be accepted.
TEST(DateFill, PhotosUpToTheSizeLimitAreDatedAndVerified)
{
    // A phone's 48 megapixels and the limit itself, far past what a picture
    // decoded whole may take by default.
    const struct {
        int width;
        int height;
    } cases[] = {{8000, 6000}, {10000, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        TestSupport::TempDir dir;
        const QString photo = dir.filePath(QStringLiteral("photos/IMG_20230615_123456.jpg"));
        QDir().mkpath(dir.filePath(QStringLiteral("photos")));
        ASSERT_TRUE(PhotoFixtures::largeJpeg(photo, c.width, c.height));
        const QByteArray before = readAll(photo);
        const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
        ASSERT_TRUE(result.ok()) << message(result.error()).toStdString();
        EXPECT_TRUE(result.value().wroteInside);
        EXPECT_EQ(exifValue(photo, "Exif.Photo.DateTimeOriginal"), winterText);
        EXPECT_EQ(readAll(*result.value().backupPath), before);
        EXPECT_TRUE(entriesStartingWith(dir.filePath(QStringLiteral("photos")), QStringLiteral(".tidewren-")).isEmpty());
    }
}

// 6000 by 5700 is 34.2 million pixels, 136.8 million bytes at four bytes a pixel. The YCCK picture
// is small, as it is there for its colours and not for its size.
TEST(DateFill, JpegsInInkColoursAreDatedThroughTheWholePictureDecoder)
{
    // The strip decoder gives CMYK and YCCK pictures to the whole-picture
    // decoder, which takes 34 megapixels, above Qt's own decoding limit.
    const struct {
        const char* name;
        int width;
        int height;
        bool ycck;
    } cases[] = {{"CMYK", 6000, 5700, false}, {"YCCK", 640, 480, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const QString photo = dir.filePath(QStringLiteral("IMG_20230615_123456.jpg"));
        ASSERT_TRUE(PhotoFixtures::inkJpeg(photo, c.width, c.height, c.ycck));
        const QByteArray before = readAll(photo);
        const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
        ASSERT_TRUE(result.ok()) << result.error().reason.toStdString();
        EXPECT_EQ(exifValue(photo, "Exif.Photo.DateTimeOriginal"), winterText);
        EXPECT_EQ(readAll(*result.value().backupPath), before);
    }
}

// The dated copy is compared with the original picture before it takes the photo's place, so a
// success here means that both could be decoded in full within the limits.
TEST(DateFill, PngsUpToTheSizeLimitAreDatedAndVerified)
{
    // 61 megapixels at 16 bits a sample, which Qt would decode into 488 MB,
    // and the limit itself at 8 bits: both checked a strip at a time.
    const PhotoFixtures::PngShape shapes[] = {
        {7800, 7800, PhotoFixtures::PngColour::rgb, 16, false, false, 0},
        {10000, 10000, PhotoFixtures::PngColour::rgb, 8, false, false, 0},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.width);
        TestSupport::TempDir dir;
        const QString photo = dir.filePath(QStringLiteral("Screenshot_20230615-123456.png"));
        ASSERT_TRUE(PhotoFixtures::png(photo, shape));
        const QByteArray before = readAll(photo);
        const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
        ASSERT_TRUE(result.ok()) << message(result.error()).toStdString() << " " << result.error().reason.toStdString();
        EXPECT_TRUE(result.value().wroteInside);
        EXPECT_EQ(exifValue(photo, "Exif.Photo.DateTimeOriginal"), winterText);
        EXPECT_EQ(readAll(*result.value().backupPath), before);
        EXPECT_TRUE(entriesStartingWith(dir.path(), QStringLiteral(".tidewren-")).isEmpty());
    }
}

TEST(DateFill, AStopWithinEachLongStepIsTakenThereAndLeavesNothing)
{
    // Each long step of a large photo looks for the program's end between
    // its pieces: the step goes no further once it is heard, and the fill
    // never reaches the step after it. The photo has several pieces of
    // each kind (several parts of the backup's copy, several 1 MiB reads
    // and 256-row strips), and the stop comes at the step's third look, two
    // pieces in, with more to come.
    using Step = FillSteps::Step;
    // Each row names the piece at which the stop comes and a step that must then not be reached.
    // `after` is needed where the same kind of piece occurs twice: a digest is taken at the start
    // and again after the check.
    const struct {
        const char* name;
        std::optional<Step> after; // the stop comes at the first `at` after this
        Step at;
        Step never;
    } cases[] = {
        {"first digest", std::nullopt, Step::digestPiece, Step::backupPiece},
        {"backup", std::nullopt, Step::backupPiece, Step::backupMade},
        {"dated copy and its flush", std::nullopt, Step::copyPiece, Step::stripChecked},
        {"pixel check", std::nullopt, Step::stripChecked, Step::verified},
        {"second digest", Step::verified, Step::digestPiece, Step::beforeReplace},
    };
    const QString& original = photoOfSeveralParts();
    for (const Way& way : kWays) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            const WayFor written(way);
            TestSupport::TempDir dir;
            const QString photo = dir.filePath(QStringLiteral("photos/a.jpg"));
            QDir().mkpath(dir.filePath(QStringLiteral("photos")));
            ASSERT_TRUE(QFile::copy(original, photo));
            const QByteArray before = readAll(photo);
            const QString backups = dir.filePath(QStringLiteral("dates"));
            // Pieces count only once this is set. For "second digest" it stays false until the
            // step `verified`, so the pieces of the first digest are passed over.
            bool armed = !c.after;
            int pieces = 0;
            // Tells three outcomes apart: -1, the third piece never came; 0, the stop was raised
            // there and no further piece followed; 1 or more, the step went on in spite of it.
            int afterStop = -1;
            bool neverReached = false;
            FillSteps steps;
            steps.reached = [&](Step reached) {
                if (c.after && reached == *c.after)
                    armed = true;
                if (reached == c.never)
                    neverReached = true;
                // The order of the tests matters: the counter goes up only for a piece of the
                // right kind while armed. Looks one and two return here; the third raises the stop
                // and takes `afterStop` from -1 to 0.
                if (reached != c.at || !armed || ++pieces < 3)
                    return;
                if (afterStop < 0)
                    Platform::SafeFile::setStopping(true);
                ++afterStop;
            };
            const auto result = fill(photo, winterDate, backups, berlin, Keeping{}, steps);
            Platform::SafeFile::setStopping(false);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), refusal(Refusal::Case::stopped));
            EXPECT_EQ(afterStop, 0);
            // A step that had finished its last piece would also leave the counter at 0; this
            // shows that the fill did not move on to the next step either.
            EXPECT_FALSE(neverReached);
            EXPECT_EQ(readAll(photo), before);
            EXPECT_TRUE(QDir(backups).isEmpty());
            EXPECT_TRUE(entriesStartingWith(dir.filePath(QStringLiteral("photos")), QStringLiteral(".tidewren-")).isEmpty());
        }
    }
}

namespace {

// A copy of `original` dated, then undone by `stoppedUndo`, which stops the
// undo midway and counts in `afterStop` (from -1) the looks for a stop after
// it: the undo fails at once, the dated photo stays in place, the hidden copy
// goes and the backup is kept, so that the undo at the next start puts the
// photo back.
void expectAStoppedUndoToKeepTheDatedPhoto(
    const QString& original,
    const std::function<UndoOutcome(const QString& photo, const DateFill::Done& done, const QString& copy, int& afterStop)>&
        stoppedUndo)
{
    // The ASSERTs here leave only this function, not the test that calls it: a failure is recorded
    // and the caller goes on with its next case.
    TestSupport::TempDir dir;
    const QString photo = dir.filePath(QStringLiteral("a.jpg"));
    ASSERT_TRUE(QFile::copy(original, photo));
    const QByteArray before = readAll(photo);
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin);
    ASSERT_TRUE(result.ok());
    const QByteArray dated = readAll(photo);
    int afterStop = -1;
    // The copy's path is chosen before the undo and handed to it, so that the test knows where to
    // look, and the second undo is given the same path again.
    const QString copy = undoCopyPath(photo);
    EXPECT_EQ(stoppedUndo(photo, result.value(), copy, afterStop), UndoOutcome::failed);
    // The callback has to count from -1 as well: 0 means that the stop was raised once and that
    // the undo looked no further afterwards.
    EXPECT_EQ(afterStop, 0);
    EXPECT_EQ(readAll(photo), dated);
    EXPECT_FALSE(QFileInfo::exists(copy));
    ASSERT_TRUE(QFile::exists(*result.value().backupPath));
    // What the journal does at the next start.
    EXPECT_EQ(undo(photo, result.value(), copy), UndoOutcome::restored);
    // The stopped undo lost nothing: the photo still had the digest of the fill and the backup was
    // whole, so the same record could be undone in full.
    EXPECT_EQ(readAll(photo), before);
}

} // namespace

TEST(DateFill, AnUndoAndAPutBackStopBetweenThePiecesOfTheirCopy)
{
    // The backup goes back into the photo's place in pieces, as the fill's
    // own steps go: a quit waits for a piece, never for a whole large photo.
    // The stop comes at the copy's third look, two pieces in; what it leaves
    // is the hidden copy gone, the dated photo in place and the backup kept,
    // for the undo's journal or the fill's note to settle at the next start.
    const QString& original = photoOfSeveralParts();
    // Makes the hook for one run. It keeps references to the caller's two counters, so these have
    // to live as long as the steps that hold the hook.
    const auto stopAtThirdLook = [](int& pieces, int& afterStop) {
        return [&pieces, &afterStop](FillSteps::Step reached) {
            if (reached != FillSteps::Step::putBackPiece || ++pieces < 3)
                return;
            if (afterStop < 0)
                Platform::SafeFile::setStopping(true);
            ++afterStop;
        };
    };
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        const WayFor written(way);
        {
            SCOPED_TRACE("undo");
            expectAStoppedUndoToKeepTheDatedPhoto(original,
                [&](const QString& photo, const DateFill::Done& done, const QString& copy, int& afterStop) {
                    int pieces = 0;
                    FillSteps steps;
                    steps.reached = stopAtThirdLook(pieces, afterStop);
                    const UndoOutcome outcome = undo(photo, done, copy, steps);
                    // Lowered here and not after the helper: the helper undoes the same photo once
                    // more right away, and with the flag still raised that undo would stop too.
                    Platform::SafeFile::setStopping(false);
                    return outcome;
                });
        }
        {
            SCOPED_TRACE("put-back");
            TestSupport::TempDir dir;
            const QString photo = dir.filePath(QStringLiteral("a.jpg"));
            ASSERT_TRUE(QFile::copy(original, photo));
            const QString notes = dir.filePath(QStringLiteral("pending"));
            int pieces = 0;
            int afterStop = -1;
            FillSteps steps;
            // Forces the put-back: the fill finds the dated photo unreadable and starts to copy
            // the backup back, and that copy is what the hook stops.
            steps.lastDigest = [](const QString&) { return std::optional<QString>(); };
            steps.reached = stopAtThirdLook(pieces, afterStop);
            const auto result
                = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin, Keeping{notes, {}, nullptr}, steps);
            Platform::SafeFile::setStopping(false);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(afterStop, 0);
            // Unlike the fills that are stopped earlier, this one leaves the date in the photo.
            // The refusal therefore names the backup, and the note stays for the next start.
            EXPECT_EQ(exifValue(photo, "Exif.Photo.DateTimeOriginal"), winterText);
            EXPECT_TRUE(QFile::exists(result.error().keptBackup));
            const QList<FillNote> pending = FillNote::pending(notes);
            ASSERT_EQ(pending.size(), 1);
            // The note still names the hidden copy although the copy itself is gone, because the
            // name is written down before the copy is made.
            EXPECT_FALSE(pending.first().undoCopyPath.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(pending.first().undoCopyPath));
            EXPECT_EQ(entriesStartingWith(dir.path(), QStringLiteral(".tidewren-")), QStringList());
        }
    }
    // An undo its caller stops (the program's quit, heard before the
    // program's end is), in the photo's digest or in the copy: the same.
    for (const FillSteps::Step at : { FillSteps::Step::digestPiece, FillSteps::Step::putBackPiece }) {
        SCOPED_TRACE(at == FillSteps::Step::digestPiece ? "undo stopped by its caller in the digest"
                                                        : "undo stopped by its caller in the copy");
        expectAStoppedUndoToKeepTheDatedPhoto(original,
            [&](const QString& photo, const DateFill::Done& done, const QString& copy, int& afterStop) {
                int pieces = 0;
                bool stop = false;
                FillSteps steps;
                // The file layer's stop flag is not used here. The hook only sets `stop`, and the
                // undo learns of it through the callback, which then answers false.
                steps.reached = [&](FillSteps::Step reached) {
                    if (reached != at || ++pieces < 3)
                        return;
                    stop = true;
                    ++afterStop;
                };
                // This form of undo() takes a callback and no steps, so the hook is set for the
                // whole process; it has to be taken back right after the call, before the helper's
                // second undo runs.
                setTestSteps(steps);
                const UndoOutcome outcome = undo(photo, done, copy, [&] { return !stop; });
                setTestSteps({});
                return outcome;
            });
    }
}

// A stop at this point does not make the fill fail, because the photo has already been replaced.
// The result is a normal one that undo accepts.
TEST(DateFill, AStopWhileTheDatedPhotoIsReadBackKeepsWhatWasWritten)
{
    // The dated photo stands in the photo's place: the fill ends at once
    // with the digest of the bytes it wrote, which undo can trust.
    TestSupport::TempDir dir;
    const QString photo = dir.filePath(QStringLiteral("a.jpg"));
    ASSERT_TRUE(PhotoFixtures::largeJpeg(photo, 1600, 1200, 95, true));
    const QByteArray before = readAll(photo);
    bool replaced = false;
    int readAfterStop = -1;
    FillSteps steps;
    steps.reached = [&](FillSteps::Step reached) {
        // Once set it stays set, so the digest pieces before the replace are passed over and only
        // the reading back counts.
        replaced = replaced || reached == FillSteps::Step::replaced;
        if (!replaced || reached != FillSteps::Step::digestPiece)
            return;
        // Raised at the very first piece after the replace, so `readAfterStop` goes from -1 to 0;
        // a second piece would make it 1.
        if (readAfterStop < 0)
            Platform::SafeFile::setStopping(true);
        ++readAfterStop;
    };
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin, Keeping{}, steps);
    Platform::SafeFile::setStopping(false);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(readAfterStop, 0);
    // The reading back was cut off, so this digest cannot come from it, and yet it must be that of
    // the file on the disk: undo would otherwise take the photo for a changed one.
    EXPECT_EQ(result.value().writtenDigest, fileDigest(photo));
    EXPECT_EQ(exifValue(photo, "Exif.Photo.DateTimeOriginal"), winterText);
    EXPECT_EQ(undo(photo, result.value()), UndoOutcome::restored);
    EXPECT_EQ(readAll(photo), before);
}

// Follows the fill's note from the moment before the replace: it must tell the dated copy from the
// photo, know the photo once it is replaced, hold all that an undo needs, and go away when the
// photo is rolled back.
TEST(DateFill, TheNoteKnowsTheDatedPhotoAndRollsItBack)
{
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("photos/a.jpg"));
    const QByteArray before = readAll(photo);
    const QDateTime modifiedBefore = modified(photo);
    const QString notes = dir.filePath(QStringLiteral("pending"));
    QString noteName;
    std::optional<FillNote> atReplace;
    FillSteps steps;
    steps.reached = [&](FillSteps::Step reached) {
        if (reached != FillSteps::Step::named)
            return;
        // Before the dated photo takes the photo's place, the note on the disk
        // already tells it from the photo.
        const QList<FillNote> pending = FillNote::pending(notes);
        ASSERT_EQ(pending.size(), 1);
        atReplace = pending.first();
        // The photo is still the old file here. The dated copy is the one that matches, and as it
        // does not have the photo's name yet, its path is passed as well.
        EXPECT_FALSE(atReplace->isDated(*FS::stat(photo)));
        EXPECT_TRUE(atReplace->isDated(*FS::stat(atReplace->copyPath), atReplace->copyPath));
    };
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin,
                             Keeping{notes, QStringLiteral("Date filled in."), &noteName}, steps);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(atReplace.has_value());
    EXPECT_EQ(noteName, atReplace->fileName());
    EXPECT_EQ(atReplace->text, QStringLiteral("Date filled in."));
    EXPECT_EQ(atReplace->backupPath, *result.value().backupPath);
    // The same note, taken before the replace, now fits the photo: the copy has moved into its
    // place and is still the file the note describes.
    EXPECT_TRUE(atReplace->isDated(*FS::stat(photo)));
    const auto done = atReplace->done();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->writtenDigest, result.value().writtenDigest);
    EXPECT_EQ(done->backupPath, result.value().backupPath);
    EXPECT_EQ(done->backupDigest, result.value().backupDigest);
    EXPECT_EQ(done->oldModified, result.value().oldModified);

    // Changed in place, same size and same file, it is the photo no more;
    // undo still knows the bytes the fill wrote.
    const auto overwrite = [&](const QByteArray& bytes) {
        // Writes over the middle of the photo and gives back what was there, or nothing if a step
        // fails. The size and the file number stay the same.
        QFile file(photo);
        if (!file.open(QIODevice::ReadWrite) || !file.seek(file.size() / 2))
            return QByteArray();
        const qint64 at = file.pos();
        const QByteArray was = file.read(bytes.size());
        file.seek(at);
        return file.write(bytes) == bytes.size() ? was : QByteArray();
    };
    const QByteArray was = overwrite(QByteArray(64, '\x5a'));
    ASSERT_EQ(was.size(), 64);
    EXPECT_FALSE(atReplace->isDated(*FS::stat(photo)));
    EXPECT_EQ(atReplace->done()->writtenDigest, result.value().writtenDigest);
    // The bytes are not those of the fill, so the roll-back must refuse; putting the backup back
    // would throw away what the other program wrote.
    EXPECT_FALSE(atReplace->rollBack(notes));
    EXPECT_NE(readAll(photo), before);
    // Puts the old 64 bytes back. The contents are again those of the fill but the modification
    // time is not, so the roll-back that follows has to go by the digest.
    ASSERT_EQ(overwrite(was).size(), 64);

    EXPECT_TRUE(atReplace->rollBack(notes));
    EXPECT_EQ(readAll(photo), before);
    EXPECT_EQ(modified(photo), modifiedBefore);
    EXPECT_FALSE(QFileInfo::exists(atReplace->backupPath));
    // Rolled back, the note is gone with it: no start reads it again.
    EXPECT_TRUE(QDir(notes).isEmpty());
}

TEST(DateFill, TheDatedCopyHasNoNameUntilOnlyTheReplaceIsLeft)
{
    // A stop then leaves nothing to find, wherever the user takes the folder
    // before the next start: its mode, owner and attributes are set, it is
    // looked at and the note written while it has no name, and once named
    // it is all the note says. Only a file system without unnamed files
    // (FAT, shares) has the copy under its hidden name from the start.
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("photos/a.jpg"));
    ASSERT_EQ(::chmod(QFile::encodeName(photo).constData(), 0640), 0);
    // The result is kept and not asserted: not every file system takes user attributes, and the
    // tag is checked at the end only if it could be written.
    const int tagged = FS::writeAttribute(photo, QStringLiteral("user.xdg.tags"), "Trip");
    const QString folder = dir.filePath(QStringLiteral("photos"));
    // Asks the file system directly whether it has unnamed files. Where it does not, the copy has
    // its hidden name from the start, and what this test checks does not apply.
    const int probe = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (probe < 0)
        GTEST_SKIP() << "no unnamed files here";
    ::close(probe);
    const QString notes = dir.filePath(QStringLiteral("pending"));
    QStringList named;
    int looked = 0;
    QStringList atName;
    std::optional<FillNote> noted;
    bool unreplacedAtNote = false;
    FillSteps steps;
    steps.reached = [&](FillSteps::Step reached) {
        using S = FillSteps::Step;
        // A stop now leaves no copy to tell the photo was never replaced:
        // the photo itself tells it, still the file it was.
        if (reached == S::noted) {
            const QList<FillNote> pending = FillNote::pending(notes);
            // Read while the note is on the disk and the copy has no name yet. The note must allow
            // that a dated photo exists and still see from the photo itself that it was not
            // replaced.
            unreplacedAtNote = pending.size() == 1 && pending.first().mayHaveDated() && pending.first().isUnreplaced();
        }
        if (reached == S::named) {
            // The one moment at which the hidden name may be seen: the copy has just got it, and
            // the replace comes next.
            atName = entriesStartingWith(folder, QStringLiteral(".tidewren-"));
            const QList<FillNote> pending = FillNote::pending(notes);
            if (pending.size() == 1)
                noted = pending.first();
            return;
        }
        if (reached != S::copyMade && reached != S::copyPiece && reached != S::stripChecked && reached != S::verified
            && reached != S::beforeReplace && reached != S::noted)
            return;
        // Counts the looks, so that the empty list of names at the end proves something: without a
        // look the list would be empty too.
        ++looked;
        named += entriesStartingWith(folder, QStringLiteral(".tidewren-"));
    };
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin, Keeping{notes, {}, nullptr}, steps);
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error().kind) << " " << qPrintable(result.error().reason);
    EXPECT_GE(looked, 5);
    EXPECT_EQ(named, QStringList());
    ASSERT_EQ(atName.size(), 1);
    ASSERT_TRUE(noted.has_value());
    const QString copy = folder + QLatin1Char('/') + atName.first();
    EXPECT_EQ(noted->copyPath, copy);
    EXPECT_TRUE(unreplacedAtNote);
    // The note is the one read before the replace, but the question is asked of the photo as it is
    // now, so the answer has changed.
    EXPECT_FALSE(noted->isUnreplaced());
    EXPECT_EQ(entriesStartingWith(folder, QStringLiteral(".tidewren-")), QStringList());
    // The photo that took its place is the copy as it was named.
    EXPECT_TRUE(noted->isDated(*FS::stat(photo)));
    EXPECT_EQ(FS::stat(photo)->mode & 07777, 0640u);
    if (tagged == 0) {
        EXPECT_EQ(FS::readAttribute(photo, QStringLiteral("user.xdg.tags")), QByteArray("Trip"));
    }
}

// A copy that has its name (the named way, or a stop between its naming and
// the replace) is found by its note after the user renamed or moved its
// folder: by the note's bookmark of the folder, else, where the disk keeps
// no identity of its folders (FAT), among the old folder's siblings.
TEST(DateFill, ANoteFindsItsHiddenCopyWhereverItsFolderWent)
{
    // Covers both ways to find the folder. The renamed one stays in "Home" and can also be found
    // without the bookmark; the one moved to "Elsewhere" is no longer beside its old place and is
    // found by the bookmark. Where the copy is gone, nothing may be found, even though the folder
    // is.
    const struct {
        const char* name;
        const char* movedTo; // relative to the test's folder; empty: not moved
        bool bookmark;
        bool copyLeft;
        bool found;
    } cases[] = {
        {"still in its folder", "", true, true, true},
        {"folder renamed", "Home/Pictures (old)", true, true, true},
        {"folder moved into another", "Elsewhere/Pictures", true, true, true},
        {"folder renamed, no bookmark", "Home/Pictures (old)", false, true, true},
        {"folder renamed, the copy gone", "Home/Pictures (old)", true, false, false},
        {"folder there, the copy gone", "", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const QString folder = dir.makeFolder(QStringLiteral("Home/Pictures"));
        // Gives the search another folder beside the renamed one, so it has to pick the folder
        // that really holds the copy.
        dir.makeFolder(QStringLiteral("Home/Documents"));
        dir.makeFolder(QStringLiteral("Elsewhere"));
        const QString photo = jpeg(dir, QStringLiteral("Home/Pictures/a.jpg"));
        // The note is made by hand, without a fill, so each case can choose on its own whether
        // there is a bookmark and whether a copy was left.
        FillNote note = FillNote::make(photo);
        note.copyPath = folder + QStringLiteral("/.tidewren-") + note.id + QStringLiteral("-a.jpg");
        if (c.bookmark)
            note.copyFolder = Platform::FolderBookmark::make(folder).value_or(QByteArray());
        if (c.copyLeft)
            dir.write(QStringLiteral("Home/Pictures/") + QFileInfo(note.copyPath).fileName(), "part of a dated copy");
        QString now = folder;
        // An empty text means that the folder stays where it is; otherwise the whole folder moves,
        // and the copy in it.
        if (*c.movedTo) {
            now = dir.filePath(QString::fromLatin1(c.movedTo));
            ASSERT_TRUE(QDir().rename(folder, now));
        }
        // Read back from the disk, as the start reads it.
        ASSERT_TRUE(note.write(dir.filePath(QStringLiteral("pending"))).ok());
        const QList<FillNote> pending = FillNote::pending(dir.filePath(QStringLiteral("pending")));
        ASSERT_EQ(pending.size(), 1);
        const QString found = pending.first().hiddenCopyNow(note.copyPath);
        EXPECT_EQ(found, c.found ? now + QLatin1Char('/') + QFileInfo(note.copyPath).fileName() : QString());
        // A note need not have a hidden copy; an empty path must give an empty answer and not that
        // of some folder.
        EXPECT_EQ(pending.first().hiddenCopyNow(QString()), QString());
    }
}

// A TIFF gets only a file date, yet that is noted too, as a stop could come between dating the
// file and recording it. The note has no backup path, and rolling it back sets the old
// modification time.
TEST(DateFill, AFileDateAloneIsNotedAndRolledBack)
{
    TestSupport::TempDir dir;
    const QString tiff = dir.filePath(QStringLiteral("scan.tiff"));
    ASSERT_TRUE(PhotoFixtures::save(PhotoFixtures::pattern(20, 20), tiff, "TIFF"));
    const QDateTime modifiedBefore = modified(tiff);
    const QString notes = dir.filePath(QStringLiteral("pending"));
    QString noteName;
    const auto result = fill(tiff, winterDate, dir.filePath(QStringLiteral("dates")), berlin,
                             Keeping{notes, {}, &noteName});
    ASSERT_TRUE(result.ok());
    const QList<FillNote> pending = FillNote::pending(notes);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_TRUE(pending.first().backupPath.isEmpty());
    EXPECT_TRUE(pending.first().isDated(*FS::stat(tiff)));
    FillNote note = pending.first();
    EXPECT_TRUE(note.rollBack(notes));
    EXPECT_EQ(modified(tiff), modifiedBefore);
}

// The note has to be on the disk before the photo is replaced, since a later start could not
// settle a dated photo it does not know of. Without the note the fill refuses, as it does without
// a backup, and takes back the backup it made.
TEST(DateFill, ANoteThatCannotBeWrittenRefusesTheFill)
{
    TestSupport::TempDir dir;
    const QString photo = jpeg(dir, QStringLiteral("a.jpg"));
    const QByteArray before = readAll(photo);
    // A file where the notes' folder would be.
    const QString notes = dir.write(QStringLiteral("pending"), "not a folder");
    const auto result = fill(photo, winterDate, dir.filePath(QStringLiteral("dates")), berlin, Keeping{notes, {}, nullptr});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), refusal(Refusal::Case::noBackup));
    EXPECT_EQ(readAll(photo), before);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("dates"))).isEmpty());
}

TEST(DateFill, RefusalMessages)
{
    // Failed checks share this text whatever their reason; the reason is kept in the refusal and
    // is not shown. A check for size has messages of its own, as the test of the too large picture
    // shows.
    const QString difference =
        QStringLiteral("Date not written: the check after writing found a difference. The photo is as it was.");
    EXPECT_EQ(message(Refusal::checkFailed(Reason::couldNotReplace())), difference);
    EXPECT_EQ(message(Refusal::checkFailed(CheckReason::pixels())), difference);
    EXPECT_EQ(message(refusal(Refusal::Case::readOnly)), message(refusal(Refusal::Case::notWritable)));
    EXPECT_EQ(message(refusal(Refusal::Case::readOnly)),
              QStringLiteral("Date not written: Tidewren can't change files on this disk."));
    // A photo that already has a date is no failure, so there is no message; a caller has to
    // expect an empty text.
    EXPECT_TRUE(message(refusal(Refusal::Case::hasDateTaken)).isEmpty());
    EXPECT_EQ(message(refusal(Refusal::Case::locked)), QStringLiteral("Date not written: the photo is locked."));
    EXPECT_EQ(Refusal::checkFailed(QStringLiteral("size")), Refusal::checkFailed(QStringLiteral("size")));
    // The reason takes part in the comparison, which the tests above rely on when they expect one
    // particular failed check.
    EXPECT_FALSE(Refusal::checkFailed(QStringLiteral("size")) == Refusal::checkFailed(QStringLiteral("pixels")));
}

// The origin picks the sentence, the locale the order of day and month: the same date is "June 7,
// 2024" for the United States and "7 June 2024" for the United Kingdom. For `added` no origin is
// named.
TEST(DateFill, DoneTextNamesTheOriginAndTheLongDate)
{
    const QDateTime date(QDate(2024, 6, 7), QTime(12, 0, 0), Qt::UTC);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_EQ(doneText(DateOrigin::fileName, date, us), QStringLiteral("Date filled in from the file name: June 7, 2024."));
    EXPECT_EQ(doneText(DateOrigin::fileName, date, uk), QStringLiteral("Date filled in from the file name: 7 June 2024."));
    EXPECT_EQ(doneText(DateOrigin::whatsApp, date, uk),
              QStringLiteral("Date filled in from the WhatsApp name (the day it was received): 7 June 2024."));
    EXPECT_EQ(doneText(DateOrigin::takeout, date, uk), QStringLiteral("Date filled in from the Google Takeout file: 7 June 2024."));
    EXPECT_EQ(doneText(DateOrigin::added, date, uk), QStringLiteral("Date filled in: 7 June 2024."));
}

TEST(DateFill, PreviewText)
{
    struct Case {
        int names;
        int takeout;
        const char* text; // null: no text
    };
    // Without a photo there is no text, and a negative count is taken as none. If both kinds
    // occur, the sum comes first and then each part with its own singular or plural: 3 and 1 give
    // "4 photos" with "3 from file names, 1 from a Takeout file". The last row shows the locale's
    // grouping of digits.
    const Case cases[] = {
        {0, 0, nullptr},
        {-2, 0, nullptr},
        {1, 0, "1 photo gets a date from its file name."},
        {0, 1, "1 photo gets a date from its Takeout file."},
        {2, 0, "2 photos get a date from their file names."},
        {0, 3, "3 photos get a date from their Takeout files."},
        {1, 1, "2 photos get a date: 1 from a file name, 1 from a Takeout file."},
        {1, 2, "3 photos get a date: 1 from a file name, 2 from Takeout files."},
        {3, 1, "4 photos get a date: 3 from file names, 1 from a Takeout file."},
        {1500, 0, "1,500 photos get a date from their file names."},
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const Case& c : cases) {
        // No text is an empty optional and not an empty string, so a caller can tell that there is
        // nothing to show.
        const auto text = previewText(c.names, c.takeout, english);
        if (c.text)
            EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.names << "," << c.takeout;
        else
            EXPECT_FALSE(text) << c.names << "," << c.takeout;
    }
}


