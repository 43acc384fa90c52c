// What the chain records for each way a planned set can end: moved, renamed on
// a collision, skipped as already filed, offline or failed, kept in place, or
// a photo set moving together.

#include "tests/sort/RecordFixture.h"

#include "engine/FileTags.h"
#include "engine/Text.h"

#include <QDir>
#include <QImage>

using namespace SortTest;
using namespace std::chrono_literals;
using Sort::SortEngine;

namespace {

// A folder "In" with one rule for an extension, its file dropped and sorted.
struct OneFile {
    EngineFixture f;
    Store::WatchedFolder* folder = nullptr;
    Store::Rule* rule = nullptr;
    QString source;
    QString out;

    // The folder and the rule are in the store before the engine is made, so it starts out with
    // both. Without a destination, files go to Out, beside In.
    OneFile(const QString& action, const QString& destination = QString())
    {
        folder = f.addFolder(QStringLiteral("In"));
        out = destination.isEmpty() ? f.dir.filePath(QStringLiteral("Out")) : destination;
        rule = f.addRule(folder, QStringLiteral("Reports"), QStringLiteral("pdf"), out, action);
        f.makeEngine();
    }

    // Takes a file through the two steps a sort needs: the scan finds it and leaves a waiting
    // record, then two seconds on the test clock let it settle and its set is carried out.
    // Whatever should stand in Out has to be written before this call.
    void drop(const QString& name, const QByteArray& bytes)
    {
        source = f.dir.write(QStringLiteral("In/") + name, bytes);
        f.scan(folder);
        f.advance(2s);
    }
    // Looked up anew by the path the file was dropped at, even after it has moved. Null when no
    // record was left, which statusOf shows as "(none)".
    Store::MoveRecord* record() { return f.recordOf(source); }
};

} // namespace

// The file in the way has other bytes, so this is a collision and not an identical copy. Numbering
// begins at 2: the newcomer becomes Report 2.pdf, and the older file keeps its name and its bytes.
TEST(SortEngineOutcome, NameCollisionIsMovedUnderTheNextNumberWithANote)
{
    OneFile t(QStringLiteral("move"));
    t.f.dir.write(QStringLiteral("Out/Report.pdf"), "another report");
    t.drop(QStringLiteral("Report.pdf"), "this report");
    Store::MoveRecord* r = t.record();
    ASSERT_TRUE(r);
    EXPECT_EQ(statusOf(r), QStringLiteral("moved/"));
    EXPECT_EQ(r->destinationPath(), t.out + QStringLiteral("/Report 2.pdf"));
    EXPECT_EQ(r->note(), QStringLiteral("Renamed to Report 2.pdf, Report.pdf already existed"));
    EXPECT_EQ(TestSupport::readAll(t.out + QStringLiteral("/Report.pdf")), QByteArray("another report"));
    EXPECT_EQ(TestSupport::readAll(t.out + QStringLiteral("/Report 2.pdf")), QByteArray("this report"));
}

// A move with the setting absent behaves as with it on: the file stays and its record says why.
// With the setting off it is moved and counted. Copying bytes that are already there leaves no
// record and counts nothing, with the setting on or off.
TEST(SortEngineOutcome, IdenticalCopyAlreadyFiled)
{
    struct Case {
        const char* action;
        std::optional<bool> skipIdentical; // none: the setting is absent
        const char* status;                // "(none)": no record is left
        bool sourceStays;
        int counted;
    };
    const Case cases[] = {
        { "move", std::nullopt, "skipped/alreadyFiled", true, 0 },
        { "move", true, "skipped/alreadyFiled", true, 0 },
        { "move", false, "moved/", false, 1 },
        { "copy", true, "(none)", true, 0 },
        { "copy", false, "(none)", true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " skip.identical " + (c.skipIdentical ? (*c.skipIdentical ? "on" : "off") : "absent"));
        OneFile t(QString::fromUtf8(c.action));
        // The engine already exists here, so the cases also show that the setting is read when a
        // file is sorted and not only once at the start.
        if (c.skipIdentical)
            t.f.settings->setBool(QStringLiteral("skip.identical"), *c.skipIdentical);
        // Report 3.pdf is not the name the dropped file would take, so the copy can only be found
        // by its contents. Report.pdf stays free, and the case that does move meets no collision.
        t.f.dir.write(QStringLiteral("Out/Report 3.pdf"), "same bytes");
        t.drop(QStringLiteral("Report.pdf"), "same bytes");
        EXPECT_EQ(statusOf(t.record()), QString::fromUtf8(c.status));
        EXPECT_EQ(QFile::exists(t.source), c.sourceStays);
        EXPECT_EQ(t.f.engine->sortedFiles(), c.counted);
        EXPECT_TRUE(QDir(t.f.engine->journalFolder()).entryList(QDir::Files).isEmpty());
        if (QString::fromUtf8(c.status) == QLatin1String("skipped/alreadyFiled")) {
            EXPECT_EQ(t.record()->destinationPath(), t.out + QStringLiteral("/Report 3.pdf"));
            EXPECT_EQ(t.record()->note(), QStringLiteral("An identical copy is already in Out."));
            // Not offered again.
            t.f.scan(t.folder);
            t.f.advance(2s);
            EXPECT_EQ(statusOf(t.record()), QStringLiteral("skipped/alreadyFiled"));
        }
        EXPECT_TRUE(t.f.notifier.posts.isEmpty() || c.counted > 0);
    }
}

