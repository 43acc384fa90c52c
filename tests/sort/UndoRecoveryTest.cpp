// The journal of an undo the program was stopped in: the next start finishes
// it or leaves the set where it was, so that the files stand in one place,
// the records say which, a written date is out of the photo or still named
// by its record, and no hidden copy is left.

#include "tests/sort/RecordFixture.h"

#include "engine/DateFill.h"
#include "engine/MoveJournal.h"
#include "tests/support/TestEnvironment.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace SortTest;

namespace {

using Undo = Engine::MoveJournal::Undo;

// A photo with a written date and its raw twin, sorted into Pictures as one
// set from the watched Downloads by its rule.
struct SortedSet {
    explicit SortedSet(EngineFixture& fx)
        : downloads(fx.addFolder(QStringLiteral("Downloads")))
        , rule(fx.addRule(downloads, QStringLiteral("Pictures"), QStringLiteral("jpg"),
                          fx.dir.filePath(QStringLiteral("Pictures"))))
        , engine(fx.makeEngine())
    {
        photo = fx.dir.filePath(QStringLiteral("Pictures/IMG_1.jpg"));
        QDir().mkpath(QFileInfo(photo).absolutePath());
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        image.save(photo, "JPEG");
        before = TestSupport::readAll(photo);
        const auto done = Engine::DateFill::fill(photo, QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC),
                                                 engine.dateBackupFolder(), QTimeZone::utc());
        EXPECT_TRUE(done);
        twin = fx.dir.write(QStringLiteral("Pictures/IMG_1.arw"), "raw");
        lead = movedRecord(*fx.store, QStringLiteral("IMG_1.jpg"), fx.dir.filePath(QStringLiteral("Downloads/IMG_1.jpg")),
                           photo, QStringLiteral("SET"));
        lead->setDateFillDone(done.value());
        lead->noteMovedFile(photo);
        follower = movedRecord(*fx.store, QStringLiteral("IMG_1.arw"), fx.dir.filePath(QStringLiteral("Downloads/IMG_1.arw")),
                               twin, QStringLiteral("SET"));
        fx.store->save();
        copy = fx.dir.filePath(QStringLiteral("Downloads/.tidewren-undo-0-IMG_1.jpg"));
    }

    // As an undo writes it before it touches the set: the follower first.
    // Other records than the set's own make a journal that is not its undo.
    Engine::MoveJournal journal(Undo::Step step, QStringList records = {}) const
    {
        auto written = Engine::MoveJournal::make({ { twin, follower->sourcePath() }, { photo, lead->sourcePath() } },
                                                 false, QStringLiteral("Pictures"), {}, QStringLiteral("SET"), false,
                                                 QDateTime::currentDateTimeUtc());
        if (records.isEmpty())
            records = { follower->uuid().toString(QUuid::WithoutBraces), lead->uuid().toString(QUuid::WithoutBraces) };
        written.undo = Undo { Undo::Kind::move, step, records, { QString(), copy } };
        EXPECT_TRUE(written.write(engine.journalFolder()));
        return written;
    }

    // Recovery at start, with what it said on stderr.
    std::string recover() const
    {
        testing::internal::CaptureStderr();
        engine.recovery().recoverJournal();
        return testing::internal::GetCapturedStderr();
    }

    // Nothing touched: the photo and its written date still in Pictures,
    // both records "moved", Downloads as the test left it (the twin back
    // there or not); the journal gone.
    void expectNothingTouched(const QStringList& inDownloads = {}) const
    {
        const bool twinBack = inDownloads.contains(QStringLiteral("IMG_1.arw"));
        QStringList inPictures { QStringLiteral("IMG_1.jpg") };
        if (!twinBack)
            inPictures.prepend(QStringLiteral("IMG_1.arw"));
        EXPECT_EQ(namesIn(QFileInfo(photo).absolutePath()), inPictures);
        EXPECT_EQ(namesIn(downloads->path()), inDownloads);
        EXPECT_EQ(TestSupport::readAll(twinBack ? follower->sourcePath() : twin), QByteArray("raw"));
        EXPECT_EQ(lead->status(), Store::MoveStatus::moved);
        EXPECT_EQ(follower->status(), Store::MoveStatus::moved);
        ASSERT_TRUE(lead->dateFillDone().has_value());
        EXPECT_EQ(Engine::DateFill::fileDigest(photo), lead->dateFillDone()->writtenDigest);
        EXPECT_TRUE(existsAt(*lead->dateFillDone()->backupPath));
        EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
    }

