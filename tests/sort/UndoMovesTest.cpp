/*
 * Runs a sort engine on the fixture's files and checks what undoing a sorted file, and in one test
 * redoing it, does to the file, its record and the rest of its set. A test puts a file at its
 * destination and makes a matching record, or lets a rule or a recovery make the record, then
 * calls undoAndSettle and compares status, note, problem sentence and file bytes. A true result
 * means only that the undo got under way: a later step can still fail, which leaves the status at
 * moved and a sentence in undoProblems. That is why result and status are checked apart. The Trash
 * folder comes from the environment, so its contents are compared before and after an undo.
 */
#include "tests/sort/RecordFixture.h"

#include "engine/DateFill.h"
#include "engine/FileTags.h"
#include "engine/ImageMetadata.h"
#include "engine/Text.h"

#include <QImage>
#include <QTimeZone>

#include <cstdio>

using namespace SortTest;

namespace {

// Problems are kept by record id. An id without an entry gives an empty string, which is how the
// tests tell that an earlier problem has been cleared.
QString problemOf(Sort::SortEngine& engine, const Store::MoveRecord* record)
{
    return engine.undoProblems().value(record->id());
}

// Writes a small JPEG and makes the folders above it first, since QImage::save creates none. It
// hands the path back so that a call can stand where a path is needed.
QString jpegAt(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(64, 48, QImage::Format_RGB32);
    // The gradient stays within a colour channel's range: x * 4 ends at 63 * 4 = 252, y * 5 at 47
    // * 5 = 235, and x + y at 110.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) % 256));
    image.save(path, "JPEG");
    return path;
}

// The name carries a date and time, 2023-06-15 12:34:56. Rules that fill a missing date read it
// from here, and the tests that call DateFill::fill on a photo of this name pass the same moment.
const QString kDatedName = QStringLiteral("IMG_20230615_123456.jpg");

// Lists bare file names, not paths, and reads the environment anew at each call. The folder can
// hold files from earlier undos, so callers compare two listings and do not count on an empty one.
QStringList trashed()
{
    return QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files")).entryList(QDir::Files);
}

} // namespace

// Covers the plain undo of a move: the file returns to its source path, the tag added by sorting
// comes off, and the record turns to undone with an empty note. The second half repeats it with
// the source path already taken.
TEST(UndoTest, MovedFileComesBackUnderItsOldNameOrAFreeOne)
{
    EngineFixture fx;
    Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString source = fx.dir.filePath(QStringLiteral("Downloads/scan.pdf"));
    const QString moved = fx.dir.write(QStringLiteral("Docs/2024-scan.pdf"), "scan");
    ASSERT_TRUE(Engine::FileTags::add({ QStringLiteral("work") }, moved));
    auto* record = movedRecord(*fx.store, QStringLiteral("scan.pdf"), source, moved);
    // The undo learns from the record which tags sorting added. The file bears the tag on disk as
    // well, so the empty tag list checked at the source shows that it was really taken off.
    record->setTagsAdded(QStringLiteral("work"));

    EXPECT_TRUE(undoAndSettle(engine, record));
    EXPECT_EQ(TestSupport::readAll(source), QByteArray("scan"));
    EXPECT_FALSE(existsAt(moved));
    EXPECT_EQ(record->status(), Store::MoveStatus::undone);
    EXPECT_EQ(record->note(), QString());
    EXPECT_TRUE(Engine::FileTags::read(source).isEmpty());
    // The returned file has to count as handled in its watched folder. Its number is read at the
    // source path, after the move back, so this holds for the file as it now stands.
    // RedoHandsTheSetBackToItsFolder shows the reverse, where redo takes the numbers out again.
    EXPECT_TRUE(engine.handledSet(*downloads).contains(*Engine::Sorter::fileNumber(source)));
    EXPECT_EQ(engine.unsortedGeneration(), 1);
    // The test itself saves nothing after the record changed, so the new status must already be
    // stored once the undo has settled.
    EXPECT_FALSE(fx.store->hasChanges());

    // A file of that name arrived meanwhile: a free numbered name.
    const QString other = fx.dir.write(QStringLiteral("Docs/2024-other.pdf"), "other");
    // The first undo left scan.pdf at the source, so this record's source path is occupied. The
    // number goes before the extension, giving "scan 2.pdf", and the note tells the user the new
    // name, where the first undo left it empty.
    auto* second = movedRecord(*fx.store, QStringLiteral("scan.pdf"), source, other);
    EXPECT_TRUE(undoAndSettle(engine, second));
    EXPECT_EQ(second->note(), QStringLiteral("Returned as scan 2.pdf"));
    EXPECT_EQ(TestSupport::readAll(fx.dir.filePath(QStringLiteral("Downloads/scan 2.pdf"))), QByteArray("other"));
}

