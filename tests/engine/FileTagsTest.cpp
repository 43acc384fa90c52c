/*
 * Checks tagging of files and the search for an identical copy in a destination folder. Tags live
 * as comma-separated text in the attribute user.xdg.tags, and the tests look at the raw bytes as
 * well as at the names read back, to tell a skipped write from a rewrite. The copy search combines
 * a rule for candidate names with a byte comparison, and must keep up with folders that change
 * between calls.
 */
#include "engine/FileTags.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Engine;
using TestSupport::TempDir;
namespace FS = Platform::FileSystem;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QByteArray stored(const QString& path)
{
    return FS::readAttribute(path, s("user.xdg.tags")).value_or(QByteArray("<none>"));
}

} // namespace

TEST(FileTags, AddsOnlyNewNamesOnceAfterTheExistingOnes)
{
    TempDir dir;
    const QString file = dir.write(s("a.pdf"));
    EXPECT_TRUE(FileTags::read(file).isEmpty());

    // Stored in a form this program would not write, so a rewrite shows.
    ASSERT_EQ(FS::writeAttribute(file, s("user.xdg.tags"), "Work, Tax"), 0);
    EXPECT_EQ(FileTags::read(file), (QStringList { s("Work"), s("Tax") }));

    // Names are trimmed and compared without regard to case before they count as new, and blank
    // ones are dropped, so nothing remains to be added. That is still a success, with an empty
    // list as its value.
    const auto nothing = FileTags::add({ s("work"), s("  TAX\n"), s(""), s(" \t ") }, file);
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(nothing.value().isEmpty());
    EXPECT_EQ(stored(file), QByteArray("Work, Tax")); // not written

    // The last name repeats the first within the same call, so it is dropped and the first
    // spelling stays, without its spaces. The value lists just what was added, while the file
    // keeps its old tags in front.
    const auto added = FileTags::add({ s(" Receipts "), s("2024"), s("receipts") }, file);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added.value(), (QStringList { s("Receipts"), s("2024") }));
    EXPECT_EQ(FileTags::read(file), (QStringList { s("Work"), s("Tax"), s("Receipts"), s("2024") }));
}

TEST(FileTags, RemovesIgnoringCaseButNotSpaces)
{
    TempDir dir;
    const QString file = dir.write(s("a.pdf"));
    ASSERT_EQ(FS::writeAttribute(file, s("user.xdg.tags"), "Work, Tax,Receipts"), 0);

    // Names to remove are not trimmed, unlike names to add, so "Tax " doesn't match Tax. Asking
    // for tags the file lacks is no error.
    ASSERT_TRUE(FileTags::remove({ s("Holiday"), s("Tax ") }, file).ok());
    EXPECT_EQ(stored(file), QByteArray("Work, Tax,Receipts")); // nothing dropped, nothing written

    ASSERT_TRUE(FileTags::remove({ s("tax") }, file).ok());
    EXPECT_EQ(FileTags::read(file), (QStringList { s("Work"), s("Receipts") }));

    // The last tag removed leaves no empty attribute behind.
    ASSERT_TRUE(FileTags::remove({ s("work"), s("RECEIPTS") }, file).ok());
    EXPECT_EQ(stored(file), QByteArray("<none>"));
}

TEST(FileTags, FileThatCannotBeTaggedGivesASentence)
{
    TempDir dir;
    // The file was never made, so the attribute can't be written. Only the start of the sentence
    // is compared, because the reason after it may differ between systems.
    const auto added = FileTags::add({ s("Work") }, dir.filePath(s("gone.pdf")));
    ASSERT_FALSE(added.ok());
    EXPECT_TRUE(added.error().startsWith(s("Tidewren couldn't tag gone.pdf. "))) << added.error().toStdString();
}

TEST(FileCompare, FindsTheIdenticalCopyInFreeNameOrder)
{
    TempDir dir;
    const QString file = dir.write(s("in/report.pdf"), "contents");
    const QString dest = dir.makeFolder(s("dest"));
    dir.write(s("dest/report.pdf"), "other");
    dir.write(s("dest/report 3.pdf"), "contents");
    dir.write(s("dest/report 17.pdf"), "contents");
    // Numbers 3 and 17 both match, and 3 wins because the count is compared as a number; sorted as
    // text, "report 17.pdf" would come first. The plain name is taken by a file with other
    // contents, and the gap at 2 doesn't end the search.
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dest), dest + s("/report 3.pdf"));
    dir.write(s("dest/report 2.pdf"), "contents");
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dest), dest + s("/report 2.pdf"));

    // Names the free-name rule never hands out are not candidates.
    TempDir other;
    // Each name breaks the pattern in one way: a count below 2, a leading zero, another case, a
    // sign, and words after the count. All have the right contents, so only the name can rule them
    // out.
    for (const char* name : { "report 1.pdf", "report 02.pdf", "Report 2.pdf", "report +2.pdf", "report 2 copy.pdf" })
        other.write(QString::fromUtf8(name), "contents");
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), other.path()), std::nullopt);
    // A folder that doesn't exist gives no copy rather than an error.
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), other.filePath(s("missing"))), std::nullopt);

    // Without an extension only names without one count.
    const QString notes = dir.write(s("in/notes"), "n");
    dir.write(s("dest/notes 2.txt"), "n");
    // "notes 2.txt" has the same contents, but its extension makes it a variant of another name.
    EXPECT_EQ(FileCompare::identicalCopy(notes, s("notes"), dest), std::nullopt);
    dir.write(s("dest/notes 4"), "n");
    EXPECT_EQ(FileCompare::identicalCopy(notes, s("notes"), dest), dest + s("/notes 4"));
}

