#include "tests/sort/RecordFixture.h"
#include "tests/support/LockedStore.h"
#include "tests/support/RecordTruth.h"

#include "app/sort/Detached.h"
#include "engine/MoveJournal.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "tests/support/TestEnvironment.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace SortTest;

namespace {

struct CrashCase {
    const char* name;
    bool isCopy;
    bool otherFileSystem; // the destination on a file system of the test's own
    bool halfWritten;     // the second member's copy was cut off
    // A year-old "moved" record of the same name from the same folder (a file
    // downloaded again since) names the first destination.
    bool oldRecord;
    // That record names the journal of its own move, and is dated after this
    // journal: the clock was set back since it was made.
    bool ofAnotherJournalLater;
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrashRecovery : public ::testing::TestWithParam<CrashCase> {
protected:
    EngineFixture fx;
};

QString runHelper(const QStringList& arguments)
{
    QProcess child;
    child.start(QStringLiteral(TW_CRASH_HELPER), arguments);
    if (!child.waitForFinished(30000))
        return QStringLiteral("the helper did not end");
    if (child.exitStatus() != QProcess::CrashExit)
        return QStringLiteral("the helper ended by itself with ") + QString::number(child.exitCode());
    return {};
}

} // namespace

TEST_P(CrashRecovery, NextStartFinishesTheSetWithoutLosingOrDoublingAFile)
{
    const CrashCase c = GetParam();
    std::unique_ptr<QTemporaryDir> shm;
    QString destination = fx.dir.makeFolder(QStringLiteral("Pictures"));
    if (c.otherFileSystem) {
        shm = TestSupport::folderOnOtherFileSystem(fx.dir.path());
        if (!shm)
            GTEST_SKIP() << "no second file system of the test's own";
        destination = shm->path();
    }
    fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Pictures"), QStringLiteral("jpg"), destination);
    const QStringList names { QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_1.arw"), QStringLiteral("IMG_1.xmp") };
    QStringList sources;
    for (const QString& name : names) {
        sources.append(fx.dir.filePath(QStringLiteral("Downloads/") + name));
        writeAt(sources.last(), contentsFor(name, 256 * 1024));
    }
    Store::MoveRecord* old = nullptr;
    if (c.oldRecord) {
        old = movedRecord(*fx.store, names.first(), fx.dir.filePath(QStringLiteral("Downloads/IMG_1.jpg")),
                          destination + QStringLiteral("/IMG_1.jpg"));
        old->setDate(fx.clock.now().addYears(-1));
        if (c.ofAnotherJournalLater) {
            old->setJournalID(QStringLiteral("an-earlier-journal"));
            old->setDate(fx.clock.now().addDays(1));
        }
        fx.store->save();
    }

    QStringList arguments { fx.store->filePath(), c.isCopy ? QStringLiteral("copy") : QStringLiteral("move"),
                            destination };
    arguments += sources;
    if (c.halfWritten)
        arguments.append(QStringLiteral("half"));
    ASSERT_EQ(runHelper(arguments), QString());
    ASSERT_EQ(Engine::MoveJournal::pending(fx.store->filePath() + QStringLiteral("-pending")).size(), 1);

    Sort::SortEngine& engine = fx.makeEngine();
    engine.recovery().recoverJournal();

    // Every file whole at its destination, once; the sources as the action leaves them.
    EXPECT_EQ(namesIn(destination), QStringList({ names[1], names[0], names[2] }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TestSupport::readAll(destination + QLatin1Char('/') + names[i]), contentsFor(names[i], 256 * 1024));
        EXPECT_EQ(existsAt(sources[i]), c.isCopy) << names[i].toStdString();
    }
    EXPECT_TRUE(Engine::MoveJournal::pending(engine.journalFolder()).isEmpty());
    EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());

    QList<Store::MoveRecord*> finished;
    for (Store::MoveRecord* record : fx.records())
        if (record != old)
            finished.append(record);
    ASSERT_EQ(finished.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Store::MoveRecord* record = finished[i];
        EXPECT_EQ(record->status(), Store::MoveStatus::moved);
        EXPECT_EQ(record->sourcePath(), sources[i]);
        EXPECT_EQ(record->destinationPath(), destination + QLatin1Char('/') + names[i]);
        EXPECT_EQ(record->ruleName(), QStringLiteral("Pictures"));
        EXPECT_EQ(record->isCopy(), c.isCopy);
        EXPECT_FALSE(record->setID().isEmpty());
        EXPECT_EQ(record->setID(), finished[0]->setID());
        EXPECT_EQ(record->movedFileID() != 0, !c.isCopy);
        const QString expected = (i == 1 && c.halfWritten)
            ? QStringLiteral("Finished after Tidewren was stopped. An unfinished copy of IMG_1.arw from before "
                             "Tidewren stopped is in the Trash.")
            : QStringLiteral("Finished after Tidewren was stopped.");
        EXPECT_EQ(record->note(), expected);
    }
    if (old) {
        EXPECT_EQ(old->status(), Store::MoveStatus::moved);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, CrashRecovery,
    ::testing::Values(CrashCase { "MoveSameDisk", false, false, false, false, false },
                      CrashCase { "MoveOtherDisk", false, true, true, false, false },
                      CrashCase { "CopySameDisk", true, false, true, false, false },
                      CrashCase { "CopyOtherDisk", true, true, true, false, false },
                      CrashCase { "MoveWithOldRecord", false, false, false, true, false },
                      CrashCase { "MoveWithARecordOfAnotherJournalDatedLater", false, false, false, true, true },
                      CrashCase { "CopyWithOldRecordAtTheDestination", true, false, true, true, false },
                      CrashCase { "CopyOtherDiskWithOldRecord", true, true, true, true, false }),
    [](const ::testing::TestParamInfo<CrashCase>& param) { return std::string(param.param.name); });

TEST(RecoveryTest, SetThatCannotBeFinishedIsPutBackOnTheOpenRecord)
{
    EngineFixture fx;
    const QString destination = fx.dir.makeFolder(QStringLiteral("Pictures"));
    // The rule names the set's folder but catches none of its files, so the
    // later scans leave the put-back files where they are.
    fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Pictures"), QStringLiteral("png"), destination);
    QStringList sources;
    for (const char* name : { "a.jpg", "a.arw", "a.xmp" }) {
        sources.append(fx.dir.filePath(QStringLiteral("Downloads/") + QLatin1String(name)));
        writeAt(sources.last(), contentsFor(QLatin1String(name)));
    }
    auto* open = new Store::MoveRecord(QStringLiteral("a.jpg"), sources[0], QString(), QString());
    open->setStatus(Store::MoveStatus::skipped);
    open->setSkipReason(Engine::SkipReason::stillWriting);
    fx.store->insert(open);
    fx.store->save();

    QStringList arguments { fx.store->filePath(), QStringLiteral("move"), destination };
    ASSERT_EQ(runHelper(arguments + sources), QString());
    // Meanwhile another file took the second member's name.
    writeAt(destination + QStringLiteral("/a.arw"), "someone else's");

    Sort::SortEngine& engine = fx.makeEngine();
    const qint64 generation = engine.unsortedGeneration();
    engine.recovery().recoverJournal();

    EXPECT_TRUE(existsAt(sources[0]));
    EXPECT_EQ(TestSupport::readAll(sources[0]), contentsFor(QStringLiteral("a.jpg")));
    EXPECT_EQ(namesIn(destination), QStringList { QStringLiteral("a.arw") });
    ASSERT_EQ(fx.records().size(), 1);
    EXPECT_EQ(open->status(), Store::MoveStatus::skipped);
    EXPECT_EQ(open->skipReason(), Engine::SkipReason::moveFailed);
    EXPECT_EQ(open->destinationPath(), destination + QStringLiteral("/a.jpg"));
    EXPECT_EQ(open->ruleName(), QStringLiteral("Pictures"));
    EXPECT_EQ(open->note(), QStringLiteral("Put back after Tidewren was stopped. a.arw was taken in Pictures."));
    EXPECT_EQ(open->seenSize(), 4096);
    EXPECT_EQ(engine.unsortedGeneration(), generation + 1);
    EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());

    // The scans that look at the file again keep what recovery said.
    fx.scan(fx.store->fetch<Store::WatchedFolder>().first());
    fx.advance(std::chrono::seconds(2));
    EXPECT_EQ(open->note(), QStringLiteral("Put back after Tidewren was stopped. a.arw was taken in Pictures."));
}

TEST(RecoveryTest, JournalsThatNeedNoRecord)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    engine.recovery().recoverJournal(); // no journal folder at all

