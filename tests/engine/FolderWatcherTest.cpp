#include "engine/FolderFacts.h"
#include "engine/FolderWatcher.h"
#include "engine/SorterFiles.h"
#include "platform/Writers.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Engine;
using namespace std::chrono_literals;
using TestSupport::FakeClock;
using TestSupport::TempDir;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// inotify queues events during the system call, so they are readable at
// once: a few turns of the event loop hand them to the watcher.
void deliver()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct Watched {
    TempDir dir;
    FakeClock clock;
    int changes = 0;
    std::unique_ptr<FolderWatcher> watcher;

    explicit Watched(bool includeSubfolders, bool ignoringSelf = true)
    {
        dir.makeFolder(s("sub"));
        watcher = std::make_unique<FolderWatcher>(dir.path(), ignoringSelf, includeSubfolders, [this] { ++changes; },
                                                  clock);
        EXPECT_TRUE(watcher->isRunning());
    }

    // Reads what happened and lets the latency pass; the number of notices.
    int settle()
    {
        deliver();
        const int before = changes;
        clock.advance(FolderWatcher::latency);
        return changes - before;
    }
};

} // namespace

TEST(FolderWatcher, BatchesABurstIntoOneNotice)
{
    Watched w(false);
    EXPECT_EQ(w.settle(), 0); // nothing that happened before is reported

    for (int i = 0; i < 10; ++i)
        w.dir.write(s("file") + QString::number(i) + s(".pdf"));
    deliver();
    EXPECT_TRUE(w.watcher->hasPendingChange());
    w.clock.advance(FolderWatcher::latency - 1ms);
    EXPECT_EQ(w.changes, 0);
    w.clock.advance(1ms);
    EXPECT_EQ(w.changes, 1);

    // Without subfolders, a file made in one is nobody's business.
    w.dir.write(s("sub/inner.pdf"));
    EXPECT_EQ(w.settle(), 0);
}

TEST(FolderWatcher, WithSubfoldersSeesExistingAndNewOnes)
{
    Watched w(true);
    w.dir.write(s("sub/inner.pdf"));
    EXPECT_EQ(w.settle(), 1);

    w.dir.makeFolder(s("sub/new"));
    EXPECT_EQ(w.settle(), 1);
    w.dir.write(s("sub/new/deep.pdf"));
    EXPECT_EQ(w.settle(), 1);

    // A folder moved within the tree is still watched at its new place.
    ASSERT_TRUE(QDir().rename(w.dir.filePath(s("sub/new")), w.dir.filePath(s("moved"))));
    EXPECT_EQ(w.settle(), 1);
    w.dir.write(s("moved/again.pdf"));
    EXPECT_EQ(w.settle(), 1);

    // Hidden folders are not listed and not watched.
    w.dir.makeFolder(s(".cache"));
    w.settle();
    w.dir.write(s(".cache/blob"));
    EXPECT_EQ(w.settle(), 0);
}

TEST(FolderWatcher, OwnMovesGiveNoNoticeUnlessSelfIsWatchedToo)
{
    for (bool ignoringSelf : { true, false }) {
        Watched w(true, ignoringSelf);
        const QString file = w.dir.write(s("report.pdf"));
        w.settle();
        {
            const OwnChanges own({ file, w.dir.filePath(s("PDFs")) }, w.clock);
            const auto moved = Sorter::moveItem(file, w.dir.filePath(s("PDFs")));
            ASSERT_TRUE(moved.ok());
        }
        EXPECT_EQ(w.settle(), ignoringSelf ? 0 : 1) << ignoringSelf;
    }
}

TEST(FolderWatcher, OwnPathsCountAgainAfterTheGrace)
{
    Watched w(false);
    const QString file = w.dir.filePath(s("again.pdf"));
    {
        const OwnChanges own({ file }, w.clock);
        w.dir.write(s("again.pdf"));
        EXPECT_EQ(w.settle(), 0);
    }
    w.clock.advance(OwnChanges::grace);
    QFile::remove(file); // the user deletes it, and downloads it again
    w.dir.write(s("again.pdf"));
    EXPECT_EQ(w.settle(), 1);
}