    Store::WatchedFolder* downloads;
    Store::Rule* rule;
    Sort::SortEngine& engine;
    QString photo;
    QString twin;
    QByteArray before;
    QString copy;
    Store::MoveRecord* lead = nullptr;
    Store::MoveRecord* follower = nullptr;
};

bool renamed(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// Stopped with the twin back and the photo not yet: the start moves the
// photo back too, puts its date back and records both as undone.
TEST(UndoRecovery, AnUndoStoppedHalfwayIsFinished)
{
    EngineFixture fx;
    SortedSet set(fx);
    const QString backup = *set.lead->dateFillDone()->backupPath;
    set.journal(Undo::Step::moving);
    ASSERT_TRUE(renamed(set.twin, set.follower->sourcePath()));

    set.engine.recovery().recoverJournal();
    EXPECT_EQ(TestSupport::readAll(set.lead->sourcePath()), set.before);
    EXPECT_EQ(TestSupport::readAll(set.follower->sourcePath()), QByteArray("raw"));
    EXPECT_TRUE(namesIn(fx.dir.filePath(QStringLiteral("Pictures"))).isEmpty());
    EXPECT_FALSE(existsAt(backup));
    for (const Store::MoveRecord* record : { set.lead, set.follower }) {
        EXPECT_EQ(record->status(), Store::MoveStatus::undone);
        EXPECT_TRUE(set.engine.handledSet(*set.downloads).contains(*Engine::Sorter::fileNumber(record->sourcePath())));
    }
    EXPECT_FALSE(set.lead->dateFillDone().has_value());
    EXPECT_EQ(set.lead->note(), QStringLiteral("The photo is back as it was before the date was filled in."));
    EXPECT_TRUE(namesIn(set.engine.journalFolder()).isEmpty());
    EXPECT_FALSE(fx.store->hasChanges());
}

// Stopped while the dates went back, at each step of putting the photo back
// through its hidden copy: the copy goes, and the record tells the truth.
TEST(UndoRecovery, AnUndoStoppedWhileThePhotosDateWentBackEndsWithTheDateOutAndNoCopyLeft)
{
    enum class Stop { copyMade, photoReplaced, backupRemoved };
    for (const Stop stop : { Stop::copyMade, Stop::photoReplaced, Stop::backupRemoved }) {
        SCOPED_TRACE(static_cast<int>(stop));
        EngineFixture fx;
        SortedSet set(fx);
        const QString backup = *set.lead->dateFillDone()->backupPath;
        ASSERT_TRUE(renamed(set.twin, set.follower->sourcePath()));
        ASSERT_TRUE(renamed(set.photo, set.lead->sourcePath()));
        set.journal(Undo::Step::dates);
        writeAt(set.copy, set.before.left(100));
        if (stop != Stop::copyMade)
            writeAt(set.lead->sourcePath(), set.before);
        if (stop == Stop::backupRemoved)
            QFile::remove(backup);

        set.engine.recovery().recoverJournal();
        EXPECT_EQ(namesIn(fx.dir.filePath(QStringLiteral("Downloads"))),
                  (QStringList { QStringLiteral("IMG_1.arw"), QStringLiteral("IMG_1.jpg") }));
        EXPECT_EQ(TestSupport::readAll(set.lead->sourcePath()), set.before);
        EXPECT_FALSE(existsAt(backup));
        EXPECT_EQ(set.lead->status(), Store::MoveStatus::undone);
        EXPECT_EQ(set.follower->status(), Store::MoveStatus::undone);
        EXPECT_FALSE(set.lead->dateFillDone().has_value());
        EXPECT_TRUE(namesIn(set.engine.journalFolder()).isEmpty());
    }
}

// Stopped before anything moved, with the twin's name taken meanwhile: the
// set stays sorted, its records say so and still undo later.
TEST(UndoRecovery, AnUndoThatCannotBeFinishedLeavesTheSetSorted)
{
    EngineFixture fx;
    SortedSet set(fx);
    set.journal(Undo::Step::moving);
    writeAt(set.follower->sourcePath(), "a new download");

    set.engine.recovery().recoverJournal();
    EXPECT_TRUE(existsAt(set.photo));
    EXPECT_TRUE(existsAt(set.twin));
    EXPECT_EQ(set.lead->status(), Store::MoveStatus::moved);
    EXPECT_EQ(set.follower->status(), Store::MoveStatus::moved);
    EXPECT_TRUE(set.lead->dateFillDone().has_value());
    EXPECT_EQ(Engine::DateFill::fileDigest(set.photo), set.lead->dateFillDone()->writtenDigest);
    EXPECT_TRUE(namesIn(set.engine.journalFolder()).isEmpty());

    QFile::remove(set.follower->sourcePath());
    EXPECT_TRUE(set.engine.undo(set.lead));
    EXPECT_EQ(TestSupport::readAll(set.lead->sourcePath()), set.before);
}

// The records were committed and only the journal was left: it goes, with
// a hidden copy it names, and nothing else changes.
TEST(UndoRecovery, AJournalLeftAfterTheUndoWasRecordedOnlyGoes)
{
    EngineFixture fx;
    SortedSet set(fx);
    ASSERT_TRUE(renamed(set.twin, set.follower->sourcePath()));
    writeAt(set.lead->sourcePath(), set.before);
    QFile::remove(set.photo);
    set.journal(Undo::Step::dates);
    for (Store::MoveRecord* record : { set.lead, set.follower })
        record->setStatus(Store::MoveStatus::undone);
    set.lead->setDateFillDone(std::nullopt);
    fx.store->save();
    writeAt(set.copy, "part");
    // A stranger's hidden file of the same kind elsewhere is not the journal's.
    const QString stranger = fx.dir.write(QStringLiteral("Pictures/.tidewren-undo-0-IMG_1.jpg"), "theirs");

    set.engine.recovery().recoverJournal();
    EXPECT_FALSE(existsAt(set.copy));
    EXPECT_TRUE(existsAt(stranger));
    EXPECT_TRUE(namesIn(set.engine.journalFolder()).isEmpty());
    EXPECT_EQ(set.lead->note(), QString());
    EXPECT_FALSE(fx.store->hasChanges());
}

// Copied back from another disk on a worker: the records change when the
// files are back, scans of the folder wait until then, and the files are
// never taken for new arrivals.
TEST(UndoRecovery, AnUndoFromAnotherDiskCopiesBackOnAWorker)
{
    EngineFixture fx;
    const auto other = TestSupport::folderOnOtherFileSystem(fx.dir.path());
    if (!other)
        GTEST_SKIP() << "no second file system";
    Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
    fx.addRule(downloads, QStringLiteral("Raw"), QStringLiteral("arw"), other->path());
    Sort::SortEngine& engine = fx.makeEngine();
    const QByteArray raw = contentsFor(QStringLiteral("DSC_1.arw"), 4 << 20);
    writeAt(other->path() + QStringLiteral("/DSC_1.arw"), raw);
    writeAt(other->path() + QStringLiteral("/DSC_1.xmp"), "<x/>");
    auto* lead = movedRecord(*fx.store, QStringLiteral("DSC_1.arw"), fx.dir.filePath(QStringLiteral("Downloads/DSC_1.arw")),
                             other->path() + QStringLiteral("/DSC_1.arw"), QStringLiteral("SET"));
    auto* sidecar = movedRecord(*fx.store, QStringLiteral("DSC_1.xmp"), fx.dir.filePath(QStringLiteral("Downloads/DSC_1.xmp")),
                                other->path() + QStringLiteral("/DSC_1.xmp"), QStringLiteral("SET"));

    EXPECT_TRUE(engine.undo(lead));
    EXPECT_FALSE(engine.undo(sidecar)); // under way already
    EXPECT_TRUE(engine.undoing().holdsScansOf(downloads->path()));
    ASSERT_TRUE(TestSupport::settle([&] { return engine.isIdle(); }));
    EXPECT_FALSE(engine.undoing().holdsScansOf(downloads->path()));
    EXPECT_EQ(lead->status(), Store::MoveStatus::undone);
    EXPECT_EQ(sidecar->status(), Store::MoveStatus::undone);
    EXPECT_EQ(TestSupport::readAll(lead->sourcePath()), raw);
    EXPECT_TRUE(namesIn(other->path()).isEmpty());
    EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());

    fx.scan(downloads);
    fx.advance(std::chrono::seconds(3));
    ASSERT_TRUE(TestSupport::settle([&] { return engine.isIdle(); }));
    EXPECT_TRUE(existsAt(lead->sourcePath()));
    EXPECT_EQ(fx.records().size(), 2);
}

