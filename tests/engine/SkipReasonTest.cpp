/*
 * Covers why a file was left unsorted, how a failed move is told apart from a missing volume, the
 * built-in rule templates and the texts shown with them. The volume check takes the mount table as
 * a string, so mounts can be invented, while one case uses a real symbolic link in a temporary
 * folder. The template tests walk the whole list and then look up single groups through two small
 * helpers.
 */
#include "engine/DefaultRule.h"
#include "engine/SkipReason.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Engine;

namespace {

QString str(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(SkipReason, RawValuesAndGroups)
{
    // No reason is both waiting and in need of the user, and alreadyFiled is neither. The raw
    // strings are checked in both directions, so renaming one breaks its row.
    const struct {
        SkipReason reason;
        const char* raw;
        bool waiting;
        bool user;
    } cases[] = {
        { SkipReason::noRule, "noRule", false, true },
        { SkipReason::stillWriting, "stillWriting", true, false },
        { SkipReason::destinationOffline, "destinationOffline", true, false },
        { SkipReason::alreadyFiled, "alreadyFiled", false, false },
        { SkipReason::moveFailed, "moveFailed", false, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.reason), str(c.raw));
        EXPECT_EQ(fromRaw<SkipReason>(str(c.raw)), c.reason);
        EXPECT_EQ(isWaiting(c.reason), c.waiting) << c.raw;
        EXPECT_EQ(needsUser(c.reason), c.user) << c.raw;
    }
    // The table cannot notice a reason that it lacks. This count fails when one is added, as a
    // reminder to give it a row.
    EXPECT_EQ(allCases<SkipReason>().size(), 5);
    EXPECT_FALSE(fromRaw<SkipReason>(str("norule")));
}

TEST(SkipReason, FailedMoveIsOfflineOnlyWhileTheVolumeIsMissing)
{
    // Mount points of the fake system: the root and one volume under /mnt.
    const QString mountInfo = str("22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                                  "40 22 8:17 / /mnt/tidewren-no-such-volume rw - ext4 /dev/sdb1 rw\n");
    EXPECT_EQ(forFailedMove(str("/home/me/Documents"), mountInfo), SkipReason::moveFailed);
    // The table has no entry for this path under /media, so the volume counts as missing. The path
    // under /home above lies on the mounted root, so there the move itself failed.
    EXPECT_EQ(forFailedMove(str("/media/me/Backup/Photos"), mountInfo), SkipReason::destinationOffline);
    // Listed as mounted but its folder is gone: still offline.
    EXPECT_EQ(forFailedMove(str("/mnt/tidewren-no-such-volume/x"), mountInfo), SkipReason::destinationOffline);
    EXPECT_EQ(forFailedMove(str("/home/me/Documents")), SkipReason::moveFailed);
    // A link on the way onto the missing volume counts, as when the move is tried.
    TestSupport::TempDir dir;
    // Creating the link works even if its target does not exist. The path handed over below begins
    // in the temporary folder, so the right answer depends on following the link before looking at
    // mount points.
    ASSERT_TRUE(QFile::link(str("/mnt"), dir.filePath(str("volumes"))));
    EXPECT_EQ(forFailedMove(dir.filePath(str("volumes/tidewren-no-such-volume/x")), mountInfo),
              SkipReason::destinationOffline);
}

TEST(DefaultRule, ListsInOrder)
{
    ASSERT_EQ(DefaultRule::starters().size(), 4);
    ASSERT_EQ(DefaultRule::more().size(), 15);
    ASSERT_EQ(DefaultRule::all().size(), 19);
    EXPECT_EQ(DefaultRule::all().first().name, str("Archives"));
    EXPECT_EQ(DefaultRule::all().at(3).name, str("Documents"));
    EXPECT_EQ(DefaultRule::all().at(4).name, str("3D Models"));
    EXPECT_EQ(DefaultRule::all().last().name, str("Mail"));

    QSet<QString> names;
    QSet<QString> extensions;
    // Counts every extension, while the set drops repeats. The two numbers agree at the end only
    // if no extension occurs twice, within one group or across groups.
    int extensionCount = 0;
    for (const DefaultRule& group : DefaultRule::all()) {
        names.insert(group.id());
        for (const QString& extension : group.extensions) {
            // Templates hold bare lower-case extensions. File names may still be in capitals:
            // PHOTO.JPG is expected to match further down.
            EXPECT_EQ(extension, extension.toLower());
            EXPECT_FALSE(extension.startsWith(QLatin1Char('.')));
            extensions.insert(extension);
            ++extensionCount;
        }
    }
    EXPECT_EQ(names.size(), 19);
    EXPECT_EQ(extensions.size(), extensionCount) << "an extension stands in two templates";
}

const DefaultRule& named(const char* name)
{
    for (const DefaultRule& group : DefaultRule::all())
        if (group.name == QString::fromUtf8(name))
            return group;
    // A misspelt name in a test throws, which GoogleTest reports as a failure, instead of quietly
    // checking some other group.
    throw std::logic_error(name);
}

bool catches(const DefaultRule& group, const char* fileName)
{
    // Kept in a local so that begin and end belong to the same list. One match is enough, because
    // each condition stands for one extension and a file name cannot equal them all.
    const QList<Condition> conditions = group.conditions();
    return std::any_of(conditions.begin(), conditions.end(),
        [&](const Condition& c) { return c.matchesFileName(QString::fromUtf8(fileName)); });
}

TEST(DefaultRule, ConditionsAreOneExtensionEach)
{
    const QList<Condition> torrents = named("Torrents").conditions();
    EXPECT_EQ(torrents,
        (QList<Condition> { { Condition::Field::fileExtension, Condition::Comparison::equals, str("torrent") } }));
    const QList<Condition> code = named("Code").conditions();
    // Stops here on a wrong size, before first and last are read. Those two also pin the order of
    // the list.
    ASSERT_EQ(code.size(), 23);
    EXPECT_EQ(code.first().value, str("py"));
    EXPECT_EQ(code.last().value, str("ipynb"));

    EXPECT_TRUE(catches(named("Pictures"), "PHOTO.JPG"));
    EXPECT_TRUE(catches(named("Camera Raw"), "IMG_1.cr3"));
    EXPECT_FALSE(catches(named("Pictures"), "IMG_1.cr3"));
}

TEST(OnboardingRules, PreviewAndMoreTexts)
{
    // The expected "1,234" needs a locale that groups thousands with a comma. The default locale
    // applies to the whole process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString downloads = str("Downloads");
    EXPECT_EQ(OnboardingRules::previewText(0, downloads),
        str("No file in Downloads fits a rule yet. New files are sorted as they arrive."));
    // A negative count reads like zero.
    EXPECT_EQ(OnboardingRules::previewText(-2, downloads), OnboardingRules::previewText(0, downloads));
    EXPECT_EQ(OnboardingRules::previewText(1, downloads), str("1 file in Downloads fits a rule. Nothing has moved yet."));
    EXPECT_EQ(OnboardingRules::previewText(1234, downloads),
        str("1,234 files in Downloads fit a rule. Nothing has moved yet."));
    // The first number is the total and the second how many are shown. Nothing is returned unless
    // some are left over: 12 - 5 gives 7, while 12 of 12 and 12 of 5 give no text.
    EXPECT_FALSE(OnboardingRules::moreText(12, 12));
    EXPECT_EQ(OnboardingRules::moreText(12, 5), str("and 7 more"));
    EXPECT_FALSE(OnboardingRules::moreText(5, 12));
    EXPECT_EQ(OnboardingRules::moreText(2000, 5), str("and 1,995 more"));
}

} // namespace
