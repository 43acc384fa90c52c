// Scans of a watched folder that read again only what its watcher saw
// change: a new file among thousands passed by, lost events, and files that
// still wait or were left in place and change.

#include "tests/sort/EngineFixture.h"

#include "engine/Text.h"

#include <QDir>
#include <QFileInfo>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SortTest;
using namespace std::chrono_literals;
using Sort::SortEngine;

namespace {

using Reach = SortEngine::ScanReach;

// A started engine watching Downloads, with a rule for PDFs and `kept` text
// files lying there, passed by as caught by no rule, each with its row.
struct KeptFiles {
    explicit KeptFiles(int kept)
    {
        downloads = f.addFolder(QStringLiteral("Downloads"));
        f.addRule(downloads, QStringLiteral("PDFs"), QStringLiteral("pdf"), f.dir.filePath(QStringLiteral("Documents")));
        for (int i = 0; i < kept; ++i) {
            const QString name = QStringLiteral("notes-%1.txt").arg(i);
            const QString path = f.dir.write(QStringLiteral("Downloads/") + name, "kept");
            auto* row = new Store::MoveRecord(name, path, QString(), QString());
            row->setStatus(Store::MoveStatus::skipped);
            row->setSkipReason(Engine::SkipReason::noRule);
            f.store->insert(row);
        }
        f.store->save();
        SortEngine& engine = f.makeEngine();
        engine.markExistingHandled(downloads);
        engine.flushHandled();
        f.store->save();
        engine.start();
        EXPECT_TRUE(f.settleEngine());
        watcher = engine.watchers().at(downloads->path()).get();
    }

    // Lets the watcher hear what happened and its second of latency pass.
    void heard()
    {
        EXPECT_TRUE(f.settle([&] { return watcher->hasPendingChange(); }));
        f.advance(1s);
    }

    Reach reach() const { return f.engine->scanReaches().value(downloads->path()); }

    EngineFixture f;
    Store::WatchedFolder* downloads = nullptr;
    Engine::FolderWatcher* watcher = nullptr;
};

// Whether every event the kernel queued for the watcher of `folder` has been
// read: a watcher reads a bufferful per turn of the event loop. Only that
// watcher's queue tells: the process's other inotify instances (the one that
// keeps destination folders' names, read only when a question comes) may
// hold events of earlier work for as long as no question comes.
bool watcherQueueRead(const QString& folder)
{
    struct stat watched {};
    if (::stat(QFile::encodeName(folder).constData(), &watched) != 0)
        return false;
    const QByteArray inode = " ino:" + QByteArray::number(quint64(watched.st_ino), 16) + ' ';
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(name));
        if (::readlink(link.constData(), target, sizeof target - 1) < 0 || qstrcmp(target, "anon_inode:inotify") != 0)
            continue;
        // Each watch of the instance is a line "inotify wd:N ino:HEX sdev:...".
        QFile info(QStringLiteral("/proc/self/fdinfo/") + name);
        if (!info.open(QIODevice::ReadOnly) || !info.readAll().contains(inode))
            continue;
        int waiting = 0;
        return ::ioctl(name.toInt(), FIONREAD, &waiting) == 0 && waiting == 0;
    }
    return false;
}

} // namespace

TEST(ChangedScan, ANewFileAmongThousandsPassedByIsReadAlone)
{
    KeptFiles k(2000);
    EXPECT_EQ(k.reach(), (Reach { true, 2000 })) << "the first scan lists the folder whole";

    const QString pdf = k.f.dir.write(QStringLiteral("Downloads/Invoice.pdf"), "%PDF-1.4");
    const QString gone = k.f.dir.filePath(QStringLiteral("Downloads/notes-7.txt"));
    const quint64 goneNumber = *Engine::Sorter::fileNumber(gone);
    ASSERT_TRUE(QFile::remove(gone));
    k.heard();
    EXPECT_EQ(k.reach(), (Reach { false, 2 }));
    EXPECT_EQ(statusOf(k.f.recordOf(pdf)), QStringLiteral("skipped/stillWriting"));
    EXPECT_EQ(k.f.recordOf(gone), nullptr) << "the row of a file gone goes with it";
    EXPECT_FALSE(k.f.engine->handledSet(*k.downloads).contains(goneNumber));
    EXPECT_EQ(k.f.engine->handledSet(*k.downloads).size(), 1999);

    // The re-check two seconds later reads the waiting file again, and nothing else.
    k.f.advance(2s);
    EXPECT_EQ(k.reach(), (Reach { false, 1 }));
    EXPECT_EQ(statusOf(k.f.recordOf(pdf)), QStringLiteral("moved/"));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(k.f.records().size(), 2000);
    // The files passed by stay passed by: none is sorted or recorded again.
    EXPECT_EQ(k.f.engine->sortedFiles(), 1);
    for (Store::MoveRecord* row : k.f.records()) {
        if (row->sourcePath() != pdf) {
            EXPECT_EQ(statusOf(row), QStringLiteral("skipped/noRule")) << row->fileName().toStdString();
        }
    }

    // A file the program moved out of the folder is read once more, found
    // gone and dropped from the kept listing; the folder is then read whole
    // only when it must be.
    k.f.scan(k.downloads);
    EXPECT_FALSE(k.reach().whole);
}