// A copy's undo stopped before or after the Trash took the copy: the copy
// goes (while it equals its original) and the record says it is undone.
TEST(UndoRecovery, ACopysUndoStoppedIsFinished)
{
    for (const bool trashed : { false, true }) {
        SCOPED_TRACE(trashed);
        EngineFixture fx;
        fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Backup"), QStringLiteral("pdf"),
                   fx.dir.filePath(QStringLiteral("Backup")), QStringLiteral("copy"));
        Sort::SortEngine& engine = fx.makeEngine();
        const QString original = fx.dir.write(QStringLiteral("Downloads/a.pdf"), "same");
        const QString copy = fx.dir.write(QStringLiteral("Backup/a.pdf"), "same");
        auto* record = movedRecord(*fx.store, QStringLiteral("a.pdf"), original, copy, {}, true);
        auto journal = Engine::MoveJournal::make({ { copy, copy } }, false, QStringLiteral("Pictures"), {}, {}, false,
                                                 QDateTime::currentDateTimeUtc());
        journal.undo = Undo { Undo::Kind::trashCopy, Undo::Step::dates,
                              { record->uuid().toString(QUuid::WithoutBraces) }, { QString() } };
        ASSERT_TRUE(journal.write(engine.journalFolder()));
        if (trashed)
            QFile::remove(copy);

        engine.recovery().recoverJournal();
        EXPECT_FALSE(existsAt(copy));
        EXPECT_EQ(TestSupport::readAll(original), QByteArray("same"));
        EXPECT_EQ(record->status(), Store::MoveStatus::undone);
        EXPECT_EQ(record->note(), QStringLiteral("The copy is in the Trash."));
        EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
    }
}

