/*
 * Checks how the files of one shot are gathered into a set, how a base name is cut from a file
 * name, and how a follower is named after its lead. The grouping cases are plain path strings:
 * they are turned into file entries, grouped, and turned back into lists of paths to hold against
 * the expected ones. Those lists are compared in order, so the order of the sets and the order
 * inside each set are both part of the check.
 */
#include "engine/PhotoSets.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace Engine;

namespace {

// Input paths, and each expected set as its lead's path followed by its
// followers' paths.
struct GroupCase {
    const char* label;
    std::vector<const char*> paths;
    std::vector<std::vector<const char*>> sets;
    // GoogleTest finds this friend by argument lookup and prints the label for a case; without it
    // the parameter would be shown as raw bytes.
    friend void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.label; }
};

class PhotoSetGroupCases : public ::testing::TestWithParam<GroupCase> { };

QList<Sorter::FileEntry> entriesOf(const std::vector<const char*>& paths)
{
    QList<Sorter::FileEntry> entries;
    for (const char* path : paths) {
        const QString p = QString::fromUtf8(path);
        // The name is what follows the last slash; without a slash the index is -1 and the whole
        // path is the name. The third value counts up from 1, so no two entries of a case share
        // it.
        entries.append({ p.mid(p.lastIndexOf(QLatin1Char('/')) + 1), p, quint64(entries.size() + 1), 10 });
    }
    return entries;
}

QList<QStringList> pathsOf(const QList<PhotoSet>& sets)
{
    QList<QStringList> result;
    for (const PhotoSet& set : sets) {
        QStringList paths;
        // The comparison rests on all() giving the lead first and the followers after it.
        for (const Sorter::FileEntry& entry : set.all())
            paths << entry.path;
        result << paths;
    }
    return result;
}

} // namespace

TEST_P(PhotoSetGroupCases, GroupsOneShotIntoOneSet)
{
    const GroupCase& c = GetParam();
    QList<QStringList> expected;
    for (const auto& set : c.sets) {
        QStringList paths;
        for (const char* path : set)
            paths << QString::fromUtf8(path);
        expected << paths;
    }
    EXPECT_EQ(pathsOf(PhotoSets::group(entriesOf(c.paths))), expected);
}

