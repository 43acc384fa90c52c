/*
 * Checks listing a folder, and moving or copying files alone or as sets, against real files in
 * temporary folders. Each test builds its tree, makes the call, then compares both the returned
 * value or error and what is left on disk, because a failed call must leave sources and other
 * people's files as they were. Failures come from real conditions, such as a missing file or a
 * file in place of a folder, or from hooks set in SafeFile. Those hooks stay set until they are
 * cleared, so tests that use them reset them on every way out. Tests that need a second file
 * system skip themselves when there is none.
 */
#include "engine/SorterFiles.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace Engine::Sorter;
using TestSupport::readAll;
using TestSupport::TempDir;
namespace FS = Platform::FileSystem;

namespace {

// Cuts the root and the slash after it: with the root "/t/Downloads", "/t/Downloads/sub/x.txt"
// becomes "sub/x.txt". The root must have no slash at its end, or the first letter of each name
// would go too. Entries keep their order, so comparing the result also checks the sorting.
QStringList names(const QList<FileEntry>& entries, const QString& root)
{
    QStringList out;
    for (const FileEntry& e : entries)
        out.append(e.path.mid(root.size() + 1));
    return out;
}

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A name longer than any file system takes: its move fails with the system's
// own error, at a chosen member of a set.
QString tooLongName()
{
    // 300 letters and ".jpg" make 304 bytes, past the 255 that Linux allows for one name.
    return QString(300, QLatin1Char('n')) + QStringLiteral(".jpg");
}

} // namespace

TEST(SorterListing, LeavesOutHiddenLinksPackagesAndExcludedFoldersInNameOrder)
{
    TempDir dir;
    TempDir outside;
    const QString root = dir.makeFolder(s("Downloads"));
    // By plain character order a10.txt would come before a2.txt. The lists expected below have
    // a2.txt first, so digits have to compare as whole numbers.
    dir.write(s("Downloads/a10.txt"));
    dir.write(s("Downloads/a2.txt"), "two");
    dir.write(s("Downloads/.hidden"));
    dir.write(s("Downloads/sub/x.txt"));
    dir.write(s("Downloads/sub/.h/y.txt"));
    dir.write(s("Downloads/.cache/z.txt"));
    dir.write(s("Downloads/PDFs/done.pdf"));
    dir.write(s("Downloads/PDFs/2024/older.pdf"));
    // Folders that stand for a single program or document. Neither they nor the files in them may
    // be listed, not even by the deep scan below. The capitals in PhotosLibrary show that the
    // ending also counts in mixed case.
    dir.write(s("Downloads/Tool.app/Contents/Info.plist"));
    dir.write(s("Downloads/Photos Library.PhotosLibrary/originals/a.jpg"));
    dir.write(s("Downloads/Report.pages/Index.zip"));
    const QString target = outside.write(s("elsewhere.txt"));
    ASSERT_EQ(QFile::link(target, dir.filePath(s("Downloads/link.txt"))), true);
    // If this link were followed, the deep scan would list x.txt a second time, under
    // linkedFolder.
    ASSERT_EQ(QFile::link(dir.filePath(s("Downloads/sub")), dir.filePath(s("Downloads/linkedFolder"))), true);

    // Given the root alone, scan stays at the top level: sub/x.txt is missing from this result and
    // appears only when true is passed.
    const QList<FileEntry> top = scan(root);
    EXPECT_EQ(names(top, root), (QStringList { s("a2.txt"), s("a10.txt") }));
    // This has to stop the test, because first() must not be called on an empty list.
    ASSERT_EQ(top.size(), 2);
    const auto numbers = FS::fileNumbers(root + s("/a2.txt"));
    ASSERT_TRUE(numbers.has_value());
    // Compares the whole entry, not just its path. The 3 is the length in bytes of the "two"
    // written into a2.txt.
    EXPECT_EQ(top.first(), (FileEntry { s("a2.txt"), root + s("/a2.txt"), numbers->number, 3, true, numbers->earlier }));
    // Excluded folders play no part at the top level.
    EXPECT_EQ(scan(root, false, { root + s("/PDFs") }), top);

    // .cache/z.txt and sub/.h/y.txt are missing because a hidden folder hides what is below it.
    // PDFs comes after the a files although a capital P has a lower character code than a.
    const QStringList all { s("a2.txt"), s("a10.txt"), s("PDFs/2024/older.pdf"), s("PDFs/done.pdf"), s("sub/x.txt") };
    EXPECT_EQ(names(scan(root, true, {}), root), all);

    // An excluded folder keeps out everything below it, however it is written.
    const QStringList withoutPdfs { s("a2.txt"), s("a10.txt"), s("sub/x.txt") };
    // The link lies outside the scanned root, so it matters only as a way to write the excluded
    // path. It must be resolved to PDFs for the exclusion to work.
    ASSERT_EQ(QFile::link(root + s("/PDFs"), outside.filePath(s("pdfLink"))), true);
    for (const QString& excluded : QStringList { root + s("/PDFs"), root + s("/sub/../PDFs"), outside.filePath(s("pdfLink")) })
        EXPECT_EQ(names(scan(root, true, { excluded }), root), withoutPdfs) << excluded.toStdString();

    // A watched folder inside (or equal to) an excluded one lists nothing.
    EXPECT_TRUE(scan(root + s("/PDFs"), true, { root }).isEmpty());
    EXPECT_TRUE(scan(root, true, { root }).isEmpty());
}