// Separates two kinds of failure. A wrong status, a replaced file or an unknown id is refused at
// once and gives false, while a missing single file gives true and fails only in the move step. In
// the cases with a record, its status stays what it was.
TEST(UndoTest, RefusalsLeaveTheFileAndSaySo)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QString source = fx.dir.filePath(QStringLiteral("Downloads/a.pdf"));

    // Only a record with status moved can be undone. The file does exist at the destination in
    // each pass, so the refusal can come from the status alone.
    for (const Store::MoveStatus status :
         { Store::MoveStatus::skipped, Store::MoveStatus::undone, Store::MoveStatus::leftInPlace }) {
        auto* record = movedRecord(*fx.store, QStringLiteral("a.pdf"), source, fx.dir.write(QStringLiteral("Docs/a.pdf")));
        record->setStatus(status);
        EXPECT_FALSE(undoAndSettle(engine, record)) << Engine::rawValue(status).toStdString();
        EXPECT_EQ(record->status(), status);
        // Clears the destination, so that the next pass writes a file of its own there.
        QFile::remove(record->destinationPath());
    }

    // Replaced after sorting: another file now bears the name.
    const QString replaced = fx.dir.write(QStringLiteral("Docs/b.pdf"), "mine");
    auto* replacedRecord = movedRecord(*fx.store, QStringLiteral("b.pdf"), source, replaced);
    // The other file is written while b.pdf still exists, so the two cannot share a file number.
    // QFile::rename does not replace an existing file, hence the detour: rename to .tmp, remove
    // b.pdf, rename into place. The path is then the same but the file is not.
    QFile::rename(fx.dir.write(QStringLiteral("Docs/b-new.pdf"), "another"), replaced + QStringLiteral(".tmp"));
    QFile::remove(replaced);
    QFile::rename(replaced + QStringLiteral(".tmp"), replaced);
    EXPECT_FALSE(undoAndSettle(engine, replacedRecord));
    EXPECT_EQ(problemOf(engine, replacedRecord),
              QStringLiteral("Tidewren can’t find b.pdf in Docs. It was moved or renamed after sorting."));
    EXPECT_EQ(TestSupport::readAll(replaced), QByteArray("another"));
    // The status stays moved after a refusal, so the record does not claim a return that never
    // took place.
    EXPECT_EQ(replacedRecord->status(), Store::MoveStatus::moved);

    // Gone: the move step gives the same sentence.
    const QString gone = fx.dir.write(QStringLiteral("Docs/c.pdf"));
    auto* goneRecord = movedRecord(*fx.store, QStringLiteral("c.pdf"), source, gone);
    QFile::remove(gone);
    // True although nothing can come back: with no file at the destination the undo still starts,
    // and the problem sentence and the unchanged status carry the failure. The replaced file above
    // was turned down before that point.
    EXPECT_TRUE(undoAndSettle(engine, goneRecord)) << "not under way";
    EXPECT_EQ(problemOf(engine, goneRecord),
              QStringLiteral("Tidewren can’t find c.pdf in Docs. It was moved or renamed after sorting."));
    EXPECT_EQ(goneRecord->status(), Store::MoveStatus::moved);

    // An undo can also be asked for by id as text. Text that is no UUID and a well-formed UUID
    // that belongs to no record both give false.
    EXPECT_FALSE(undoAndSettle(engine, QStringLiteral("not a uuid")));
    EXPECT_FALSE(undoAndSettle(engine, QUuid::createUuid().toString()));
}

// Undoing a copy moves nothing back, because the original never left. The copy goes to the Trash,
// and only if the original is still there with the same contents; otherwise the copy may be the
// only one or hold changes, and it stays.
TEST(UndoTest, CopyGoesToTheTrashOnlyWhileTheOriginalMatchesIt)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QString original = fx.dir.write(QStringLiteral("Downloads/a.pdf"), "same");
    const QString copy = fx.dir.write(QStringLiteral("Backup/a.pdf"), "same");
    // The last argument marks the record as a copy, and the empty one before it means that it
    // belongs to no set.
    auto* record = movedRecord(*fx.store, QStringLiteral("a.pdf"), original, copy, {}, true);
    const QDir trash(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"));
    const QStringList trashedBefore = trash.entryList(QDir::Files);
    EXPECT_TRUE(undoAndSettle(engine, record));
    EXPECT_EQ(record->note(), QStringLiteral("The copy is in the Trash."));
    EXPECT_EQ(record->status(), Store::MoveStatus::undone);
    EXPECT_FALSE(existsAt(copy));
    // In the Trash indeed, not removed.
    QStringList trashed = trash.entryList(QDir::Files);
    // Taking out the names seen before leaves just what this undo added. Exactly one name must
    // remain, and its contents are then compared, since the Trash may store a file under another
    // name.
    for (const QString& name : trashedBefore)
        trashed.removeOne(name);
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(TestSupport::readAll(trash.filePath(trashed.first())), QByteArray("same"));
    EXPECT_EQ(TestSupport::readAll(original), QByteArray("same"));

    // A copy set is undone file by file; one refusal does not stop the others.
    const QString changed = fx.dir.write(QStringLiteral("Backup/b.pdf"), "changed");
    fx.dir.write(QStringLiteral("Downloads/b.pdf"), "original");
    // No Downloads/c.pdf is written, so this copy has no original. The b.pdf pair differs
    // ("changed" against "original") and the d.pdf pair matches, which gives the set one file for
    // each outcome.
    const QString orphan = fx.dir.write(QStringLiteral("Backup/c.pdf"), "c");
    const QString fine = fx.dir.write(QStringLiteral("Backup/d.pdf"), "d");
    fx.dir.write(QStringLiteral("Downloads/d.pdf"), "d");
    auto* changedRecord = movedRecord(*fx.store, QStringLiteral("b.pdf"), fx.dir.filePath(QStringLiteral("Downloads/b.pdf")),
                                      changed, QStringLiteral("S"), true);
    auto* orphanRecord = movedRecord(*fx.store, QStringLiteral("c.pdf"), fx.dir.filePath(QStringLiteral("Downloads/c.pdf")),
                                     orphan, QStringLiteral("S"), true);
    auto* fineRecord = movedRecord(*fx.store, QStringLiteral("d.pdf"), fx.dir.filePath(QStringLiteral("Downloads/d.pdf")),
                                   fine, QStringLiteral("S"), true);
    // The call names only b.pdf but acts on all three records of set S. It gives false for b.pdf,
    // and still d.pdf is undone and c.pdf gets its own problem sentence, so false does not mean
    // that nothing happened.
    EXPECT_FALSE(undoAndSettle(engine, changedRecord));
    EXPECT_EQ(problemOf(engine, changedRecord),
              QStringLiteral("The copy was changed after Tidewren made it. Tidewren leaves it where it is."));
    EXPECT_EQ(problemOf(engine, orphanRecord),
              QStringLiteral("The original is gone, so this copy is the only one. Tidewren leaves it where it is."));
    EXPECT_EQ(fineRecord->status(), Store::MoveStatus::undone);
    EXPECT_TRUE(existsAt(changed));
    EXPECT_TRUE(existsAt(orphan));
}