    const QString destination = fx.dir.makeFolder(QStringLiteral("Pictures"));
    const QString source = fx.dir.write(QStringLiteral("Downloads/a.pdf"));
    fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Docs"), QStringLiteral("pdf"), destination);
    const auto now = fx.clock.now();
    // No members; a set that never moved; a set whose records were saved.
    const auto empty = Engine::MoveJournal::make({}, false, QStringLiteral("Docs"), {}, {}, false, now);
    const auto never = Engine::MoveJournal::make({ { source, destination + QStringLiteral("/a.pdf"), {}, {}, {} } },
                                                 false, QStringLiteral("Docs"), {}, {}, false, now);
    const QString moved = fx.dir.write(QStringLiteral("Pictures/b.pdf"));
    const auto recorded = Engine::MoveJournal::make(
        { { fx.dir.filePath(QStringLiteral("Downloads/b.pdf")), moved, {}, {}, {} } }, false, QStringLiteral("Docs"),
        {}, QStringLiteral("SET-1"), false, now);
    movedRecord(*fx.store, QStringLiteral("b.pdf"), fx.dir.filePath(QStringLiteral("Old/b.pdf")), moved,
                QStringLiteral("SET-1"));
    for (const auto* journal : { &empty, &never, &recorded })
        ASSERT_TRUE(journal->write(engine.journalFolder()));

    engine.recovery().recoverJournal();
    EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
    EXPECT_EQ(fx.records().size(), 1); // only the set's own record
    EXPECT_TRUE(existsAt(source));
    EXPECT_EQ(engine.unsortedGeneration(), 0);
}

