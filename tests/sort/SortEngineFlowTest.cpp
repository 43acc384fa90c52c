// The road of one new file on real folders with a real store: arrival,
// readiness, the chain, the move and its History record.

#include "tests/sort/EngineFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SortTest;
using namespace std::chrono_literals;
using Store::FolderStatus;
using Sort::SortEngine;

namespace {

} // namespace

TEST(SortEngineFlow, DroppedPdfIsMovedIntoDocumentsYearAndRecorded)
{
    EngineFixture f;
    Store::WatchedFolder* downloads = f.addFolder(QStringLiteral("Downloads"));
    const QString documents = f.dir.filePath(QStringLiteral("Documents"));
    f.addRule(downloads, QStringLiteral("PDFs"), QStringLiteral("pdf"), documents, QStringLiteral("move"),
              QStringLiteral("year"));
    SortEngine& engine = f.makeEngine();
    engine.start();
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(engine.status(*downloads), FolderStatus::watching);
    ASSERT_EQ(engine.watchers().count(downloads->path()), 1u);
    Engine::FolderWatcher& watcher = *engine.watchers().at(downloads->path());

    const QString pdf = f.dir.write(QStringLiteral("Downloads/Report.pdf"), "%PDF-1.4 not much of a pdf");
    const quint64 number = *Engine::Sorter::fileNumber(pdf);
    // inotify reports the file; the watcher batches for a second of (fake) time.
    ASSERT_TRUE(f.settle([&] { return watcher.hasPendingChange(); }));
    f.advance(1s);
    Store::MoveRecord* record = f.recordOf(pdf);
    ASSERT_TRUE(record);
    EXPECT_EQ(statusOf(record), QStringLiteral("skipped/stillWriting"));
    const QUuid id = record->uuid();
    EXPECT_TRUE(engine.hasRecheck(downloads->path()));

    // Two seconds later the size is the same: the file is sorted.
    f.advance(2s);
    const QString year = QString::number(f.clock.now().toLocalTime().date().year());
    const QString moved = documents + QLatin1Char('/') + year + QStringLiteral("/Report.pdf");
    EXPECT_TRUE(QFile::exists(moved));
    EXPECT_FALSE(QFile::exists(pdf));
    ASSERT_EQ(f.records().size(), 1);
    EXPECT_EQ(f.records().first(), record) << "the waiting record became the moved one";
    EXPECT_EQ(record->uuid(), id);
    EXPECT_EQ(statusOf(record), QStringLiteral("moved/"));
    EXPECT_EQ(record->destinationPath(), moved);
    EXPECT_EQ(record->ruleName(), QStringLiteral("PDFs"));
    EXPECT_EQ(record->movedFileID(), static_cast<qint64>(*Engine::Sorter::fileNumber(moved)));
    EXPECT_EQ(engine.sortedFiles(), 1);
    EXPECT_EQ(f.store->fetch<Store::Tally>().first()->sorted(), 1);
    EXPECT_TRUE(QDir(engine.journalFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(f.store->hasChanges());
    // Moved out of Downloads, the file is not stored as handled there (after
    // a restart it is not there to be listed); until a scan lists the folder
    // without it, scans still pass it by.
    EXPECT_FALSE(Store::WatchedFolder::handledSetFrom(downloads->handledData()).contains(number));
    EXPECT_TRUE(engine.handledSet(*downloads).contains(number));
    EXPECT_TRUE(engine.justSorted());
    EXPECT_EQ(f.notifier.sounds, 1);

    // Put back by hand, it is listed there again: passed by, and stored again.
    ASSERT_TRUE(QFile::rename(moved, pdf));
    f.scan(downloads);
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(f.records().size(), 1);
    EXPECT_TRUE(Store::WatchedFolder::handledSetFrom(downloads->handledData()).contains(number));
}

TEST(SortEngineFlow, AFileMovedWithinItsWatchedFolderStaysStoredAsHandled)
{
    EngineFixture f;
    Store::WatchedFolder* downloads = f.addFolder(QStringLiteral("Downloads"));
    f.addRule(downloads, QStringLiteral("PDFs"), QStringLiteral("pdf"), downloads->path() + QStringLiteral("/PDFs"),
              QStringLiteral("move"), QStringLiteral("none"));
    SortEngine& engine = f.makeEngine();
    engine.start();
    ASSERT_TRUE(f.settleEngine());

    const QString pdf = f.dir.write(QStringLiteral("Downloads/Report.pdf"), "%PDF-1.4 not much of a pdf");
    const quint64 number = *Engine::Sorter::fileNumber(pdf);
    f.scan(downloads);
    f.advance(2s);
    ASSERT_TRUE(QFile::exists(downloads->path() + QStringLiteral("/PDFs/Report.pdf")));
    // Still in the folder's tree, where a scan of its subfolders lists it.
    EXPECT_TRUE(Store::WatchedFolder::handledSetFrom(downloads->handledData()).contains(number));
}

TEST(SortEngineFlow, ReadinessOfNewFiles)
{
    struct Case {
        const char* name;
        QList<std::pair<const char*, QByteArray>> files;
        int waitingRecords;  // "skipped"/"stillWriting" after the first scan
        bool recheckArmed;
    };
    const QList<Case> cases = {
        { "complete file", { { "a.txt", "hello" } }, 1, true },
        { "zero bytes", { { "empty.txt", "" } }, 1, false },
        { "partial download", { { "movie.mp4.CRDOWNLOAD", "data" } }, 1, false },
        { "part sibling", { { "report.pdf", "data" }, { "report.pdf.part", "data" } }, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
        f.makeEngine();
        for (const auto& [name, bytes] : c.files)
            f.dir.write(QStringLiteral("In/") + QString::fromUtf8(name), bytes);
        f.scan(folder);
        int waiting = 0;
        for (Store::MoveRecord* r : f.records())
            waiting += statusOf(r) == QStringLiteral("skipped/stillWriting");
        EXPECT_EQ(waiting, c.waitingRecords);
        EXPECT_EQ(f.records().size(), c.waitingRecords);
        EXPECT_EQ(f.engine->hasRecheck(folder->path()), c.recheckArmed);
        if (c.recheckArmed) {
            // The folder has no rules: the ready file is recorded as caught by none,
            // on the same record.
            Store::MoveRecord* before = f.records().first();
            f.advance(2s);
            ASSERT_EQ(f.records().size(), 1);
            EXPECT_EQ(f.records().first(), before);
            EXPECT_EQ(statusOf(before), QStringLiteral("skipped/noRule"));
            EXPECT_FALSE(f.engine->hasRecheck(folder->path()));
        }
    }
}

TEST(SortEngineFlow, GrowingFileWaitsUntilItsSizeHoldsForTwoSeconds)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    f.makeEngine();
    const QString path = f.dir.write(QStringLiteral("In/big.bin"), "1");
    f.scan(folder);
    EXPECT_EQ(f.recordOf(path)->seenSize(), 1);

    f.dir.write(QStringLiteral("In/big.bin"), "1234");
    f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(path)), QStringLiteral("skipped/stillWriting"));
    EXPECT_EQ(f.recordOf(path)->seenSize(), 4);
    EXPECT_TRUE(f.engine->hasRecheck(folder->path()));

    f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(path)), QStringLiteral("skipped/noRule"));
    EXPECT_TRUE(f.engine->seenSizes().isEmpty());
}

