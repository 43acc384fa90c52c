#include "engine/FillNote.h"
#include "engine/MoveJournal.h"
#include "engine/SorterFiles.h"
#include "platform/FileSystem.h"
#include "platform/FolderBookmark.h"
#include "tests/support/Fifo.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Engine;
using TestSupport::readAll;
using TestSupport::TempDir;
namespace FS = Platform::FileSystem;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

MoveJournal sample(const QString& source, const QString& destination)
{
    return MoveJournal::make({ { source, destination } }, false, s("PDFs"), { s("Work"), s("Tax") },
                             s("SET-1"), true, QDateTime(QDate(2026, 3, 7), QTime(10, 0, 0, 250), Qt::UTC));
}

} // namespace

TEST(MoveJournalFile, WritesAndListsBack)
{
    TempDir dir;
    const QString source = dir.write(s("Downloads/a.pdf"), "12345");
    const QString folder = dir.filePath(s("store-pending"));
    EXPECT_TRUE(MoveJournal::pending(folder).isEmpty());
    EXPECT_FALSE(FS::exists(folder)); // listing makes nothing

    const MoveJournal journal = sample(source, dir.filePath(s("PDFs/a.pdf")));
    EXPECT_TRUE(QRegularExpression(s("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(journal.id).hasMatch());
    ASSERT_EQ(journal.members.first().size, 5);
    EXPECT_EQ(journal.members.first().fileNumber, FS::fileNumber(source));

    ASSERT_TRUE(journal.write(folder).ok());
    // The paths the user sorted are in it: the user's alone.
    EXPECT_EQ(FS::stat(folder)->mode & 07777, 0700u);
    EXPECT_EQ(FS::stat(folder + QLatin1Char('/') + journal.id + s(".json"))->mode & 07777, 0600u);
    const QByteArray bytes = readAll(folder + QLatin1Char('/') + journal.id + s(".json"));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // Seconds since 2001-01-01, with the fraction.
    EXPECT_DOUBLE_EQ(object.value(s("writtenAt")).toDouble(), 794570400.25);
    EXPECT_EQ(object.value(s("isSmartNamed")).toBool(), true);

    MoveJournal empty = MoveJournal::make({}, true, s("Copy"), {}, s("SET-2"), false, QDateTime::currentDateTimeUtc());
    // The date its fills write, and the lead's sentence, read back.
    empty.fillDateMs = 1686832496000;
    empty.fillText = s("Date filled in from the file name: 15 June 2023.");
    ASSERT_TRUE(empty.write(folder).ok());
    QList<MoveJournal> expected { journal, empty };
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(MoveJournal::pending(folder), expected);

    ASSERT_TRUE(MoveJournal::remove(journal.id, folder).ok());
    EXPECT_EQ(MoveJournal::pending(folder), QList<MoveJournal> { empty });
    EXPECT_FALSE(MoveJournal::remove(journal.id, folder).ok());
}

// Sets planned together share one file; the next start splits it into a
// journal each (so each is resolved and removed on its own) before it goes,
// and a split cut short by a crash lists each journal once the time after.
TEST(MoveJournalFile, ABatchIsSplitIntoItsJournalsBeforeItGoes)
{
    TempDir dir;
    const QString folder = dir.filePath(s("store-pending"));
    const QString a = dir.write(s("Downloads/a.pdf"), "12345");
    const QString b = dir.write(s("Downloads/b.pdf"), "123");
    const QList<MoveJournal> journals { sample(a, dir.filePath(s("PDFs/a.pdf"))),
                                        sample(b, dir.filePath(s("PDFs/b.pdf"))) };
    const QString batchID = MoveJournal::make().id;
    ASSERT_TRUE(MoveJournal::writeBatch(journals, batchID, folder).ok());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { batchID + s(".json") });
    // The sources move on: the split journals keep what they were when written.
    ASSERT_TRUE(QFile::rename(a, dir.filePath(s("a.pdf"))));
    const QByteArray batchBytes = readAll(folder + QLatin1Char('/') + batchID + s(".json"));
    // One JSON document, byte for byte as a document of the whole list writes it.
    EXPECT_EQ(QJsonDocument::fromJson(batchBytes).toJson(QJsonDocument::Compact), batchBytes);

    QList<MoveJournal> expected = journals;
    std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    EXPECT_EQ(MoveJournal::pending(folder), expected);
    QStringList files;
    for (const MoveJournal& journal : expected)
        files.append(journal.id + s(".json"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), files);

    // A crash after the split and before the batch went.
    dir.write(s("store-pending/") + batchID + s(".json"), batchBytes);
    EXPECT_EQ(MoveJournal::pending(folder), expected);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), files);

    // A batch with one journal that does not read, or named unlike an id, is left alone.
    const QByteArray spoiled = QByteArray(R"({"batch":[)") + journals.first().encoded() + R"(,{"id":"x"}]})";
    const QString other = MoveJournal::make().id;
    dir.write(s("store-pending/") + other + s(".json"), spoiled);
    dir.write(s("store-pending/notes.json"), QByteArray(R"({"batch":[)") + journals.first().encoded() + "]}");
    EXPECT_EQ(MoveJournal::pending(folder), expected);
    EXPECT_EQ(QDir(folder).count(), 2u + 2u + 2u);
    EXPECT_FALSE(MoveJournal::writeBatch(journals, s("../x"), folder).ok());
}