// The halves differ in whether the file's number enters the handled set. A number left out is
// taken up again by a later scan, which suits a volume that may come back; a number in the set is
// passed by, so the failure is not repeated.
TEST(SortEngineOutcome, OfflineDestinationIsRetriedAFailedOneIsNot)
{
    {   // A volume that is not mounted.
        OneFile t(QStringLiteral("move"), QStringLiteral("/mnt/tidewren-test-no-volume/Reports"));
        t.drop(QStringLiteral("Report.pdf"), "report");
        Store::MoveRecord* r = t.record();
        EXPECT_EQ(statusOf(r), QStringLiteral("skipped/destinationOffline"));
        EXPECT_EQ(r->destinationPath(), QStringLiteral("/mnt/tidewren-test-no-volume/Reports/Report.pdf"));
        EXPECT_FALSE(r->note().isEmpty());
        EXPECT_TRUE(QFile::exists(t.source));
        // The sort must not make the missing mount folder: files put there would land on the disk
        // below the mount point and be hidden once a volume is mounted over it.
        EXPECT_FALSE(QFile::exists(QStringLiteral("/mnt/tidewren-test-no-volume")));
        EXPECT_FALSE(t.f.engine->handledSet(*t.folder).contains(*Engine::Sorter::fileNumber(t.source)));
        EXPECT_TRUE(t.f.engine->problemRecheckRunning());
    }
    {   // A destination that cannot be made: a file stands where its folder would be.
        OneFile t(QStringLiteral("move"));
        t.f.dir.write(QStringLiteral("Out"), "a file, not a folder");
        t.drop(QStringLiteral("Report.pdf"), "report");
        Store::MoveRecord* r = t.record();
        EXPECT_EQ(statusOf(r), QStringLiteral("skipped/moveFailed"));
        EXPECT_FALSE(r->note().isEmpty());
        EXPECT_TRUE(QFile::exists(t.source));
        EXPECT_TRUE(t.f.engine->handledSet(*t.folder).contains(*Engine::Sorter::fileNumber(t.source)));
        EXPECT_FALSE(t.f.engine->problemRecheckRunning());
        // Stays handled: a later scan does not retry it.
        t.f.scan(t.folder);
        t.f.advance(2s);
        EXPECT_EQ(statusOf(r), QStringLiteral("skipped/moveFailed"));
    }
}

TEST(SortEngineOutcome, CopyKeepsTheOriginalAndSaysWhere)
{
    OneFile t(QStringLiteral("copy"));
    t.drop(QStringLiteral("Report.pdf"), "report");
    Store::MoveRecord* r = t.record();
    EXPECT_EQ(statusOf(r), QStringLiteral("moved/"));
    EXPECT_TRUE(r->isCopy());
    EXPECT_EQ(r->note(), QStringLiteral("Copied. The original stays in In."));
    // Zero stands for no moved file: the original kept its place and its number, and the copy in
    // Out is a new file.
    EXPECT_EQ(r->movedFileID(), 0);
    EXPECT_TRUE(QFile::exists(t.source));
    EXPECT_TRUE(QFile::exists(t.out + QStringLiteral("/Report.pdf")));
}