TEST(ChangedScan, LostEventsEndInAWholeListing)
{
    bool ok = false;
    const int limit = QString::fromLatin1(TestSupport::readAll(QStringLiteral("/proc/sys/fs/inotify/max_queued_events")))
                          .trimmed()
                          .toInt(&ok);
    if (!ok || limit > (1 << 20))
        GTEST_SKIP() << "the event queue is too long to fill here";
    KeptFiles k(20);
    const QByteArray a = QFile::encodeName(k.f.dir.filePath(QStringLiteral("Downloads/notes-1.txt")));
    const QByteArray b = QFile::encodeName(k.f.dir.filePath(QStringLiteral("Downloads/notes-2.txt")));
    // Alternate files so that the kernel cannot merge the events; the new
    // file's own event is lost in the overflow.
    for (int i = 0; i <= limit; ++i)
        ::chmod(i % 2 ? a.constData() : b.constData(), 0644);
    const QString pdf = k.f.dir.write(QStringLiteral("Downloads/late.pdf"), "%PDF-1.4");
    // The loss is told behind every event queued before it: a scan before
    // the watcher got to it would be followed by a second whole one.
    EXPECT_TRUE(k.f.settle([&] { return k.watcher->hasPendingChange() && watcherQueueRead(k.downloads->path()); }));
    k.heard();
    EXPECT_TRUE(k.reach().whole);
    EXPECT_EQ(statusOf(k.f.recordOf(pdf)), QStringLiteral("skipped/stillWriting"));
    k.f.advance(2s);
    EXPECT_EQ(statusOf(k.f.recordOf(pdf)), QStringLiteral("moved/"));
    EXPECT_FALSE(k.reach().whole);
}

TEST(ChangedScan, AFolderWatchedAnewKeptLongOrRefreshedIsListedWhole)
{
    KeptFiles k(5);
    k.f.scan(k.downloads);
    EXPECT_FALSE(k.reach().whole);
    // Paused and resumed: what happened while no watcher heard it is found.
    k.downloads->setPaused(true);
    k.f.engine->watch(k.downloads);
    const QString pdf = k.f.dir.write(QStringLiteral("Downloads/while-paused.pdf"), "%PDF-1.4");
    k.downloads->setPaused(false);
    k.f.engine->watch(k.downloads);
    ASSERT_TRUE(k.f.settleEngine());
    EXPECT_TRUE(k.reach().whole);
    EXPECT_EQ(statusOf(k.f.recordOf(pdf)), QStringLiteral("skipped/stillWriting"));

    // Ten minutes on, the folder is listed whole again.
    k.f.advance(2s);
    k.f.scan(k.downloads);
    EXPECT_FALSE(k.reach().whole);
    k.f.clock.advance(10min);
    k.f.scan(k.downloads);
    EXPECT_TRUE(k.reach().whole);
    // And after the folders were looked at again, as when a volume is mounted.
    k.f.scan(k.downloads);
    EXPECT_FALSE(k.reach().whole);
    k.f.engine->refreshFolders();
    k.f.scan(k.downloads);
    EXPECT_TRUE(k.reach().whole);
}