// A journal is acted on only as the undo of the History records it names,
// where those records say the files are and from where they came, in the
// folders the store knows. One that is not touches no file and no record,
// and goes with a line on stderr.

// No record has its ids: the hidden copy it names, a photo's beside it, stays.
TEST(UndoRecovery, AJournalWhoseRecordsDoNotExistTouchesNoFile)
{
    EngineFixture fx;
    SortedSet set(fx);
    const QString copy = fx.dir.write(QStringLiteral("Downloads/.tidewren-undo-0-IMG_1.jpg"), "someone's");
    const auto journal = set.journal(Undo::Step::dates, { QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                          QUuid::createUuid().toString(QUuid::WithoutBraces) });

    const std::string said = set.recover();
    EXPECT_EQ(TestSupport::readAll(copy), QByteArray("someone's"));
    set.expectNothingTouched({ QStringLiteral(".tidewren-undo-0-IMG_1.jpg") });
    EXPECT_NE(said.find("set aside"), std::string::npos) << said;
    EXPECT_NE(said.find(journal.id.toStdString()), std::string::npos) << said;
}

// An undo of a file that never left its place, naming the record of a file
// moved into Pictures: the record stays "moved" with its file where it is.
TEST(UndoRecovery, AnInPlaceJournalNamingAMovedRecordLeavesItMoved)
{
    EngineFixture fx;
    SortedSet set(fx);
    auto journal = Engine::MoveJournal::make({ { set.twin, set.twin } }, false, QStringLiteral("Pictures"), {}, {}, false,
                                             QDateTime::currentDateTimeUtc());
    journal.undo = Undo { Undo::Kind::inPlace, Undo::Step::dates,
                          { set.follower->uuid().toString(QUuid::WithoutBraces) }, { QString() } };
    ASSERT_TRUE(journal.write(set.engine.journalFolder()));

    const std::string said = set.recover();
    set.expectNothingTouched();
    EXPECT_EQ(set.follower->note(), QString());
    EXPECT_FALSE(fx.store->hasChanges());
    EXPECT_NE(said.find("set aside"), std::string::npos) << said;
}