TEST(SortEngineOutcome, KeepRules)
{
    {   // Nothing to do: the waiting record goes, nothing is counted.
        OneFile t(QStringLiteral("keep"));
        t.drop(QStringLiteral("Report.pdf"), "report");
        EXPECT_EQ(t.record(), nullptr);
        EXPECT_EQ(t.f.engine->sortedFiles(), 0);
        EXPECT_TRUE(QFile::exists(t.source));
    }
    {   // A rename: a journal-backed file job in the same folder.
        OneFile t(QStringLiteral("keep"));
        // {name} is replaced by the file name without its extension, which is put back at the end:
        // Report.pdf becomes Scan Report.pdf.
        t.rule->setRenamePattern(QStringLiteral("Scan {name}"));
        t.f.store->save();
        t.drop(QStringLiteral("Report.pdf"), "report");
        Store::MoveRecord* r = t.record();
        ASSERT_TRUE(r);
        EXPECT_EQ(statusOf(r), QStringLiteral("moved/"));
        EXPECT_EQ(r->destinationPath(), t.f.dir.filePath(QStringLiteral("In/Scan Report.pdf")));
        EXPECT_FALSE(QFile::exists(t.source));
        // The renamed file is handled: the next scan passes it by.
        t.f.scan(t.folder);
        t.f.advance(2s);
        // The new name still ends in pdf and so still fits the rule. Were its number not in the
        // handled set, this scan could take it for a new file and rename it once more, to Scan
        // Scan Report.pdf.
        EXPECT_EQ(t.f.records().size(), 1);
    }
    {   // Tags only: worked on in place, recorded with equal paths, no journal.
        OneFile t(QStringLiteral("keep"));
        t.rule->setTagsRaw(QStringLiteral("work, Invoices"));
        t.f.store->save();
        t.drop(QStringLiteral("Report.pdf"), "report");
        Store::MoveRecord* r = t.record();
        ASSERT_TRUE(r);
        EXPECT_EQ(statusOf(r), QStringLiteral("moved/"));
        EXPECT_EQ(r->destinationPath(), t.source);
        // Tags are kept in user attributes, which some file systems lack. GTEST_SKIP leaves the
        // whole test, so this block stands last; the checks above it have already run by then.
        if (Engine::FileTags::read(t.source).isEmpty())
            GTEST_SKIP() << "this file system keeps no user attributes";
        EXPECT_EQ(r->tagsAdded(), QStringLiteral("work,Invoices"));
        EXPECT_EQ(t.f.engine->sortedFiles(), 1);
    }
}

// The rule names only jpg, yet the raw file and the sidecar go along because they share the base
// name IMG_1. One record stands for the set while it waits; after the move each file has its own.
TEST(SortEngineOutcome, PhotoSetMovesTogetherWithOneSetIdentifier)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("Camera"));
    const QString photos = f.dir.filePath(QStringLiteral("Photos"));
    f.addRule(folder, QStringLiteral("Photos"), QStringLiteral("jpg"), photos);
    f.makeEngine();
    f.dir.write(QStringLiteral("Photos/IMG_1.JPG"), "an older shot"); // the set gets one shared number
    const QString jpg = f.dir.write(QStringLiteral("Camera/IMG_1.JPG"), "jpeg");
    const QString raw = f.dir.write(QStringLiteral("Camera/IMG_1.ARW"), "raw");
    const QString xmp = f.dir.write(QStringLiteral("Camera/IMG_1.xmp"), "sidecar");
    f.scan(folder);
    EXPECT_EQ(f.records().size(), 1) << "only the lead waits with a record";
    f.advance(2s);

    ASSERT_EQ(f.records().size(), 3);
    const QString setID = f.recordOf(jpg)->setID();
    EXPECT_FALSE(setID.isEmpty());
    QStringList destinations;
    for (const QString& source : { jpg, raw, xmp }) {
        Store::MoveRecord* r = f.recordOf(source);
        ASSERT_TRUE(r) << source.toStdString();
        EXPECT_EQ(statusOf(r), QStringLiteral("moved/"));
        EXPECT_EQ(r->setID(), setID);
        destinations.append(Engine::Text::lastComponent(r->destinationPath()));
    }
    // Only IMG_1.JPG is taken in Photos, but all three files get the number 2. Numbering them
    // singly would give IMG_1 2.JPG beside IMG_1.ARW, and the set would no longer share a base
    // name.
    EXPECT_EQ(destinations,
              (QStringList { QStringLiteral("IMG_1 2.JPG"), QStringLiteral("IMG_1 2.ARW"), QStringLiteral("IMG_1 2.xmp") }));
    EXPECT_EQ(f.engine->sortedFiles(), 3);
    EXPECT_EQ(f.notifier.sounds, 1);
    // Notifications are held until 1.5 seconds after the last set, so that a burst gives one post.
    // The whole set makes a single note, which carries the photo's name from before the move,
    // without the number.
    f.advance(1500ms);
    ASSERT_EQ(f.notifier.posts.size(), 1);
    ASSERT_EQ(f.notifier.posts.first().size(), 1);
    EXPECT_EQ(f.notifier.posts.first().first().fileName, QStringLiteral("IMG_1.JPG"));
}