TEST(FileCompare, AFileIsNotItsOwnCopy)
{
    TempDir dir;
    const QString file = dir.write(s("dest/report.pdf"), "same");
    // The folder is spelled in a roundabout way, so comparing path strings would take the file for
    // its own copy. It has to be recognised as the same file.
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dir.filePath(s("dest/../dest"))), std::nullopt);
    dir.write(s("dest/report 2.pdf"), "same");
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dir.filePath(s("dest"))),
              dir.filePath(s("dest/report 2.pdf")));
}

TEST(FileCompare, SameContents)
{
    TempDir dir;
    // Two empty files are equal, but a folder or a missing file equals nothing, not even an empty
    // file.
    EXPECT_TRUE(FileCompare::sameContents(dir.write(s("e1"), ""), dir.write(s("e2"), "")));
    EXPECT_FALSE(FileCompare::sameContents(dir.filePath(s("e1")), dir.makeFolder(s("folder"))));
    EXPECT_FALSE(FileCompare::sameContents(dir.filePath(s("e1")), dir.filePath(s("missing"))));

    // Equal sizes over several chunks, differing only in the last byte.
    QByteArray big(0x40000 * 2 + 10, 'x');
    const QString a = dir.write(s("a"), big);
    EXPECT_TRUE(FileCompare::sameContents(a, dir.write(s("b"), big)));
    big[big.size() - 1] = 'y';
    EXPECT_FALSE(FileCompare::sameContents(a, dir.write(s("c"), big)));
}

TEST(FileCompare, APipeUnderTheNameIsNoCopyAndNeverWaitedOn)
{
    // Opening a pipe for reading waits for a writer that never comes: the
    // sort would hang on an empty download.
    TempDir dir;
    // The file is empty on purpose: a pipe reports a size of 0 as well, so a check of sizes alone
    // would not keep the two apart.
    const QString empty = dir.write(s("in/report.pdf"), "");
    dir.makeFolder(s("dest"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(s("dest/report.pdf"))).constData(), 0600), 0);
    EXPECT_FALSE(FileCompare::sameContents(empty, dir.filePath(s("dest/report.pdf"))));
    // Asked both ways round, since either side could be the one that is opened first.
    EXPECT_FALSE(FileCompare::sameContents(dir.filePath(s("dest/report.pdf")), empty));
    EXPECT_EQ(FileCompare::identicalCopy(empty, s("report.pdf"), dir.filePath(s("dest"))), std::nullopt);
}

TEST(FileCompare, KeptNamesFollowEveryChangeOfTheFolder)
{
    TempDir dir;
    const QString file = dir.write(s("in/report.pdf"), "contents");
    const QString dest = dir.makeFolder(s("dest"));
    dir.write(s("dest/report 2.pdf"), "contents");
    // This first question makes the folder's names known, so each later answer shows whether a
    // change reached them.
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dest), dest + s("/report 2.pdf"));

    // Removed, renamed away, renamed in, and made by another program.
    ASSERT_TRUE(QFile::rename(dest + s("/report 2.pdf"), dir.filePath(s("away.pdf"))));
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dest), std::nullopt);
    ASSERT_TRUE(QFile::rename(dir.filePath(s("away.pdf")), dest + s("/report 5.pdf")));
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dest), dest + s("/report 5.pdf"));
    ASSERT_TRUE(QFile::remove(dest + s("/report 5.pdf")));
    dir.write(s("dest/report.pdf"), "contents");
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dest), dest + s("/report.pdf"));

    // The folder moved away and another made at its path: the new one counts.
    ASSERT_TRUE(QDir().rename(dest, dir.filePath(s("old dest"))));
    // The rename took the folder away, so this write makes a new one at the old path. Names kept
    // by path alone would still offer the report.pdf that moved off with the old folder.
    dir.write(s("dest/report 3.pdf"), "contents");
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dest), dest + s("/report 3.pdf"));
    ASSERT_TRUE(QFile::remove(dest + s("/report 3.pdf")));
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dest), std::nullopt);

    // A second path to a kept folder sees the same entries.
    ASSERT_TRUE(QFile::link(dir.filePath(s("old dest")), dir.filePath(s("linked"))));
    // The copy is reported under the folder path that was asked for, the link here and the real
    // folder below, although both lead to the same file.
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dir.filePath(s("linked"))),
              dir.filePath(s("linked/report.pdf")));
    EXPECT_EQ(FileCompare::identicalCopy(file, s("report.pdf"), dir.filePath(s("old dest"))),
              dir.filePath(s("old dest/report.pdf")));
}