// The next three stand where an undo stopped with the twin back in Downloads
// would have the photo follow it.

// The undo's journal outlived it; the set was sorted again since, with
// records of its own, and the twin then taken back by hand: the photo in
// Pictures is that later sort's.
TEST(UndoRecovery, AJournalWhoseSetWasSortedAgainLaterMovesNothing)
{
    EngineFixture fx;
    SortedSet set(fx);
    set.journal(Undo::Step::moving);
    for (const Store::MoveRecord* record : { set.lead, set.follower }) {
        auto* again = movedRecord(*fx.store, record->fileName(), record->sourcePath(), record->destinationPath(),
                                  QStringLiteral("AGAIN"));
        again->setDate(record->date().addSecs(60));
    }
    fx.store->save();
    ASSERT_TRUE(renamed(set.twin, set.follower->sourcePath()));

    const std::string said = set.recover();
    set.expectNothingTouched({ QStringLiteral("IMG_1.arw") });
    EXPECT_EQ(fx.records().size(), 4);
    for (const Store::MoveRecord* record : fx.records())
        EXPECT_EQ(record->status(), Store::MoveStatus::moved);
    EXPECT_NE(said.find("set aside"), std::string::npos) << said;
}

// A record the journal names is of another place now: what stands at the
// journal's place is not taken back for it.
TEST(UndoRecovery, AJournalWhoseRecordNowPointsElsewhereMovesNothing)
{
    EngineFixture fx;
    SortedSet set(fx);
    set.journal(Undo::Step::moving);
    ASSERT_TRUE(renamed(set.twin, set.follower->sourcePath()));
    set.lead->setDestinationPath(fx.dir.filePath(QStringLiteral("Pictures/2024/IMG_1.jpg")));
    fx.store->save();

    const std::string said = set.recover();
    set.expectNothingTouched({ QStringLiteral("IMG_1.arw") });
    EXPECT_NE(said.find("set aside"), std::string::npos) << said;
}

// Pictures is no longer a folder of any rule: the store does not know it
// as a place the program moves files to or from.
TEST(UndoRecovery, AJournalOutsideTheFoldersTheStoreKnowsMovesNothing)
{
    EngineFixture fx;
    SortedSet set(fx);
    set.journal(Undo::Step::moving);
    ASSERT_TRUE(renamed(set.twin, set.follower->sourcePath()));
    set.rule->setDestinationPath(fx.dir.makeFolder(QStringLiteral("Archive")));
    fx.store->save();

    const std::string said = set.recover();
    set.expectNothingTouched({ QStringLiteral("IMG_1.arw") });
    EXPECT_NE(said.find("set aside"), std::string::npos) << said;
}