TEST(SorterListing, MissingFolderOrFileListsEmpty)
{
    TempDir dir;
    const QString file = dir.write(s("file.txt"));
    // Both depths give an empty list and no error, so a caller cannot tell a missing folder from
    // an empty one by the list alone.
    for (bool sub : { false, true }) {
        EXPECT_TRUE(scan(dir.filePath(s("missing")), sub, {}).isEmpty());
        EXPECT_TRUE(scan(file, sub, {}).isEmpty());
    }
}

TEST(SorterPaths, InsideAndTemporary)
{
    struct Inside {
        const char* path;
        const char* folder;
        bool inside;
    };
    // A folder counts as inside itself. Whole path components are compared, so "/a/bc" is not in
    // "/a/b" although the text begins the same. Dots are resolved first: "/a/b/../c" is "/a/c",
    // which lies in "/a".
    for (const Inside& c : { Inside { "/a/b", "/a/b", true }, Inside { "/a/bc", "/a/b", false },
                             Inside { "/a/b/../c", "/a", true }, Inside { "/a/b/c", "/a/b/", true },
                             Inside { "/a", "/a/b", false }, Inside { "/x/y", "/", true } })
        EXPECT_EQ(isInside(s(c.path), s(c.folder)), c.inside) << c.path << " in " << c.folder;

    struct Temporary {
        const char* path;
        bool temporary;
    };
    // Only what lies below the temporary folder is temporary, not the folder itself. It must also
    // be the one at the root of the disk: a tmp folder in someone's home does not count, and
    // "/tmp/../home/a.pdf" is really "/home/a.pdf".
    for (const Temporary& c : { Temporary { "/tmp", false }, Temporary { "/tmp/", false },
                                Temporary { "/tmp/a.pdf", true }, Temporary { "/private/tmp", false },
                                Temporary { "/private/tmp/a.pdf", true }, Temporary { "/home/ann/tmp/a.pdf", false },
                                Temporary { "/tmp/../home/a.pdf", false } })
        EXPECT_EQ(Engine::TmpPath::isTemporary(s(c.path)), c.temporary) << c.path;
}

