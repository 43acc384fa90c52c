// Recovery at start of the date fills a stop cut short or left behind: a
// photo whose fill never ended is dated at its destination as its rule
// asks, or its record says why not; a dated photo keeps its original named
// on a record of its own, and a start never deletes a backup that may hold
// the only original; a roll-back stopped half-way leaves no hidden copy.

#include "tests/sort/RecordFixture.h"
#include "tests/support/RecordTruth.h"

#include "engine/DateFill.h"
#include "engine/DateFillSteps.h"
#include "engine/FillNote.h"
#include "engine/ImageMetadata.h"
#include "engine/MoveJournal.h"
#include "platform/FileSystem.h"

#include <QDirIterator>
#include <QImage>
#include <QTimeZone>
#include <QUuid>

using namespace SortTest;

namespace {

namespace FS = Platform::FileSystem;

const QString kName = QStringLiteral("IMG_20230615_123456.jpg");
const QDateTime kDate(QDate(2023, 6, 15), QTime(12, 34, 56), Qt::UTC);
const QString kText = QStringLiteral("Date filled in from the file name: 15 June 2023.");

// A dateless photo sorted from Downloads into Pictures by a rule that fills
// in a missing date, stopped before its History was written: its journal on
// disk, the photo at its destination as it arrived.
struct StoppedSort {
    explicit StoppedSort(bool knownPlaces = true)
    {
        Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
        // Without a rule into Pictures the journal names a place the program
        // does not move files to.
        if (knownPlaces)
            fx.addRule(downloads, QStringLiteral("Pictures"), QStringLiteral("jpg"), pictures);
        engine = &fx.makeEngine();
        QImage image(96, 64, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) % 256));
        EXPECT_TRUE(image.save(source, "JPEG"));
        original = TestSupport::readAll(source);
        journal = Engine::MoveJournal::make({ { source, destination } }, false, QStringLiteral("Pictures"), {},
                                            QStringLiteral("SET-1"), false, QDateTime::currentDateTimeUtc());
        journal.fillDateMs = kDate.toMSecsSinceEpoch();
        journal.fillText = kText;
        EXPECT_TRUE(journal.write(engine->journalFolder()).ok());
        EXPECT_TRUE(Engine::Sorter::moveItemExactly(source, destination).ok());
    }

    // The fill as the sort does it, its note kept beside the journal.
    Engine::FillNote fill(const QString& path)
    {
        Engine::DateFill::Keeping keeping;
        keeping.noteFolder = engine->journalFolder();
        keeping.text = kText;
        EXPECT_TRUE(Engine::DateFill::fill(path, kDate, engine->dateBackupFolder(), QTimeZone::utc(), keeping).ok());
        const QList<Engine::FillNote> notes = Engine::FillNote::pending(engine->journalFolder());
        EXPECT_EQ(notes.size(), 1);
        return notes.value(0);
    }

    // Recovery as the start runs it, its journals and notes gone once committed.
    void start()
    {
        engine->recovery().recoverJournal();
        engine->recovery().cleanUpLeftovers();
        waitForRemovals(engine->bookkeeping());
    }

    Store::MoveRecord* movedRecordAt(const QString& path)
    {
        for (Store::MoveRecord* record : fx.records())
            if (record->status() == Store::MoveStatus::moved && record->destinationPath() == path)
                return record;
        return nullptr;
    }

    QStringList hiddenIn(const QString& folder) const
    {
        QStringList hidden;
        for (const QString& name : namesIn(folder))
            if (name.startsWith(QLatin1Char('.')))
                hidden.append(name);
        return hidden;
    }

    EngineFixture fx;
    QString pictures = fx.dir.makeFolder(QStringLiteral("Pictures"));
    QString source = fx.dir.filePath(QStringLiteral("Downloads/") + kName);
    QString destination = pictures + QLatin1Char('/') + kName;
    Sort::SortEngine* engine = nullptr;
    QByteArray original;
    Engine::MoveJournal journal;
};

// A hidden file beside the photo, named as the fill names its copy.
QString hiddenCopyBeside(const QString& photo, const QString& prefix, const QByteArray& bytes)
{
    const QString path = QFileInfo(photo).absolutePath() + QLatin1Char('/') + prefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-') + kName;
    writeAt(path, bytes);
    return path;
}

} // namespace