namespace {

// A file just saved into a folder with a five-minute sort delay, scanned once.
struct DelayedFile {
    DelayedFile()
    {
        folder = f.addFolder(QStringLiteral("In"));
        folder->setDelaySeconds(300);
        f.makeEngine();
        path = f.dir.write(QStringLiteral("In/a.txt"), "hello");
        f.scan(folder);
    }
    EngineFixture f;
    Store::WatchedFolder* folder = nullptr;
    QString path;
};

} // namespace

TEST(SortEngineFlow, SortDelayWaitsWithoutRecordAndArmsTheTimerForTheDueTime)
{
    DelayedFile d;
    EngineFixture& f = d.f;
    const QString& path = d.path;
    EXPECT_TRUE(f.records().isEmpty());
    EXPECT_TRUE(f.engine->hasRecheck(d.folder->path()));

    f.advance(290s);
    EXPECT_TRUE(f.records().isEmpty()) << "not due yet";
    f.advance(11s);
    EXPECT_EQ(statusOf(f.recordOf(path)), QStringLiteral("skipped/stillWriting"));
    f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(path)), QStringLiteral("skipped/noRule"));
}

TEST(SortEngineFlow, SortDelayCountsTimeAsleep)
{
    // A computer that sleeps through the delay looks at the file on waking.
    DelayedFile d;
    EXPECT_EQ(d.f.recordOf(d.path), nullptr);
    d.f.clock.sleep(301s);
    ASSERT_TRUE(d.f.settleEngine());
    EXPECT_EQ(statusOf(d.f.recordOf(d.path)), QStringLiteral("skipped/stillWriting"));
}