TEST(SorterMove, CollisionGetsNextNumberAndLeavesExistingFilesAlone)
{
    TempDir dir;
    const QString dest = dir.makeFolder(s("Documents"));
    dir.write(s("Documents/Report.pdf"), "old one");
    // The plain name counts as the first, so numbering starts at 2. With Report.pdf and Report
    // 2.pdf both taken, the new file becomes Report 3.pdf.
    dir.write(s("Documents/Report 2.pdf"), "old two");
    const QString source = dir.write(s("Downloads/Report.pdf"), "new");
    // Read before the move, since the source path is gone afterwards.
    const quint64 number = *FS::fileNumber(source);

    const auto moved = moveItem(source, dest);
    ASSERT_TRUE(moved.ok()) << moved.error().message().toStdString();
    EXPECT_EQ(moved.value(), dest + s("/Report 3.pdf"));
    EXPECT_EQ(readAll(moved.value()), QByteArray("new"));
    EXPECT_EQ(*FS::fileNumber(moved.value()), number); // a rename, not a copy
    EXPECT_FALSE(FS::exists(source));
    EXPECT_EQ(readAll(dest + s("/Report.pdf")), QByteArray("old one"));
    EXPECT_EQ(readAll(dest + s("/Report 2.pdf")), QByteArray("old two"));

    // A copy leaves the source; a name without extension is numbered at its end.
    dir.write(s("Documents/notes"), "theirs");
    const QString notes = dir.write(s("Downloads/notes"), "mine");
    const auto copied = copyItem(notes, dest);
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(copied.value(), dest + s("/notes 2"));
    EXPECT_EQ(readAll(copied.value()), QByteArray("mine"));
    EXPECT_EQ(readAll(notes), QByteArray("mine"));

    // Only the last extension counts.
    dir.write(s("Documents/photos.tar.gz"));
    EXPECT_EQ(uniqueURL(s("photos.tar.gz"), dest), dest + s("/photos.tar 2.gz"));

    // A link whose target is gone still holds its name: the file takes the
    // next one and the link stays as it was.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dest + s("/scan.pdf")).constData()), 0);
    const auto beside = moveItem(dir.write(s("Downloads/scan.pdf"), "scan"), dest);
    ASSERT_TRUE(beside.ok()) << beside.error().message().toStdString();
    EXPECT_EQ(beside.value(), dest + s("/scan 2.pdf"));
    // symLinkTarget returns an absolute path, so the relative "nowhere" comes back as a path
    // inside Documents.
    EXPECT_EQ(QFile::symLinkTarget(dest + s("/scan.pdf")), dir.filePath(s("Documents/nowhere")));
}

TEST(SorterMove, MissingFileAndUncreatableFolder)
{
    TempDir dir;
    const auto missing = moveItem(dir.filePath(s("gone.pdf")), dir.filePath(s("dest")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), s("Tidewren can't find gone.pdf. It was moved or renamed after sorting."));
    EXPECT_FALSE(FS::exists(dir.filePath(s("dest")))); // nothing made for a missing file

    const QString file = dir.write(s("a.pdf"));
    // A plain file where a parent folder is needed makes creating Invoices fail whatever rights
    // the tests run with.
    const QString blocker = dir.write(s("blocker"));
    const auto blocked = copyItem(file, blocker + s("/Invoices"));
    ASSERT_FALSE(blocked.ok());
    // The error carries the last component of the destination, not the whole path.
    EXPECT_EQ(blocked.error(), SortError::cannotCreateFolder(s("Invoices")));
    EXPECT_EQ(blocked.error().message(),
              s("Tidewren couldn't create the folder Invoices. Check that the disk is connected."));
}