// Stopped before its fill began, in the middle of it, or once the dated
// copy was noted and had not yet taken the photo's place: the start dates
// the photo where it stands, its record names the fill and its backup, and
// Undo puts the original bytes back.
TEST(FillRecovery, AFillTheStopCutShortIsDoneAtTheNextStart)
{
    enum class Stop { beforeTheFill, withTheCopyHalfMade, withTheDatedCopyNoted };
    for (const Stop stop : { Stop::beforeTheFill, Stop::withTheCopyHalfMade, Stop::withTheDatedCopyNoted }) {
        SCOPED_TRACE(static_cast<int>(stop));
        StoppedSort sort;
        if (stop != Stop::beforeTheFill) {
            Engine::FillNote note = Engine::FillNote::make(sort.destination);
            note.dateMs = kDate.toMSecsSinceEpoch();
            note.text = kText;
            note.backupPath = sort.engine->dateBackupFolder() + QStringLiteral("/B-") + kName;
            writeAt(note.backupPath, sort.original);
            note.copyPath = hiddenCopyBeside(sort.destination, QStringLiteral(".tidewren-"), sort.original.left(100));
            if (stop == Stop::withTheDatedCopyNoted) {
                note.datedSize = FS::stat(note.copyPath)->size;
                note.datedNumber = FS::fileNumber(note.copyPath);
            }
            ASSERT_TRUE(note.write(sort.engine->journalFolder()).ok());
        }

        sort.start();

        Store::MoveRecord* record = sort.movedRecordAt(sort.destination);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->note(), QStringLiteral("Finished after Tidewren was stopped. ") + kText);
        const auto done = record->dateFillDone();
        ASSERT_TRUE(done && done->wroteInside && done->backupPath);
        EXPECT_EQ(TestSupport::readAll(*done->backupPath), sort.original);
        EXPECT_EQ(Engine::DateFill::fileDigest(sort.destination), done->writtenDigest);
        EXPECT_TRUE(Engine::ImageMetadata::read(sort.destination).dateTaken.has_value());
        EXPECT_EQ(record->movedFileID(), static_cast<qint64>(*FS::fileNumber(sort.destination)));
        EXPECT_EQ(sort.hiddenIn(sort.pictures), QStringList());
        EXPECT_EQ(namesIn(sort.engine->journalFolder()), QStringList()) << "journals or notes left";
        EXPECT_EQ(namesIn(sort.engine->dateBackupFolder()), QStringList { QFileInfo(*done->backupPath).fileName() });

        EXPECT_TRUE(undoAndSettle(*sort.engine, record));
        EXPECT_EQ(TestSupport::readAll(sort.source), sort.original);
    }
}

// Where the start cannot write the date, the record says so in the words of
// the refusal, and the photo stays as it was.
TEST(FillRecovery, AFillTheStartCannotDoIsSaidOnTheRecord)
{
    StoppedSort sort;
    // The backup folder's name is taken by a file: no backup, no date.
    writeAt(sort.engine->dateBackupFolder(), "not a folder");

    sort.start();

    Store::MoveRecord* record = sort.movedRecordAt(sort.destination);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->note(),
              QStringLiteral("Finished after Tidewren was stopped. Date not written: Tidewren couldn't keep a copy "
                             "to undo with. The photo is as it was."));
    EXPECT_FALSE(record->dateFillDone().has_value());
    EXPECT_EQ(TestSupport::readAll(sort.destination), sort.original);
    EXPECT_EQ(namesIn(sort.engine->journalFolder()), QStringList());
}

// Stopped after the dated photo took its place, before the fill set its file
// date: the start sets it, and the record can undo the fill.
TEST(FillRecovery, ADatedPhotoTheStartFinishesGetsItsFileDate)
{
    StoppedSort sort;
    const Engine::FillNote note = sort.fill(sort.destination);
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-3);
    ASSERT_EQ(Engine::DateFill::setDates(sort.destination, before, before), 0);

    sort.start();

    EXPECT_EQ(FS::stat(sort.destination)->modified.toMSecsSinceEpoch(), kDate.toMSecsSinceEpoch());
    Store::MoveRecord* record = sort.movedRecordAt(sort.destination);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->dateFillDone().has_value());
    EXPECT_EQ(record->dateFillDone()->backupPath, note.backupPath);
    EXPECT_EQ(Engine::DateFill::fileDigest(sort.destination), record->dateFillDone()->writtenDigest);
    EXPECT_EQ(TestSupport::readAll(note.backupPath), sort.original);
}

// A set the start leaves as it was (its journal names a place the program
// does not sort into) keeps its dated photo's original, named on a record of
// that photo: not on the set's open record, which a later file of the same
// name takes over.
TEST(FillRecovery, ADatedPhotoOfASetLeftAsItWasKeepsItsOriginalOnARecordOfItsOwn)
{
    StoppedSort sort(false);
    const Engine::FillNote note = sort.fill(sort.destination);

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        sort.start();
        EXPECT_EQ(TestSupport::readAll(note.backupPath), sort.original);
        Store::MoveRecord* record = sort.movedRecordAt(sort.destination);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->sourcePath(), sort.source);
        ASSERT_TRUE(record->dateFillDone().has_value());
        EXPECT_EQ(record->dateFillDone()->backupPath, note.backupPath);
    }
    EXPECT_NE(TestSupport::readAll(sort.destination), sort.original);
    EXPECT_TRUE(undoAndSettle(*sort.engine, sort.movedRecordAt(sort.destination)));
    EXPECT_EQ(TestSupport::readAll(sort.source), sort.original);
}