TEST(FolderWatcher, ForgettingABurstOfEndedScopesKeepsThoseStillInTheirGrace)
{
    // More ended scopes than are let go at a time, past their grace or
    // ended after a clock that was set back, beside one still in its grace.
    TempDir dir;
    FakeClock clock;
    const QString old = dir.filePath(s("old"));
    for (int i = 0; i < 700; ++i)
        const OwnChanges own({ old + QString::number(i) }, clock);
    clock.advance(OwnChanges::grace / 2);
    const QString recent = dir.filePath(s("recent.pdf"));
    {
        const OwnChanges own({ recent }, clock);
    }
    clock.advance(OwnChanges::grace / 2 + 1ms);
    OwnChanges::forgetEnded(clock.now());
    EXPECT_TRUE(OwnChanges::covers(recent, clock.now()));
    EXPECT_FALSE(OwnChanges::covers(old + QString::number(5), clock.now()));

    for (int i = 0; i < 700; ++i)
        const OwnChanges own({ old + QString::number(i) }, clock);
    OwnChanges::forgetEnded(clock.now().addSecs(-60));
    EXPECT_FALSE(OwnChanges::covers(old + QString::number(5), clock.now()));
}

TEST(FolderWatcher, ANewFileUnderANameJustMovedAwayCounts)
{
    // The paths given when the scope is made, or added by the job that
    // works them out before it moves anything.
    for (bool addedByTheJob : { false, true }) {
        Watched w(false);
        const QString file = w.dir.write(s("invoice.pdf"));
        w.settle();
        TempDir destination;
        const QStringList placed { destination.filePath(s("invoice.pdf")) };
        OwnChanges own(addedByTheJob ? QStringList() : placed, w.clock,
                       addedByTheJob ? QStringList() : QStringList { file });
        if (addedByTheJob)
            own.add(placed, { file });
        ASSERT_TRUE(Sorter::moveItem(file, destination.path()).ok());
        EXPECT_EQ(w.settle(), 0) << addedByTheJob;
        // The same download again, while the job's paths are still its own.
        w.dir.write(s("invoice.pdf"));
        EXPECT_EQ(w.settle(), 1) << addedByTheJob;
    }
}

TEST(FolderWatcher, NamesWhatChangedTheProgramsOwnChangesIncluded)
{
    Watched w(false);
    EXPECT_TRUE(w.watcher->takeChanges().whole) << "nothing is known before the first take";
    const QString file = w.dir.write(s("report.pdf"));
    // Taken before the watcher's own turn of the event loop: what is queued is read.
    FolderWatcher::Changes changes = w.watcher->takeChanges();
    EXPECT_FALSE(changes.whole);
    EXPECT_EQ(changes.paths, QSet<QString> { file });
    EXPECT_TRUE(w.watcher->takeChanges().paths.isEmpty());
    EXPECT_EQ(w.settle(), 1) << "a take leaves the notice to come";

    // A move of the program's own wakes no one, yet is named.
    TempDir destination;
    {
        const OwnChanges own({ file, destination.path() }, w.clock);
        ASSERT_TRUE(Sorter::moveItem(file, destination.path()).ok());
    }
    EXPECT_EQ(w.settle(), 0);
    changes = w.watcher->takeChanges();
    EXPECT_FALSE(changes.whole);
    EXPECT_EQ(changes.paths, QSet<QString> { file });

    // What names no file of the folder, or more files than are kept, is whole.
    w.dir.makeFolder(s("sub/inner"));
    EXPECT_FALSE(w.watcher->takeChanges().whole) << "a folder is no file of a folder without subfolders";
    Watched tree(true);
    (void)tree.watcher->takeChanges();
    tree.dir.makeFolder(s("new"));
    EXPECT_TRUE(tree.watcher->takeChanges().whole);
    ::chmod(QFile::encodeName(w.dir.path()).constData(), 0755);
    EXPECT_TRUE(w.watcher->takeChanges().whole);
    for (qsizetype i = 0; i <= FolderWatcher::kMostPaths; ++i)
        w.dir.write(s("many-") + QString::number(i));
    changes = w.watcher->takeChanges();
    EXPECT_TRUE(changes.whole);
    EXPECT_TRUE(changes.paths.isEmpty());
    w.watcher->stop();
    EXPECT_TRUE(w.watcher->takeChanges().whole);
}

TEST(FolderWatcher, LostEventsCountAsAChangeAndNewFoldersAreFound)
{
    bool ok = false;
    const int limit = QString::fromLatin1(TestSupport::readAll(s("/proc/sys/fs/inotify/max_queued_events")))
                          .trimmed()
                          .toInt(&ok);
    if (!ok || limit > (1 << 20))
        GTEST_SKIP() << "the event queue is too long to fill here";
    Watched w(true);
    const QByteArray a = QFile::encodeName(w.dir.write(s("a")));
    const QByteArray b = QFile::encodeName(w.dir.write(s("b")));
    w.settle();
    // Alternate files so that the kernel cannot merge the events.
    for (int i = 0; i <= limit; ++i)
        ::chmod(i % 2 ? a.constData() : b.constData(), 0644);
    w.dir.makeFolder(s("late")); // its own event is lost in the overflow
    EXPECT_EQ(w.settle(), 1);
    EXPECT_TRUE(w.watcher->takeChanges().whole);
    w.dir.write(s("late/x.pdf"));
    EXPECT_EQ(w.settle(), 1);
}