TEST(SorterMove, NameThatIsNotOneComponentIsRefused)
{
    TempDir dir;
    const QString file = dir.write(s("in/a.pdf"));
    const QString dest = dir.makeFolder(s("out/dest"));
    // These names go in as the name to use at the destination. One with a slash could leave dest:
    // "../escaped.pdf" would land in out, beside it.
    for (const QString& name : { s("../escaped.pdf"), s("sub/a.pdf"), s(".."), s("."), s("") }) {
        const auto moved = moveItem(file, dest, name);
        ASSERT_FALSE(moved.ok()) << name.toStdString();
        EXPECT_EQ(moved.error().code(), EINVAL);
        // Sets take their names by another road than single files, so the same refusal is checked
        // there.
        const auto set = copySet({ { file, name } }, dest);
        ASSERT_FALSE(set.ok()) << name.toStdString();
    }
    EXPECT_TRUE(FS::exists(file));
    // Looks one level above dest, where an escaped file would show up.
    EXPECT_EQ(QDir(dir.filePath(s("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { s("dest") });
    EXPECT_TRUE(QDir(dest).isEmpty());
}

TEST(SorterMove, NeverFillsAnEmptyMountPointOfAMissingVolume)
{
    TempDir dir;
    const QString file = dir.write(s("a.pdf"));
    // Making all missing parents would create the volume's own folder on the system disk and fill
    // it there, hidden once the real disk is mounted over it. A missing folder directly below /mnt
    // therefore has to be an error.
    const QString volume = s("/mnt/tidewren-test-absent-volume");
    // If a folder of this name existed on the machine, the checks below would test something else.
    ASSERT_FALSE(FS::exists(volume));
    const auto moved = moveItem(file, volume + s("/Photos"));
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), SortError::cannotCreateFolder(s("Photos")));
    EXPECT_FALSE(FS::exists(volume));
    EXPECT_TRUE(FS::exists(file));
    // Gives the same answer as the move without having to try one. The temporary folder is the
    // counterexample that must be available.
    EXPECT_FALSE(isDestinationAvailable(volume + s("/Photos")));
    EXPECT_TRUE(isDestinationAvailable(dir.path()));
}

TEST(SorterMove, NeverFillsAnEmptyMountPointThroughALink)
{
    // ~/Backup pointing at /mnt/backup: while that disk is away the link
    // leads onto the system disk's empty mount folder.
    TempDir dir;
    // This folder exists but has nothing mounted on it, unlike the absent one in the test above.
    // Making it usually needs root, so an ordinary run skips the test.
    QTemporaryDir volume(s("/mnt/tidewren-test-XXXXXX"));
    if (!volume.isValid())
        GTEST_SKIP() << "cannot make a folder in /mnt here";
    const QString file = dir.write(s("a.pdf"));
    const QString link = dir.filePath(s("Backup"));
    ASSERT_TRUE(QFile::link(volume.path(), link));

    // The text of this path begins in the temporary folder. Only resolving the link shows that it
    // leads below /mnt.
    EXPECT_FALSE(isDestinationAvailable(link + s("/Photos")));
    const auto moved = moveItem(file, link + s("/Photos"));
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), SortError::cannotCreateFolder(s("Photos")));
    // Here the destination is the link itself and not a folder below it, so the bare mount folder
    // must be refused too.
    const auto copied = copySet({ { file, s("a.pdf") } }, link);
    ASSERT_FALSE(copied.ok());
    EXPECT_TRUE(QDir(volume.path()).isEmpty());
    EXPECT_TRUE(FS::exists(file));
}

TEST(SorterSet, SharedFreeNumber)
{
    TempDir dir;
    const QString dest = dir.makeFolder(s("dest"));
    const QStringList followers { s("IMG_1.CR2"), s("IMG_1.xmp") };
    // The result begins with the leading file's name, then has the followers in the order given.
    EXPECT_EQ(freeSetName(s("IMG_1.jpg"), followers, dest), (QStringList { s("IMG_1.jpg"), s("IMG_1.CR2"), s("IMG_1.xmp") }));

    // Only a follower's name taken still numbers the whole set.
    dir.write(s("dest/IMG_1.CR2"));
    EXPECT_EQ(freeSetName(s("IMG_1.jpg"), followers, dest),
              (QStringList { s("IMG_1 2.jpg"), s("IMG_1 2.CR2"), s("IMG_1 2.xmp") }));
    // Number 2 is now free for the jpg but not for the xmp. The number chosen is the first one
    // free for all names at once, so the set goes on to 3 and its files still belong together by
    // name.
    dir.write(s("dest/IMG_1 2.xmp"));
    EXPECT_EQ(freeSetName(s("IMG_1.jpg"), followers, dest),
              (QStringList { s("IMG_1 3.jpg"), s("IMG_1 3.CR2"), s("IMG_1 3.xmp") }));
}