// A fill of a photo sorted in place, stopped in the middle of its roll-back
// at a start: the roll-back named its hidden copy in the note before it made
// it, so the next start removes what it left and rolls back again.
TEST(FillRecovery, ARollBackStoppedHalfWayLeavesNoHiddenCopy)
{
    StoppedSort sort;
    const QString inPlace = sort.fx.dir.filePath(QStringLiteral("Downloads/") + kName);
    ASSERT_TRUE(Engine::Sorter::moveItemExactly(sort.destination, inPlace).ok());
    ASSERT_TRUE(Engine::MoveJournal::remove(sort.journal.id, sort.engine->journalFolder()).ok());
    Engine::FillNote note = sort.fill(inPlace);

    // What a roll-back writes down before it makes its copy.
    note.undoCopyPath = hiddenCopyBeside(inPlace, QStringLiteral(".tidewren-undo-"), sort.original.left(100));
    ASSERT_TRUE(note.write(sort.engine->journalFolder()).ok());

    sort.start();

    EXPECT_EQ(sort.hiddenIn(sort.fx.dir.filePath(QStringLiteral("Downloads"))), QStringList());
    EXPECT_EQ(TestSupport::readAll(inPlace), sort.original);
    EXPECT_EQ(namesIn(sort.engine->journalFolder()), QStringList());
    EXPECT_EQ(namesIn(sort.engine->dateBackupFolder()), QStringList());

    // The roll-back itself: while its copy stands, the note on the disk
    // names it already; once the photo is back the note is gone.
    Engine::FillNote again = sort.fill(inPlace);
    QList<Engine::FillNote> written;
    QStringList standing;
    Engine::DateFill::FillSteps steps;
    steps.reached = [&](Engine::DateFill::FillSteps::Step step) {
        if (step != Engine::DateFill::FillSteps::Step::undoCopyMade)
            return;
        written = Engine::FillNote::pending(sort.engine->journalFolder());
        standing = sort.hiddenIn(sort.fx.dir.filePath(QStringLiteral("Downloads")));
    };
    Engine::DateFill::setTestSteps(steps);
    const bool rolledBack = again.rollBack(sort.engine->journalFolder());
    Engine::DateFill::setTestSteps({});
    ASSERT_TRUE(rolledBack);
    ASSERT_EQ(written.size(), 1);
    ASSERT_EQ(standing.size(), 1);
    EXPECT_EQ(QFileInfo(written.first().undoCopyPath).fileName(), QFileInfo(standing.first()).fileName());
    EXPECT_TRUE(Engine::FillNote::isUndoCopyName(QFileInfo(written.first().undoCopyPath).fileName(), kName));
    EXPECT_EQ(QFileInfo(written.first().undoCopyPath).absolutePath(), QFileInfo(inPlace).absolutePath());
    EXPECT_EQ(namesIn(sort.engine->journalFolder()), QStringList());
    EXPECT_EQ(TestSupport::readAll(inPlace), sort.original);
}

// The clean-up at start keeps a backup that a note still names (a roll-back
// that could not be done keeps its note), and a note is acted on only where
// its backup lies in the backup folder and its roll-back copy beside its
// photo: one naming another file would have the roll-back copy that file
// over the photo and delete it, or delete it as a leftover copy.
TEST(FillRecovery, NotesKeepTheirBackupsAndNameNoneOutsideTheBackupFolder)
{
    StoppedSort sort;
    ASSERT_TRUE(Engine::MoveJournal::remove(sort.journal.id, sort.engine->journalFolder()).ok());

    Engine::FillNote kept = Engine::FillNote::make(sort.fx.dir.filePath(QStringLiteral("Elsewhere/a.jpg")));
    kept.backupPath = sort.engine->dateBackupFolder() + QStringLiteral("/K-a.jpg");
    writeAt(kept.backupPath, "the only original");
    ASSERT_TRUE(kept.write(sort.engine->journalFolder()).ok());
    sort.engine->recovery().cleanUpLeftovers();
    EXPECT_EQ(TestSupport::readAll(kept.backupPath), QByteArray("the only original"));
    ASSERT_TRUE(Engine::FillNote::remove(kept.fileName(), sort.engine->journalFolder()).ok());

    const QString letter = sort.fx.dir.write(QStringLiteral("Documents/letter.jpg"), "the user's letter");
    Engine::FillNote forged = Engine::FillNote::make(sort.destination);
    forged.backupPath = letter;
    forged.datedSize = FS::stat(sort.destination)->size;
    forged.datedNumber = FS::fileNumber(sort.destination);
    ASSERT_TRUE(forged.write(sort.engine->journalFolder()).ok());
    // Nor does a note's roll-back copy name anything but a hidden file
    // beside its photo: the start would delete whatever it names.
    const QString diary = sort.fx.dir.write(QStringLiteral("Documents/diary.jpg"), "the user's diary");
    Engine::FillNote pointing = Engine::FillNote::make(sort.destination);
    pointing.undoCopyPath = diary;
    ASSERT_TRUE(pointing.write(sort.engine->journalFolder()).ok());
    sort.start();
    EXPECT_EQ(TestSupport::readAll(sort.destination), sort.original);
    EXPECT_EQ(TestSupport::readAll(letter), QByteArray("the user's letter"));
    EXPECT_EQ(TestSupport::readAll(diary), QByteArray("the user's diary"));
}