TEST(ChangedScan, AWaitingOrLeftFileThatChangesIsLookedAtAgain)
{
    KeptFiles k(50);
    SortEngine& engine = *k.f.engine;

    // Still written: each scan reads it again, the re-check's too, which no
    // event asked for, and its two seconds start again with each new size.
    const QString big = k.f.dir.write(QStringLiteral("Downloads/big.bin"), "1");
    k.heard();
    EXPECT_EQ(k.f.recordOf(big)->seenSize(), 1);
    k.f.dir.write(QStringLiteral("Downloads/big.bin"), "1234");
    ASSERT_TRUE(k.f.settle([&] { return k.watcher->hasPendingChange(); }));
    k.f.advance(2s);
    EXPECT_EQ(k.reach(), (Reach { false, 1 }));
    EXPECT_EQ(statusOf(k.f.recordOf(big)), QStringLiteral("skipped/stillWriting"));
    EXPECT_EQ(k.f.recordOf(big)->seenSize(), 4);
    k.f.advance(2s);
    EXPECT_EQ(statusOf(k.f.recordOf(big)), QStringLiteral("skipped/noRule"));

    // Left in place, then changed: new again.
    const QString left = k.f.dir.filePath(QStringLiteral("Downloads/notes-3.txt"));
    engine.leaveInPlace(Engine::Sorter::FileEntry { QStringLiteral("notes-3.txt"), left,
                                                    *Engine::Sorter::fileNumber(left), QFileInfo(left).size() });
    k.f.scan(k.downloads);
    EXPECT_EQ(statusOf(k.f.recordOf(left)), QStringLiteral("leftInPlace/noRule"));
    k.f.dir.write(QStringLiteral("Downloads/notes-3.txt"), "kept, and more");
    k.heard();
    EXPECT_FALSE(k.reach().whole);
    EXPECT_EQ(statusOf(k.f.recordOf(left)), QStringLiteral("skipped/stillWriting"));

    // A photo's twin arriving beside a handled picture is decided with it, as
    // a whole listing would: the set goes together.
    const QString jpg = k.f.dir.write(QStringLiteral("Downloads/IMG_1.jpg"), "jpeg");
    k.heard();
    k.f.advance(2s);
    EXPECT_EQ(statusOf(k.f.recordOf(jpg)), QStringLiteral("skipped/noRule"));
    const QString raw = k.f.dir.write(QStringLiteral("Downloads/IMG_1.ARW"), "raw");
    k.heard();
    EXPECT_FALSE(k.reach().whole);
    k.f.advance(2s);
    EXPECT_EQ(k.f.recordOf(raw), nullptr) << "a follower gets no record of its own";
    EXPECT_EQ(statusOf(k.f.recordOf(jpg)), QStringLiteral("skipped/noRule"));
}

// Once work is over, the kept listing drops the files the program moved
// away, which the watcher names again anyway: it holds what the folder
// holds, and the next scan still reads only what changed.
TEST(ChangedScan, AfterWorkTheKeptListingLetsGoOfTheFilesMovedAway)
{
    KeptFiles k(20);
    QStringList pdfs;
    for (int i = 0; i < 30; ++i)
        pdfs.append(k.f.dir.write(QStringLiteral("Downloads/Invoice-%1.pdf").arg(i), "%PDF-1.4"));
    k.heard();
    k.f.advance(2s);
    ASSERT_EQ(k.f.engine->sortedFiles(), 30);
    EXPECT_EQ(k.f.engine->keptFiles(k.downloads->path()), 50) << "the files moved away are still listed";
    // The watcher has read the moves' events.
    ASSERT_TRUE(k.f.settle([&] { return k.watcher->pendingChanges().paths.size() >= 30; }));

    k.f.advance(5s);
    EXPECT_EQ(k.f.engine->keptFiles(k.downloads->path()), 20);

    const QString late = k.f.dir.write(QStringLiteral("Downloads/late.pdf"), "%PDF-1.4");
    k.heard();
    k.f.advance(2s);
    EXPECT_FALSE(k.reach().whole);
    EXPECT_FALSE(QFile::exists(late));
    EXPECT_EQ(statusOf(k.f.recordOf(late)), QStringLiteral("moved/"));
    EXPECT_EQ(k.f.engine->sortedFiles(), 31);
    EXPECT_EQ(k.f.records().size(), 51) << "none of the files passed by is recorded again";
}