TEST(SortEngineFlow, PausedFolderHasNoStreamAndNoScan)
{
    EngineFixture f;
    Store::WatchedFolder* paused = f.addFolder(QStringLiteral("Paused"));
    paused->setPaused(true);
    f.store->save();
    SortEngine& engine = f.makeEngine();
    f.dir.write(QStringLiteral("Paused/a.txt"), "hello");
    engine.start();
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(engine.status(*paused), FolderStatus::paused);
    EXPECT_EQ(engine.watchers().count(paused->path()), 0u);
    f.scan(paused);
    EXPECT_TRUE(f.records().isEmpty());

    // Resumed: watched and scanned.
    paused->setPaused(false);
    engine.watch(paused);
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(engine.status(*paused), FolderStatus::watching);
    EXPECT_EQ(engine.watchers().count(paused->path()), 1u);
    EXPECT_EQ(f.records().size(), 1);
}

TEST(SortEngineFlow, GlobalPauseHandsOnOnlyWhatTheUserAskedFor)
{
    EngineFixture f;
    Store::WatchedFolder* open = f.addFolder(QStringLiteral("Open"));
    SortEngine& engine = f.makeEngine();
    engine.setPausedUntil(f.clock.now().addSecs(3600));
    const QString quiet = f.dir.write(QStringLiteral("Open/quiet.txt"), "hello");
    const QString asked = f.dir.write(QStringLiteral("Open/asked.txt"), "hello");
    f.scan(open, { asked });
    EXPECT_EQ(f.recordOf(quiet), nullptr);
    EXPECT_EQ(statusOf(f.recordOf(asked)), QStringLiteral("skipped/stillWriting"));
    f.advance(2s); // the re-check carries the asked path on
    EXPECT_EQ(statusOf(f.recordOf(asked)), QStringLiteral("skipped/noRule"));
    EXPECT_EQ(f.recordOf(quiet), nullptr);
}

TEST(SortEngineFlow, TenRequestsDuringAScanGiveOneRerun)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    SortEngine& engine = f.makeEngine();
    QSignalSpy finished(&engine, &SortEngine::scanFinished);
    engine.scheduleScan(folder->path());
    for (int i = 0; i < 10; ++i)
        engine.scheduleScan(folder->path());
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(finished.count(), 2);

    // The rerun gets the union of the paths asked for meanwhile.
    engine.setPausedUntil(f.clock.now().addSecs(3600));
    const QString a = f.dir.write(QStringLiteral("In/a.txt"), "a");
    const QString b = f.dir.write(QStringLiteral("In/b.txt"), "b");
    const QString c = f.dir.write(QStringLiteral("In/c.txt"), "c");
    engine.scheduleScan(folder->path());
    engine.scheduleScan(folder->path(), { a });
    engine.scheduleScan(folder->path(), { b });
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(finished.count(), 4);
    EXPECT_NE(f.recordOf(a), nullptr);
    EXPECT_NE(f.recordOf(b), nullptr);
    EXPECT_EQ(f.recordOf(c), nullptr);
}