// Moved files of one set are bound together, unlike copies: if one of them is missing or replaced,
// none goes back. Any record of the set can be the one asked for, and the test picks a different
// place in the list each time.
TEST(UndoTest, PhotoSetGoesBackWholeOrNotAtAll)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QStringList names { QStringLiteral("IMG_1.HEIC"), QStringLiteral("IMG_1.ARW"), QStringLiteral("IMG_1.xmp") };
    // Builds a set whose files were renamed to a common stem and kept their extensions, so
    // IMG_1.ARW of "2024 Trip" lies at Pictures/2024 Trip.ARW. Each file holds its original name
    // as contents, which later shows that the right file came back under the right name.
    const auto makeSet = [&](const QString& setID, const QString& stem) {
        QList<Store::MoveRecord*> records;
        for (const QString& name : names) {
            const QString moved = fx.dir.write(QStringLiteral("Pictures/") + stem + Engine::Text::extension(name).prepend(QLatin1Char('.')),
                                               name.toUtf8());
            records.append(movedRecord(*fx.store, name, fx.dir.filePath(QStringLiteral("Downloads/") + name), moved, setID));
        }
        return records;
    };

    // Every record of a set refused whole stays "moved" and names the missing file.
    const auto refusedWhole = [&](const QList<Store::MoveRecord*>& set, const QString& missing) {
        for (const Store::MoveRecord* record : set) {
            EXPECT_EQ(record->status(), Store::MoveStatus::moved);
            EXPECT_EQ(problemOf(engine, record),
                      QStringLiteral("Tidewren can’t find ") + missing
                          + QStringLiteral(" in Pictures. It was moved or renamed after sorting, so none of the set’s "
                                           "files went back."));
        }
    };

    const QList<Store::MoveRecord*> broken = makeSet(QStringLiteral("SET-A"), QStringLiteral("2024 Trip"));
    // Index 1 is the ARW file, following the order of names, so its new name is the one the
    // refusal must give. The undo is then asked for through the xmp file, which is itself still in
    // place.
    QFile::remove(broken[1]->destinationPath());
    EXPECT_FALSE(undoAndSettle(engine, broken[2]));
    refusedWhole(broken, QStringLiteral("2024 Trip.ARW"));
    EXPECT_TRUE(existsAt(broken[0]->destinationPath()));
    // The test never creates Downloads. Its absence shows that the set was checked as a whole
    // before any folder was made or any file moved.
    EXPECT_FALSE(existsAt(fx.dir.filePath(QStringLiteral("Downloads"))));

    // A stranger's file now stands where one of the set was put: it stays
    // there, and so does the rest of the set.
    const QList<Store::MoveRecord*> replaced = makeSet(QStringLiteral("SET-C"), QStringLiteral("2023 Trip"));
    const QString place = replaced[1]->destinationPath();
    // Made while the set's file still exists, so it cannot get its inode.
    writeAt(place + QStringLiteral(".new"), "a stranger's raw file");
    // The system's rename replaces an existing target in one step, which QFile::rename does not
    // do. The path is never empty, so the undo can only notice the swap by looking at which file
    // stands there.
    ASSERT_EQ(::rename(QFile::encodeName(place + QStringLiteral(".new")).constData(), QFile::encodeName(place).constData()), 0);
    EXPECT_FALSE(undoAndSettle(engine, replaced[0]));
    refusedWhole(replaced, QStringLiteral("2023 Trip.ARW"));
    EXPECT_EQ(TestSupport::readAll(place), QByteArray("a stranger's raw file"));
    EXPECT_TRUE(existsAt(replaced[0]->destinationPath()));
    EXPECT_FALSE(existsAt(fx.dir.filePath(QStringLiteral("Downloads"))));

    const QList<Store::MoveRecord*> whole = makeSet(QStringLiteral("SET-B"), QStringLiteral("2025 Trip"));
    EXPECT_TRUE(undoAndSettle(engine, whole[1]));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(whole[i]->status(), Store::MoveStatus::undone);
        // The files return under the names from before sorting, not under "2025 Trip", and each
        // one's contents equal its own old name.
        EXPECT_EQ(TestSupport::readAll(fx.dir.filePath(QStringLiteral("Downloads/") + names[i])), names[i].toUtf8());
    }
    EXPECT_EQ(namesIn(fx.dir.filePath(QStringLiteral("Pictures"))).size(), 5); // the broken set's two, the stranger's set
}

