/*
 * Checks which download addresses are read back from a file's extended attributes: the origin
 * first, then the referrer, with blank entries left out. One file goes through the states in turn,
 * so each check builds on the attributes written before it.
 */
#include "platform/DownloadSources.h"

#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Platform;

TEST(DownloadSources, OriginThenReferrerWithoutEmptyEntries)
{
    TestSupport::TempDir dir;
    const QString file = dir.write(QStringLiteral("clip.mp4"));
    EXPECT_EQ(DownloadSources::of(file), QStringList());

    // The referrer is written first on purpose: the origin must still lead the list, whatever the
    // order of writing.
    ASSERT_EQ(FileSystem::writeAttribute(file, QStringLiteral("user.xdg.referrer.url"), "https://example.org/page"), 0);
    ASSERT_EQ(FileSystem::writeAttribute(file, QStringLiteral("user.xdg.origin.url"), "https://cdn.example.org/clip.mp4"), 0);
    const QStringList both { QStringLiteral("https://cdn.example.org/clip.mp4"), QStringLiteral("https://example.org/page") };
    EXPECT_EQ(DownloadSources::of(file), both);

    // A link is followed to the file it names.
    const QString link = dir.filePath(QStringLiteral("link.mp4"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(DownloadSources::of(link), both);

    // An empty entry, or one that holds only its terminator, is dropped.
    ASSERT_EQ(FileSystem::writeAttribute(file, QStringLiteral("user.xdg.origin.url"), QByteArray(1, '\0')), 0);
    EXPECT_EQ(DownloadSources::of(file), QStringList { QStringLiteral("https://example.org/page") });

    // A missing file gives an empty list, the same answer as a file without attributes.
    EXPECT_EQ(DownloadSources::of(dir.filePath(QStringLiteral("missing"))), QStringList());
}