// A batch goes only once every journal of it is on disk on its own: one that
// cannot be written keeps the batch for the next start, whose split then
// finishes.
TEST(MoveJournalFile, ABatchStaysWhileOneOfItsJournalsCannotBeWritten)
{
    TempDir dir;
    const QString folder = dir.filePath(s("store-pending"));
    const QList<MoveJournal> journals { sample(dir.write(s("Downloads/a.pdf")), dir.filePath(s("PDFs/a.pdf"))),
                                        sample(dir.write(s("Downloads/b.pdf")), dir.filePath(s("PDFs/b.pdf"))) };
    const QString batchID = MoveJournal::make().id;
    ASSERT_TRUE(MoveJournal::writeBatch(journals, batchID, folder).ok());
    // Something in the way of the second journal's file.
    const QString blocked = dir.makeFolder(s("store-pending/") + journals.last().id + s(".json"));
    dir.write(s("store-pending/") + journals.last().id + s(".json/inside"));

    (void)MoveJournal::pending(folder);
    EXPECT_TRUE(FS::exists(folder + QLatin1Char('/') + batchID + s(".json")));

    ASSERT_TRUE(QDir(blocked).removeRecursively());
    QList<MoveJournal> expected = journals;
    std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    EXPECT_EQ(MoveJournal::pending(folder), expected);
    EXPECT_FALSE(FS::exists(folder + QLatin1Char('/') + batchID + s(".json")));
}

TEST(MoveJournalFile, RecordsWhatEachSourceIsWhenWritten)
{
    TempDir dir;
    const QString source = dir.write(s("a.pdf"), "1234");
    MoveJournal journal = MoveJournal::make();
    journal.members.append({ source, dir.filePath(s("PDFs/a.pdf")) });
    ASSERT_TRUE(journal.write(dir.filePath(s("pending"))).ok());
    const QList<MoveJournal> read = MoveJournal::pending(dir.filePath(s("pending")));
    ASSERT_EQ(read.size(), 1);
    const MoveJournal::Member& member = read.first().members.first();
    EXPECT_EQ(member.size, 4);
    EXPECT_EQ(member.fileNumber, Platform::FileSystem::fileNumber(source));
    EXPECT_EQ(member.modifiedMs, Platform::FileSystem::stat(source)->modified.toMSecsSinceEpoch());
}

TEST(MoveJournalFile, SkipsWhatDoesNotReadAndLeavesItAlone)
{
    TempDir dir;
    const QString folder = dir.makeFolder(s("pending"));
    const QString b = s("B0000000-0000-4000-8000-000000000000");
    const QByteArray good = R"({"id":"B0000000-0000-4000-8000-000000000000",)"
                            R"("members":[{"source":"\/a\/x.pdf","destination":"\/b\/x.pdf"}],)"
                            R"("isCopy":false,"ruleName":"R","tags":[],"setID":"S","isSmartNamed":false,"extra":1})";
    dir.write(s("pending/") + b + s(".json"), good);
    dir.write(s("pending/A.json"), "not json");
    dir.write(s("pending/C.json"), R"({"id":"C","members":[],"isCopy":false,"ruleName":"R","tags":[],"setID":"S"})");
    dir.write(s("pending/D.json"), R"({"id":"D","members":[],"isCopy":"no","ruleName":"R","tags":[],"setID":"S","isSmartNamed":false})");
    dir.write(s("pending/notes.txt"), good);
    dir.write(s("pending/X.JSON"), good);

    const QList<MoveJournal> journals = MoveJournal::pending(folder);
    ASSERT_EQ(journals.size(), 1);
    EXPECT_EQ(journals.first().id, b);
    EXPECT_EQ(journals.first().members.first().source, s("/a/x.pdf"));
    EXPECT_EQ(journals.first().writtenAt, std::nullopt);
    EXPECT_EQ(journals.first().members.first().fileNumber, std::nullopt);
    EXPECT_EQ(QDir(folder).count(), 6u + 2u); // all still there
}

// The id names the file that is removed: only the form the program writes,
// naming the very file it was read from, makes a journal.
TEST(MoveJournalFile, ListsOnlyJournalsWhoseIdIsTheirOwnFileName)
{
    TempDir dir;
    const QString victim = dir.write(s("Documents/notes.json"), "mine");
    const QString folder = dir.makeFolder(s("data/store-pending"));
    const auto journalText = [](const char* id) -> QByteArray {
        return QByteArray(R"({"id":")") + id
            + R"(","members":[],"isCopy":false,"ruleName":"R","tags":[],"setID":"S","isSmartNamed":false})";
    };
    const char* other = "11111111-2222-4333-8444-555555555555";
    const QList<std::pair<QString, QByteArray>> forged {
        { s("A0000000-0000-4000-8000-000000000000.json"), journalText("../../Documents/notes") },
        { s("B0000000-0000-4000-8000-000000000000.json"), journalText(other) },
        { s("C0000000-0000-4000-8000-000000000000.json"), journalText("c0000000-0000-4000-8000-000000000000") },
    };
    for (const auto& [name, text] : forged)
        dir.write(s("data/store-pending/") + name, text);

    EXPECT_TRUE(MoveJournal::pending(folder).isEmpty());
    EXPECT_FALSE(MoveJournal::remove(s("../../Documents/notes"), folder).ok());
    EXPECT_EQ(readAll(victim), "mine");
    EXPECT_EQ(QDir(folder).count(), 2u + 3u);
}

TEST(MoveJournalFile, OnlyAnUpperCaseUuidNamesAJournal)
{
    TempDir dir;
    const QString folder = dir.path();
    const struct {
        const char* id;
        bool named;
    } cases[] = {
        { "A0000000-0000-4000-8000-00000000000F", true },
        { "0123ABCD-4567-89EF-0123-456789ABCDEF", true },
        { "a0000000-0000-4000-8000-00000000000f", false },
        { "A0000000-0000-4000-8000-00000000000G", false },
        { "A0000000-0000-4000-8000-0000000000000", false },
        { "A0000000-0000-4000-8000-00000000000", false },
        { "A00000000000-4000-8000-0000000000000", false },
        { "A0000000_0000-4000-8000-000000000000", false },
        { "{A0000000-0000-4000-8000-00000000000}", false },
        { "", false },
    };
    for (const auto& c : cases) {
        const auto removed = MoveJournal::remove(QString::fromLatin1(c.id), folder);
        ASSERT_FALSE(removed.ok()) << c.id;
        EXPECT_EQ(removed.error().contains(QStringLiteral("not one of Tidewren's")), !c.named) << c.id;
    }
}