// Fixes the order that picks the lead of a set: a lower rank goes first, the case of the extension
// does not matter, and equal ranks are ordered by name.
TEST(UndoTest, LeadOfASetByPictureKindThenName)
{
    // Only the file name is filled in, so the order tested here can depend on nothing else in the
    // record.
    const auto record = [](const char* name) {
        return Store::MoveRecord(QLatin1String(name), QString(), QString(), QString());
    };
    EXPECT_EQ(Sort::UndoMoves::photoSetRank(QStringLiteral("a.HEIF")), 0);
    EXPECT_EQ(Sort::UndoMoves::photoSetRank(QStringLiteral("a.JPG")), 1);
    EXPECT_EQ(Sort::UndoMoves::photoSetRank(QStringLiteral("a.jpeg")), 2);
    EXPECT_EQ(Sort::UndoMoves::photoSetRank(QStringLiteral("a.nef")), 10);
    EXPECT_EQ(Sort::UndoMoves::photoSetRank(QStringLiteral("a.mov")), 20);
    // The name alone would put a.jpg first. The rank decides before it, since the HEIF family
    // ranks ahead of jpg.
    EXPECT_TRUE(Sort::UndoMoves::precedesInSet(record("b.heic"), record("a.jpg")));
    EXPECT_TRUE(Sort::UndoMoves::precedesInSet(record("a.jpg"), record("a.jpeg")));
    // Both names have the same rank, so the names decide, with their digits read as numbers: 2
    // comes before 10. Plain text order would turn them round, because "1" sorts before "2".
    EXPECT_TRUE(Sort::UndoMoves::precedesInSet(record("IMG 2.xmp"), record("IMG 10.xmp")));
}

// Putting a photo's date back gives the file a new number. Done before a move
// back that then fails, every later undo took the photo for another file.
TEST(UndoTest, FailedMoveBackLeavesTheDateSoALaterUndoStillWorks)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QString moved = jpegAt(fx.dir.filePath(QStringLiteral("Pictures/2024/IMG_1.jpg")));
    // Taken before the date is written, so that the last comparison can show the photo restored
    // byte for byte and not merely without a date.
    const QByteArray before = TestSupport::readAll(moved);
    const auto done = Engine::DateFill::fill(moved, QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC),
                                             engine.dateBackupFolder(), QTimeZone::utc());
    ASSERT_TRUE(done);
    const QString source = fx.dir.filePath(QStringLiteral("Downloads/IMG_1.jpg"));
    auto* record = movedRecord(*fx.store, QStringLiteral("IMG_1.jpg"), source, moved);
    // The record needs the result of the fill, because the undo finds there what was written and
    // where the backup lies.
    record->setDateFillDone(done.value());

    // The folder it came from cannot be made: a file stands in its place.
    writeAt(fx.dir.filePath(QStringLiteral("Downloads")), "in the way");
    EXPECT_TRUE(undoAndSettle(engine, record)) << "not under way";
    EXPECT_EQ(record->status(), Store::MoveStatus::moved);
    EXPECT_EQ(problemOf(engine, record),
              QStringLiteral("Tidewren couldn't create the folder Downloads. Check that the disk is connected."));
    // The date must still be in the photo and in the record after the failed move. Had it been
    // taken out first, the photo's new number would no longer match the record and the second undo
    // below would be refused.
    EXPECT_TRUE(record->dateFillDone().has_value());
    EXPECT_FALSE(record->movedAgain());

    // With the file out of the way the folder can be made. Nothing else changes between the two
    // attempts, so the second one works from exactly what the failed one left.
    QFile::remove(fx.dir.filePath(QStringLiteral("Downloads")));
    EXPECT_TRUE(undoAndSettle(engine, record));
    EXPECT_EQ(record->status(), Store::MoveStatus::undone);
    EXPECT_EQ(record->note(), QStringLiteral("The photo is back as it was before the date was filled in."));
    EXPECT_FALSE(record->dateFillDone().has_value());
    EXPECT_EQ(TestSupport::readAll(source), before);
    // The sentence from the failed attempt must not outlive the successful one.
    EXPECT_TRUE(problemOf(engine, record).isEmpty());
}

// Redo does not move files itself. It takes the numbers of the whole set out of the folder's
// handled set, so that the folder can sort those files again. It needs a record that is undone and
// a file that is still at its source.
TEST(UndoTest, RedoHandsTheSetBackToItsFolder)
{
    EngineFixture fx;
    Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString a = fx.dir.write(QStringLiteral("Downloads/sub/IMG_1.jpg"));
    const QString b = fx.dir.write(QStringLiteral("Downloads/sub/IMG_1.arw"));
    // The destinations do not exist. Redo must work from the source paths alone, because after an
    // undo nothing is left at the destination.
    auto* lead = movedRecord(*fx.store, QStringLiteral("IMG_1.jpg"), a, QStringLiteral("/gone/IMG_1.jpg"), QStringLiteral("S"));
    auto* follower = movedRecord(*fx.store, QStringLiteral("IMG_1.arw"), b, QStringLiteral("/gone/IMG_1.arw"), QStringLiteral("S"));
    EXPECT_FALSE(engine.redo(lead)); // still "moved"

    lead->setStatus(Store::MoveStatus::undone);
    follower->setStatus(Store::MoveStatus::undone);
    const quint64 na = *Engine::Sorter::fileNumber(a);
    const quint64 nb = *Engine::Sorter::fileNumber(b);
    // 7 stands for some other handled file. After the redo it has to be the only number left: both
    // files of the set are out, though only the lead was passed in.
    engine.handled().markHandled({ na, nb, 7 }, *downloads);
    EXPECT_TRUE(engine.redo(lead));
    EXPECT_EQ(engine.handledSet(*downloads), QSet<quint64> { 7 });
    // Redo leaves the old record as it is, still undone.
    EXPECT_EQ(lead->status(), Store::MoveStatus::undone);

    QFile::remove(a);
    EXPECT_FALSE(engine.redo(lead));
}