// A photo kept in place whose fill was stopped once the dated photo had
// taken its place is put back as it was by the next start. Where it can't be
// (its backup removed, or one that can't be read), that is settled once: the
// photo stays dated, its record says so and names no backup that is gone, no
// note is left to try again at every start, and Undo says the date stays.
TEST(FillRecovery, ARollBackTheStartCannotDoIsSettledOnce)
{
    enum class Backup { removed, unreadable };
    for (const Backup backup : { Backup::removed, Backup::unreadable }) {
        SCOPED_TRACE(backup == Backup::removed ? "removed" : "unreadable");
        EngineFixture fx;
        Store::Rule* rule = fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Photos"),
                                       QStringLiteral("jpg"), QString(), QStringLiteral("keep"));
        rule->setDateSourceRaw(QStringLiteral("taken"));
        rule->setFillsMissingDate(true);
        fx.store->save();
        const QString photo = fx.dir.filePath(QStringLiteral("Downloads/") + kName);
        QImage image(96, 64, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(photo, "JPEG"));
        {
            Sort::SortEngine& stopped = fx.makeEngine();
            Engine::DateFill::Keeping keeping;
            keeping.noteFolder = stopped.journalFolder();
            keeping.text = kText;
            const auto done = Engine::DateFill::fill(photo, kDate, stopped.dateBackupFolder(), QTimeZone::utc(), keeping);
            ASSERT_TRUE(done.ok() && done.value().backupPath);
            ASSERT_TRUE(QFile::remove(*done.value().backupPath));
            if (backup == Backup::unreadable) {
                ASSERT_TRUE(QDir().mkpath(*done.value().backupPath));
            }
        }
        const QByteArray dated = TestSupport::readAll(photo);

        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            Sort::SortEngine& engine = fx.makeEngine();
            engine.start();
            ASSERT_TRUE(fx.settleEngine());
            waitForRemovals(engine.bookkeeping());
            EXPECT_EQ(namesIn(engine.journalFolder()), QStringList()) << "a note is left";
            EXPECT_EQ(TestSupport::readAll(photo), dated);
            const QList<Store::MoveRecord*> records = fx.records();
            ASSERT_EQ(records.size(), 1);
            EXPECT_EQ(records[0]->status(), Store::MoveStatus::moved);
            EXPECT_EQ(records[0]->destinationPath(), photo);
            EXPECT_EQ(records[0]->note(), kText + QStringLiteral(" Tidewren couldn't put the photo back as it was, so its date stays."));
            ASSERT_TRUE(records[0]->dateFillDone().has_value());
            EXPECT_EQ(records[0]->dateFillDone()->writtenDigest, Engine::DateFill::fileDigest(photo));
            EXPECT_EQ(records[0]->dateFillBackup().isEmpty(), backup == Backup::removed);
            EXPECT_EQ(TestSupport::untrueRecords(records), QStringList());
        }

        Store::MoveRecord* record = fx.records().value(0);
        fx.engine->undo(record);
        ASSERT_TRUE(fx.settle([&] { return record->status() != Store::MoveStatus::moved
                                           || fx.engine->undoProblems().contains(record->id()); }));
        ASSERT_TRUE(fx.settleEngine());
        EXPECT_EQ(TestSupport::readAll(photo), dated);
        EXPECT_TRUE(record->note().contains(QLatin1String("its date stays"))) << record->note().toStdString();
        EXPECT_EQ(TestSupport::untrueRecords(fx.records()), QStringList());
    }
}
