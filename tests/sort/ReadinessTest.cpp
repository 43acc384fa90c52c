// The readiness decision as a table: what a scan saw and remembers, and what
// it should do with each file.

#include "app/sort/Readiness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using Engine::Sorter::FileEntry;
using namespace std::chrono_literals;

namespace {

// Feeds a table of folder situations to decideReadiness and compares the whole decision with what
// each row expects. A row gives the listed files and what is remembered of them; the test body
// turns it into a ReadinessInput, makes one call and checks each part of the result. Fields a row
// leaves out keep their defaults, and the expected ones default to empty, so a row also fails on a
// result it does not mention. The present is this fixed moment, which makes ages exact to the
// millisecond.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

// One listed file. Rows fill it by position, so the order of these fields is part of the table's
// format.
struct Seen {
    const char* name;
    quint64 id;
    qint64 size;
    // False marks a name that could not be read as text. Such a file is expected under unreadable,
    // neither ready nor waiting, and counts as handled from then on, so the next scan passes it
    // by.
    bool nameIsText = true;
    // Another number the same file may be known by in a stored set; it stays 0 in rows that do not
    // use it. With id 2 and earlierId 102, a stored 102 comes out as 2.
    quint64 earlierId = 0;
};

// A remembered size and how long ago (in milliseconds) it was first seen.
struct Remembered {
    const char* name;
    qint64 size;
    // Two seconds is the boundary: a size first seen 2000 ms ago is ready, one seen 1999 ms ago
    // still waits. The recheck is then a full 2000 ms away, not the 1 ms that is left.
    qint64 agoMs;
};

// The fields above the gap are input, those below it the expected decision. Rows name them with
// designated initializers, which C++ accepts only in the order of declaration, so moving a field
// here breaks rows that use it.
struct ReadinessCase {
    const char* label = "";
    std::vector<Seen> files = {};
    // The handled ids as they stood before the folder was listed, with handledNow as they stand
    // afterwards. The difference protects a file marked in between: id 7, present only in
    // handledNow, stays although it is not listed, while id 1, present in both and not listed, is
    // dropped.
    std::vector<quint64> handledBefore = {};
    std::vector<quint64> handledNow = {};
    // A size that differs from the remembered one starts the wait again, however old the memory:
    // 10 bytes seen a minute ago do not help a file that now has 20.
    std::vector<Remembered> remembered = {};
    // The size a file had when it was left in place. At 10 bytes then and now it stays handled. At
    // 12 bytes now it counts as new despite its handled id, and is ready because 12 has held for
    // 5000 ms.
    std::vector<std::pair<const char*, qint64>> leftSizes = {};
    // Counted from arrival. With 300 seconds, a file that came 100,000 ms ago is due in 200,000
    // ms; beside one that came 250,000 ms ago the nearer 50,000 ms wins. With 200 ms left the
    // recheck is raised to 1000 ms. A file not yet due is neither ready nor waiting.
    int delaySeconds = 0;
    // Arrival of each file, milliseconds ago; files not named arrived long ago.
    std::vector<std::pair<const char*, qint64>> arrivedAgoMs = {};
    bool paused = false;
    // Names the user asked for, which go ahead during a pause. Of two settled files only the asked
    // one is ready; the other is not listed as waiting, but its size stays remembered.
    std::vector<const char*> asked = {};
    // When on, files that belong together are decided as one: IMG_1.HEIC has settled but waits for
    // IMG_1.MOV. When off, the picture is ready and only the movie waits.
    bool keepPhotoSets = true;
    bool handledByDevice = false;

    // Compared in order, so this also fixes the sorting: A.pdf, b9.pdf, b10.pdf, with case ignored
    // and numbers compared by value.
    QStringList ready = {};
    QStringList waiting = {};
    QStringList unreadable = {};
    // Ids, not names: two hard links that share id 5 are both ready but leave a single 5 here.
    std::vector<quint64> handled = {};
    // Left empty, it demands that no recheck is planned. That is so for empty files and partial
    // downloads, which wait without a timer.
    std::optional<qint64> recheckMs = {};
    // Names remembered afterwards.
    QStringList rememberedAfter = {};