TEST(FolderWatcher, StopsForGood)
{
    Watched w(false);
    w.dir.write(s("a.pdf"));
    deliver();
    EXPECT_TRUE(w.watcher->hasPendingChange());
    w.watcher->stop();
    w.watcher->stop();
    EXPECT_FALSE(w.watcher->isRunning());
    w.dir.write(s("b.pdf"));
    EXPECT_EQ(w.settle(), 0);
}

// What a file job asks where no read lease can be had (a file of another
// user): a file modified and not closed since is being written, under any
// name it is given meanwhile, until its writer closes it.
TEST(FolderWatcher, AFileModifiedAndNotClosedIsBeingWrittenUntilItsWriterClosesIt)
{
    Watched w(true);
    const QString path = w.dir.filePath(s("sub/download.iso"));
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(writer.write(QByteArray(4096, 'a')) == 4096 && writer.flush());
    deliver();
    EXPECT_TRUE(Platform::Writers::isWriting(path));

    // Renamed by its writer while open, and paused: still being written.
    const QString renamed = w.dir.filePath(s("sub/ubuntu.iso"));
    ASSERT_TRUE(QFile::rename(path, renamed));
    deliver();
    EXPECT_TRUE(Platform::Writers::isWriting(renamed));
    EXPECT_FALSE(Platform::Writers::isWriting(path));

    writer.close();
    deliver();
    EXPECT_FALSE(Platform::Writers::isWriting(renamed));

    // A file only read, or written and closed, is nobody's to wait for.
    const QString done = w.dir.write(s("notes.txt"), "notes");
    QFile reader(done);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    deliver();
    EXPECT_FALSE(Platform::Writers::isWriting(done));

    // A watcher that stops takes back what it saw.
    QFile again(done);
    ASSERT_TRUE(again.open(QIODevice::Append));
    ASSERT_TRUE(again.write("more") == 4 && again.flush());
    deliver();
    EXPECT_TRUE(Platform::Writers::isWriting(done));
    w.watcher->stop();
    EXPECT_FALSE(Platform::Writers::isWriting(done));
}

TEST(FolderWatcher, RemovingTheFolderItselfIsAChange)
{
    Watched w(true);
    ASSERT_TRUE(QDir(w.dir.path()).removeRecursively());
    EXPECT_EQ(w.settle(), 1);
}

TEST(FolderWatcher, FolderThatCannotBeWatched)
{
    TempDir dir;
    FakeClock clock;
    int changes = 0;
    FolderWatcher watcher(dir.filePath(s("missing")), true, true, [&] { ++changes; }, clock);
    EXPECT_FALSE(watcher.isRunning());
    watcher.stop();
}

TEST(FolderFacts, ContainsSummaryAndWaiting)
{
    struct Case {
        const char* file;
        const char* folder;
        bool flat;
        bool deep;
    };
    for (const Case& c : { Case { "/u/Downloads/a.pdf", "/u/Downloads/", true, true },
                           Case { "/u/Downloads/x/a.pdf", "/u/Downloads", false, true },
                           Case { "/u/Downloads/a.pdf", "/u/Down", false, false },
                           Case { "/a/bc/f", "/a/b", false, false } }) {
        EXPECT_EQ(FolderFacts::contains(s(c.file), s(c.folder), false), c.flat) << c.file << " in " << c.folder;
        EXPECT_EQ(FolderFacts::contains(s(c.file), s(c.folder), true), c.deep) << c.file << " in " << c.folder;
    }

    EXPECT_EQ(FolderFacts::summary(0, 0), s("No rules yet"));
    EXPECT_EQ(FolderFacts::summary(0, 5), s("No rules yet · 5 sorted this week"));
    EXPECT_EQ(FolderFacts::summary(1, 0), s("1 rule"));
    EXPECT_EQ(FolderFacts::summary(2, 1), s("2 rules · 1 sorted this week"));
    EXPECT_EQ(FolderFacts::summary(1024, 0), s("1,024 rules"));

    EXPECT_EQ(FolderFacts::waitingText(0), std::nullopt);
    EXPECT_EQ(FolderFacts::waitingText(-3), std::nullopt);
    EXPECT_EQ(FolderFacts::waitingText(1), s("1 waiting"));
}