TEST(SortEngineOutcome, WithoutPhotoSetsTwinsAreSortedApart)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("Camera"));
    f.addRule(folder, QStringLiteral("Photos"), QStringLiteral("jpg"), f.dir.filePath(QStringLiteral("Photos")));
    // With sets off each file is planned for itself: the jpg rule moves the photo, while the raw
    // file, which no rule fits, is recorded as skipped and stays.
    f.settings->setBool(QStringLiteral("photo.sets"), false);
    f.makeEngine();
    const QString jpg = f.dir.write(QStringLiteral("Camera/IMG_2.JPG"), "jpeg");
    const QString raw = f.dir.write(QStringLiteral("Camera/IMG_2.ARW"), "raw");
    f.scan(folder);
    EXPECT_EQ(f.records().size(), 2) << "each file waits with a record of its own";
    f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(jpg)), QStringLiteral("moved/"));
    EXPECT_TRUE(f.recordOf(jpg)->setID().isEmpty());
    EXPECT_EQ(statusOf(f.recordOf(raw)), QStringLiteral("skipped/noRule"));
    EXPECT_TRUE(QFile::exists(raw));
}

TEST(SortEngineOutcome, MovedIntoAnotherWatchedFolderIsHandledThere)
{
    EngineFixture f;
    Store::WatchedFolder* downloads = f.addFolder(QStringLiteral("Downloads"));
    Store::WatchedFolder* documents = f.addFolder(QStringLiteral("Documents"));
    f.addRule(downloads, QStringLiteral("PDFs"), QStringLiteral("pdf"), f.dir.filePath(QStringLiteral("Documents/PDF")));
    f.makeEngine();
    const QString source = f.dir.write(QStringLiteral("Downloads/a.pdf"), "pdf");
    f.scan(downloads);
    f.advance(2s);
    const QString moved = f.dir.filePath(QStringLiteral("Documents/PDF/a.pdf"));
    ASSERT_TRUE(QFile::exists(moved));
    // The moved file now lies inside Documents as well, so its number is in that folder's handled
    // set before Documents is ever scanned here. Otherwise a scan could take it for a new arrival
    // and sort it again.
    EXPECT_TRUE(f.engine->handledSet(*documents).contains(*Engine::Sorter::fileNumber(moved)));
    EXPECT_EQ(f.recordOf(moved), nullptr);
    Q_UNUSED(source);
}

TEST(SortEngineOutcome, MissingPhotoDateIsFilledFromTheNameAndNoted)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("Camera"));
    const QString photos = f.dir.filePath(QStringLiteral("Photos"));
    Store::Rule* rule = f.addRule(folder, QStringLiteral("Photos"), QStringLiteral("jpg"), photos);
    rule->setDateSourceRaw(QStringLiteral("taken"));
    rule->setFillsMissingDate(true);
    f.store->save();
    f.makeEngine();
    // A real JPEG is needed, since the fill rewrites the photo itself, and QImage stores no date
    // taken in it. The date then comes from the name: 20240315_101500 reads as 15 March 2024,
    // 10:15:00.
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString source = f.dir.filePath(QStringLiteral("Camera/IMG_20240315_101500.jpg"));
    ASSERT_TRUE(image.save(source, "JPEG"));
    f.scan(folder);
    f.advance(2s);

    Store::MoveRecord* r = f.recordOf(source);
    ASSERT_TRUE(r);
    EXPECT_EQ(statusOf(r), QStringLiteral("moved/"));
    EXPECT_TRUE(r->note().startsWith(QStringLiteral("Date filled in from the file name: "))) << r->note().toStdString();
    ASSERT_TRUE(r->dateFillDone().has_value());
    EXPECT_FALSE(r->dateFillDone()->writtenDigest.isEmpty());
    // The photo was rewritten before it was recorded: the record knows the
    // number of the file as it now is, so undo does not take it for another.
    EXPECT_EQ(r->movedFileID(), static_cast<qint64>(*Engine::Sorter::fileNumber(r->destinationPath())));
    EXPECT_FALSE(r->movedAgain());
    EXPECT_EQ(f.engine->sortedFiles(), 1);

    // The fill's note goes with the set's journal once the records are
    // committed, while the program runs.
    f.advance(1s);
    // The folder is listed only after the removals have ended, so one still under way cannot leave
    // a name behind in the list.
    waitForRemovals(f.engine->bookkeeping());
    EXPECT_EQ(namesIn(f.engine->journalFolder()), QStringList());
}