// The tally is set to 1 and two records are then undone: the first takes it from 1 to 0, and the
// second must leave it at 0 instead of going to -1.
TEST(UndoTest, UndoByIdentifierLowersTheTallyNotBelowZero)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    engine.sortedCount().count(1);
    auto* first = movedRecord(*fx.store, QStringLiteral("a.pdf"), fx.dir.filePath(QStringLiteral("In/a.pdf")),
                              fx.dir.write(QStringLiteral("Docs/a.pdf")));
    auto* second = movedRecord(*fx.store, QStringLiteral("b.pdf"), fx.dir.filePath(QStringLiteral("In/b.pdf")),
                               fx.dir.write(QStringLiteral("Docs/b.pdf")));
    // The id is given as text without braces here, and the second undo passes the record itself.
    // Both ways must lower the same count.
    EXPECT_TRUE(undoAndSettle(engine, first->uuid().toString(QUuid::WithoutBraces)));
    EXPECT_EQ(engine.sortedFiles(), 0);
    EXPECT_TRUE(undoAndSettle(engine, second));
    EXPECT_EQ(engine.sortedFiles(), 0);
    EXPECT_EQ(engine.sortedCount().tally()->sorted(), 0);
}

// A photo and its raw twin copied by a rule that dates the photo; then the
// user takes the photo's original away and drops another of its name. The
// undo of the set goes on for the twin alone: the photo's copy keeps its
// date and its backup, and its record still says so, truly. Once the
// original is back, the photo's undo goes on too.
TEST(UndoTest, ACopiedSetWhoseOriginalWasReplacedKeepsThatCopyDatedAndSaysWhy)
{
    EngineFixture fx;
    Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
    const QString pictures = fx.dir.filePath(QStringLiteral("Pictures"));
    // The rule asks only for jpg, yet the ARW file of the same base name is expected to be copied
    // with the photo as part of its set.
    Store::Rule* rule = fx.addRule(downloads, QStringLiteral("Photos"), QStringLiteral("jpg"), pictures,
                                   QStringLiteral("copy"));
    rule->setDateSourceRaw(QStringLiteral("taken"));
    rule->setFillsMissingDate(true);
    fx.store->save();
    Sort::SortEngine& engine = fx.makeEngine();
    const QString original = jpegAt(downloads->path() + QLatin1Char('/') + kDatedName);
    const QString twinName = QStringLiteral("IMG_20230615_123456.ARW");
    const QString twin = fx.dir.write(QStringLiteral("Downloads/") + twinName, contentsFor(QStringLiteral("raw"), 8192));
    const QByteArray photoBytes = TestSupport::readAll(original);
    fx.scan(downloads);
    fx.advance(std::chrono::seconds(3));

    Store::MoveRecord* photo = nullptr;
    Store::MoveRecord* raw = nullptr;
    // The conditional picks which of the two pointers is assigned: the photo's if the name
    // matches, otherwise the twin's. Records with another status are passed over, and the check
    // below fails if either file was not sorted.
    for (Store::MoveRecord* record : fx.records()) {
        if (record->status() == Store::MoveStatus::moved)
            (record->fileName() == kDatedName ? photo : raw) = record;
    }
    ASSERT_TRUE(photo && raw) << "the set was not copied";
    // A copy of the fill's result, not a reference into the record. It is compared with the record
    // after the refused undo, and it still names the backup once the successful undo has cleared
    // the record's own.
    const auto done = photo->dateFillDone();
    ASSERT_TRUE(done && done->backupPath) << photo->note().toStdString();
    const QString copy = photo->destinationPath();
    const QByteArray dated = TestSupport::readAll(copy);
    // If the dated copy equalled the original, the later checks that its date stayed would prove
    // nothing.
    ASSERT_NE(dated, photoBytes);
    const QString noteBefore = photo->note();
    ASSERT_TRUE(noteBefore.contains(QLatin1String("Date filled in from the file name")));

    // The original taken away, another photo dropped under its name.
    const QString documents = fx.dir.makeFolder(QStringLiteral("Documents"));
    // Renamed rather than copied, so that the very same file can be put back later.
    ASSERT_TRUE(QFile::rename(original, documents + QLatin1Char('/') + kDatedName));
    const QString newcomer = jpegAt(fx.dir.filePath(QStringLiteral("new/") + kDatedName));
    // Another size and a flat colour, so the bytes under the original's name differ from the photo
    // that was copied.
    QImage other(40, 30, QImage::Format_RGB32);
    other.fill(Qt::darkCyan);
    ASSERT_TRUE(other.save(original, "JPEG"));
    const QByteArray newcomerBytes = TestSupport::readAll(original);
    Q_UNUSED(newcomer);

    const QStringList trashedBefore = trashed();
    // True because the set's undo does start and the twin's copy goes. The photo's own refusal
    // shows only in its problem sentence and its status.
    EXPECT_TRUE(undoAndSettle(engine, photo)) << "not under way";
    EXPECT_EQ(problemOf(engine, photo),
              QStringLiteral("The original is gone, so this copy is the only one. Tidewren leaves it where it is."));
    EXPECT_EQ(photo->status(), Store::MoveStatus::moved);
    EXPECT_EQ(photo->note(), noteBefore);
    EXPECT_EQ(photo->dateFillDone(), done) << "the record no longer names the fill";
    EXPECT_EQ(TestSupport::readAll(copy), dated) << "the copy's date went back though it stays";
    EXPECT_TRUE(Engine::ImageMetadata::read(copy).dateTaken.has_value());
    EXPECT_EQ(TestSupport::readAll(*done->backupPath), photoBytes) << "the backup is gone";
    EXPECT_EQ(TestSupport::readAll(original), newcomerBytes);
    EXPECT_EQ(TestSupport::readAll(documents + QLatin1Char('/') + kDatedName), photoBytes);
    // The twin's original is as it was: its copy went.
    EXPECT_EQ(raw->status(), Store::MoveStatus::undone);
    EXPECT_TRUE(raw->note().startsWith(QLatin1String("The copy is in the Trash."))) << raw->note().toStdString();
    EXPECT_FALSE(existsAt(raw->destinationPath()));
    EXPECT_EQ(TestSupport::readAll(twin), contentsFor(QStringLiteral("raw"), 8192));
    // One more file in the Trash, the twin's copy. The photo's copy must not be there.
    EXPECT_EQ(trashed().size(), trashedBefore.size() + 1);
    EXPECT_FALSE(fx.store->hasChanges());

    // The original back where it was: the copy's date comes out, and it goes.
    ASSERT_TRUE(QFile::remove(original));
    // The newcomer had to be removed first, since QFile::rename does not write over an existing
    // file.
    ASSERT_TRUE(QFile::rename(documents + QLatin1Char('/') + kDatedName, original));
    EXPECT_TRUE(undoAndSettle(engine, photo));
    EXPECT_EQ(photo->status(), Store::MoveStatus::undone);
    // Both parts of the undo are reported, the copy put in the Trash and the date taken out, in
    // one note.
    EXPECT_EQ(photo->note(),
              QStringLiteral("The copy is in the Trash. The photo is back as it was before the date was filled in."));
    EXPECT_FALSE(photo->dateFillDone().has_value());
    EXPECT_FALSE(existsAt(copy));
    // The backup goes only now, when the photo's undo is complete. During the refusal above it had
    // to stay.
    EXPECT_FALSE(existsAt(*done->backupPath));
    EXPECT_EQ(TestSupport::readAll(original), photoBytes);
    EXPECT_TRUE(problemOf(engine, photo).isEmpty());
}

