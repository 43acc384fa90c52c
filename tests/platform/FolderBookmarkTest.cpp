#include "platform/FolderBookmark.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Platform;

namespace {

bool renameFolder(const QString& from, const QString& to)
{
    return QDir().rename(from, to);
}

} // namespace

TEST(FolderBookmark, FindsTheFolderAtItsPathAndAfterRenameOrMove)
{
    TestSupport::TempDir dir;
    const QString original = dir.makeFolder(QStringLiteral("home/Inbox"));
    dir.makeFolder(QStringLiteral("home/Archive/Old"));
    const auto bookmark = FolderBookmark::make(original);
    ASSERT_TRUE(bookmark);
    const QString home = dir.filePath(QStringLiteral("home"));

    EXPECT_EQ(FolderBookmark::resolve(*bookmark, home), original);

    // Renamed in place: found in the old parent.
    const QString renamed = dir.filePath(QStringLiteral("home/Incoming"));
    ASSERT_TRUE(renameFolder(original, renamed));
    EXPECT_EQ(FolderBookmark::resolve(*bookmark, home), renamed);

    // Moved into a sibling's subfolder: found below the old parent's siblings.
    const QString moved = dir.filePath(QStringLiteral("home/Archive/Old/Incoming"));
    ASSERT_TRUE(renameFolder(renamed, moved));
    EXPECT_EQ(FolderBookmark::resolve(*bookmark, home), moved);
}

TEST(FolderBookmark, NeverTakesAnUnrelatedFolderWithTheSameInodeNumber)
{
    TestSupport::TempDir dir;
    const QString original = dir.makeFolder(QStringLiteral("Inbox"));
    const auto bookmark = FolderBookmark::make(original);
    ASSERT_TRUE(bookmark);
    const auto s = FileSystem::stat(original);
    ASSERT_TRUE(s);

    // A bookmark whose device and inode match a folder that is not the one
    // bookmarked (as after the inode number was handed to a new folder): its
    // birth time and generation disagree, so it must not be taken.
    QJsonObject o = QJsonDocument::fromJson(*bookmark).object();
    o.insert(QStringLiteral("path"), dir.filePath(QStringLiteral("Gone")));
    o.insert(QStringLiteral("birth"), QString::number(12345));
    o.insert(QStringLiteral("generation"), QString::number(7));
    const QByteArray forged = QJsonDocument(o).toJson();
    EXPECT_EQ(FolderBookmark::resolve(forged, dir.path()), std::nullopt);

    // Without generation or birth time nothing confirms the identity.
    o.remove(QStringLiteral("birth"));
    o.remove(QStringLiteral("generation"));
    EXPECT_EQ(FolderBookmark::resolve(QJsonDocument(o).toJson(), dir.path()), std::nullopt);
}

TEST(FolderBookmark, GoneFoldersFilesAndGarbage)
{
    TestSupport::TempDir dir;
    const QString folder = dir.makeFolder(QStringLiteral("Inbox"));
    const auto bookmark = FolderBookmark::make(folder);
    ASSERT_TRUE(bookmark);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    dir.makeFolder(QStringLiteral("Inbox")); // a new folder at the old path
    EXPECT_EQ(FolderBookmark::resolve(*bookmark, dir.path()), std::nullopt);

    EXPECT_FALSE(FolderBookmark::make(dir.write(QStringLiteral("file.txt"))));
    EXPECT_FALSE(FolderBookmark::make(dir.filePath(QStringLiteral("nothing"))));
    EXPECT_EQ(FolderBookmark::resolve(QByteArray("not a bookmark"), dir.path()), std::nullopt);
}