TEST(SortEngineFlow, ReadySetsReachTheChainInNameOrderAndHandledFilesStayHandled)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    Store::Rule* rule
        = f.addRule(folder, QStringLiteral("Texts"), QStringLiteral("txt"), f.dir.filePath(QStringLiteral("Out")));
    // One new name for all: the file that reaches the chain first gets it as
    // it is, so the order shows where the records' dates are all the same.
    rule->setRenamePattern(QStringLiteral("Same"));
    f.store->save();
    f.makeEngine();
    f.dir.write(QStringLiteral("In/file10.txt"), "ten");
    f.dir.write(QStringLiteral("In/file2.txt"), "two");
    f.scan(folder);
    f.advance(2s);
    QStringList order;
    for (Store::MoveRecord* r : f.records())
        order.append(r->fileName() + QLatin1Char(':') + r->statusRaw());
    EXPECT_EQ(order, (QStringList { QStringLiteral("file2.txt:moved"), QStringLiteral("file10.txt:moved") }));
    EXPECT_EQ(f.recordOf(f.dir.filePath(QStringLiteral("In/file2.txt")))->destinationPath(),
              f.dir.filePath(QStringLiteral("Out/Same.txt")));
    EXPECT_NE(f.recordOf(f.dir.filePath(QStringLiteral("In/file10.txt")))->destinationPath(),
              f.dir.filePath(QStringLiteral("Out/Same.txt")));

    // A handled file that is renamed in the folder keeps its number and is passed by.
    f.dir.write(QStringLiteral("In/keep.dat"), "data");
    f.scan(folder);
    f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(f.dir.filePath(QStringLiteral("In/keep.dat")))), QStringLiteral("skipped/noRule"));
    ASSERT_TRUE(QFile::rename(f.dir.filePath(QStringLiteral("In/keep.dat")), f.dir.filePath(QStringLiteral("In/kept.dat"))));
    f.scan(folder);
    f.advance(2s);
    EXPECT_EQ(f.recordOf(f.dir.filePath(QStringLiteral("In/kept.dat"))), nullptr);
    // The row of the name that is gone goes with the review of the folder.
    EXPECT_EQ(f.recordOf(f.dir.filePath(QStringLiteral("In/keep.dat"))), nullptr);
}

TEST(SortEngineFlow, HandledFilesStayHandledWhenTheirSetsAreMadeAfreshAfterTheWork)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    f.addRule(folder, QStringLiteral("Texts"), QStringLiteral("txt"), f.dir.filePath(QStringLiteral("Out")));
    f.store->save();
    f.makeEngine();
    f.dir.write(QStringLiteral("In/a.txt"), "a");
    f.dir.write(QStringLiteral("In/keep.dat"), "data");
    f.scan(folder);
    f.advance(2s);
    const QSet<quint64> handled = f.engine->handledSet(*folder);
    ASSERT_FALSE(handled.isEmpty());
    const qsizetype records = f.records().size();

    // Past the give-back that follows the work: the same set, and nothing is
    // sorted or recorded again.
    f.advance(6s);
    EXPECT_EQ(f.engine->handledSet(*folder), handled);
    f.scan(folder);
    f.advance(2s);
    EXPECT_EQ(f.records().size(), records);
    EXPECT_EQ(statusOf(f.recordOf(f.dir.filePath(QStringLiteral("In/keep.dat")))), QStringLiteral("skipped/noRule"));
}