// A photo kept in place whose date was being written when the program
// stopped, changed or taken by the user while it was down: the start's
// record names its backup and says the photo is left as it is. Its undo
// undoes nothing, and says why; the record, the photo and the backup stay.
TEST(UndoTest, APhotoKeptInPlaceThatTheUserChangedAfterAStopIsLeftWithItsDate)
{
    enum class Change { edited, movedAway };
    // Each case pairs a change made while the program was down with the sentence expected from the
    // undo. The sentences hold a typographic apostrophe, which is why they are read with fromUtf8
    // below.
    const struct {
        const char* name;
        Change change;
        const char* problem;
    } cases[] = {
        { "edited", Change::edited, "The photo was changed after sorting, so its date stays." },
        { "moved away", Change::movedAway,
          "Tidewren can’t find IMG_20230615_123456.jpg in Downloads. It was moved or renamed after sorting." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture fx;
        Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
        Sort::SortEngine& engine = fx.makeEngine();
        const QString photo = jpegAt(downloads->path() + QLatin1Char('/') + kDatedName);
        const QByteArray before = TestSupport::readAll(photo);
        // Dated in place, stopped before its record was written: the fill's note stays.
        Engine::DateFill::Keeping keeping;
        // The note goes into the engine's journal folder, where recoverJournal finds it later. It
        // is the only trace of the fill, because no record has been made yet.
        keeping.noteFolder = engine.journalFolder();
        keeping.text = QStringLiteral("Date filled in from the file name: June 15, 2023.");
        ASSERT_TRUE(Engine::DateFill::fill(photo, QDateTime(QDate(2023, 6, 15), QTime(12, 34, 56), Qt::UTC),
                                           engine.dateBackupFolder(), QTimeZone::utc(), keeping)
                        .ok());
        QString now = photo;
        if (c.change == Change::edited) {
            // Overwrites 64 bytes from the middle of the file in place, so path and file stay the
            // same and only the contents differ. The QFile closes at the end of this block, before
            // the bytes are read back below.
            QFile file(photo);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(file.size() / 2));
            ASSERT_EQ(file.write(QByteArray(64, '\x5a')), 64);
        } else {
            now = fx.dir.makeFolder(QStringLiteral("Documents")) + QLatin1Char('/') + kDatedName;
            ASSERT_TRUE(QFile::rename(photo, now));
        }
        const QByteArray changed = TestSupport::readAll(now);
        // These calls play the part of a program start: the journal is recovered, leftovers are
        // cleared, and the removals are waited for so that the checks see a settled state.
        engine.recovery().recoverJournal();
        engine.recovery().cleanUpLeftovers();
        waitForRemovals(engine.bookkeeping());

        Store::MoveRecord* record = nullptr;
        // The record is looked up by the photo's old path in both cases. Even when the user has
        // moved the photo away, the record goes on naming the place where it was kept.
        for (Store::MoveRecord* r : fx.records())
            if (r->status() == Store::MoveStatus::moved && r->destinationPath() == photo)
                record = r;
        ASSERT_TRUE(record) << "the start left no record of the photo";
        ASSERT_TRUE(record->note().contains(QLatin1String("after Tidewren was stopped"))) << record->note().toStdString();
        const QString backup = record->dateFillBackup();
        ASSERT_FALSE(backup.isEmpty());
        const QString note = record->note();

        // Refused up front, unlike the photo at the end of this test, whose record holds a
        // complete fill result. This record was made by the recovery and names the backup.
        EXPECT_FALSE(undoAndSettle(engine, record));
        EXPECT_EQ(problemOf(engine, record), QString::fromUtf8(c.problem));
        EXPECT_EQ(record->status(), Store::MoveStatus::moved);
        EXPECT_EQ(record->note(), note);
        EXPECT_EQ(record->dateFillBackup(), backup);
        // The backup still holds the photo as it was before the date, so the user can get it back
        // although the undo was refused.
        EXPECT_EQ(TestSupport::readAll(backup), before);
        EXPECT_EQ(TestSupport::readAll(now), changed);
    }

    // Without a stop: a photo kept in place whose date cannot come out (it
    // was changed since) is not undone either.
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QString photo = jpegAt(fx.dir.filePath(QStringLiteral("Downloads/") + kDatedName));
    const auto done = Engine::DateFill::fill(photo, QDateTime(QDate(2023, 6, 15), QTime(12, 34, 56), Qt::UTC),
                                             engine.dateBackupFolder(), QTimeZone::utc());
    ASSERT_TRUE(done);
    // Source and destination are the same path, which is what a photo kept in place looks like in
    // a record.
    auto* record = movedRecord(*fx.store, kDatedName, photo, photo);
    record->setDateFillDone(done.value());
    fx.store->save();
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("edited");
    // Closing writes the appended bytes out, so the undo meets the changed file on disk.
    file.close();
    // The undo starts and then finds that the photo no longer is the one that was dated. The
    // outcome is the same as for a refusal up front: status, fill result and backup all stay.
    EXPECT_TRUE(undoAndSettle(engine, record)) << "not under way";
    EXPECT_EQ(problemOf(engine, record), QStringLiteral("The photo was changed after sorting, so its date stays."));
    EXPECT_EQ(record->status(), Store::MoveStatus::moved);
    EXPECT_EQ(record->dateFillDone(), done.value());
    EXPECT_TRUE(existsAt(*done.value().backupPath));
    EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
}