TEST(SorterSet, MovesWholeSetWithOneNumber)
{
    TempDir dir;
    const QString dest = dir.filePath(s("Photos/2024")); // made on the first move
    dir.write(s("Photos/2024/IMG_1.jpg"), "older shot");
    const QString jpg = dir.write(s("in/IMG_1.jpg"), "jpg");
    const QString raw = dir.write(s("in/IMG_1.CR2"), "raw");
    // Each member pairs a source path with the name it should get. Only the jpg's name is taken in
    // dest, yet the raw file is numbered along with it.
    const auto moved = moveSet({ { jpg, s("IMG_1.jpg") }, { raw, s("IMG_1.CR2") } }, dest);
    ASSERT_TRUE(moved.ok()) << moved.error().message().toStdString();
    EXPECT_EQ(moved.value(), (QStringList { dest + s("/IMG_1 2.jpg"), dest + s("/IMG_1 2.CR2") }));
    EXPECT_EQ(readAll(dest + s("/IMG_1 2.CR2")), QByteArray("raw"));
    EXPECT_EQ(readAll(dest + s("/IMG_1.jpg")), QByteArray("older shot"));

    // An empty set touches nothing and makes no folder.
    const auto none = moveSet({}, dir.filePath(s("never")));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().isEmpty());
    EXPECT_FALSE(FS::exists(dir.filePath(s("never"))));
}

TEST(SorterSet, MissingFollowerMovesNothing)
{
    TempDir dir;
    const QString jpg = dir.write(s("in/IMG_1.jpg"));
    for (bool copy : { false, true }) {
        // With the missing file in second place, the first could be moved on its own. Handling
        // members one by one without looking ahead or undoing would leave half a set in dest.
        const QList<SetMember> set { { jpg, s("IMG_1.jpg") }, { dir.filePath(s("in/IMG_1.CR2")), s("IMG_1.CR2") } };
        const auto result = copy ? copySet(set, dir.filePath(s("dest"))) : moveSet(set, dir.filePath(s("dest")));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), SortError::fileMissing(s("IMG_1.CR2")));
        // The second round uses the same jpg again, so a failed move must not have touched it.
        EXPECT_TRUE(FS::exists(jpg));
        EXPECT_FALSE(FS::exists(dir.filePath(s("dest"))));
    }
}

TEST(SorterSet, FailedMoveIsPutBackAndFailedCopyTrashed)
{
    TempDir dir;
    const QString dest = dir.makeFolder(s("dest"));
    const QString jpg = dir.write(s("in/IMG_1.jpg"), "jpg");
    const QString raw = dir.write(s("in/IMG_1.CR2"), "raw");
    // The jpg has a usable name and only the second member fails, so there can be a finished first
    // step to undo.
    const QList<SetMember> set { { jpg, s("IMG_1.jpg") }, { raw, tooLongName() } };

    const auto moved = moveSet(set, dest);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().kind(), SortError::Kind::system);
    // For errors of kind system, code() holds the errno value. The message speaks of IMG_1.CR2,
    // the source's own name, and not of the 304 character name that failed.
    EXPECT_EQ(moved.error().code(), ENAMETOOLONG);
    EXPECT_TRUE(moved.error().message().startsWith(s("IMG_1.CR2 couldn't be moved to dest. ")));
    EXPECT_EQ(readAll(jpg), QByteArray("jpg"));
    EXPECT_EQ(readAll(raw), QByteArray("raw"));
    EXPECT_FALSE(FS::exists(dest + s("/IMG_1.jpg")));

    // Uses the same set again, which works only because the failed move left both files in their
    // old places.
    const auto copied = copySet(set, dest);
    ASSERT_FALSE(copied.ok());
    EXPECT_FALSE(FS::exists(dest + s("/IMG_1.jpg")));
    EXPECT_EQ(readAll(jpg), QByteArray("jpg"));
    // The copy went to the Trash, not away.
    const QDir trash(qEnvironmentVariable("XDG_DATA_HOME") + s("/Trash/files"));
    EXPECT_FALSE(trash.entryList({ s("IMG_1*.jpg") }, QDir::Files).isEmpty());
}