// A start that cannot save what it recovered keeps the journal: the record
// is only safe once committed, and the next try or the next start needs it.
TEST(RecoveryTest, AJournalStaysUntilTheRecordOfItsSetIsCommitted)
{
    EngineFixture fx;
    const QString destination = fx.dir.makeFolder(QStringLiteral("Docs"));
    fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Docs"), QStringLiteral("pdf"), destination);
    const QString source = fx.dir.write(QStringLiteral("Downloads/a.pdf"), "a");
    const QString moved = destination + QStringLiteral("/a.pdf");
    const auto journal = Engine::MoveJournal::make({ { source, moved } }, false, QStringLiteral("Docs"), {}, {}, false,
                                                   fx.clock.now());
    const QString storePath = fx.store->filePath();
    fx.store.reset();
    fx.store = std::move(Store::Context::open(storePath, Store::Context::Options { 10 }).value());
    Sort::SortEngine& engine = fx.makeEngine();
    ASSERT_TRUE(journal.write(engine.journalFolder()));
    // Stopped after the move, before its record was committed.
    ASSERT_TRUE(QFile::rename(source, moved));

    // Another program holds the store's write lock through the start.
    {
        TestSupport::LockedStore other(storePath);
        ASSERT_TRUE(other.locked());

        engine.recovery().recoverJournal();
        EXPECT_TRUE(existsAt(moved));
        EXPECT_EQ(namesIn(engine.journalFolder()).size(), 1) << "kept until the record is committed";
        EXPECT_TRUE(engine.saveProblem().has_value());

        ASSERT_TRUE(other.release());
        fx.clock.advance(Sort::MoveBookkeeping::kSaveRetry);
        waitForRemovals(engine.bookkeeping());
        EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());

        EXPECT_EQ(other.value(QStringLiteral("SELECT COUNT(*) FROM MoveRecord WHERE statusRaw = 'moved'")), 1);
    }
}

TEST(RecoveryTest, UnreadableJournalStays)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    writeAt(engine.journalFolder() + QStringLiteral("/broken.json"), "{ not json");
    engine.recovery().recoverJournal();
    EXPECT_EQ(namesIn(engine.journalFolder()), QStringList { QStringLiteral("broken.json") });
}

TEST(RecoveryTest, DateBackupsKeptOnlyWhileARecordNamesThem)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QString folder = engine.dateBackupFolder();
    writeAt(folder + QStringLiteral("/named.jpg"), "a");
    writeAt(folder + QStringLiteral("/orphan.jpg"), "b");
    auto* record = movedRecord(*fx.store, QStringLiteral("x.jpg"), QStringLiteral("/a/x.jpg"), QStringLiteral("/b/x.jpg"));
    record->setDateFillBackup(folder + QStringLiteral("/./named.jpg")); // standardized before comparing
    fx.store->save();

    engine.recovery().cleanUpLeftovers();
    EXPECT_EQ(namesIn(folder), QStringList { QStringLiteral("named.jpg") });

    // Pruning deletes a record's backup only inside the backup folder.
    const QString outside = fx.dir.write(QStringLiteral("elsewhere.jpg"));
    auto* stray = movedRecord(*fx.store, QStringLiteral("y.jpg"), QStringLiteral("/a/y.jpg"), QStringLiteral("/b/y.jpg"));
    stray->setDateFillBackup(outside);
    engine.recovery().pruneDateBackups(QList<Store::MoveRecord*> { record, stray });
    EXPECT_TRUE(namesIn(folder).isEmpty());
    EXPECT_TRUE(existsAt(outside));
}

TEST(RecoveryTest, LeftInPlaceSizesComeFromTheRecordsLaterOneWinning)
{
    EngineFixture fx;
    // The later record is neither the largest nor the smallest size: no order
    // of an index stands in for the order the records were made.
    for (const qint64 size : { 30, 10, 20 }) {
        auto* record = new Store::MoveRecord(QStringLiteral("a.txt"), QStringLiteral("/d/a.txt"), QString(), QString());
        record->setStatus(Store::MoveStatus::leftInPlace);
        record->setSeenSize(size);
        fx.store->insert(record);
    }
    auto* other = new Store::MoveRecord(QStringLiteral("b.txt"), QStringLiteral("/d/b.txt"), QString(), QString());
    other->setStatus(Store::MoveStatus::leftInPlace);
    other->setSeenSize(5);
    fx.store->insert(other);
    ASSERT_TRUE(fx.store->save());
    const QHash<QString, qint64> expected { { QStringLiteral("/d/a.txt"), 20 }, { QStringLiteral("/d/b.txt"), 5 } };
    Sort::SortEngine& engine = fx.makeEngine();

    // Read from the store file on a worker, and from the records while a
    // change waits to be saved.
    engine.reloadLeftInPlace();
    Sort::workPool(Sort::WorkPriority::utility).waitForDone();
    EXPECT_EQ(engine.leftSizes(), expected);
    fx.store->insert(new Store::MoveRecord(QStringLiteral("c.txt"), QStringLiteral("/d/c.txt"), QString(), QString()));
    engine.reloadLeftInPlace();
    EXPECT_FALSE(engine.leftSizesLoading());
    EXPECT_EQ(engine.leftSizes(), expected);
}