namespace {

// The same sentence is used in two places: at the end of the note when a moved photo goes back
// with its date, and as the problem when a copy or a photo kept in place stays.
const QString kBackupChanged = QStringLiteral("The backup of the photo was changed, so its date stays.");

} // namespace

// A photo dated by its rule (moved, copied, kept in place), whose backup the
// user then changes while the program runs: the undo never writes that
// backup into the photo. The photo keeps its date and the backup stays,
// named by the record; a copy or a photo kept in place stays sorted, and
// the refusal says the backup is why; a moved photo goes back with its date,
// and its record says why the date stays.
TEST(UndoTest, AChangedBackupIsNeverPutIntoThePhoto)
{
    // Six runs, three actions times two ways of changing the backup. The change at equal size
    // matters because a comparison of file sizes would not notice it.
    for (const char* action : { "move", "copy", "keep" }) {
        for (const bool sameSize : { false, true }) {
            SCOPED_TRACE(std::string(action) + (sameSize ? ", changed at its size" : ", appended to"));
            EngineFixture fx;
            Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
            Store::Rule* rule = fx.addRule(downloads, QStringLiteral("Photos"), QStringLiteral("jpg"),
                                           fx.dir.filePath(QStringLiteral("Pictures")), QString::fromLatin1(action));
            rule->setDateSourceRaw(QStringLiteral("taken"));
            rule->setFillsMissingDate(true);
            fx.store->save();
            Sort::SortEngine& engine = fx.makeEngine();
            const QString original = jpegAt(downloads->path() + QLatin1Char('/') + kDatedName);
            fx.scan(downloads);
            fx.advance(std::chrono::seconds(3));

            Store::MoveRecord* photo = nullptr;
            for (Store::MoveRecord* record : fx.records())
                if (record->status() == Store::MoveStatus::moved)
                    photo = record;
            ASSERT_TRUE(photo) << "not sorted";
            const auto done = photo->dateFillDone();
            ASSERT_TRUE(done && done->backupPath) << photo->note().toStdString();
            const QString backup = *done->backupPath;
            // The digest is what ties the record to the backup's contents. It has to match before
            // the backup is changed, or the refusal below could have another cause.
            ASSERT_EQ(done->backupDigest, Engine::DateFill::fileDigest(backup)) << "the record keeps no digest of it";
            const QByteArray dated = TestSupport::readAll(photo->destinationPath());
            ASSERT_TRUE(TestSupport::changeOneByte(backup, sameSize));
            const QByteArray changed = TestSupport::readAll(backup);

            // The string_view makes this a comparison of text. Comparing the bare pointers would
            // compare addresses.
            const bool moved = std::string_view(action) == "move";
            EXPECT_EQ(undoAndSettle(engine, photo), true) << "not under way";
            // Only a moved photo changes place on undo, back to the path it was dropped at. A copy
            // or a photo kept in place is still at its destination.
            const QString now = moved ? original : photo->destinationPath();
            EXPECT_EQ(TestSupport::readAll(now), dated) << "the changed backup went into the photo";
            EXPECT_TRUE(Engine::ImageMetadata::read(now).dateTaken.has_value());
            EXPECT_EQ(TestSupport::readAll(backup), changed);
            // Even after a completed undo the record goes on naming the backup, because the date
            // is still in the photo and the backup was not used.
            EXPECT_EQ(photo->dateFillBackup(), backup);
            if (moved) {
                EXPECT_EQ(photo->status(), Store::MoveStatus::undone);
                EXPECT_TRUE(photo->note().endsWith(kBackupChanged)) << photo->note().toStdString();
                EXPECT_FALSE(photo->note().contains(QLatin1String("back as it was"))) << photo->note().toStdString();
            } else {
                EXPECT_EQ(photo->status(), Store::MoveStatus::moved);
                EXPECT_EQ(problemOf(engine, photo), kBackupChanged);
            }
            // No journal entry may remain, or the next start would take this undo for one that was
            // cut short.
            EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
        }
    }
}