TEST(SorterSet, ExactNamesFailRatherThanRenumber)
{
    TempDir dir;
    const QString dest = dir.makeFolder(s("dest"));
    const QString jpg = dir.write(s("in/IMG_1.jpg"), "jpg");
    const QString raw = dir.write(s("in/IMG_1.CR2"), "raw");
    // Someone else's file appeared under the second promised name.
    dir.write(s("dest/IMG_1.CR2"), "theirs");
    // With SetNames::exact a taken name is an error, while the default in the tests above goes on
    // to the next number. The jpg's own name was free, and still it has to end up in its old place
    // because the set goes as a whole or not at all.
    const auto moved = moveSet({ { jpg, s("IMG_1.jpg") }, { raw, s("IMG_1.CR2") } }, dest, SetNames::exact);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), SortError::nameTaken(s("IMG_1.CR2"), s("dest")));
    EXPECT_EQ(moved.error().message(), s("IMG_1.CR2 was taken in dest."));
    EXPECT_EQ(readAll(jpg), QByteArray("jpg"));
    EXPECT_EQ(readAll(raw), QByteArray("raw"));
    EXPECT_EQ(readAll(dest + s("/IMG_1.CR2")), QByteArray("theirs"));
    EXPECT_FALSE(FS::exists(dest + s("/IMG_1.jpg")));
    EXPECT_FALSE(FS::exists(dest + s("/IMG_1 2.CR2")));

    // Takes the full destination path instead of a folder, and likewise fails on a taken name
    // instead of numbering.
    const auto exact = moveItemExactly(jpg, dest + s("/IMG_1.CR2"));
    ASSERT_FALSE(exact.ok());
    EXPECT_EQ(exact.error().kind(), SortError::Kind::nameTaken);
}

TEST(SorterSet, APassLooksAtEachFolderOnceAndAtItsIdentityAfter)
{
    TempDir dir;
    const QString dest = dir.filePath(s("dest"));
    // One Pass is handed to all calls below and carries what it learned about folders from one to
    // the next.
    Pass pass;
    for (bool copy : { false, true }) {
        const QString file = dir.write(s("in/a.txt"), "a");
        const auto written = copy ? copySet({ { file, s("a.txt") } }, dest, SetNames::makeFree, &pass)
                                  : moveSet({ { file, s("a.txt") } }, dest, SetNames::makeFree, &pass);
        ASSERT_TRUE(written.ok()) << written.error().message().toStdString();
        ASSERT_TRUE(pass.knows(dest));
        // A file alone that is gone, into a folder the pass knows: its write says so.
        const QString gone = dir.filePath(s("in/gone.txt"));
        const auto missing = copy ? copySet({ { gone, s("gone.txt") } }, dest, SetNames::exact, &pass)
                                  : moveSet({ { gone, s("gone.txt") } }, dest, SetNames::exact, &pass);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error(), SortError::fileMissing(s("gone.txt")));
        // The pass still knows dest although it is gone now. The copy in the second round must
        // succeed all the same, so a known folder that has vanished may not make a write fail.
        ASSERT_TRUE(QDir(dest).removeRecursively());
    }
    // Into a folder the pass does not know, a file that is gone makes no folder.
    const QString other = dir.filePath(s("other"));
    EXPECT_EQ(moveSet({ { dir.filePath(s("in/gone.txt")), s("gone.txt") } }, other, SetNames::exact, &pass).error(),
              SortError::fileMissing(s("gone.txt")));
    EXPECT_FALSE(FS::exists(other));

    // Another folder under the same path (a disk unmounted leaves its empty
    // mount point) is not the one the pass looked at.
    dir.makeFolder(s("dest"));
    const auto made = FS::stat(dest, true);
    ASSERT_TRUE(made);
    // Stores the path together with the identity taken from stat. checked() is true only when both
    // agree.
    pass.noteChecked(dest, *made);
    EXPECT_TRUE(pass.checked(dest, *made));
    // Renaming instead of deleting keeps the old folder alive, so the file system cannot give its
    // number to the new dest and make the two look alike.
    ASSERT_TRUE(QDir().rename(dest, dir.filePath(s("away"))));
    dir.makeFolder(s("dest"));
    const auto replaced = FS::stat(dest, true);
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(pass.checked(dest, *replaced));
    // The same folder under a new path is not known either.
    EXPECT_FALSE(pass.checked(dir.filePath(s("away")), *made));
}