TEST(RecoveryTest, UnfinishedCopyOfASetThatNeverMovedGoesToTheTrash)
{
    EngineFixture fx;
    fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Pictures"), QStringLiteral("jpg"),
               fx.dir.filePath(QStringLiteral("Pictures")));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString source = fx.dir.filePath(QStringLiteral("Downloads/a.jpg"));
    writeAt(source, contentsFor(QStringLiteral("a.jpg")));
    const QString destination = fx.dir.filePath(QStringLiteral("Pictures/a.jpg"));
    const auto journal = Engine::MoveJournal::make({ { source, destination, {}, {}, {} } }, true,
                                                   QStringLiteral("Pictures"), {}, {}, false,
                                                   QDateTime::currentDateTimeUtc().addSecs(-2));
    ASSERT_TRUE(journal.write(engine.journalFolder()));
    writeAt(destination, contentsFor(QStringLiteral("a.jpg")).left(100));

    engine.recovery().recoverJournal();
    EXPECT_FALSE(existsAt(destination));
    EXPECT_TRUE(existsAt(source));
    const QList<Store::MoveRecord*> records = fx.records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0]->status(), Store::MoveStatus::skipped);
    EXPECT_EQ(records[0]->skipReason(), Engine::SkipReason::moveFailed);
    EXPECT_EQ(records[0]->note(), QStringLiteral("Tidewren was stopped before this moved. An unfinished copy of a.jpg "
                                                 "from before Tidewren stopped is in the Trash."));
    EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
}

TEST(RecoveryTest, AMoveStoppedAfterItsWholeCopyIsFinishedAndKeepsTheCopy)
{
    // Stopped after the copy onto another disk was complete, or after the
    // link on a share without the no-replace rename: the destination is the
    // whole file, so the source goes and the move is recorded.
    for (const bool linked : { false, true }) {
        SCOPED_TRACE(linked ? "linked" : "copied");
        EngineFixture fx;
        const auto shm = TestSupport::folderOnOtherFileSystem(fx.dir.path());
        const QString folder = linked || !shm ? fx.dir.makeFolder(QStringLiteral("Films")) : shm->path();
        fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Films"), QStringLiteral("mkv"), folder);
        Sort::SortEngine& engine = fx.makeEngine();
        const QString source = fx.dir.filePath(QStringLiteral("Downloads/film.mkv"));
        const QByteArray bytes = contentsFor(QStringLiteral("film.mkv"), 1 << 20);
        writeAt(source, bytes);
        const QString destination = folder + QStringLiteral("/film.mkv");
        const auto journal = Engine::MoveJournal::make({ { source, destination, {}, {}, {} } }, false,
                                                       QStringLiteral("Films"), {}, {}, false,
                                                       QDateTime::currentDateTimeUtc().addSecs(-2));
        ASSERT_TRUE(journal.write(engine.journalFolder()));
        if (linked)
            ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()), 0);
        else
            ASSERT_TRUE(Engine::Sorter::copyItemExactly(source, destination));

        engine.recovery().recoverJournal();
        EXPECT_FALSE(existsAt(source));
        EXPECT_EQ(TestSupport::readAll(destination), bytes);
        const QList<Store::MoveRecord*> records = fx.records();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0]->status(), Store::MoveStatus::moved);
        EXPECT_EQ(records[0]->destinationPath(), destination);
        EXPECT_EQ(records[0]->note(), QStringLiteral("Finished after Tidewren was stopped."));
        EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
        QFile::remove(destination);
    }
}

namespace {

// A member that claims the file at `claimed` as its own, size and number.
Engine::MoveJournal::Member claiming(const QString& source, const QString& destination, const QString& claimed)
{
    const auto s = Platform::FileSystem::stat(claimed);
    return { source, destination, s->size, Platform::FileSystem::fileNumber(claimed), s->modified.toMSecsSinceEpoch() };
}

} // namespace