// Followers are expected by name without regard to case: CR2, mov, xmp in the first large case,
// although the xmp comes before the mov in the input. A movie joins a shot only beside a picture,
// so a CR2 and a MOV alone stay two sets, and sidecars without a lead stay single. A set stands
// where its lead stood. The labels become test names, so each must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Shots, PhotoSetGroupCases,
    ::testing::Values(GroupCase { "Empty", {}, {} },
        GroupCase { "PictureRawSidecarMovieAndOther",
            { "/d/IMG_1.JPG", "/d/IMG_1.CR2", "/d/IMG_1.xmp", "/d/IMG_1.mov", "/d/IMG_1.pdf" },
            { { "/d/IMG_1.JPG", "/d/IMG_1.CR2", "/d/IMG_1.mov", "/d/IMG_1.xmp" }, { "/d/IMG_1.pdf" } } },
        GroupCase { "HeicLeadsJpeg", { "/d/IMG_2.JPG", "/d/IMG_2.HEIC" }, { { "/d/IMG_2.HEIC", "/d/IMG_2.JPG" } } },
        GroupCase { "JpgLeadsJpeg", { "/d/a.jpeg", "/d/a.jpg" }, { { "/d/a.jpg", "/d/a.jpeg" } } },
        GroupCase { "RawJpegHeicSidecarsAndMovie",
            { "/d/IMG_8.CR3", "/d/IMG_8.JPG", "/d/IMG_8.HEIC", "/d/IMG_8.HEIC.aae", "/d/IMG_8.xmp", "/d/IMG_8.MOV" },
            { { "/d/IMG_8.HEIC", "/d/IMG_8.CR3", "/d/IMG_8.HEIC.aae", "/d/IMG_8.JPG", "/d/IMG_8.MOV",
                "/d/IMG_8.xmp" } } },
        GroupCase { "SidecarOfPicture", { "/d/IMG_3.HEIC", "/d/IMG_3.HEIC.aae" },
            { { "/d/IMG_3.HEIC", "/d/IMG_3.HEIC.aae" } } },
        GroupCase { "RawAndMovieWithoutPicture", { "/d/IMG_4.CR2", "/d/IMG_4.MOV" },
            { { "/d/IMG_4.CR2" }, { "/d/IMG_4.MOV" } } },
        GroupCase { "RawLeadsItsSidecar", { "/d/IMG_4.xmp", "/d/IMG_4.CR2" }, { { "/d/IMG_4.CR2", "/d/IMG_4.xmp" } } },
        GroupCase { "RawsByName", { "/d/S_1.NEF", "/d/S_1.dng", "/d/S_1.ARW" },
            { { "/d/S_1.ARW", "/d/S_1.dng", "/d/S_1.NEF" } } },
        GroupCase { "SidecarsAlone", { "/d/IMG_5.xmp", "/d/IMG_5.aae" }, { { "/d/IMG_5.xmp" }, { "/d/IMG_5.aae" } } },
        GroupCase { "BaseNamesIgnoreCaseButNotFolders",
            { "/d/img_6.jpg", "/d/IMG_6.CR2", "/e/img_6.jpg", "/e/IMG_6.CR2" },
            { { "/d/img_6.jpg", "/d/IMG_6.CR2" }, { "/e/img_6.jpg", "/e/IMG_6.CR2" } } },
        GroupCase { "SinglePictureAndNoExtension", { "/d/one.jpg", "/d/README" }, { { "/d/one.jpg" }, { "/d/README" } } },
        GroupCase { "SetsFollowTheirLeadsPosition", { "/d/b.txt", "/d/IMG_7.CR2", "/d/IMG_7.JPG" },
            { { "/d/b.txt" }, { "/d/IMG_7.JPG", "/d/IMG_7.CR2" } } },
        // Two files whose names differ only in case would take one new name.
        GroupCase { "SameEndingInOtherCaseStaysApart", { "/d/a.jpg", "/d/A.JPG", "/d/a.xmp", "/d/A.XMP" },
            { { "/d/a.jpg", "/d/a.xmp" }, { "/d/A.JPG" }, { "/d/A.XMP" } } }),
    [](const ::testing::TestParamInfo<GroupCase>& param) { return std::string(param.param.label); });

// The last extension always goes. After a sidecar's ending a second one goes too, but only a
// picture's or raw file's: IMG_1.HEIC.aae gives IMG_1, while IMG_1.mov.aae keeps the .mov.
TEST(PhotoSets, BaseNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "IMG_1.HEIC", "IMG_1" }, { "IMG_1.HEIC.aae", "IMG_1" }, { "IMG_1.CR2.xmp", "IMG_1" },
        { "IMG_1.aae", "IMG_1" }, { "IMG_1.mov.aae", "IMG_1.mov" }, { "notes.txt.xmp", "notes.txt" },
        { "README", "README" }, { "archive.tar.gz", "archive.tar" },
    };
    for (const auto& [name, base] : cases)
        EXPECT_EQ(PhotoSets::baseName(QString::fromUtf8(name)), QString::fromUtf8(base)) << name;
}

TEST(PhotoSets, FollowerNamesTakeTheLeadsNewStem)
{
    const auto follower = [](const char* name) {
        return Sorter::FileEntry { QString::fromUtf8(name), QStringLiteral("/d/") + QString::fromUtf8(name), 1, 1 };
    };
    const QString lead = QStringLiteral("2024-05-01 Beach.heic");
    const std::pair<const char*, const char*> cases[] = {
        { "IMG_1.ARW", "2024-05-01 Beach.ARW" },
        { "IMG_1.HEIC.aae", "2024-05-01 Beach.HEIC.aae" },
        { "IMG_1.xmp", "2024-05-01 Beach.xmp" },
        { "Cafe\u0301.xmp", "2024-05-01 Beach.xmp" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(PhotoSets::followerName(follower(name), lead), QString::fromUtf8(expected)) << name;
    // A lead without an extension is all stem.
    EXPECT_EQ(PhotoSets::followerName(follower("IMG_1.xmp"), QStringLiteral("Beach")), QStringLiteral("Beach.xmp"));
}