// Records whose written date cannot come out are refused before anything is
// touched, with the sentence that says why: a set whose photo's record names
// a backup but no digest of the dated photo (the start's record of a photo
// the user changed while the program was down) goes back not at all, and a
// dated copy whose backup is gone stays, its date in, for that reason and
// not for a change of the copy that nobody made.
TEST(UndoTest, ADateThatCannotComeOutIsRefusedUpFrontWithItsReason)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QString photo = jpegAt(fx.dir.filePath(QStringLiteral("Pictures/") + kDatedName));
    const QString twin = fx.dir.write(QStringLiteral("Pictures/IMG_20230615_123456.ARW"), "raw");
    const QString backup = fx.dir.write(QStringLiteral("backups/B-") + kDatedName, "the original");
    auto* lead = movedRecord(*fx.store, kDatedName, fx.dir.filePath(QStringLiteral("Downloads/") + kDatedName), photo,
                             QStringLiteral("SET"));
    // Only the backup's path is set, with no fill result. Without the digest of the dated photo
    // the undo cannot tell whether the photo is still as the fill left it.
    lead->setDateFillBackup(backup);
    lead->setNote(kDatedName + QStringLiteral(" was changed after Tidewren was stopped, so Tidewren leaves it as it is."));
    auto* follower = movedRecord(*fx.store, QStringLiteral("IMG_20230615_123456.ARW"),
                                 fx.dir.filePath(QStringLiteral("Downloads/IMG_20230615_123456.ARW")), twin,
                                 QStringLiteral("SET"));
    fx.store->save();

    // The undo is asked for through the raw twin, which has no date of its own. The photo's record
    // still holds the whole set back, and both records get the sentence.
    EXPECT_FALSE(undoAndSettle(engine, follower));
    for (const Store::MoveRecord* record : { lead, follower }) {
        EXPECT_EQ(record->status(), Store::MoveStatus::moved);
        EXPECT_EQ(problemOf(engine, record),
                  QStringLiteral("The photo was changed after sorting, so its date stays. None of the set’s files went back."));
    }
    EXPECT_TRUE(existsAt(photo));
    EXPECT_TRUE(existsAt(twin));
    EXPECT_TRUE(existsAt(backup));
    // The folder was never made, so the refusal came before the first step of the move back.
    EXPECT_FALSE(existsAt(fx.dir.filePath(QStringLiteral("Downloads"))));

    // A dated copy whose backup went (the start's record names none then).
    const QString original = jpegAt(fx.dir.filePath(QStringLiteral("Camera/") + kDatedName));
    const QString copy = fx.dir.filePath(QStringLiteral("Copies/") + kDatedName);
    QDir().mkpath(QFileInfo(copy).absolutePath());
    // QFile::copy makes a separate file, so the date filled into the copy leaves the original
    // undated. It creates no folders, which is why mkpath runs first.
    ASSERT_TRUE(QFile::copy(original, copy));
    const auto done = Engine::DateFill::fill(copy, QDateTime(QDate(2023, 6, 15), QTime(12, 34, 56), Qt::UTC),
                                             engine.dateBackupFolder(), QTimeZone::utc());
    ASSERT_TRUE(done);
    ASSERT_TRUE(QFile::remove(*done.value().backupPath));
    // Path and digest of the backup are cleared together, while the rest of the fill result stays.
    // The record can thus still recognise the dated copy but has nothing to restore it from.
    Engine::DateFill::Done withoutBackup = done.value();
    withoutBackup.backupPath.reset();
    withoutBackup.backupDigest.reset();
    auto* copied = movedRecord(*fx.store, kDatedName, original, copy, {}, true);
    copied->setDateFillDone(withoutBackup);
    fx.store->save();
    const QByteArray datedCopy = TestSupport::readAll(copy);

    EXPECT_TRUE(undoAndSettle(engine, copied)) << "not under way";
    // The copy differs from its original only by the date that was filled in. The sentence must
    // therefore name the date that cannot be taken out, and not say that the copy was changed.
    EXPECT_EQ(problemOf(engine, copied), QStringLiteral("Tidewren couldn't put the photo back as it was, so its date stays."));
    EXPECT_EQ(copied->status(), Store::MoveStatus::moved);
    EXPECT_EQ(TestSupport::readAll(copy), datedCopy);
}