// A leftover journal is evidence, not orders: what it names is acted on only
// where the program itself moves files, and only when the files are the ones
// it wrote down.
TEST(RecoveryTest, JournalsThatDoNotMatchTheFilesLeaveThemAlone)
{
    using Members = QList<Engine::MoveJournal::Member>;
    struct Case {
        const char* name;
        std::function<Members(EngineFixture&)> members;
        bool isCopy;
        const char* note; // of the record left, "" when none
    };
    const auto at = [](EngineFixture& fx, const char* relative) { return fx.dir.filePath(QLatin1String(relative)); };
    const Case cases[] = {
        { "a folder as the source",
          [&](EngineFixture& fx) -> Members {
              fx.dir.write(QStringLiteral("Downloads/Documents/notes.txt"));
              return { claiming(at(fx, "Downloads/Documents"), at(fx, "Pictures/Documents"), at(fx, "Downloads/Documents")) };
          },
          false, "Left as it was after Tidewren was stopped. Documents is not the file Tidewren was moving." },
        { "a source outside the watched folders",
          [&](EngineFixture& fx) -> Members {
              const QString mine = fx.dir.write(QStringLiteral("Pictures/mine.jpg"), "the user's own");
              return { claiming(at(fx, "Elsewhere/mine.jpg"), mine, mine) };
          },
          false,
          "Left as it was after Tidewren was stopped. mine.jpg is not in a watched folder, or not on its way to a "
          "folder of its rules." },
        { "a destination outside the rules' folders",
          [&](EngineFixture& fx) -> Members {
              const QString system = fx.dir.write(QStringLiteral("etc/passwd"), "root:x:0:0");
              return { claiming(at(fx, "Downloads/passwd"), system, system) };
          },
          false,
          "Left as it was after Tidewren was stopped. passwd is not in a watched folder, or not on its way to a "
          "folder of its rules." },
        { "a path with dots",
          [&](EngineFixture& fx) -> Members {
              const QString mine = fx.dir.write(QStringLiteral("Downloads/a.jpg"));
              return { claiming(mine, at(fx, "Pictures/../Documents/a.jpg"), mine) };
          },
          false,
          "Left as it was after Tidewren was stopped. a.jpg is not in a watched folder, or not on its way to a "
          "folder of its rules." },
        // Changed since, its move not begun: nothing of the set had moved,
        // so nothing is, and no record is written; a scan sorts it as it is.
        { "a source changed since",
          [&](EngineFixture& fx) -> Members {
              const QString mine = fx.dir.write(QStringLiteral("Downloads/a.jpg"), "short");
              Engine::MoveJournal::Member m = claiming(mine, at(fx, "Pictures/a.jpg"), mine);
              writeAt(mine, "a longer file by now");
              return { m };
          },
          false, "" },
        { "a destination that records nothing of its file",
          [&](EngineFixture& fx) -> Members {
              fx.dir.write(QStringLiteral("Pictures/report.pdf"), "the user's own");
              return { Engine::MoveJournal::Member { at(fx, "Downloads/report.pdf"), at(fx, "Pictures/report.pdf") } };
          },
          false, "" },
        { "an empty file under the copy's name",
          [&](EngineFixture& fx) -> Members {
              const QString mine = fx.dir.write(QStringLiteral("Downloads/a.jpg"), "a picture");
              fx.dir.write(QStringLiteral("Pictures/a.jpg"), "");
              return { claiming(mine, at(fx, "Pictures/a.jpg"), mine) };
          },
          true, "" },
        // Every member must be on the program's own way, not just one: the
        // first has arrived, and finishing the set would fetch the second
        // from outside the watched folders.
        { "a set with one member from elsewhere",
          [&](EngineFixture& fx) -> Members {
              const QString arrived = fx.dir.write(QStringLiteral("Pictures/a.jpg"), "a picture");
              const QString mine = fx.dir.write(QStringLiteral("Elsewhere/a.xmp"), "the user's own");
              return { claiming(at(fx, "Downloads/a.jpg"), arrived, arrived),
                       claiming(mine, at(fx, "Pictures/a.xmp"), mine) };
          },
          false,
          "Left as it was after Tidewren was stopped. a.jpg is not in a watched folder, or not on its way to a "
          "folder of its rules." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture fx;
        fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Pictures"), QStringLiteral("jpg"),
                   fx.dir.makeFolder(QStringLiteral("Pictures")));
        Sort::SortEngine& engine = fx.makeEngine();
        auto journal = Engine::MoveJournal::make(QDateTime::currentDateTimeUtc().addSecs(-60));
        journal.members = c.members(fx);
        journal.isCopy = c.isCopy;
        journal.ruleName = QStringLiteral("Pictures");
        journal.tags = { QStringLiteral("Forged") };
        ASSERT_TRUE(journal.write(engine.journalFolder()));
        const auto before = [&] {
            QStringList all;
            QDirIterator it(fx.dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (!path.contains(QLatin1String("/data/")))
                    all.append(path + QLatin1Char(' ') + QString::fromUtf8(TestSupport::readAll(path)));
            }
            all.sort();
            return all;
        };
        const QStringList disk = before();

        engine.recovery().recoverJournal();
        EXPECT_EQ(before(), disk);
        EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
        const QList<Store::MoveRecord*> records = fx.records();
        if (*c.note) {
            ASSERT_EQ(records.size(), 1);
            EXPECT_EQ(statusOf(records[0]), QStringLiteral("skipped/moveFailed"));
            EXPECT_EQ(records[0]->note(), QLatin1String(c.note));
        } else {
            EXPECT_TRUE(records.isEmpty());
        }
    }
}