TEST(SorterMove, AcrossFileSystemsKeepsAttributesModeAndTimes)
{
    TempDir dir;
    // A rename cannot cross file systems, so the move has to copy the content and then remove the
    // source. That is where attributes, mode and times could get lost.
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;

    const QString file = dir.write(s("in/scan.pdf"), QByteArray(300000, 'p'));
    ASSERT_EQ(FS::writeAttribute(file, s("user.xdg.tags"), "Work,Tax"), 0);
    ASSERT_EQ(FS::writeAttribute(file, s("user.xdg.origin.url"), "https://example.org/scan.pdf"), 0);
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so a mode that
    // was not carried over shows.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    // Set after the content is written, since a later write would change it to the current time.
    // The block closes the file before it is moved.
    const QDateTime modified(QDate(2021, 5, 4), QTime(3, 2, 1), Qt::UTC);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    const auto moved = moveItem(file, other.path() + s("/Scans"));
    ASSERT_TRUE(moved.ok()) << moved.error().message().toStdString();
    EXPECT_FALSE(FS::exists(file));
    const auto st = FS::stat(moved.value());
    ASSERT_TRUE(st);
    EXPECT_EQ(st->size, 300000);
    // The mask drops the file type bits that stat keeps in the same number.
    EXPECT_EQ(st->mode & 0777, 0640u);
    EXPECT_EQ(st->modified, modified);
    EXPECT_EQ(FS::readAttribute(moved.value(), s("user.xdg.tags")), QByteArray("Work,Tax"));

    // And back, into a name that is taken meanwhile: numbered, nothing replaced.
    dir.write(s("in/scan.pdf"), "newer download");
    const auto back = moveItem(moved.value(), dir.filePath(s("in")));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), dir.filePath(s("in/scan 2.pdf")));
    EXPECT_EQ(FS::readAttribute(back.value(), s("user.xdg.origin.url")), QByteArray("https://example.org/scan.pdf"));
    EXPECT_EQ(readAll(dir.filePath(s("in/scan.pdf"))), QByteArray("newer download"));
    EXPECT_FALSE(FS::exists(moved.value()));
}

TEST(SorterMove, ALinkTravelsAsALinkAcrossFileSystems)
{
    TempDir dir;
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;

    const QString target = dir.write(s("library/report.pdf"), "the real bytes");
    const QString link = dir.filePath(s("in/report.pdf"));
    // QFile::link does not create the folder the link goes into.
    QDir().mkpath(dir.filePath(s("in")));
    ASSERT_TRUE(QFile::link(target, link));

    // Never followed: the link arrives as a link to the same place, and its
    // target stays where and what it was.
    const auto moved = moveItem(link, other.path() + s("/Moved"));
    ASSERT_TRUE(moved.ok()) << moved.error().message().toStdString();
    EXPECT_FALSE(FS::exists(link));
    // stat without its second argument describes the link itself, not its target.
    ASSERT_TRUE(FS::stat(moved.value())->isSymlink);
    EXPECT_EQ(QFile::symLinkTarget(moved.value()), target);
    EXPECT_EQ(readAll(target), QByteArray("the real bytes"));

    // The name in the folder is free again because the first link moved away, so no number is
    // expected. The copy's source stays a link as well.
    const auto copied = copyItem(moved.value(), dir.filePath(s("in")));
    ASSERT_TRUE(copied.ok()) << copied.error().message().toStdString();
    ASSERT_TRUE(FS::stat(copied.value())->isSymlink);
    EXPECT_EQ(QFile::symLinkTarget(copied.value()), target);
    EXPECT_TRUE(FS::stat(moved.value())->isSymlink);
    // Nothing may have been written beside the target through the link.
    EXPECT_EQ(QDir(dir.filePath(s("library"))).entryList(QDir::Files), QStringList { s("report.pdf") });
}

namespace {

// Clears the hooks when the scope ends. A failed ASSERT returns from the test early, and without
// this the hooks would stay active in later tests.
struct FaultsReset {
    ~FaultsReset() { Platform::SafeFile::setTestFaults({}); }
};

} // namespace