TEST(SortEngineFlow, ABurstIsRecordedInChunksAndWhatOtherWorkMarkedMeanwhileHolds)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    f.addRule(folder, QStringLiteral("Texts"), QStringLiteral("txt"), f.dir.filePath(QStringLiteral("Out")));
    SortEngine& engine = f.makeEngine();
    QStringList paths;
    for (qsizetype i = 0; i < 2 * Sort::ScanScheduler::kRecordsPerTurn + 1; ++i)
        paths.append(f.dir.write(QStringLiteral("In/file%1.txt").arg(i), "text"));

    // Between the first chunk of waiting records and the next, the event loop
    // runs: other work there marks a file not yet recorded as handled (as an
    // undo putting a file back does).
    qint64 recordedBeforeTheTurn = -1;
    QString markedMeanwhile;
    QObject::connect(f.store.get(), &Store::Context::recordsChanged, &engine, [&](Store::Model model) {
        if (model != Store::Model::moveRecord || recordedBeforeTheTurn >= 0)
            return;
        recordedBeforeTheTurn = 0;
        QMetaObject::invokeMethod(
            &engine,
            [&] {
                recordedBeforeTheTurn = f.store->count<Store::MoveRecord>();
                QSet<QString> recorded;
                for (const Store::MoveRecord* r : f.records())
                    recorded.insert(r->sourcePath());
                for (const QString& path : std::as_const(paths))
                    if (!recorded.contains(path)) {
                        markedMeanwhile = path;
                        break;
                    }
                engine.handled().addHandled(*Engine::Sorter::fileNumber(markedMeanwhile), *folder);
            },
            Qt::QueuedConnection);
    });
    f.scan(folder);
    EXPECT_EQ(recordedBeforeTheTurn, Sort::ScanScheduler::kRecordsPerTurn);
    ASSERT_FALSE(markedMeanwhile.isEmpty());
    EXPECT_EQ(f.records().size(), paths.size() - 1);
    EXPECT_EQ(f.recordOf(markedMeanwhile), nullptr);
    EXPECT_TRUE(engine.hasRecheck(folder->path()));

    f.advance(2s);
    int moved = 0;
    for (Store::MoveRecord* r : f.records())
        moved += statusOf(r) == QStringLiteral("moved/") ? 1 : 0;
    EXPECT_EQ(moved, paths.size() - 1);
    EXPECT_TRUE(QFile::exists(markedMeanwhile));
    EXPECT_EQ(f.recordOf(markedMeanwhile), nullptr);
    EXPECT_TRUE(Store::WatchedFolder::handledSetFrom(folder->handledData())
                    .contains(*Engine::Sorter::fileNumber(markedMeanwhile)));
}

// Files that waited in a watched folder while the program was not running,
// found at start: every one must keep its size for the settling time, and
// the first of them move once it has passed, not once every other file of
// the backlog has been shown as waiting. The rest follow.
TEST(SortEngineFlow, ABacklogAtStartMovesItsFirstFilesOnceTheWaitIsOver)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    f.addRule(folder, QStringLiteral("Texts"), QStringLiteral("txt"), f.dir.filePath(QStringLiteral("Out")));
    constexpr int count = 1500;
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths.append(f.dir.write(QStringLiteral("In/file%1.txt").arg(i), "text"));
    SortEngine& engine = f.makeEngine();

    // The settling time passes while the waiting rows are being written,
    // right after their first chunk, as it does on a busy machine.
    bool waited = false;
    QObject::connect(f.store.get(), &Store::Context::recordsChanged, &engine, [&](Store::Model model) {
        if (model != Store::Model::moveRecord || std::exchange(waited, true))
            return;
        QMetaObject::invokeMethod(&engine, [&] { f.clock.advance(2s); }, Qt::QueuedConnection);
    });
    qint64 rowsAtFirstMove = -1;
    QObject::connect(&engine, &SortEngine::sortedFilesChanged, &engine, [&] {
        if (rowsAtFirstMove < 0)
            rowsAtFirstMove = f.store->count<Store::MoveRecord>();
    });
    engine.start();
    ASSERT_TRUE(f.settle([&] { return rowsAtFirstMove >= 0 || (waited && engine.isIdle()); }));
    if (rowsAtFirstMove < 0)
        f.advance(2s); // the look again waited for every row, then for the settling time again
    EXPECT_GE(rowsAtFirstMove, 1);
    EXPECT_LT(rowsAtFirstMove, count) << "the first file waited for the whole backlog's waiting rows";

    ASSERT_TRUE(f.settle([&] { return engine.sortedFiles() == count && engine.isIdle(); }, 120'000));
    const QList<Store::MoveRecord*> rows = f.records();
    EXPECT_EQ(rows.size(), count);
    for (Store::MoveRecord* row : rows)
        EXPECT_EQ(statusOf(row), QStringLiteral("moved/")) << row->sourcePath().toStdString();
    for (const QString& path : std::as_const(paths))
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(engine.seenSizes().isEmpty());
}

TEST(SortEngineFlow, AWriterThatPausesKeepsItsFileUntilItClosesIt)
{
    // A download without a partial name that stalls past the settling time:
    // moved onto another disk now, the rest would go into the removed source.
    EngineFixture f;
    const auto shm = TestSupport::folderOnOtherFileSystem(f.dir.path());
    if (!shm)
        GTEST_SKIP() << "no second file system of the test's own";
    Store::WatchedFolder* downloads = f.addFolder(QStringLiteral("Downloads"));
    f.addRule(downloads, QStringLiteral("Images"), QStringLiteral("iso"), shm->path());
    f.makeEngine();
    const QString iso = f.dir.write(QStringLiteral("Downloads/disk.iso"), "first half");
    QFile writer(iso);
    ASSERT_TRUE(writer.open(QIODevice::Append));

    f.scan(downloads);
    for (int i = 0; i < 4; ++i)
        f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(iso)), QStringLiteral("skipped/stillWriting"));
    EXPECT_TRUE(QFile::exists(iso));
    EXPECT_FALSE(QFile::exists(shm->path() + QStringLiteral("/disk.iso")));
    EXPECT_TRUE(f.engine->hasRecheck(downloads->path()));

    writer.write(" and the rest");
    writer.close();
    for (int i = 0; i < 3; ++i)
        f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(iso)), QStringLiteral("moved/"));
    EXPECT_EQ(TestSupport::readAll(shm->path() + QStringLiteral("/disk.iso")), QByteArray("first half and the rest"));
    EXPECT_FALSE(QFile::exists(iso));
}