// The whole start, recovery and then the review of skipped records, over a
// set stopped between its moves: the picture had gone to Pictures, its movie
// not yet. While the program was down the user changed the movie, put
// another file of its name in its place, or a folder; then nothing was
// touched. A set whose files can go on is finished (a move writes nothing
// into a file); one left as it was keeps a record of the picture where it
// stands, which the review does not take for a skipped file that is gone.
TEST(RecoveryTest, TheWholeStartLeavesARecordOfEveryFileTheStoppedSortMoved)
{
    enum class Movie { changed, replaced, aFolder };
    struct Case {
        const char* name;
        Movie movie;
        bool finished;
        // Before the Undo, the user puts another picture of its name where
        // the stopped sort put the picture: that one is the user's.
        bool pictureReplaced = false;
    };
    for (const Case c : { Case { "changed", Movie::changed, true }, Case { "replaced", Movie::replaced, true },
                          Case { "a folder in its place", Movie::aFolder, false },
                          Case { "a folder in its place, the picture replaced before the undo", Movie::aFolder, false,
                                 true } }) {
        SCOPED_TRACE(c.name);
        EngineFixture fx;
        const QString pictures = fx.dir.makeFolder(QStringLiteral("Pictures"));
        fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Pictures"), QStringLiteral("jpg"), pictures);
        const QString picture = fx.dir.write(QStringLiteral("Downloads/IMG_0001.jpg"), contentsFor(QStringLiteral("jpg"), 64));
        const QString movie = fx.dir.write(QStringLiteral("Downloads/IMG_0001.mov"), contentsFor(QStringLiteral("mov"), 64));
        const QString pictureThere = pictures + QStringLiteral("/IMG_0001.jpg");
        const QString movieThere = pictures + QStringLiteral("/IMG_0001.mov");
        Sort::SortEngine& engine = fx.makeEngine();
        const auto journal = Engine::MoveJournal::make({ { picture, pictureThere }, { movie, movieThere } }, false,
                                                       QStringLiteral("Pictures"), {}, QStringLiteral("SET-1"), false,
                                                       QDateTime::currentDateTimeUtc().addSecs(-2));
        ASSERT_TRUE(journal.write(engine.journalFolder()));
        ASSERT_TRUE(Engine::Sorter::moveItemExactly(picture, pictureThere));
        QByteArray movieNow;
        switch (c.movie) {
        case Movie::changed: {
            QFile file(movie);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("a line more");
            file.close();
            movieNow = TestSupport::readAll(movie);
            break;
        }
        case Movie::replaced:
            ASSERT_TRUE(QFile::remove(movie));
            writeAt(movie, "another film of that name");
            movieNow = TestSupport::readAll(movie);
            break;
        case Movie::aFolder:
            ASSERT_TRUE(QFile::remove(movie));
            ASSERT_TRUE(QDir().mkpath(movie));
            break;
        }

        engine.start();
        ASSERT_TRUE(fx.settleEngine());
        waitForRemovals(engine.bookkeeping());

        EXPECT_EQ(namesIn(engine.journalFolder()), QStringList());
        EXPECT_EQ(TestSupport::readAll(pictureThere), contentsFor(QStringLiteral("jpg"), 64));
        const QList<Store::MoveRecord*> records = fx.records();
        EXPECT_EQ(TestSupport::untrueRecords(records), QStringList());
        QStringList seen;
        for (Store::MoveRecord* record : records)
            seen.append(record->fileName() + QLatin1Char(' ') + statusOf(record)
                        + QLatin1Char(' ') + record->destinationPath().mid(fx.dir.path().size()) + QLatin1Char(' ')
                        + record->note());
        if (c.finished) {
            EXPECT_EQ(TestSupport::readAll(movieThere), movieNow);
            EXPECT_FALSE(existsAt(movie));
            EXPECT_EQ(seen, QStringList({ QStringLiteral("IMG_0001.jpg moved/ /Pictures/IMG_0001.jpg Finished after Tidewren was stopped."),
                                          QStringLiteral("IMG_0001.mov moved/ /Pictures/IMG_0001.mov Finished after Tidewren was stopped.") }));
        } else {
            EXPECT_TRUE(QFileInfo(movie).isDir());
            EXPECT_FALSE(existsAt(movieThere));
            EXPECT_EQ(seen, QStringList({ QStringLiteral("IMG_0001.jpg moved/ /Pictures/IMG_0001.jpg Left as it was after "
                                                         "Tidewren was stopped. IMG_0001.mov is not the file Tidewren was moving.") }));
        }
        // Undo finds the picture by its record, and takes back what the start finished.
        Store::MoveRecord* lead = records.value(0);
        ASSERT_TRUE(lead);
        if (c.pictureReplaced) {
            // Taken aside, not deleted: a deleted file's number may go to the next one.
            ASSERT_TRUE(QFile::rename(pictureThere, fx.dir.makeFolder(QStringLiteral("Documents")) + QStringLiteral("/IMG_0001.jpg")));
            writeAt(pictureThere, "the user's own picture");
        }
        fx.engine->undo(lead);
        ASSERT_TRUE(fx.settle([&] { return lead->status() != Store::MoveStatus::moved
                                           || fx.engine->undoProblems().contains(lead->id()); }));
        ASSERT_TRUE(fx.settleEngine());
        if (c.pictureReplaced) {
            // Not the file the start left there: it stays, and nothing is undone.
            EXPECT_EQ(lead->status(), Store::MoveStatus::moved);
            EXPECT_EQ(TestSupport::readAll(pictureThere), QByteArray("the user's own picture"));
            EXPECT_FALSE(existsAt(picture));
        } else {
            EXPECT_EQ(lead->status(), Store::MoveStatus::undone);
            EXPECT_EQ(TestSupport::readAll(picture), contentsFor(QStringLiteral("jpg"), 64));
        }
        if (c.finished) {
            EXPECT_EQ(TestSupport::readAll(movie), movieNow);
        }
        EXPECT_EQ(TestSupport::untrueRecords(fx.records()), QStringList());
    }
}