    // GoogleTest finds this through the argument's type and prints the label in failure messages
    // instead of raw bytes.
    friend void PrintTo(const ReadinessCase& c, std::ostream* out) { *out << c.label; }
};

// Entries and the maps keyed by path both go through here, so a name in one column of a row meets
// the file of that name in another.
QString pathOf(const char* name)
{
    return QStringLiteral("/folder/") + QString::fromUtf8(name);
}

// Repeated ids collapse and order is lost, so rows may list ids in any order.
QSet<quint64> idSet(const std::vector<quint64>& ids)
{
    return QSet<quint64>(ids.begin(), ids.end());
}

class Readiness : public ::testing::TestWithParam<ReadinessCase> { };

TEST_P(Readiness, Decides)
{
    const ReadinessCase& c = GetParam();
    Sort::ReadinessInput in;
    for (const Seen& f : c.files)
        in.entries.append(FileEntry { QString::fromUtf8(f.name), pathOf(f.name), f.id, f.size, f.nameIsText,
                                          f.earlierId });
    for (const auto& [name, ago] : c.arrivedAgoMs)
        in.arrivals.insert(pathOf(name), kNow.addMSecs(-ago));
    in.keepPhotoSets = c.keepPhotoSets;
    in.handledBefore = idSet(c.handledBefore);
    in.handledNow = idSet(c.handledNow);
    in.handledByDevice = c.handledByDevice;
    for (const auto& [name, size] : c.leftSizes)
        in.leftSizes.insert(pathOf(name), size);
    for (const Remembered& r : c.remembered)
        in.seenSizes.insert(pathOf(r.name), Sort::SeenSize { r.size, kNow.addMSecs(-r.agoMs) });
    in.delaySeconds = c.delaySeconds;
    in.paused = c.paused;
    for (const char* name : c.asked)
        in.userAsked.insert(pathOf(name));
    in.now = kNow;

    const Sort::ReadinessDecision d = Sort::decideReadiness(in);

    QStringList ready;
    // A photo set appears under the name of its lead alone, so a follower is missing from this
    // list even when it goes along.
    for (const Engine::PhotoSet& set : d.ready)
        ready.append(set.lead.name);
    EXPECT_EQ(ready, c.ready);
    QStringList waiting;
    for (const FileEntry& lead : d.waiting)
        waiting.append(lead.name);
    EXPECT_EQ(waiting, c.waiting);
    QStringList unreadable;
    for (const FileEntry& entry : d.unreadable)
        unreadable.append(entry.name);
    EXPECT_EQ(unreadable, c.unreadable);
    EXPECT_EQ(d.handled, idSet(c.handled));
    // The message in the other branch reads recheckIn only when the check has failed, which is
    // when it holds a value.
    if (c.recheckMs)
        EXPECT_EQ(d.recheckIn, std::chrono::milliseconds(*c.recheckMs));
    else
        EXPECT_FALSE(d.recheckIn.has_value()) << d.recheckIn->count();
    QStringList remembered;
    // Cuts each key back to its file name and sorts afterwards, so that the map's own order does
    // not matter.
    for (auto it = d.seenSizes.cbegin(); it != d.seenSizes.cend(); ++it)
        remembered.append(it.key().section(QLatin1Char('/'), -1));
    remembered.sort();
    EXPECT_EQ(remembered, c.rememberedAfter);
}

// Several rows come in pairs on either side of one condition, such as 2000 and 1999 ms. Change
// both together when a threshold moves.
const std::vector<ReadinessCase> kCases {
    { .label = "NewFileWaitsToSettle",
      .files = { { "a.pdf", 1, 10 } },
      .ready = {}, .waiting = { QStringLiteral("a.pdf") }, .handled = {}, .recheckMs = 2000,
      .rememberedAfter = { QStringLiteral("a.pdf") } },
    { .label = "SameSizeForTwoSecondsIsReady",
      .files = { { "a.pdf", 1, 10 } },
      .remembered = { { "a.pdf", 10, 2000 } },
      .ready = { QStringLiteral("a.pdf") }, .waiting = {}, .handled = { 1 }, .recheckMs = std::nullopt },
    { .label = "SameSizeForLessThanTwoSecondsStillWaits",
      .files = { { "a.pdf", 1, 10 } },
      .remembered = { { "a.pdf", 10, 1999 } },
      .ready = {}, .waiting = { QStringLiteral("a.pdf") }, .handled = {}, .recheckMs = 2000,
      .rememberedAfter = { QStringLiteral("a.pdf") } },
    { .label = "GrowingFileStartsItsWaitAgain",
      .files = { { "a.pdf", 1, 20 } },
      .remembered = { { "a.pdf", 10, 60000 } },
      .ready = {}, .waiting = { QStringLiteral("a.pdf") }, .handled = {}, .recheckMs = 2000,
      .rememberedAfter = { QStringLiteral("a.pdf") } },
    { .label = "PartialDownloadNameWaitsWithoutRecheck",
      .files = { { "setup.dmg.crdownload", 1, 10 } },
      .ready = {}, .waiting = { QStringLiteral("setup.dmg.crdownload") }, .handled = {},
      .recheckMs = std::nullopt },
    { .label = "FileBesideItsPartFileWaits",
      .files = { { "movie.mov", 1, 10 }, { "movie.mov.part", 2, 5 } },
      .ready = {}, .waiting = { QStringLiteral("movie.mov"), QStringLiteral("movie.mov.part") }, .handled = {},
      .recheckMs = std::nullopt },
    { .label = "EmptyFileWaits",
      .files = { { "a.pdf", 1, 0 } },
      .ready = {}, .waiting = { QStringLiteral("a.pdf") }, .handled = {}, .recheckMs = std::nullopt },
    { .label = "HandledFileIsPassedBy",
      .files = { { "a.pdf", 1, 10 } },
      .handledBefore = { 1 }, .handledNow = { 1 },
      .ready = {}, .waiting = {}, .handled = { 1 }, .recheckMs = std::nullopt },
    { .label = "HandledFileNoLongerListedIsForgotten",
      .files = {},
      .handledBefore = { 1 }, .handledNow = { 1 },
      .ready = {}, .waiting = {}, .handled = {}, .recheckMs = std::nullopt },
    { .label = "FileMarkedWhileListingStaysHandled",
      .files = {},
      .handledBefore = {}, .handledNow = { 7 },
      .ready = {}, .waiting = {}, .handled = { 7 }, .recheckMs = std::nullopt },
    // A set stored by an earlier version: a file known by its earlier number
    // is handled under its present one, and a gone file's number drops out.
    { .label = "EarlierNumbersKeepTheirFilesHandled",
      .files = { { "a.pdf", 1, 10, true, 101 }, { "b.pdf", 2, 10, true, 102 }, { "c.pdf", 3, 10, true, 103 } },
      .handledBefore = { 1, 102, 999 }, .handledNow = { 1, 102, 999 }, .handledByDevice = true,
      .ready = {}, .waiting = { QStringLiteral("c.pdf") }, .handled = { 1, 2 }, .recheckMs = 2000,
      .rememberedAfter = { QStringLiteral("c.pdf") } },
    { .label = "LeftFileOfTheSameSizeStaysLeft",
      .files = { { "a.pdf", 1, 10 } },
      .handledBefore = { 1 }, .handledNow = { 1 },
      .leftSizes = { { "a.pdf", 10 } },
      .ready = {}, .waiting = {}, .handled = { 1 }, .recheckMs = std::nullopt },
    { .label = "LeftFileThatChangedIsNewAgain",
      .files = { { "a.pdf", 1, 12 } },
      .handledBefore = { 1 }, .handledNow = { 1 },
      .remembered = { { "a.pdf", 12, 5000 } },
      .leftSizes = { { "a.pdf", 10 } },
      .ready = { QStringLiteral("a.pdf") }, .waiting = {}, .handled = { 1 }, .recheckMs = std::nullopt },
    { .label = "DelayedFileNotYetDueIsLookedAtWhenDue",
      .files = { { "a.pdf", 1, 10 } },
      .delaySeconds = 300, .arrivedAgoMs = { { "a.pdf", 100'000 } },
      .ready = {}, .waiting = {}, .handled = {}, .recheckMs = 200'000 },
    { .label = "EarliestDueFileSetsTheRecheck",
      .files = { { "a.pdf", 1, 10 }, { "b.pdf", 2, 10 } },
      .delaySeconds = 300, .arrivedAgoMs = { { "a.pdf", 100'000 }, { "b.pdf", 250'000 } },
      .ready = {}, .waiting = {}, .handled = {}, .recheckMs = 50'000 },
    { .label = "RecheckIsAtLeastASecondAway",
      .files = { { "a.pdf", 1, 10 } },
      .delaySeconds = 300, .arrivedAgoMs = { { "a.pdf", 299'800 } },
      .ready = {}, .waiting = {}, .handled = {}, .recheckMs = 1000 },
    { .label = "DueDelayedFileGoesOnToSettle",
      .files = { { "a.pdf", 1, 10 } },
      .remembered = { { "a.pdf", 10, 3000 } },
      .delaySeconds = 300, .arrivedAgoMs = { { "a.pdf", 301'000 } },
      .ready = { QStringLiteral("a.pdf") }, .waiting = {}, .handled = { 1 }, .recheckMs = std::nullopt },
    { .label = "PauseTakesOnlyWhatTheUserAskedFor",
      .files = { { "a.pdf", 1, 10 }, { "b.pdf", 2, 10 } },
      .remembered = { { "a.pdf", 10, 3000 }, { "b.pdf", 10, 3000 } },
      .paused = true, .asked = { "b.pdf" },
      .ready = { QStringLiteral("b.pdf") }, .waiting = {}, .handled = { 2 }, .recheckMs = std::nullopt,
      .rememberedAfter = { QStringLiteral("a.pdf") } },
    { .label = "EachNameOfAHardLinkedFileIsReady",
      .files = { { "a.pdf", 5, 10 }, { "copy of a.pdf", 5, 10 } },
      .remembered = { { "a.pdf", 10, 3000 }, { "copy of a.pdf", 10, 3000 } },
      .ready = { QStringLiteral("a.pdf"), QStringLiteral("copy of a.pdf") }, .waiting = {}, .handled = { 5 },
      .recheckMs = std::nullopt },
    { .label = "ReadySetsComeInNameOrder",
      .files = { { "b10.pdf", 1, 10 }, { "b9.pdf", 2, 10 }, { "A.pdf", 3, 10 } },
      .remembered = { { "b10.pdf", 10, 3000 }, { "b9.pdf", 10, 3000 }, { "A.pdf", 10, 3000 } },
      .ready = { QStringLiteral("A.pdf"), QStringLiteral("b9.pdf"), QStringLiteral("b10.pdf") }, .waiting = {},
      .handled = { 1, 2, 3 }, .recheckMs = std::nullopt },
    { .label = "PhotoSetWaitsForItsSettlingFollower",
      .files = { { "IMG_1.HEIC", 1, 10 }, { "IMG_1.MOV", 2, 20 } },
      .remembered = { { "IMG_1.HEIC", 10, 3000 } },
      .ready = {}, .waiting = { QStringLiteral("IMG_1.HEIC") }, .handled = {}, .recheckMs = 2000,
      .rememberedAfter = { QStringLiteral("IMG_1.HEIC"), QStringLiteral("IMG_1.MOV") } },
    { .label = "WithoutPhotoSetsEachFileDecidesAlone",
      .files = { { "IMG_1.HEIC", 1, 10 }, { "IMG_1.MOV", 2, 20 } },
      .remembered = { { "IMG_1.HEIC", 10, 3000 } },
      .keepPhotoSets = false,
      .ready = { QStringLiteral("IMG_1.HEIC") }, .waiting = { QStringLiteral("IMG_1.MOV") }, .handled = { 1 },
      .recheckMs = 2000, .rememberedAfter = { QStringLiteral("IMG_1.MOV") } },
    { .label = "NameThatIsNotTextIsNeverSortedAndRecordedOnce",
      .files = { { "bad.pdf", 1, 10, false }, { "good.pdf", 2, 10 } },
      .remembered = { { "bad.pdf", 10, 3000 }, { "good.pdf", 10, 3000 } },
      .ready = { QStringLiteral("good.pdf") }, .waiting = {}, .unreadable = { QStringLiteral("bad.pdf") },
      .handled = { 1, 2 }, .recheckMs = std::nullopt, .rememberedAfter = { QStringLiteral("bad.pdf") } },
    { .label = "HandledNameThatIsNotTextIsPassedBy",
      .files = { { "bad.pdf", 1, 10, false } },
      .handledBefore = { 1 }, .handledNow = { 1 },
      .ready = {}, .waiting = {}, .unreadable = {}, .handled = { 1 }, .recheckMs = std::nullopt },
};

// The label becomes part of the test's name, so each must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, Readiness, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

} // namespace