TEST(MoveJournalFile, APipeNamedLikeAJournalIsPassedOverWithoutWaiting)
{
    TempDir dir;
    const QString folder = dir.makeFolder(s("pending"));
    const MoveJournal journal = sample(dir.write(s("a.pdf")), dir.filePath(s("PDFs/a.pdf")));
    ASSERT_TRUE(journal.write(folder).ok());
    TestSupport::FifoGuard fifo(folder + s("/00000000-0000-4000-8000-000000000000.json"));
    ASSERT_TRUE(fifo.made());
    EXPECT_EQ(MoveJournal::pending(folder), QList<MoveJournal> { journal });
    EXPECT_FALSE(fifo.hadToUnblock());
}

// A journal is on disk whole or not at all: a disk with no room for it
// leaves nothing under its name (nor beside it) that a later start would
// read as a journal of nothing, and says why.
TEST(MoveJournalFile, AFullDiskLeavesNoJournalAndSaysWhy)
{
    TempDir dir;
    const QString source = dir.write(s("Downloads/a.pdf"), "12345");
    const QString volume = dir.makeFolder(s("volume"));
    const int status = TestSupport::onSmallVolume(volume, 64 << 10, [&] {
        const QString folder = volume + s("/store-pending");
        if (!QDir().mkpath(folder) || !TestSupport::fillUp(volume))
            return 1;
        MoveJournal journal = sample(source, dir.filePath(s("PDFs/a.pdf")));
        // Larger than the last page left.
        journal.ruleName = QString(8192, QLatin1Char('r'));
        const auto written = journal.write(folder);
        if (written || written.error() != s("Tidewren couldn't write the move journal. No space left on device."))
            return 2;
        if (MoveJournal::writeBatch({ journal, journal }, MoveJournal::make().id, folder))
            return 3;
        return QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ? 0 : 4;
    });
    if (status == TestSupport::noSmallVolume)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// What an earlier program left when it trusted journal writes that a full
// disk had failed: an empty file names nothing and goes; one cut short
// names the members written whole before the cut, which a start resolves
// like any journal (and then removes).
TEST(MoveJournalFile, JournalsAFullDiskCutShortAreResolvedNotLeft)
{
    TempDir dir;
    const QString folder = dir.makeFolder(s("pending"));
    const QString empty = MoveJournal::make().id;
    const QString zeros = MoveJournal::make().id;
    dir.write(s("pending/") + empty + s(".json"), "");
    dir.write(s("pending/") + zeros + s(".json"), QByteArray(4096, '\0'));

    MoveJournal journal = sample(dir.write(s("a.pdf"), "aaaa"), dir.filePath(s("PDFs/a.pdf")));
    journal.members.append(MoveJournal::make({ { dir.write(s("b.pdf"), "bbbbb"), dir.filePath(s("PDFs/b.pdf")) } },
                                             false, {}, {}, {}, false, QDateTime::currentDateTimeUtc())
                               .members);
    const QByteArray whole = journal.encoded();
    // Cut inside the second member's destination.
    const QByteArray cut = whole.left(whole.indexOf("b.pdf") - 3);
    dir.write(s("pending/") + journal.id + s(".json"), cut);

    // A batch cut inside its second journal.
    const MoveJournal first = sample(dir.write(s("c.pdf"), "c"), dir.filePath(s("PDFs/c.pdf")));
    const MoveJournal second = sample(dir.write(s("d.pdf"), "d"), dir.filePath(s("PDFs/d.pdf")));
    const QString batchID = MoveJournal::make().id;
    ASSERT_TRUE(MoveJournal::writeBatch({ first, second }, batchID, folder));
    const QString batchPath = folder + QLatin1Char('/') + batchID + s(".json");
    const QByteArray batch = readAll(batchPath);
    dir.write(s("pending/") + batchID + s(".json"), batch.left(batch.indexOf("d.pdf")));

    // A whole file that is not a journal is still left alone.
    dir.write(s("pending/") + MoveJournal::make().id + s(".json"), R"({"id":"x"})");

    const QList<MoveJournal> listed = MoveJournal::pending(folder);
    EXPECT_FALSE(FS::exists(folder + QLatin1Char('/') + empty + s(".json")));
    EXPECT_FALSE(FS::exists(folder + QLatin1Char('/') + zeros + s(".json")));
    EXPECT_FALSE(FS::exists(batchPath));

    MoveJournal cutShort = journal;
    cutShort.members = { journal.members.first() };
    cutShort.ruleName.clear();
    cutShort.tags.clear();
    cutShort.setID.clear();
    cutShort.writtenAt.reset();
    MoveJournal secondCut = second;
    secondCut.members.clear();
    secondCut.ruleName.clear();
    secondCut.tags.clear();
    secondCut.setID.clear();
    secondCut.writtenAt.reset();
    QList<MoveJournal> expected { cutShort, first, secondCut };
    std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(QDir(folder).count(), 2u + 1u + 2u + 1u);
}

// A write cut short anywhere between two values, just after a comma too,
// names what was written whole before the cut.
namespace {

struct CutCase {
    const char* name;
    const char* before; // the journal is cut just before the last of this text, after a comma
    int members;        // the members written whole before it
    int fields;         // of rule name, set, tags and time, how many precede the cut
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.name;
}

class CutAfterAComma : public ::testing::TestWithParam<CutCase> { };

TEST_P(CutAfterAComma, IsSalvaged)
{
    const CutCase& c = GetParam();
    TempDir dir;
    const QString folder = dir.makeFolder(s("pending"));
    MoveJournal journal = sample(dir.write(s("a.pdf"), "aaaa"), dir.filePath(s("PDFs/a.pdf")));
    journal.members.append(
        MoveJournal::make({ { dir.write(s("b.pdf"), "bbbbb"), dir.filePath(s("PDFs/b.pdf")) } }, false, {}, {}, {},
                          false, QDateTime::currentDateTimeUtc())
            .members);
    const QByteArray whole = journal.encoded();
    const qsizetype at = whole.lastIndexOf(c.before);
    ASSERT_GT(at, 0) << whole.toStdString();
    ASSERT_EQ(whole.at(at - 1), ',') << whole.toStdString();
    dir.write(s("pending/") + journal.id + s(".json"), whole.left(at));

    MoveJournal expected = journal;
    expected.members = journal.members.mid(0, c.members);
    if (c.fields < 1)
        expected.ruleName.clear();
    if (c.fields < 2)
        expected.setID.clear();
    if (c.fields < 3)
        expected.tags.clear();
    if (c.fields < 4)
        expected.writtenAt.reset();
    EXPECT_EQ(MoveJournal::pending(folder), QList<MoveJournal> { expected });
}

INSTANTIATE_TEST_SUITE_P(MoveJournalFile, CutAfterAComma,
    ::testing::Values(CutCase { "BeforeTheMembers", "\"members\"", 0, 0 },
        CutCase { "BetweenTwoMembers", "{\"destination\":\"", 1, 0 },
        CutCase { "InsideAMember", "\"source\"", 1, 0 },
        CutCase { "AfterTheMembers", "\"ruleName\"", 2, 0 },
        CutCase { "BeforeTheTime", "\"writtenAt\"", 2, 3 }),
    [](const ::testing::TestParamInfo<CutCase>& each) { return std::string(each.param.name); });

} // namespace

// ---- Resolving ----------------------------------------------------------------

// The program writes plain paths only: a member whose path takes another way
// to a file (even to the very file it names) is no note of the program's,
// and the whole set is left as it is.
// A photo set whose lead was dated after it arrived: a new file at the
// destination, of another size and number than the journal recorded. Its
// backup holds the photo as it was.
struct DatedSet {
    TempDir dir;
    QString lead = dir.write(s("in/IMG_0.jpg"), "the photo as it was");
    QString twin = dir.write(s("in/IMG_0.ARW"), "its raw twin");
    QString leadDestination = dir.filePath(s("Photos/IMG_0.jpg"));
    QString twinDestination = dir.filePath(s("Photos/IMG_0.ARW"));
    MoveJournal journal = MoveJournal::make({ { lead, leadDestination }, { twin, twinDestination } }, false,
                                            s("Photos"), {}, s("S"), false, QDateTime::currentDateTimeUtc().addSecs(-5));
    FillNote note = FillNote::make(leadDestination);

    DatedSet()
    {
        QDir().mkpath(dir.filePath(s("Photos")));
        EXPECT_TRUE(Sorter::moveItemExactly(lead, leadDestination).ok());
        EXPECT_TRUE(Sorter::moveItemExactly(twin, twinDestination).ok());
        note.backupPath = dir.write(s("dates/B-IMG_0.jpg"), "the photo as it was");
        const QString dated = dir.write(s("Photos/.tidewren-dated"), "the photo with its date written in");
        note.datedSize = FS::stat(dated)->size;
        note.datedNumber = *FS::fileNumber(dated);
        EXPECT_EQ(::rename(QFile::encodeName(dated).constData(), QFile::encodeName(leadDestination).constData()), 0);
    }
};

TEST(MoveJournalResolve, ADatedPhotoAtItsDestinationIsTheSetsOwnByItsNote)
{
    DatedSet set;
    // Without the note the dated photo is another file: the set would be
    // split, its twin put back and the photo left unrecorded.
    const auto blind = set.journal.resolve();
    EXPECT_EQ(blind.kind, MoveJournal::Outcome::Kind::putBack);
    ASSERT_TRUE(Sorter::moveItemExactly(set.twin, set.twinDestination).ok());

    const auto outcome = set.journal.resolve({}, { set.note });
    ASSERT_EQ(outcome.kind, MoveJournal::Outcome::Kind::finished);
    EXPECT_EQ(outcome.destinations, QStringList({ set.leadDestination, set.twinDestination }));
    ASSERT_EQ(outcome.dated.size(), 2);
    EXPECT_EQ(outcome.dated.at(0), set.note);
    EXPECT_FALSE(outcome.dated.at(1).has_value());
    EXPECT_EQ(readAll(set.leadDestination), QByteArray("the photo with its date written in"));
}

// A fill runs once the whole set has arrived: whatever the user did with
// its files while the program was down, nothing goes back and nothing is
// touched. A newcomer took the lead's old name, the twin was taken back and
// another file put in its place; in another run the dated photo was taken
// elsewhere.
TEST(MoveJournalResolve, ASetWithAFillsNoteIsFinishedAndItsFilesLeftAsTheUserLeftThem)
{
    {
        DatedSet set;
        set.dir.write(s("in/IMG_0.jpg"), "a newcomer of the same name");
        ASSERT_TRUE(Sorter::moveItemExactly(set.twinDestination, set.twin).ok());
        set.dir.write(s("Photos/IMG_0.ARW"), "somebody else's raw file, larger than the twin");

        const auto outcome = set.journal.resolve({}, { set.note });
        ASSERT_EQ(outcome.kind, MoveJournal::Outcome::Kind::finished);
        EXPECT_EQ(outcome.destinations, QStringList({ set.leadDestination, set.twinDestination }));
        EXPECT_EQ(outcome.dated.value(0), set.note);
        EXPECT_EQ(outcome.gone, QList<bool>({ false, true }));
        EXPECT_EQ(readAll(set.leadDestination), QByteArray("the photo with its date written in"));
        EXPECT_EQ(readAll(set.lead), QByteArray("a newcomer of the same name"));
        EXPECT_EQ(readAll(set.twin), QByteArray("its raw twin"));
        EXPECT_EQ(readAll(set.twinDestination), QByteArray("somebody else's raw file, larger than the twin"));
        EXPECT_TRUE(FS::exists(set.note.backupPath));
    }
    {
        DatedSet set;
        const QString elsewhere = set.dir.filePath(s("Documents/IMG_0.jpg"));
        QDir().mkpath(set.dir.filePath(s("Documents")));
        ASSERT_TRUE(Sorter::moveItemExactly(set.leadDestination, elsewhere).ok());

        const auto outcome = set.journal.resolve({}, { set.note });
        ASSERT_EQ(outcome.kind, MoveJournal::Outcome::Kind::finished);
        EXPECT_EQ(outcome.gone, QList<bool>({ true, false }));
        EXPECT_FALSE(outcome.dated.value(0).has_value());
        EXPECT_EQ(readAll(set.twinDestination), QByteArray("its raw twin"));
        EXPECT_FALSE(FS::exists(set.twin));
    }
}

TEST(MoveJournalResolve, AMemberPathThatIsNotPlainLeavesTheSetAlone)
{
    for (const char* way : { "in/../in/", "in/./", "in//" }) {
        SCOPED_TRACE(way);
        TempDir dir;
        const QString first = dir.write(s("in/IMG_0.jpg"), "zero");
        const QString second = dir.write(s("in/IMG_1.jpg"), "one");
        const QString firstDestination = dir.filePath(s("Photos/IMG_0.jpg"));
        const QString secondDestination = dir.filePath(s("Photos/IMG_1.jpg"));
        const MoveJournal journal = MoveJournal::make(
            { { first, firstDestination }, { dir.filePath(s(way) + s("IMG_1.jpg")), secondDestination } }, false,
            s("Photos"), {}, s("S"), false, QDateTime::currentDateTimeUtc().addSecs(-5));
        // The first had arrived: finishing the set would move the second.
        QDir().mkpath(dir.filePath(s("Photos")));
        ASSERT_TRUE(Sorter::moveItemExactly(first, firstDestination).ok());

        EXPECT_EQ(journal.resolve(), MoveJournal::Outcome::leftAlone(s("IMG_1.jpg is not the file Tidewren was moving.")));
        EXPECT_EQ(readAll(second), QByteArray("one"));
        EXPECT_FALSE(FS::exists(secondDestination));
        EXPECT_EQ(readAll(firstDestination), QByteArray("zero"));
    }
}

// Stopped between the moves of a set, the destination folder renamed while
// the program was down: the journal, read back, finds the folder where it
// went (by its bookmark, or, where the set's first move made it, by the
// member's own file beside where it was) and the set is finished there. A
// journal without a bookmark, and a file of the member's name that is not
// its own, leave the set where the journal names it: nothing moved.
// The source folder beside it, where the rest of the set stands under the
// same names, is never taken for it.
TEST(MoveJournalResolve, ASetIsFinishedWhereItsDestinationFolderWent)
{
    struct Case {
        const char* name;
        bool isCopy;
        bool across;
        bool folderStood; // the destination folder was there before the set
        bool bookmarked;
        bool foreign; // the renamed folder holds another file of the member's name
        // Instead of the rename, the arrived file taken into a folder the
        // user had, and the emptied folder removed: the set follows it.
        bool intoTheUsersFolder = false;
    };
    const Case cases[] = {
        { "move into a folder that stood", false, false, true, true, false },
        { "move into a folder the set made", false, false, false, true, false },
        { "move across into a folder the set made", false, true, false, true, false },
        { "copy into a folder that stood", true, false, true, true, false },
        { "copy across into a folder the set made", true, true, false, true, false },
        { "a journal without a bookmark", false, false, true, false, false },
        { "another file of the name", false, false, false, true, true },
        { "the file taken into a folder the user had", false, false, false, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto shm = c.across ? TestSupport::folderOnOtherFileSystem(dir.path()) : nullptr;
        if (c.across && !shm)
            continue;
        // Beside the source folder, where the rest of the set stands under the same names.
        const QString root = shm ? shm->path() : dir.path();
        const QString folder = root + s("/Photos");
        if (c.folderStood) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        const QStringList names { s("IMG_1.jpg"), s("IMG_1.ARW") };
        QList<MoveJournal::Member> members;
        for (const QString& name : names)
            members.append({ dir.write(s("in/") + name, "the " + name.toUtf8() + " itself"), folder + QLatin1Char('/') + name });
        const QString users = dir.makeFolder(s("Documents"));
        MoveJournal written = MoveJournal::make(members, c.isCopy, s("Photos"), {}, s("S"), false,
                                                QDateTime::currentDateTimeUtc().addSecs(-5));
        if (!c.bookmarked) {
            written.markedFolder.clear();
            written.folderMark.clear();
        }
        ASSERT_TRUE(written.write(dir.filePath(s("pending"))).ok());
        const MoveJournal journal = MoveJournal::pending(dir.filePath(s("pending"))).value(0);
        ASSERT_EQ(journal, written);

        // The first member arrived; then the folder is renamed.
        ASSERT_TRUE(QDir().mkpath(folder));
        const auto arrived = c.isCopy ? Sorter::copyItemExactly(members.first().source, members.first().destination)
                                      : Sorter::moveItemExactly(members.first().source, members.first().destination);
        ASSERT_TRUE(arrived.ok());
        const QString renamed = c.intoTheUsersFolder ? users : root + s("/Photos (old)");
        if (c.intoTheUsersFolder) {
            ASSERT_TRUE(Sorter::moveItemExactly(members.first().destination, users + s("/IMG_1.jpg")).ok());
            ASSERT_TRUE(QDir(folder).removeRecursively());
        } else {
            ASSERT_TRUE(QDir().rename(folder, renamed));
        }
        if (c.foreign) {
            ASSERT_TRUE(QFile::remove(renamed + s("/IMG_1.jpg")));
            dir.write(renamed.mid(dir.path().size() + 1) + s("/IMG_1.jpg"), "the user's own photo");
        }

        const bool found = c.bookmarked && !c.foreign;
        const MoveJournal here = journal.relocated();
        QStringList destinations;
        for (const QString& name : names)
            destinations.append((found ? renamed : folder) + QLatin1Char('/') + name);
        EXPECT_EQ(here.members.value(0).destination, destinations.value(0));
        EXPECT_EQ(here.members.value(1).destination, destinations.value(1));
        EXPECT_TRUE(here.folderMark.isEmpty());

        const MoveJournal::Outcome outcome = here.resolve();
        if (found) {
            EXPECT_EQ(outcome.kind, MoveJournal::Outcome::Kind::finished);
            EXPECT_EQ(outcome.destinations, destinations);
            for (qsizetype i = 0; i < names.size(); ++i) {
                EXPECT_EQ(readAll(destinations.at(i)), "the " + names.at(i).toUtf8() + " itself");
                EXPECT_EQ(FS::exists(members.at(i).source), c.isCopy);
            }
        } else {
            EXPECT_EQ(outcome.kind, MoveJournal::Outcome::Kind::nothingMoved);
            EXPECT_TRUE(FS::exists(members.at(1).source));
        }
        // Nothing is made again where the folder was.
        EXPECT_FALSE(FS::exists(folder));
    }
}

namespace {

// Where one member's file stood when the program stopped.
enum class State {
    arrived,        // moved: only the destination; copied: both, equal
    notStarted,     // only the source
    bothGone,       // neither
    nameHeld,       // source there, and an older, larger, other file at the destination
    otherAtName,    // source gone, another file at the destination (created after the journal)
    halfWritten,    // source there, a shorter copy made after the journal
    completeCopy,   // source there, an equal copy made after the journal
    copyWithoutSource, // an equal copy there, the source gone
    newcomerAtSource, // arrived (a copy: an equal copy there), and another file put at the source since
    shorterOther,   // source there, a shorter file made after the journal that is no part of it
    sameSizeOther,  // source there, another file of its size made after the journal
    olderStart,     // source there, an older file at the destination that begins like it
    changedAtSource,  // not started, and the user added to its file since
    replacedAtSource, // not started, and the user put another file of its name in its place
};

// Where each member's own file is to stand afterwards.
enum class Ends { atSource, atDestination, atBoth, nowhere };

struct Member {
    State state;
    Ends ends;
    bool otherFileStays = false; // the foreign file at the destination is untouched
};

struct Case {
    const char* name;
    bool isCopy;
    bool acrossFileSystems;
    QList<Member> members;
    MoveJournal::Outcome::Kind outcome;
    const char* reason;  // "" when none is reported
    int trashed;
};

QByteArray ours(int i)
{
    return "member " + QByteArray::number(i) + " contents";
}

const QByteArray foreign = "somebody else's much longer file";
const QByteArray added = " and a line the user added";

// The member's file as it is to be found afterwards: as the user left it.
QByteArray ownBytes(State state, int i)
{
    return state == State::changedAtSource ? ours(i) + added : state == State::replacedAtSource ? foreign : ours(i);
}
const QByteArray shortForeign = "a note";

// As long as the member's own file, and not it.
QByteArray sameSize(int i)
{
    return ours(i).toUpper();
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Resolve : public ::testing::TestWithParam<Case> { };

TEST_P(Resolve, BringsTheSetToOneEnd)
{
    const Case& c = GetParam();
    TempDir dir;
    const auto shm = c.acrossFileSystems ? TestSupport::folderOnOtherFileSystem(dir.path()) : nullptr;
    if (c.acrossFileSystems && !shm)
        GTEST_SKIP() << "no second file system of the test's own";
    const QString destRoot = shm ? shm->path() : dir.filePath(s("dest"));
    const QDateTime writtenAt = QDateTime::currentDateTimeUtc().addSecs(-5);

    QList<MoveJournal::Member> members;
    for (qsizetype i = 0; i < c.members.size(); ++i) {
        const QString name = s("IMG_") + QString::number(i) + s(".jpg");
        const QString source = dir.filePath(s("in/") + name);
        const QString destination = destRoot + s("/Photos/") + name;
        dir.write(s("in/") + name, ours(int(i)));
        members.append({ source, destination });
    }
    const MoveJournal journal = MoveJournal::make(members, c.isCopy, s("Photos"), {}, s("S"), false, writtenAt);

    // Now the disk as the crash left it.
    for (qsizetype i = 0; i < c.members.size(); ++i) {
        const MoveJournal::Member& m = journal.members.at(i);
        QDir().mkpath(destRoot + s("/Photos"));
        const auto place = [&](const QByteArray& contents) {
            QFile f(m.destination);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            f.write(contents);
        };
        switch (c.members.at(i).state) {
        case State::arrived:
            if (c.isCopy) {
                place(ours(int(i)));
            } else {
                ASSERT_TRUE(Sorter::moveItemExactly(m.source, m.destination).ok());
            }
            break;
        case State::notStarted:
            break;
        case State::bothGone:
            QFile::remove(m.source);
            break;
        case State::nameHeld:
            // Older than the journal: a birth time cannot be set, so the
            // journal is dated after it instead (below).
            place(foreign);
            break;
        case State::otherAtName:
            QFile::remove(m.source);
            place(foreign);
            break;
        case State::copyWithoutSource:
            place(ours(int(i)));
            QFile::remove(m.source);
            break;
        case State::newcomerAtSource:
            if (c.isCopy) {
                place(ours(int(i)));
                QFile::remove(m.source);
            } else {
                ASSERT_TRUE(Sorter::moveItemExactly(m.source, m.destination).ok());
            }
            dir.write(m.source.mid(dir.path().size() + 1), foreign);
            break;
        case State::halfWritten:
            place(ours(int(i)).left(4));
            break;
        case State::completeCopy:
            place(ours(int(i)));
            break;
        case State::shorterOther:
            place(shortForeign);
            break;
        case State::sameSizeOther:
            place(sameSize(int(i)));
            break;
        case State::olderStart:
            place(ours(int(i)).left(4));
            break;
        case State::changedAtSource: {
            QFile f(m.source);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(added);
            break;
        }
        case State::replacedAtSource:
            QFile::remove(m.source);
            dir.write(m.source.mid(dir.path().size() + 1), foreign);
            break;
        }
    }
    MoveJournal resolved = journal;
    const bool heldName = std::any_of(c.members.begin(), c.members.end(),
                                      [](const Member& m) { return m.state == State::nameHeld || m.state == State::olderStart; });
    if (heldName)
        resolved.writtenAt = QDateTime::currentDateTimeUtc().addSecs(5); // every file there predates it

    QStringList trashed;
    const MoveJournal::Outcome outcome = resolved.resolve([&](const QString& path) { trashed.append(path); });

    EXPECT_EQ(outcome.kind, c.outcome);
    EXPECT_EQ(outcome.reason, s(c.reason));
    EXPECT_EQ(trashed.size(), c.trashed);
    if (c.outcome == MoveJournal::Outcome::Kind::finished) {
        QStringList destinations;
        for (const auto& m : journal.members)
            destinations.append(m.destination);
        EXPECT_EQ(outcome.destinations, destinations);
        // Moved or copied as the user left it, and said so: no date is to go into it.
        QList<bool> changed;
        for (const Member& m : c.members)
            changed.append(m.state == State::changedAtSource || m.state == State::replacedAtSource);
        EXPECT_EQ(outcome.changed, changed);
    }
    for (qsizetype i = 0; i < c.members.size(); ++i) {
        const MoveJournal::Member& m = journal.members.at(i);
        const Member& expected = c.members.at(i);
        const bool atSource = readAll(m.source) == ownBytes(c.members.at(i).state, int(i));
        const bool atDestination = readAll(m.destination) == ownBytes(c.members.at(i).state, int(i));
        SCOPED_TRACE(i);
        switch (expected.ends) {
        case Ends::atSource:
            EXPECT_TRUE(atSource);
            EXPECT_FALSE(atDestination);
            break;
        case Ends::atDestination:
            EXPECT_FALSE(atSource);
            EXPECT_TRUE(atDestination);
            break;
        case Ends::atBoth:
            EXPECT_TRUE(atSource);
            EXPECT_TRUE(atDestination);
            break;
        case Ends::nowhere:
            EXPECT_FALSE(atSource);
            EXPECT_FALSE(atDestination);
            break;
        }
        if (c.members.at(i).state == State::newcomerAtSource) {
            EXPECT_EQ(readAll(m.source), foreign) << "the newcomer was touched";
        }
        if (expected.otherFileStays) {
            EXPECT_EQ(readAll(m.destination), expected.state == State::shorterOther ? shortForeign
                                              : expected.state == State::sameSizeOther ? sameSize(int(i))
                                              : expected.state == State::olderStart    ? ours(int(i)).left(4)
                                                                                       : foreign);
        }
    }
}

using K = MoveJournal::Outcome::Kind;
using S = State;
using E = Ends;

const Case cases[] = {
    { "noMembers", false, false, {}, K::nothingMoved, "", 0 },
    { "moveAllArrived", false, false, { { S::arrived, E::atDestination }, { S::arrived, E::atDestination } }, K::finished, "", 0 },
    { "copyAllComplete", true, false, { { S::arrived, E::atBoth }, { S::arrived, E::atBoth } }, K::finished, "", 0 },
    { "moveFinishesTheRest", false, false, { { S::arrived, E::atDestination }, { S::notStarted, E::atDestination } }, K::finished, "", 0 },
    { "copyFinishesTheRest", true, false, { { S::arrived, E::atBoth }, { S::notStarted, E::atBoth } }, K::finished, "", 0 },
    { "moveNothingStarted", false, false, { { S::notStarted, E::atSource }, { S::notStarted, E::atSource } }, K::nothingMoved, "", 0 },
    { "nameHeldPutsBack", false, false, { { S::arrived, E::atSource }, { S::nameHeld, E::atSource, true } }, K::putBack, "IMG_1.jpg was taken in Photos.", 0 },
    // Another file under the journaled name is never taken for the member.
    { "otherFileAtNameIsNotOurs", false, false, { { S::arrived, E::atSource }, { S::otherAtName, E::nowhere, true } }, K::putBack, "IMG_1.jpg was taken in Photos.", 0 },
    { "otherFileAtNameAlone", false, false, { { S::otherAtName, E::nowhere, true } }, K::nothingMoved, "", 0 },
    { "bothGonePutsBack", false, false, { { S::arrived, E::atSource }, { S::bothGone, E::nowhere } }, K::putBack, "IMG_1.jpg was no longer there.", 0 },
    // A whole copy whose original was taken away since is the set's own: the
    // set is finished and recorded, no copy left without a record.
    // A file put at a source since is another's: left alone, the member
    // finished where it arrived.
    { "moveNewcomerAtSourceLeftAlone", false, false, { { S::newcomerAtSource, E::atDestination }, { S::notStarted, E::atDestination } }, K::finished, "", 0 },
    { "copyNewcomerAtSourceLeftAlone", true, false, { { S::newcomerAtSource, E::atDestination }, { S::notStarted, E::atBoth } }, K::finished, "", 0 },
    // A file the user changed, or put in its place, before its move began
    // goes on with its set as it is: a move or copy writes nothing into it.
    // Alone, it had not begun: nothing moves.
    { "moveTheChangedRest", false, false, { { S::arrived, E::atDestination }, { S::changedAtSource, E::atDestination } }, K::finished, "", 0 },
    { "moveTheReplacedRest", false, false, { { S::arrived, E::atDestination }, { S::replacedAtSource, E::atDestination } }, K::finished, "", 0 },
    { "copyTheChangedRest", true, false, { { S::arrived, E::atBoth }, { S::changedAtSource, E::atBoth } }, K::finished, "", 0 },
    { "moveTheChangedRestAcross", false, true, { { S::arrived, E::atDestination }, { S::changedAtSource, E::atDestination } }, K::finished, "", 0 },
    { "changedAloneNothingMoved", false, false, { { S::changedAtSource, E::atSource } }, K::nothingMoved, "", 0 },
    { "copySourceGone", true, false, { { S::arrived, E::atBoth }, { S::copyWithoutSource, E::atDestination } }, K::finished, "", 0 },
    { "firstReasonWins", false, false, { { S::bothGone, E::nowhere }, { S::arrived, E::atSource }, { S::nameHeld, E::atSource, true } }, K::putBack, "IMG_0.jpg was no longer there.", 0 },
    { "copyHalfWrittenTrashed", true, false, { { S::halfWritten, E::atSource } }, K::nothingMoved, "", 1 },
    { "copyHalfWrittenThenFinished", true, false, { { S::arrived, E::atBoth }, { S::halfWritten, E::atBoth } }, K::finished, "", 1 },
    { "moveHalfWrittenAcross", false, true, { { S::halfWritten, E::atSource } }, K::nothingMoved, "", 1 },
    // A copy that was complete is the finished move, never a copy for the Trash.
    { "moveCompleteCopyAcross", false, true, { { S::completeCopy, E::atDestination } }, K::finished, "", 0 },
    { "moveAcrossFinishes", false, true, { { S::arrived, E::atDestination }, { S::notStarted, E::atDestination } }, K::finished, "", 0 },
    // On one file system a move is a rename: a shorter file there is not ours.
    // A shorter file is a cut-short copy only when its bytes begin the source.
    { "copyShorterOtherFileKept", true, false, { { S::shorterOther, E::atSource, true } }, K::nothingMoved, "", 0 },
    { "moveShorterOtherFileAcrossKept", false, true, { { S::arrived, E::atSource }, { S::shorterOther, E::atSource, true } }, K::putBack, "IMG_1.jpg was taken in Photos.", 0 },
    { "moveShorterFileSameDiskKept", false, false, { { S::arrived, E::atSource }, { S::halfWritten, E::atSource } }, K::putBack, "IMG_1.jpg was taken in Photos.", 0 },
    // A file of the source's size is the finished copy of a move only when it
    // holds the source's bytes: the source is never removed for another file.
    { "moveSameSizeOtherFileKept", false, false, { { S::arrived, E::atSource }, { S::sameSizeOther, E::atSource, true } }, K::putBack, "IMG_1.jpg was taken in Photos.", 0 },
    { "moveSameSizeOtherFileAcrossKept", false, true, { { S::sameSizeOther, E::atSource, true } }, K::nothingMoved, "", 0 },
    // A file that was there before the journal was written is no copy of
    // this set, however its bytes begin.
    { "copyOlderFileThatBeginsLikeTheSourceKept", true, false, { { S::olderStart, E::atSource, true } }, K::nothingMoved, "", 0 },
    { "moveOlderFileThatBeginsLikeTheSourceAcrossKept", false, true, { { S::olderStart, E::atSource, true } }, K::nothingMoved, "", 0 },
};

INSTANTIATE_TEST_SUITE_P(CrashStates, Resolve, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace

// An undo is journaled in the same folder; a move's journal is written as
// before, without the undo's key, and an undo form that does not read
// (members and records of different numbers) spoils its journal.
TEST(MoveJournalFile, TheJournalOfAnUndoReadsBackAndAMoveKeepsItsForm)
{
    TempDir dir;
    const QString folder = dir.filePath(s("store-pending"));
    const QString sorted = dir.write(s("Pictures/a.jpg"), "12345");
    MoveJournal move = sample(sorted, dir.filePath(s("Downloads/a.jpg")));
    EXPECT_FALSE(QJsonDocument::fromJson(move.encoded()).object().contains(s("undo")));

    MoveJournal undo = move;
    undo.id = MoveJournal::make().id;
    undo.undo = MoveJournal::Undo { MoveJournal::Undo::Kind::move, MoveJournal::Undo::Step::dates,
                                    { s("6F9619FF-8B86-D011-B42D-00CF4FC964FF") },
                                    { dir.filePath(s("Downloads/.tidewren-undo-X-a.jpg")) },
                                    { *Platform::FolderBookmark::make(dir.filePath(s("Pictures"))) } };
    ASSERT_TRUE(move.write(folder).ok());
    ASSERT_TRUE(undo.write(folder).ok());
    QList<MoveJournal> expected { move, undo };
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(MoveJournal::pending(folder), expected);

    MoveJournal spoilt = undo;
    spoilt.id = MoveJournal::make().id;
    spoilt.undo->records.append(s("another"));
    ASSERT_TRUE(spoilt.write(folder).ok());
    EXPECT_EQ(MoveJournal::pending(folder).size(), 2);
    EXPECT_TRUE(FS::exists(folder + QLatin1Char('/') + spoilt.id + s(".json")));
}