// A journal is only found at the next start once its folder entry is on disk,
// so the folder is flushed after the journal has its name and before the
// first file it covers moves: a single set, a planned batch sharing one
// journal, and a file moved once into a folder the user chose.
TEST(RecoveryTest, TheJournalsFolderIsFlushedAfterItIsNamedAndBeforeItsFilesMove)
{
    struct Road {
        const char* name;
        int files;
        bool once;
    };
    for (const Road road : { Road { "one set", 1, false }, Road { "a planned batch", 3, false },
                             Road { "moved once", 1, true } }) {
        SCOPED_TRACE(road.name);
        EngineFixture fx;
        const QString scans = fx.dir.filePath(QStringLiteral("Scans"));
        Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
        folder->setPaused(true);
        fx.addRule(folder, QStringLiteral("Scans"), QStringLiteral("pdf"), scans);
        QStringList sources;
        for (int i = 0; i < road.files; ++i)
            sources.append(fx.dir.write(QStringLiteral("Downloads/scan ") + QString::number(i) + QStringLiteral(".pdf"),
                                        contentsFor(QString::number(i), 64)));
        Sort::SortEngine& engine = fx.makeEngine();
        const QString journals = engine.journalFolder();
        ASSERT_TRUE(QDir().mkpath(journals));
        const auto journalFolder = Platform::FileSystem::stat(journals);
        ASSERT_TRUE(journalFolder);

        // Each flush of the journal folder: whether a journal stood in it under
        // its name, and whether every source still stood.
        std::mutex lock;
        QStringList flushes;
        const struct Reset {
            ~Reset() { Platform::SafeFile::setTestFaults({}); }
        } reset;
        Platform::SafeFile::TestFaults faults;
        faults.sync = [&](int fd) {
            struct stat item {};
            if (::fstat(fd, &item) == 0 && S_ISDIR(item.st_mode) && item.st_ino == journalFolder->inode) {
                const QStringList names = namesIn(journals);
                const bool named = std::any_of(names.cbegin(), names.cend(),
                                               [](const QString& n) { return n.endsWith(QStringLiteral(".json")); });
                const bool unmoved = std::all_of(sources.cbegin(), sources.cend(), existsAt);
                const std::lock_guard guard(lock);
                flushes.append(QString::fromLatin1(named ? "named" : "unnamed")
                               + QString::fromLatin1(unmoved ? "" : ", files moved"));
            }
            return ::fsync(fd) == 0 ? 0 : errno;
        };
        Platform::SafeFile::setTestFaults(faults);

        if (road.once) {
            auto* record = new Store::MoveRecord(QStringLiteral("scan 0.pdf"), sources.first(), QString(), QString());
            record->setStatus(Store::MoveStatus::skipped);
            record->setSkipReason(Engine::SkipReason::noRule);
            fx.store->insert(record);
            fx.store->save();
            EXPECT_TRUE(QCoro::waitFor(engine.sortSkippedNow(record, scans)));
        } else {
            EXPECT_EQ(QCoro::waitFor(sortAll(engine, folder)), road.files);
        }
        EXPECT_EQ(namesIn(scans).size(), road.files);
        ASSERT_FALSE(flushes.isEmpty()) << "the journal folder was never flushed";
        EXPECT_EQ(flushes.first(), QStringLiteral("named"));
    }
}

