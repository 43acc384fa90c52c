// The journal of an undo the program was stopped in: the next start finishes
// it or leaves the set where it was, so that the files stand in one place,
// the records say which, a written date is out of the photo or still named
// by its record, and no hidden copy is left.

#include "tests/sort/RecordFixture.h"

#include "engine/DateFill.h"
#include "engine/MoveJournal.h"
#include "platform/FolderBookmark.h"
#include "platform/Trash.h"
#include "tests/support/LockedStore.h"
#include "tests/support/TestEnvironment.h"

#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>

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
    // Other records than the set's own make a journal that is not its undo;
    // the photo's hidden copy is `copy` unless given.
    Engine::MoveJournal journal(Undo::Step step, QStringList records = {}, QString photoCopy = {}) const
    {
        auto written = Engine::MoveJournal::make({ { twin, follower->sourcePath() }, { photo, lead->sourcePath() } },
                                                 false, QStringLiteral("Pictures"), {}, QStringLiteral("SET"), false,
                                                 QDateTime::currentDateTimeUtc());
        if (records.isEmpty())
            records = { follower->uuid().toString(QUuid::WithoutBraces), lead->uuid().toString(QUuid::WithoutBraces) };
        written.undo = Undo { Undo::Kind::move, step, records, { QString(), photoCopy.isEmpty() ? copy : photoCopy } };
        EXPECT_TRUE(written.write(engine.journalFolder()));
        return written;
    }

    // The journal of an undo of the twin alone, of a kind that leaves it in
    // its place (a copy's, or a file's that never moved).
    void twinJournal(Undo::Kind kind) const
    {
        auto written = Engine::MoveJournal::make({ { twin, twin } }, false, QStringLiteral("Pictures"), {}, {}, false,
                                                 QDateTime::currentDateTimeUtc());
        written.undo = Undo { kind, Undo::Step::dates, { follower->uuid().toString(QUuid::WithoutBraces) }, { QString() } };
        EXPECT_TRUE(written.write(engine.journalFolder()));
    }

    // Stopped with the twin back in Downloads and the photo not yet.
    bool twinBack() const;

    // Recovery at start, with what it said on stderr.
    std::string recover() const
    {
        testing::internal::CaptureStderr();
        engine.recovery().recoverJournal();
        return testing::internal::GetCapturedStderr();
    }

    // Every file of the test (the store's own aside) with its bytes, and
    // every record with its status, note and written date.
    QStringList standing(EngineFixture& fx) const
    {
        QStringList found;
        QDirIterator it(fx.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const bool storesOwn = path.startsWith(engine.storePath()) && !path.startsWith(engine.dateBackupFolder());
            if (!storesOwn && it.fileName() != QLatin1String("settings.json"))
                found.append(path + QLatin1Char(' ') + QString::fromLatin1(TestSupport::readAll(path).toHex()));
        }
        for (const Store::MoveRecord* record : fx.records()) {
            const auto done = record->dateFillDone();
            found.append(record->fileName() + QLatin1Char(' ') + Engine::rawValue(record->status()) + QLatin1Char(' ')
                         + record->note() + QLatin1Char(' ') + (done ? done->writtenDigest : QString()));
        }
        found.sort();
        return found;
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

bool SortedSet::twinBack() const
{
    return renamed(twin, follower->sourcePath());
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
    ASSERT_TRUE(set.twinBack());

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
        ASSERT_TRUE(set.twinBack());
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
    EXPECT_TRUE(undoAndSettle(set.engine, set.lead));
    EXPECT_EQ(TestSupport::readAll(set.lead->sourcePath()), set.before);
}

// The store cannot be read at the start: nothing can be told of the
// journal's records, so it stays, untouched, and the next start finishes it.
TEST(UndoRecovery, AJournalStaysWhileTheStoreCannotBeRead)
{
    EngineFixture fx;
    const QString storePath = fx.store->filePath();
    fx.store.reset();
    fx.store = std::move(Store::Context::open(storePath, Store::Context::Options { 10 }).value());
    SortedSet set(fx);
    set.journal(Undo::Step::moving);
    ASSERT_TRUE(set.twinBack());
    {
        // Another program holds the store's write lock; a change waiting to
        // be saved keeps every fetch from seeing the store as it is.
        TestSupport::LockedStore other(storePath);
        ASSERT_TRUE(other.locked());
        movedRecord(*fx.store, QStringLiteral("other.pdf"), fx.dir.filePath(QStringLiteral("Downloads/other.pdf")),
                    fx.dir.filePath(QStringLiteral("Docs/other.pdf")));
        ASSERT_TRUE(fx.store->hasChanges());

        const std::string said = set.recover();
        EXPECT_NE(said.find("kept"), std::string::npos) << said;
        EXPECT_TRUE(existsAt(set.photo));
        EXPECT_EQ(set.lead->status(), Store::MoveStatus::moved);
        ASSERT_TRUE(other.release());
    }
    fx.clock.advance(Sort::MoveBookkeeping::kSaveRetry);
    waitForRemovals(set.engine.bookkeeping());
    EXPECT_EQ(namesIn(set.engine.journalFolder()).size(), 1);

    set.engine.recovery().recoverJournal();
    EXPECT_EQ(TestSupport::readAll(set.lead->sourcePath()), set.before);
    EXPECT_EQ(set.lead->status(), Store::MoveStatus::undone);
    EXPECT_EQ(set.follower->status(), Store::MoveStatus::undone);
    EXPECT_TRUE(namesIn(set.engine.journalFolder()).isEmpty());
}

// The records were committed and only the journal was left: it goes, with
// a hidden copy it names, and nothing else changes.
TEST(UndoRecovery, AJournalLeftAfterTheUndoWasRecordedOnlyGoes)
{
    EngineFixture fx;
    SortedSet set(fx);
    ASSERT_TRUE(set.twinBack());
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
    // Under way: the records stay as they are until the files are back.
    EXPECT_TRUE(engine.undoing().isBusy());
    EXPECT_EQ(lead->status(), Store::MoveStatus::moved);
    EXPECT_EQ(sidecar->status(), Store::MoveStatus::moved);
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

// A copied set's undo stopped before the Trash took a copy, between its
// copies, or after both: each copy still there goes to the Trash while it
// equals its original, and the records say which went; one changed since
// stays, sorted, and says why.
TEST(UndoRecovery, ACopiedSetsUndoStoppedIsFinished)
{
    struct Case {
        const char* name;
        int trashedBefore; // copies the Trash took before the stop
        bool secondChanged;
    };
    for (const Case& c : { Case { "before", 0, false }, Case { "between", 1, false }, Case { "after", 2, false },
                           Case { "second changed", 1, true } }) {
        SCOPED_TRACE(c.name);
        EngineFixture fx;
        fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Backup"), QStringLiteral("pdf"),
                   fx.dir.filePath(QStringLiteral("Backup")), QStringLiteral("copy"));
        Sort::SortEngine& engine = fx.makeEngine();
        const QByteArrayList bytes { contentsFor(QStringLiteral("first"), 1000), contentsFor(QStringLiteral("second"), 2000) };
        QList<Store::MoveRecord*> records;
        QList<Engine::MoveJournal::Member> members;
        QStringList ids;
        for (qsizetype i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("%1.pdf").arg(i);
            const QString original = fx.dir.write(QStringLiteral("Downloads/") + name, bytes.at(i));
            const QString copy = fx.dir.write(QStringLiteral("Backup/") + name, bytes.at(i));
            records.append(movedRecord(*fx.store, name, original, copy, QStringLiteral("SET"), true));
            members.append({ copy, copy });
            ids.append(records.last()->uuid().toString(QUuid::WithoutBraces));
        }
        auto journal = Engine::MoveJournal::make(members, false, QStringLiteral("Backup"), {}, QStringLiteral("SET"),
                                                 false, QDateTime::currentDateTimeUtc());
        journal.undo = Undo { Undo::Kind::trashCopy, Undo::Step::dates, ids, { QString(), QString() } };
        ASSERT_TRUE(journal.write(engine.journalFolder()));
        const QDir trash(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"));
        const QStringList trashedBefore = trash.entryList(QDir::Files);
        for (qsizetype i = 0; i < c.trashedBefore; ++i)
            ASSERT_TRUE(Platform::Trash::moveToTrash(members.at(i).source));
        if (c.secondChanged)
            writeAt(members.at(1).source, "changed");

        engine.recovery().recoverJournal();
        QStringList newInTrash = trash.entryList(QDir::Files);
        for (const QString& name : trashedBefore)
            newInTrash.removeOne(name);
        QByteArrayList inTrash;
        for (const QString& name : std::as_const(newInTrash))
            inTrash.append(TestSupport::readAll(trash.filePath(name)));
        std::sort(inTrash.begin(), inTrash.end());
        EXPECT_EQ(inTrash, c.secondChanged ? QByteArrayList { bytes.at(0) } : bytes);
        for (qsizetype i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const bool stays = c.secondChanged && i == 1;
            EXPECT_EQ(TestSupport::readAll(records.at(i)->sourcePath()), bytes.at(i));
            EXPECT_EQ(existsAt(members.at(i).source), stays);
            EXPECT_EQ(records.at(i)->status(), stays ? Store::MoveStatus::moved : Store::MoveStatus::undone);
            EXPECT_EQ(records.at(i)->note(), stays ? QString() : QStringLiteral("The copy is in the Trash."));
            EXPECT_EQ(engine.undoProblems().value(records.at(i)->id()),
                      stays ? QStringLiteral("The copy was changed after Tidewren made it. Tidewren leaves it where it is.")
                            : QString());
        }
        EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
        EXPECT_FALSE(fx.store->hasChanges());
    }
}

// Stopped with the set back in Downloads and the photo's hidden copy named,
// or with the twin back and the photo not yet, and Downloads renamed while
// the program was down: the start finds the set and the hidden copy in the
// renamed folder, finishes the undo there, puts the photo's date back, and
// marks both files as the watched folder's own, which the store follows to
// its new name, so that its scan does not sort them again.
TEST(UndoRecovery, AnUndoStoppedIsFinishedWhereDownloadsWent)
{
    for (const Undo::Step step : { Undo::Step::dates, Undo::Step::moving }) {
        SCOPED_TRACE(step == Undo::Step::dates ? "dates" : "moving");
        EngineFixture fx;
        SortedSet set(fx);
        const QString backup = *set.lead->dateFillDone()->backupPath;
        auto journal = Engine::MoveJournal::make(
            { { set.twin, set.follower->sourcePath() }, { set.photo, set.lead->sourcePath() } }, false,
            QStringLiteral("Pictures"), {}, QStringLiteral("SET"), false, QDateTime::currentDateTimeUtc());
        const QByteArray downloads = *Platform::FolderBookmark::make(fx.dir.filePath(QStringLiteral("Downloads")));
        const QStringList ids { set.follower->uuid().toString(QUuid::WithoutBraces),
                                set.lead->uuid().toString(QUuid::WithoutBraces) };
        journal.undo = Undo { Undo::Kind::move, step, ids, { QString(), set.copy }, { downloads, downloads } };
        ASSERT_TRUE(journal.write(set.engine.journalFolder()));
        ASSERT_TRUE(set.twinBack());
        if (step == Undo::Step::dates) {
            ASSERT_TRUE(renamed(set.photo, set.lead->sourcePath()));
            writeAt(set.copy, set.before);
        }
        const QString now = fx.dir.filePath(QStringLiteral("Downloads (old)"));
        ASSERT_TRUE(renamed(fx.dir.filePath(QStringLiteral("Downloads")), now));

        set.engine.recovery().recoverJournal();
        EXPECT_EQ(namesIn(now), (QStringList { QStringLiteral("IMG_1.arw"), QStringLiteral("IMG_1.jpg") }));
        EXPECT_EQ(TestSupport::readAll(now + QStringLiteral("/IMG_1.jpg")), set.before);
        EXPECT_TRUE(namesIn(fx.dir.filePath(QStringLiteral("Pictures"))).isEmpty());
        EXPECT_FALSE(existsAt(fx.dir.filePath(QStringLiteral("Downloads"))));
        EXPECT_FALSE(existsAt(backup));
        for (const Store::MoveRecord* record : { set.lead, set.follower }) {
            SCOPED_TRACE(record->fileName().toStdString());
            EXPECT_EQ(record->status(), Store::MoveStatus::undone);
            const auto number = Engine::Sorter::fileNumber(now + QLatin1Char('/') + record->fileName());
            ASSERT_TRUE(number.has_value());
            EXPECT_TRUE(set.engine.handledSet(*set.downloads).contains(*number));
        }
        EXPECT_FALSE(set.lead->dateFillDone().has_value());
        EXPECT_EQ(set.lead->note(), QStringLiteral("The photo is back as it was before the date was filled in."));
        EXPECT_TRUE(namesIn(set.engine.journalFolder()).isEmpty());
        EXPECT_FALSE(fx.store->hasChanges());
    }
}

// A copied set's undo stopped after the Trash took its first copy, and the
// copies' folder renamed while the program was down: the start finds the
// other copy and the hidden copy named beside it in the renamed folder, and
// finishes there. With the folder gone, nothing tells where the copies went:
// none is said to be in the Trash, and the records stay as they were.
TEST(UndoRecovery, ACopiedSetsUndoStoppedIsFinishedWhereverItsFolderWent)
{
    for (const bool folderGone : { false, true }) {
        SCOPED_TRACE(folderGone ? "gone" : "renamed");
        EngineFixture fx;
        fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Backup"), QStringLiteral("pdf"),
                   fx.dir.filePath(QStringLiteral("Backup")), QStringLiteral("copy"));
        Sort::SortEngine& engine = fx.makeEngine();
        const auto [originals, records, members, ids] = copiedSet(fx, { 1000, 1000 });
        const QString hidden = fx.dir.write(QStringLiteral("Backup/.tidewren-undo-0-1.pdf"), "half");
        auto journal = Engine::MoveJournal::make(members, false, QStringLiteral("Backup"), {}, QStringLiteral("SET"),
                                                 false, QDateTime::currentDateTimeUtc());
        const QByteArray folder = *Platform::FolderBookmark::make(fx.dir.filePath(QStringLiteral("Backup")));
        journal.undo
            = Undo { Undo::Kind::trashCopy, Undo::Step::dates, ids, { QString(), hidden }, { folder, folder } };
        ASSERT_TRUE(journal.write(engine.journalFolder()));
        ASSERT_TRUE(Platform::Trash::moveToTrash(members.at(0).source));
        const QString backupNow = fx.dir.filePath(QStringLiteral("Backup (old)"));
        ASSERT_TRUE(renamed(fx.dir.filePath(QStringLiteral("Backup")), backupNow));
        if (folderGone) {
            ASSERT_TRUE(QDir(backupNow).removeRecursively());
        }
        const QDir trash(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"));
        const QStringList trashedBefore = trash.entryList(QDir::Files);

        engine.recovery().recoverJournal();
        const QStringList trashedNow = trash.entryList(QDir::Files);
        EXPECT_EQ(trashedNow.size() - trashedBefore.size(), folderGone ? 0 : 1);
        EXPECT_FALSE(existsAt(backupNow + QStringLiteral("/1.pdf")));
        EXPECT_FALSE(existsAt(backupNow + QStringLiteral("/.tidewren-undo-0-1.pdf")));
        for (qsizetype i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const Store::MoveRecord* record = records.at(i);
            EXPECT_EQ(record->status(), folderGone ? Store::MoveStatus::moved : Store::MoveStatus::undone);
            EXPECT_EQ(record->note(), folderGone ? QString() : QStringLiteral("The copy is in the Trash."));
            const QString cannotFind
                = QStringLiteral("Tidewren can’t find %1.pdf in Backup. It was moved or renamed after sorting.").arg(i);
            EXPECT_EQ(engine.undoProblems().value(record->id()), folderGone ? cannotFind : QString());
        }
        EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
        EXPECT_FALSE(fx.store->hasChanges());
    }
}

// A journal is acted on only as the undo of the History records it names,
// where those records say the files are and from where they came, in the
// folders the store knows, and where its step says its files stand. One that
// is not touches no file and no record, and goes with a line on stderr.
struct SetAsideCase {
    const char* name;
    // The stop: writes the journal left and changes what the case is about.
    std::function<void(EngineFixture&, SortedSet&)> stop;
};

void PrintTo(const SetAsideCase& row, std::ostream* out)
{
    *out << row.name;
}

class UndoJournalSetAside : public testing::TestWithParam<SetAsideCase> {};

TEST_P(UndoJournalSetAside, TouchesNoFileOrRecord)
{
    EngineFixture fx;
    SortedSet set(fx);
    GetParam().stop(fx, set);
    fx.store->save();
    const QStringList journals = namesIn(set.engine.journalFolder());
    ASSERT_EQ(journals.size(), 1);
    const QStringList before = set.standing(fx);

    const std::string said = set.recover();
    EXPECT_EQ(set.standing(fx), before);
    EXPECT_FALSE(fx.store->hasChanges());
    EXPECT_TRUE(namesIn(set.engine.journalFolder()).isEmpty());
    EXPECT_NE(said.find("set aside"), std::string::npos) << said;
    EXPECT_NE(said.find(journals.first().chopped(5).toStdString()), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    UndoRecovery, UndoJournalSetAside,
    testing::Values(
        // No record has its ids: the hidden copy it names, a photo's beside it, stays.
        SetAsideCase { "RecordsThatDoNotExist",
                       [](EngineFixture& fx, SortedSet& set) {
                           fx.dir.write(QStringLiteral("Downloads/.tidewren-undo-0-IMG_1.jpg"), "someone's");
                           set.journal(Undo::Step::dates, { QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                            QUuid::createUuid().toString(QUuid::WithoutBraces) });
                       } },
        // Some of its records are undone, some not: never one undo's commit.
        SetAsideCase { "RecordsThatDisagree",
                       [](EngineFixture&, SortedSet& set) {
                           set.journal(Undo::Step::moving);
                           ASSERT_TRUE(set.twinBack());
                           set.follower->setStatus(Store::MoveStatus::undone);
                       } },
        // An undo of a file that never left its place, naming the record of
        // a file moved into Pictures.
        SetAsideCase { "InPlaceNamingAMovedRecord",
                       [](EngineFixture&, SortedSet& set) { set.twinJournal(Undo::Kind::inPlace); } },
        // A copy's undo naming the record of a move, with the same bytes
        // downloaded again where the moved file came from.
        SetAsideCase { "TrashCopyNamingAMovedRecord",
                       [](EngineFixture&, SortedSet& set) {
                           writeAt(set.follower->sourcePath(), "raw");
                           set.twinJournal(Undo::Kind::trashCopy);
                       } },
        // The hidden copy it names is not one an undo makes beside the photo:
        // in another folder, or without the undo's mark.
        SetAsideCase { "HiddenCopyInAnotherFolder",
                       [](EngineFixture& fx, SortedSet& set) {
                           set.journal(Undo::Step::moving, {},
                                       fx.dir.write(QStringLiteral("Documents/.tidewren-undo-0-IMG_1.jpg"), "mine"));
                           ASSERT_TRUE(set.twinBack());
                       } },
        SetAsideCase { "HiddenCopyWithoutTheUndosMark",
                       [](EngineFixture& fx, SortedSet& set) {
                           set.journal(Undo::Step::moving, {},
                                       fx.dir.write(QStringLiteral("Downloads/IMG_1 notes.txt"), "mine"));
                           ASSERT_TRUE(set.twinBack());
                       } },
        // At its dates step, though neither file went back.
        SetAsideCase { "DatesStepWithTheFilesNeverBack",
                       [](EngineFixture&, SortedSet& set) { set.journal(Undo::Step::dates); } },
        // At its dates step with the twin back, the photo still in Pictures,
        // and a new download under the photo's name in Downloads.
        SetAsideCase { "DatesStepWithThePhotoStillSorted",
                       [](EngineFixture&, SortedSet& set) {
                           set.journal(Undo::Step::dates);
                           ASSERT_TRUE(set.twinBack());
                           writeAt(set.lead->sourcePath(), "a new download");
                       } },
        // The next three stand where an undo stopped with the twin back in
        // Downloads would have the photo follow it.
        // The undo's journal outlived it; the set was sorted again since, with
        // records of its own, and the twin then taken back by hand: the photo
        // in Pictures is that later sort's.
        SetAsideCase { "SetSortedAgainLater",
                       [](EngineFixture& fx, SortedSet& set) {
                           set.journal(Undo::Step::moving);
                           for (const Store::MoveRecord* record : { set.lead, set.follower }) {
                               auto* again = movedRecord(*fx.store, record->fileName(), record->sourcePath(),
                                                         record->destinationPath(), QStringLiteral("AGAIN"));
                               again->setDate(record->date().addSecs(60));
                           }
                           ASSERT_TRUE(set.twinBack());
                       } },
        // A record the journal names is of another place now: what stands at
        // the journal's place is not taken back for it.
        SetAsideCase { "RecordNowOfAnotherPlace",
                       [](EngineFixture& fx, SortedSet& set) {
                           set.journal(Undo::Step::moving);
                           ASSERT_TRUE(set.twinBack());
                           set.lead->setDestinationPath(fx.dir.filePath(QStringLiteral("Pictures/2024/IMG_1.jpg")));
                       } },
        // Pictures is no longer a folder of any rule: the store does not know
        // it as a place the program moves files to or from.
        SetAsideCase { "OutsideTheFoldersTheStoreKnows",
                       [](EngineFixture& fx, SortedSet& set) {
                           set.journal(Undo::Step::moving);
                           ASSERT_TRUE(set.twinBack());
                           set.rule->setDestinationPath(fx.dir.makeFolder(QStringLiteral("Archive")));
                       } }),
    [](const testing::TestParamInfo<SetAsideCase>& row) { return std::string(row.param.name); });