// Another program takes the free name while the file is being written there
// (a copy, or a move onto another file system): the file takes the next free
// name and the other program's file stays as it is.
TEST(SorterMove, ANameTakenWhileTheFileIsWrittenGetsTheNextFreeOne)
{
    TempDir dir;
    const auto other = TestSupport::folderOnOtherFileSystem(dir.path());
    // The two ways in which content is written at the destination instead of being renamed into
    // place.
    struct Road {
        const char* name;
        bool copy;
        QString folder;
    };
    QList<Road> roads { { "a copy", true, dir.makeFolder(s("Copies")) } };
    // Without a second file system the copy is still tested, so this test does not skip.
    if (other)
        roads.append({ "a move onto another file system", false, other->path() });
    const FaultsReset reset;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString source = dir.write(s("in/Report.pdf"), "mine");
        bool taken = false;
        Platform::SafeFile::TestFaults faults;
        faults.afterChunk = [&](int) {
            // exchange returns the old value, so the rest runs only at the first call, however
            // many chunks follow.
            if (std::exchange(taken, true))
                return;
            QFile theirs(road.folder + s("/Report.pdf"));
            // NewOnly fails when the file already exists. If the content were being written under
            // its final name, this would write nothing and the check for "theirs" below would
            // fail.
            if (theirs.open(QIODevice::NewOnly))
                theirs.write("theirs");
        };
        Platform::SafeFile::setTestFaults(faults);
        const auto written = road.copy ? copyItem(source, road.folder) : moveItem(source, road.folder);
        // Cleared at once because the hook refers to taken and road, which end with this round.
        Platform::SafeFile::setTestFaults({});
        ASSERT_TRUE(written.ok()) << written.error().message().toStdString();
        // Proves that the hook ran, so the file was really written in chunks and not renamed.
        EXPECT_TRUE(taken);
        EXPECT_EQ(written.value(), road.folder + s("/Report 2.pdf"));
        EXPECT_EQ(readAll(written.value()), QByteArray("mine"));
        EXPECT_EQ(readAll(road.folder + s("/Report.pdf")), QByteArray("theirs"));
        EXPECT_EQ(FS::exists(source), road.copy);
        QFile::remove(source);
    }
}

// A failed set puts back what it had moved, but never over a file that took
// a member's old place meanwhile: that member stays where it went.
TEST(SorterSet, PuttingBackNeverReplacesAFileThatTookTheOldPlace)
{
    TempDir dir;
    const auto otherFolder = TestSupport::folderOnOtherFileSystem(dir.path());
    if (!otherFolder)
        GTEST_SKIP() << "no second file system of the test's own";
    const QTemporaryDir& other = *otherFolder;
    const QString dest = dir.makeFolder(s("dest"));
    const QString jpg = dir.write(s("in/IMG_1.jpg"), "jpg");
    const QString raw = other.path() + s("/IMG_1.CR2");
    {
        // This member lies on the other file system, so moving it means copying and flushing. The
        // jpg is on the same disk as dest and can simply be renamed.
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::NewOnly));
        file.write("raw");
    }
    // The second member's copy onto this disk cannot be flushed; meanwhile
    // another file was saved under the first member's old name.
    const FaultsReset reset;
    Platform::SafeFile::TestFaults faults;
    faults.sync = [&](int) {
        // The jpg's absence shows that the first member has already moved. Its old place is then
        // filled once, since later calls find a file there.
        if (!FS::exists(jpg))
            dir.write(s("in/IMG_1.jpg"), "theirs");
        return EIO;
    };
    Platform::SafeFile::setTestFaults(faults);
    const auto moved = moveSet({ { jpg, s("IMG_1.jpg") }, { raw, s("IMG_1.CR2") } }, dest);
    Platform::SafeFile::setTestFaults({});
    ASSERT_FALSE(moved.ok());
    // The error is the one that stopped the set, not one from putting the jpg back.
    EXPECT_EQ(moved.error().code(), EIO);
    EXPECT_EQ(readAll(jpg), QByteArray("theirs"));
    // The jpg could not go home, so its content must still be in dest: the old name now belongs to
    // the other file.
    EXPECT_EQ(readAll(dest + s("/IMG_1.jpg")), QByteArray("jpg"));
    // The source on the other disk survives because its copy failed, and no unfinished copy stays
    // in dest.
    EXPECT_EQ(readAll(raw), QByteArray("raw"));
    EXPECT_FALSE(FS::exists(dest + s("/IMG_1.CR2")));
}