// The store commits without flushing its log (a commit stays cheap, and the
// store whole after a power cut), so the last commits' records can still be
// lost to one: a journal goes only once the log that holds its records is on
// the disk, flushed by the store's writer thread, never by the GUI thread.
// When that flush fails the journals stay, and the next start, which finds
// their sets recorded, removes them after one flush of its own.
TEST(RecoveryTest, AJournalGoesOnlyOnceTheStoresLogIsOnTheDisk)
{
    for (const int flushError : { 0, EIO }) {
        SCOPED_TRACE(flushError);
        EngineFixture fx;
        const QString scans = fx.dir.filePath(QStringLiteral("Scans"));
        Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
        folder->setPaused(true);
        fx.addRule(folder, QStringLiteral("Scans"), QStringLiteral("pdf"), scans);
        fx.dir.write(QStringLiteral("Downloads/scan.pdf"), contentsFor(QStringLiteral("scan"), 64));
        fx.dir.write(QStringLiteral("Downloads/form.pdf"), contentsFor(QStringLiteral("form"), 64));
        Sort::SortEngine& engine = fx.makeEngine();
        const QString journals = engine.journalFolder();
        const QString log = fx.store->filePath() + QStringLiteral("-wal");

        // Each flush of the store's log: whether a journal still stood, and
        // whether it was the GUI thread's.
        std::mutex lock;
        QStringList flushes;
        std::atomic<int> error = flushError;
        const struct Reset {
            ~Reset() { Platform::SafeFile::setTestFaults({}); }
        } reset;
        Platform::SafeFile::TestFaults faults;
        faults.sync = [&](int fd) {
            struct stat item {};
            struct stat logItem {};
            if (::fstat(fd, &item) == 0 && ::stat(QFile::encodeName(log).constData(), &logItem) == 0
                && item.st_ino == logItem.st_ino && item.st_dev == logItem.st_dev) {
                const QStringList names = namesIn(journals);
                const bool there = std::any_of(names.cbegin(), names.cend(),
                                               [](const QString& n) { return n.endsWith(QStringLiteral(".json")); });
                const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
                const std::lock_guard guard(lock);
                flushes.append(QString::fromLatin1(there ? "journal there" : "journal gone")
                               + QString::fromLatin1(gui ? ", GUI thread" : ""));
                if (error != 0)
                    return error.load();
            }
            return ::fsync(fd) == 0 ? 0 : errno;
        };
        Platform::SafeFile::setTestFaults(faults);

        EXPECT_EQ(QCoro::waitFor(sortAll(engine, folder)), 2);
        waitForRemovals(engine.bookkeeping());
        EXPECT_EQ(namesIn(scans), (QStringList { QStringLiteral("form.pdf"), QStringLiteral("scan.pdf") }));
        {
            const std::lock_guard guard(lock);
            EXPECT_EQ(flushes, QStringList { QStringLiteral("journal there") });
            flushes.clear();
        }
        EXPECT_EQ(namesIn(journals).size(), flushError == 0 ? 0 : 1);

        // The next start: its flush fails too, then works. The batch's
        // journal is split into one per set, both found recorded.
        fx.engine.reset();
        fx.makeEngine().recovery().recoverJournal();
        EXPECT_EQ(namesIn(journals).size(), flushError == 0 ? 0 : 2);
        error = 0;
        fx.engine.reset();
        fx.makeEngine().recovery().recoverJournal();
        EXPECT_TRUE(namesIn(journals).isEmpty());
        EXPECT_EQ(fx.records().size(), 2);
        const std::lock_guard guard(lock);
        const QStringList atStarts = flushError == 0 ? QStringList()
                                                     : QStringList { QStringLiteral("journal there, GUI thread"),
                                                                     QStringLiteral("journal there, GUI thread") };
        EXPECT_EQ(flushes, atStarts) << "one flush per start";
    }
}

// Another program takes a set's name after the journal promised it and before
// the set moves: the file never goes under a name the journal does not hold,
// which a start after a crash could not find it by, and the other file stays.
TEST(RecoveryTest, ANameTakenAfterTheJournalPromisedItIsNeverSwappedForAnother)
{
    struct Road {
        const char* name;
        int files;
    };
    for (const Road road : { Road { "one set", 1 }, Road { "a planned batch", 3 } }) {
        SCOPED_TRACE(road.name);
        EngineFixture fx;
        const QString scans = fx.dir.makeFolder(QStringLiteral("Scans"));
        Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
        folder->setPaused(true);
        fx.addRule(folder, QStringLiteral("Scans"), QStringLiteral("pdf"), scans);
        QStringList sources;
        for (int i = 0; i < road.files; ++i)
            sources.append(fx.dir.write(QStringLiteral("Downloads/scan ") + QString::number(i) + QStringLiteral(".pdf"),
                                        contentsFor(QString::number(i), 64)));
        const QString taken = scans + QStringLiteral("/scan 0.pdf");
        Sort::SortEngine& engine = fx.makeEngine();
        const QString journals = engine.journalFolder();
        ASSERT_TRUE(QDir().mkpath(journals));
        const auto journalFolder = Platform::FileSystem::stat(journals);
        ASSERT_TRUE(journalFolder);

        // The journal is on disk: now the name goes to somebody else.
        const struct Reset {
            ~Reset() { Platform::SafeFile::setTestFaults({}); }
        } reset;
        Platform::SafeFile::TestFaults faults;
        faults.sync = [&](int fd) {
            struct stat item {};
            if (::fstat(fd, &item) == 0 && S_ISDIR(item.st_mode) && item.st_ino == journalFolder->inode
                && !existsAt(taken))
                writeAt(taken, "theirs");
            return ::fsync(fd) == 0 ? 0 : errno;
        };
        Platform::SafeFile::setTestFaults(faults);
        QCoro::waitFor(sortAll(engine, folder));
        Platform::SafeFile::setTestFaults({});

        EXPECT_EQ(TestSupport::readAll(taken), QByteArray("theirs"));
        const QStringList filed = namesIn(scans);
        EXPECT_FALSE(filed.contains(QStringLiteral("scan 0 2.pdf"))) << filed.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(TestSupport::readAll(sources.first()), contentsFor(QStringLiteral("0"), 64));
        EXPECT_EQ(filed.size(), road.files) << "the others moved under their own names";
        Store::MoveRecord* record = fx.recordOf(sources.first());
        ASSERT_TRUE(record);
        EXPECT_EQ(statusOf(record), QStringLiteral("skipped/moveFailed"));
        EXPECT_EQ(record->note(), QStringLiteral("scan 0.pdf was taken in Scans."));
    }
}