TEST(SortEngineFlow, ANameThatIsNotTextIsRecordedAndNeverMoved)
{
    EngineFixture f;
    Store::WatchedFolder* downloads = f.addFolder(QStringLiteral("Downloads"));
    const QString documents = f.dir.filePath(QStringLiteral("Documents"));
    f.addRule(downloads, QStringLiteral("PDFs"), QStringLiteral("pdf"), documents);
    f.makeEngine();
    // "café.pdf" written by a program that used Latin-1.
    const QByteArray raw = QFile::encodeName(downloads->path()) + "/caf\xe9.pdf";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "%PDF", 4), 4);
    ::close(fd);

    f.scan(downloads);
    f.advance(2s);
    f.scan(downloads);
    ASSERT_EQ(f.records().size(), 1);
    Store::MoveRecord* record = f.records().first();
    EXPECT_EQ(statusOf(record), QStringLiteral("skipped/moveFailed"));
    EXPECT_EQ(record->note(), QStringLiteral("This file's name can't be read as text, so Tidewren leaves it where it is."));
    struct stat item {};
    EXPECT_EQ(::stat(raw.constData(), &item), 0);
    EXPECT_FALSE(QFile::exists(documents));
    ::unlink(raw.constData()); // the temporary folder's removal cannot name it
}

TEST(SortEngineFlow, EachNameOfAHardLinkedFileIsSorted)
{
    EngineFixture f;
    Store::WatchedFolder* downloads = f.addFolder(QStringLiteral("Downloads"));
    const QString documents = f.dir.filePath(QStringLiteral("Documents"));
    f.addRule(downloads, QStringLiteral("PDFs"), QStringLiteral("pdf"), documents);
    const QString a = f.dir.write(QStringLiteral("Downloads/a.pdf"), "%PDF-1.4 one file");
    const QString b = f.dir.filePath(QStringLiteral("Downloads/b.pdf"));
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
    f.makeEngine();
    f.scan(downloads);
    EXPECT_EQ(statusOf(f.recordOf(b)), QStringLiteral("skipped/stillWriting"));
    f.advance(2s);

    for (const QString& name : { QStringLiteral("a.pdf"), QStringLiteral("b.pdf") }) {
        SCOPED_TRACE(qPrintable(name));
        Store::MoveRecord* record = f.recordOf(downloads->path() + QLatin1Char('/') + name);
        EXPECT_EQ(statusOf(record), QStringLiteral("moved/"));
        EXPECT_TRUE(QFile::exists(documents + QLatin1Char('/') + name));
    }
    EXPECT_EQ(f.records().size(), 2);
}
