// Announcements, watched folders and their availability, handled sets and
// open rows.

#include "tests/sort/EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QSignalSpy>

#include "app/sort/Detached.h"
#include "engine/Text.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <utility>

#include <unistd.h>

using namespace SortTest;
using namespace std::chrono_literals;
using Store::FolderStatus;
using Sort::SortEngine;

namespace {

// A "moved" record as the chain hands it to the announcement.
std::unique_ptr<Store::MoveRecord> movedRecord(const QString& name)
{
    return std::make_unique<Store::MoveRecord>(name, QStringLiteral("/home/ann/Downloads/") + name,
                                               QStringLiteral("/home/ann/Documents/2026/") + name,
                                               QStringLiteral("PDFs"));
}

} // namespace

TEST(SortEngineAnnounce, OneSoundPerBurstOneNotificationAfterTheLastSet)
{
    struct Case {
        const char* name;
        QList<int> gapsMs; // before each set after the first
        int sounds;
        QList<int> notesPerPost;
    };
    const QList<Case> cases = {
        { "three sets 0.5 s apart", { 500, 500 }, 1, { 3 } },
        { "two sets 3 s apart", { 3000 }, 2, { 1, 1 } },
        { "two sets 1.8 s apart", { 1800 }, 1, { 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        SortEngine& engine = f.makeEngine();
        QSignalSpy flashes(&engine, &SortEngine::justSortedChanged);
        std::vector<std::unique_ptr<Store::MoveRecord>> records;
        records.push_back(movedRecord(QStringLiteral("0.pdf")));
        engine.announceSorted(*records.back());
        EXPECT_TRUE(engine.justSorted());
        for (int i = 0; i < c.gapsMs.size(); ++i) {
            f.clock.advance(std::chrono::milliseconds(c.gapsMs.at(i)));
            records.push_back(movedRecord(QString::number(i + 1) + QStringLiteral(".pdf")));
            engine.announceSorted(*records.back());
        }
        f.clock.advance(1499ms);
        EXPECT_TRUE(engine.justSorted());
        f.clock.advance(1ms);
        QList<int> sizes;
        for (const auto& post : f.notifier.posts)
            sizes.append(static_cast<int>(post.size()));
        EXPECT_EQ(sizes, c.notesPerPost);
        EXPECT_TRUE(engine.unannounced().isEmpty());
        f.clock.advance(500ms);
        EXPECT_FALSE(engine.justSorted()) << "off two seconds after the last set";
        EXPECT_EQ(f.notifier.sounds, c.sounds);
        EXPECT_EQ(flashes.count(), 2 * c.sounds);
    }

    // Notes hold the record's identifier, name and short destination, in sort order.
    EngineFixture f;
    SortEngine& engine = f.makeEngine();
    const auto a = movedRecord(QStringLiteral("a.pdf"));
    const auto b = movedRecord(QStringLiteral("b.pdf"));
    engine.announceSorted(*a);
    engine.announceSorted(*b);
    f.clock.advance(1500ms);
    ASSERT_EQ(f.notifier.posts.size(), 1);
    const Sort::SortedNote expected { a->uuid().toString(QUuid::WithoutBraces), QStringLiteral("a.pdf"),
                                      QStringLiteral("Documents/2026"), std::nullopt };
    EXPECT_EQ(f.notifier.posts.first().first(), expected);
    EXPECT_EQ(f.notifier.posts.first().last().fileName, QStringLiteral("b.pdf"));
}

TEST(SortEngineWatch, MovedFolderIsFoundAgainWithItsIdentity)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("home/Inbox"));
    const QUuid id = folder->uuid();
    SortEngine& engine = f.makeEngine();
    engine.start();
    ASSERT_TRUE(f.settleEngine());
    ASSERT_TRUE(folder->bookmark().has_value());
    const QString oldPath = folder->path();

    const QString newPath = f.dir.filePath(QStringLiteral("home/Incoming"));
    ASSERT_TRUE(QDir().rename(oldPath, newPath));
    // The scan finds the path gone and refreshes: the bookmark leads to the new place.
    f.scan(folder);
    EXPECT_EQ(folder->path(), newPath);
    EXPECT_EQ(folder->uuid(), id);
    EXPECT_EQ(engine.statuses().value(newPath), FolderStatus::watching);
    EXPECT_FALSE(engine.statuses().contains(oldPath));
    EXPECT_EQ(engine.watchers().count(oldPath), 0u);
    EXPECT_EQ(engine.watchers().count(newPath), 1u);
    EXPECT_FALSE(f.store->hasChanges());
}

TEST(SortEngineWatch, FolderFoundAgainWhereAnotherIsWatchedStaysMissing)
{
    EngineFixture f;
    Store::WatchedFolder* inbox = f.addFolder(QStringLiteral("home/Inbox"));
    SortEngine& engine = f.makeEngine();
    engine.start();
    ASSERT_TRUE(f.settleEngine());
    const QString oldPath = inbox->path();
    const QString newPath = f.dir.filePath(QStringLiteral("home/Incoming"));
    ASSERT_TRUE(QDir().rename(oldPath, newPath));
    // Meanwhile the user watches the folder at its new place as a folder of its own.
    Store::WatchedFolder* incoming = f.addFolder(QStringLiteral("home/Incoming"));
    engine.watch(incoming);

    engine.refreshFolders();
    EXPECT_EQ(inbox->path(), oldPath);
    EXPECT_EQ(engine.status(*inbox), FolderStatus::missing);
    // Unwatching the missing one leaves the other's watcher alone.
    engine.unwatch(inbox->path());
    EXPECT_EQ(engine.watchers().count(newPath), 1u);
    EXPECT_EQ(engine.status(*incoming), FolderStatus::watching);
}

TEST(SortEngineWatch, NumbersMarkedWhileAListingRunsStayHandled)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    SortEngine& engine = f.makeEngine();
    // The workers are held, so the scan's listing waits until the mark is made.
    QThreadPool& pool = Sort::workPool(Sort::WorkPriority::utility);
    const int workers = pool.maxThreadCount();
    QSemaphore gate;
    std::atomic<int> held { 0 };
    for (int i = 0; i < workers; ++i)
        pool.start([&] {
            ++held;
            gate.acquire();
        });
    engine.scheduleScan(folder->path());
    ASSERT_TRUE(f.settle([&] { return held == workers; }));
    // An undo puts a file back meanwhile: its number is marked, though the
    // listing cannot hold it. The scan must not drop it.
    QSet<quint64> marked = engine.handledSet(*folder);
    marked.insert(4242);
    engine.handled().markHandled(marked, *folder);
    gate.release(workers);
    ASSERT_TRUE(f.settleEngine());
    EXPECT_TRUE(engine.handledSet(*folder).contains(4242));
}

TEST(SortEngineWatch, OnlyAStillWritingRowIsDeletedWhenNothingIsToBeDone)
{
    EngineFixture f;
    f.addFolder(QStringLiteral("In"));
    SortEngine& engine = f.makeEngine();
    for (const Engine::SkipReason reason : Engine::allCases<Engine::SkipReason>()) {
        const QString name = Engine::rawValue(reason) + QStringLiteral(".txt");
        const QString path = f.dir.write(QStringLiteral("In/") + name);
        auto* row = new Store::MoveRecord(name, path, QString(), QString());
        row->setStatusRaw(QStringLiteral("skipped"));
        row->setSkipReason(reason);
        f.store->insert(row);
        f.store->save();
        engine.chain().deleteRow(path);
        EXPECT_EQ(f.recordOf(path) == nullptr, reason == Engine::SkipReason::stillWriting) << name.toStdString();
    }
}

TEST(SortEngineWatch, MissingAndUnreadableFoldersStartTheRecheckUntilTheyAreBack)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("home/Later/Inbox"), false);
    SortEngine& engine = f.makeEngine();
    engine.start();
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(engine.status(*folder), FolderStatus::missing);
    EXPECT_TRUE(engine.problemRecheckRunning());

    // Made later, it is taken up within about a second, not at the
    // one-minute re-check: the nearest folder above it is watched.
    const QDateTime made = f.clock.now();
    f.dir.makeFolder(QStringLiteral("home/Later/Inbox"));
    ASSERT_TRUE(f.settle([&] {
        f.clock.advance(100ms);
        return engine.status(*folder) == FolderStatus::watching;
    }, 5000));
    EXPECT_LE(made.msecsTo(f.clock.now()), 2000);
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(engine.watchers().count(folder->path()), 1u);
    EXPECT_FALSE(engine.problemRecheckRunning()) << "the pass that finds no problem ends the loop";

    // A folder that is there but is a file is missing too.
    Store::WatchedFolder* file = f.addFolder(QStringLiteral("file"), false);
    f.dir.write(QStringLiteral("file"), "not a folder");
    engine.watch(file);
    EXPECT_EQ(engine.status(*file), FolderStatus::missing);
    // An empty mount folder of a volume that is not mounted is missing, not empty.
    auto* volume = new Store::WatchedFolder(QStringLiteral("/mnt"));
    f.store->insert(volume);
    EXPECT_EQ(engine.folderWatch().state(*volume), FolderStatus::watching) << "/mnt itself is on no volume";
    volume->setPath(QStringLiteral("/mnt/tidewren-test-no-volume"));
    EXPECT_EQ(engine.folderWatch().state(*volume), FolderStatus::missing);
}

TEST(SortEngineWatch, FolderWithoutAccessIsNoAccess)
{
    if (::geteuid() == 0) {
        // Root reads every folder: run this test again as nobody, with a
        // temporary folder of its own (the run's may be root's alone).
        QTemporaryDir temporary;
        if (!temporary.isValid() || ::chown(QFile::encodeName(temporary.path()).constData(), 65534, 65534) != 0)
            GTEST_SKIP() << "no temporary folder for nobody here";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"),
                    { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                      QCoreApplication::applicationFilePath(),
                      QStringLiteral("--gtest_filter=SortEngineWatch.FolderWithoutAccessIsNoAccess") });
        if (!child.waitForStarted() || !child.waitForFinished(60000))
            GTEST_SKIP() << "cannot run a child as another user here";
        const QByteArray output = child.readAll();
        // The program or its folders may be out of reach for nobody (a build under /root).
        if (!output.contains("[ RUN      ]") || output.contains("[  SKIPPED ]"))
            GTEST_SKIP() << "the test program cannot run as nobody here: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        return;
    }
    if (!QFileInfo(QDir::tempPath()).isWritable())
        GTEST_SKIP() << "no temporary folder this user can write to: " << QDir::tempPath().toStdString();
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("Locked"));
    QFile::setPermissions(folder->path(), QFileDevice::Permissions());
    SortEngine& engine = f.makeEngine();
    EXPECT_EQ(engine.folderWatch().state(*folder), FolderStatus::noAccess);
    QFile::setPermissions(folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A folder watched inside another that includes its subfolders: its files
// are its own, whether it takes in its own subfolders or not. Both folders
// listed them and both sorted them, one after the other, so that each file
// moved once and also got a "can't find" record from the second try.
TEST(SortEngineWatch, AFolderWatchedInsideAnotherSortsItsOwnFilesOnce)
{
    for (const bool innerIncludesSubfolders : { false, true }) {
        SCOPED_TRACE(innerIncludesSubfolders);
        EngineFixture f;
        Store::WatchedFolder* outer = f.addFolder(QStringLiteral("Outer"));
        outer->setIncludesSubfolders(true);
        Store::WatchedFolder* inner = f.addFolder(QStringLiteral("Outer/Inner"));
        inner->setIncludesSubfolders(innerIncludesSubfolders);
        f.store->save();
        const QString outerPDFs = f.dir.filePath(QStringLiteral("OuterPDFs"));
        const QString innerPDFs = f.dir.filePath(QStringLiteral("InnerPDFs"));
        f.addRule(outer, QStringLiteral("Outer PDFs"), QStringLiteral("pdf"), outerPDFs);
        f.addRule(inner, QStringLiteral("Inner PDFs"), QStringLiteral("pdf"), innerPDFs);
        for (int i = 0; i < 20; ++i)
            f.dir.write(QStringLiteral("Outer/Inner/%1.pdf").arg(i), "%PDF-1.4");
        // Below the inner folder, where it does not look, the outer one sorts.
        f.dir.write(QStringLiteral("Outer/Inner/Sub/deep.pdf"), "%PDF-1.4");
        f.makeEngine();
        // Both folders hear of the files at once, as their watchers do.
        f.engine->scheduleScan(outer->path());
        f.engine->scheduleScan(inner->path());
        ASSERT_TRUE(f.settleEngine());
        f.advance(std::chrono::seconds(3));
        f.advance(std::chrono::seconds(3));

        EXPECT_EQ(QDir(innerPDFs).entryList(QDir::Files).size(), innerIncludesSubfolders ? 21 : 20);
        const QStringList outerFiles = QDir(outerPDFs).entryList(QDir::Files);
        EXPECT_EQ(outerFiles, QStringList { QStringLiteral("deep.pdf") }.mid(innerIncludesSubfolders ? 1 : 0));
        for (Store::MoveRecord* record : f.records())
            EXPECT_EQ(statusOf(record), QStringLiteral("moved/"))
                << record->fileName().toStdString() << " (" << record->ruleName().toStdString()
                << "): " << record->note().toStdString();
    }
}

TEST(SortEngineWatch, FindingFoldersByPath)
{
    EngineFixture f;
    Store::WatchedFolder* outer = f.addFolder(QStringLiteral("Outer"));
    Store::WatchedFolder* inner = f.addFolder(QStringLiteral("Outer/Inner"));
    f.addFolder(QStringLiteral("OuterSibling"));
    const QString link = f.dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(outer->path(), link));
    SortEngine& engine = f.makeEngine();

    EXPECT_EQ(engine.watchedFolder(f.dir.filePath(QStringLiteral("Outer/Inner/a.txt"))), inner);
    EXPECT_EQ(engine.watchedFolder(f.dir.filePath(QStringLiteral("Outer/a.txt"))), outer);
    EXPECT_EQ(engine.watchedFolder(outer->path()), outer);
    EXPECT_EQ(engine.watchedFolder(link + QStringLiteral("/Inner/b.txt")), inner);
    EXPECT_EQ(engine.watchedFolder(f.dir.filePath(QStringLiteral("Elsewhere/a.txt"))), nullptr);
    EXPECT_EQ(engine.folder(link), outer);
    EXPECT_EQ(engine.folder(outer->path()), outer);
    EXPECT_EQ(engine.folder(f.dir.filePath(QStringLiteral("Outer/a.txt"))), nullptr);
}

TEST(SortEngineWatch, ReviewDropsRowsOfGoneFilesAndRescansFoldersWhoseDestinationIsBack)
{
    EngineFixture f;
    Store::WatchedFolder* a = f.addFolder(QStringLiteral("A"));
    Store::WatchedFolder* b = f.addFolder(QStringLiteral("B"));
    auto skipped = [&](const QString& source, Engine::SkipReason reason, const QString& destination) {
        auto* r = new Store::MoveRecord(Engine::Text::lastComponent(source), source, destination, QString());
        r->setStatus(Store::MoveStatus::skipped);
        r->setSkipReason(reason);
        f.store->insert(r);
        return r;
    };
    const QString present = f.dir.write(QStringLiteral("A/here.pdf"), "x");
    skipped(present, Engine::SkipReason::noRule, QString());
    skipped(f.dir.filePath(QStringLiteral("A/gone.pdf")), Engine::SkipReason::noRule, QString());
    // Two rows of A wait for a destination that is available again.
    skipped(f.dir.write(QStringLiteral("A/1.pdf"), "1"), Engine::SkipReason::destinationOffline, f.dir.filePath(QStringLiteral("Out/1.pdf")));
    skipped(f.dir.write(QStringLiteral("A/2.pdf"), "2"), Engine::SkipReason::destinationOffline, f.dir.filePath(QStringLiteral("Out/2.pdf")));
    f.store->save();
    SortEngine& engine = f.makeEngine();
    QSignalSpy scans(&engine, &SortEngine::scanFinished);
    QSignalSpy generation(&engine, &SortEngine::unsortedGenerationChanged);

    // During a scan of A: the rows of gone files go, A is not asked for again.
    engine.folderWatch().reviewOfflineRows(a->path(), a->path());
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(generation.count(), 1);
    EXPECT_EQ(f.recordOf(f.dir.filePath(QStringLiteral("A/gone.pdf"))), nullptr);
    EXPECT_NE(f.recordOf(present), nullptr);
    EXPECT_TRUE(engine.offlineRescans().isEmpty());
    EXPECT_EQ(scans.count(), 0);

    // Otherwise one scan of A for both rows, and none again until the next refresh.
    engine.folderWatch().reviewOfflineRows();
    engine.folderWatch().reviewOfflineRows();
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(engine.offlineRescans(), QSet<QString> { a->path() });
    ASSERT_EQ(scans.count(), 1);
    EXPECT_EQ(scans.first().first().toString(), a->path());
    EXPECT_EQ(generation.count(), 1) << "nothing else was deleted";
    Q_UNUSED(b);
}

namespace {

Store::MoveRecord* addSkipped(EngineFixture& f, const QString& source,
                              Engine::SkipReason reason = Engine::SkipReason::noRule,
                              const QString& destination = QString())
{
    auto* r = new Store::MoveRecord(Engine::Text::lastComponent(source), source, destination, QString());
    r->setStatus(Store::MoveStatus::skipped);
    r->setSkipReason(reason);
    f.store->insert(r);
    return r;
}

// Until the work handed to the workers has ended; its outcome waits in the
// event queue, which this does not run.
void waitForWorkers()
{
    Sort::workPool(Sort::WorkPriority::utility).waitForDone();
}

// Keeps every worker busy until released. Work handed to them meanwhile is
// still waiting when the engine awaits it, so its outcome can only come back
// through the event queue: work that ends before it is awaited goes on at
// once, in the call that handed it out, which a loaded machine makes happen
// now and then.
class HeldWorkers {
public:
    HeldWorkers()
        : m_count(Sort::workPool(Sort::WorkPriority::utility).maxThreadCount())
    {
        for (int i = 0; i < m_count; ++i)
            Sort::workPool(Sort::WorkPriority::utility).start([this] {
                m_started.release();
                m_released.acquire();
            });
        m_started.acquire(m_count);
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    void release()
    {
        if (std::exchange(m_held, false))
            m_released.release(m_count);
    }

private:
    int m_count;
    bool m_held = true;
    QSemaphore m_started;
    QSemaphore m_released;
};

} // namespace

TEST(SortEngineWatch, ARefreshLooksAtTheRowsOnAWorkerAndKeepsWhatChangedBeforeItsOutcomeIsBack)
{
    EngineFixture f;
    // Paused: no scan of its own looks at its rows.
    Store::WatchedFolder* in = f.addFolder(QStringLiteral("In"));
    in->setPaused(true);
    Store::WatchedFolder* b = f.addFolder(QStringLiteral("B"));
    const QString present = f.dir.write(QStringLiteral("In/here.pdf"), "x");
    const QString gone = f.dir.filePath(QStringLiteral("In/gone.pdf"));
    const QString outside = f.dir.filePath(QStringLiteral("Elsewhere/gone.pdf"));
    const QString changed = f.dir.filePath(QStringLiteral("In/changed.pdf"));
    const QString back = f.dir.filePath(QStringLiteral("In/back.pdf"));
    for (const QString& path : { present, gone, outside, changed, back })
        addSkipped(f, path);
    // B's file waits for a destination that is there again.
    addSkipped(f, f.dir.write(QStringLiteral("B/1.pdf"), "1"), Engine::SkipReason::destinationOffline,
               f.dir.filePath(QStringLiteral("Out/1.pdf")));
    ASSERT_TRUE(f.store->save());
    SortEngine& engine = f.makeEngine();
    QSignalSpy generation(&engine, &SortEngine::unsortedGenerationChanged);

    HeldWorkers held;
    engine.refreshFolders();
    held.release();
    waitForWorkers();
    EXPECT_FALSE(engine.isIdle());
    ASSERT_NE(f.recordOf(gone), nullptr) << "the refresh leaves the rows to a worker";
    EXPECT_TRUE(engine.offlineRescans().isEmpty());
    // Before the worker's outcome is back, other work gives one row a new
    // status and a file comes back.
    f.recordOf(changed)->setStatus(Store::MoveStatus::leftInPlace);
    f.dir.write(QStringLiteral("In/back.pdf"), "again");
    ASSERT_TRUE(f.settleEngine());

    const std::pair<QString, const char*> expected[] = {
        { present, "skipped/noRule" }, { gone, "(none)" },     { outside, "(none)" },
        { changed, "leftInPlace/noRule" }, { back, "skipped/noRule" },
    };
    for (const auto& [path, status] : expected)
        EXPECT_EQ(statusOf(f.recordOf(path)), QString::fromUtf8(status)) << path.toStdString();
    EXPECT_EQ(generation.count(), 1);
    EXPECT_FALSE(f.store->hasChanges());
    EXPECT_EQ(engine.offlineRescans(), QSet<QString> { b->path() });
}

// A start looks once at each skipped row: a folder scanned at start by its
// own listing, where a file listed needs no look of its own, every other row
// by the review.
TEST(SortEngineWatch, AStartDropsTheRowsOfGoneFilesOnceEachWhereverTheyLie)
{
    EngineFixture f;
    Store::WatchedFolder* in = f.addFolder(QStringLiteral("In"));
    Store::WatchedFolder* paused = f.addFolder(QStringLiteral("Paused"));
    paused->setPaused(true);
    const QString present = f.dir.write(QStringLiteral("In/here.txt"), "x");
    // Not in the listing, yet there.
    const QString hidden = f.dir.write(QStringLiteral("In/.hidden.txt"), "x");
    const QString pausedHere = f.dir.write(QStringLiteral("Paused/here.txt"), "x");
    const QString outsideHere = f.dir.write(QStringLiteral("Elsewhere/here.txt"), "x");
    const QStringList gone { f.dir.filePath(QStringLiteral("In/gone.txt")),
                             f.dir.filePath(QStringLiteral("Paused/gone.txt")),
                             f.dir.filePath(QStringLiteral("Elsewhere/gone.txt")) };
    for (const QString& path : QStringList { present, hidden, pausedHere, outsideHere } + gone)
        addSkipped(f, path);
    ASSERT_TRUE(f.store->save());
    SortEngine& engine = f.makeEngine();
    engine.markExistingHandled(in);
    ASSERT_TRUE(f.store->save());

    engine.start();
    ASSERT_TRUE(f.settleEngine());
    for (const QString& path : { present, hidden, pausedHere, outsideHere })
        EXPECT_EQ(statusOf(f.recordOf(path)), QStringLiteral("skipped/noRule")) << path.toStdString();
    for (const QString& path : gone)
        EXPECT_EQ(f.recordOf(path), nullptr) << path.toStdString();
    EXPECT_FALSE(f.store->hasChanges());
}

TEST(SortEngineWatch, AReviewAskedWhileOneRunsFollowsItAndOneWhoseEngineHasGoneDoesNothing)
{
    EngineFixture f;
    Store::WatchedFolder* in = f.addFolder(QStringLiteral("In"));
    in->setPaused(true);
    const QString first = f.dir.write(QStringLiteral("In/first.pdf"), "1");
    const QString second = f.dir.write(QStringLiteral("In/second.pdf"), "2");
    addSkipped(f, first);
    addSkipped(f, second);
    ASSERT_TRUE(f.store->save());
    SortEngine& engine = f.makeEngine();

    // The first review has looked at the files before the second one goes:
    // the reviews asked meanwhile run after it and see that.
    ASSERT_TRUE(QFile::remove(first));
    engine.folderWatch().reviewOfflineRows();
    waitForWorkers();
    ASSERT_TRUE(QFile::remove(second));
    engine.folderWatch().reviewOfflineRows(in->path(), in->path());
    engine.folderWatch().reviewOfflineRows();
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(f.recordOf(first), nullptr);
    EXPECT_EQ(f.recordOf(second), nullptr);

    // The engine goes while a review's outcome is on its way.
    const QString third = f.dir.filePath(QStringLiteral("In/third.pdf"));
    addSkipped(f, third);
    ASSERT_TRUE(f.store->save());
    HeldWorkers held;
    engine.folderWatch().reviewOfflineRows();
    held.release();
    waitForWorkers();
    f.engine.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_NE(f.recordOf(third), nullptr);
}

TEST(SortEngineWatch, TheProblemRecheckEndsWhenTheLastOfflineRowHasLostItsFile)
{
    EngineFixture f;
    f.addFolder(QStringLiteral("In"));
    const QString source = f.dir.filePath(QStringLiteral("In/gone.pdf"));
    addSkipped(f, source, Engine::SkipReason::destinationOffline,
               QStringLiteral("/mnt/tidewren-test-no-volume/Out/gone.pdf"));
    ASSERT_TRUE(f.store->save());
    SortEngine& engine = f.makeEngine();
    engine.start();
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(f.recordOf(source), nullptr);
    EXPECT_FALSE(engine.problemRecheckRunning());
}

TEST(SortEngineWatch, AScanDropsTheRowsOfGoneFilesAChunkPerTurnAndKeepsWhatChangedMeanwhile)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    // Every tenth file is still there; the rest have gone, most of them in
    // the first chunk of the drop.
    const qsizetype count = 2 * Sort::ScanScheduler::kRecordsPerTurn + 50;
    QStringList paths;
    for (qsizetype i = 0; i < count; ++i) {
        const QString path = f.dir.write(QStringLiteral("In/file%1.txt").arg(i), "x");
        auto* row = new Store::MoveRecord(Engine::Text::lastComponent(path), path, QString(), QString());
        row->setStatus(Store::MoveStatus::skipped);
        row->setSkipReason(Engine::SkipReason::noRule);
        f.store->insert(row);
        paths.append(path);
    }
    ASSERT_TRUE(f.store->save());
    SortEngine& engine = f.makeEngine();
    engine.markExistingHandled(folder);
    for (qsizetype i = 0; i < count; ++i) {
        if (i % 10 != 0) {
            ASSERT_TRUE(QFile::remove(paths.at(i)));
        }
    }
    QSignalSpy generation(&engine, &SortEngine::unsortedGenerationChanged);

    // After the first chunk, other work brings a gone file back and gives
    // another gone file's row a new status: both rows are in a later chunk.
    const QString back = paths.at(count - 9);
    const QString changed = paths.at(count - 7);
    qint64 rowsAfterFirstChunk = -1;
    QObject::connect(f.store.get(), &Store::Context::saved, &engine, [&] {
        if (rowsAfterFirstChunk >= 0)
            return;
        rowsAfterFirstChunk = 0;
        QMetaObject::invokeMethod(
            &engine,
            [&] {
                rowsAfterFirstChunk = f.store->count<Store::MoveRecord>();
                f.dir.write(QStringLiteral("In/") + Engine::Text::lastComponent(back), "again");
                f.recordOf(changed)->setStatus(Store::MoveStatus::leftInPlace);
            },
            Qt::QueuedConnection);
    });
    f.scan(folder);

    EXPECT_EQ(rowsAfterFirstChunk, count - Sort::ScanScheduler::kRecordsPerTurn);
    for (qsizetype i = 0; i < count; ++i) {
        const QString& path = paths.at(i);
        Store::MoveRecord* row = f.recordOf(path);
        const QString expected = path == changed                 ? QStringLiteral("leftInPlace/noRule")
            : (i % 10 == 0 || path == back) ? QStringLiteral("skipped/noRule")
                                                                 : QStringLiteral("(none)");
        EXPECT_EQ(statusOf(row), expected) << path.toStdString();
    }
    EXPECT_EQ(generation.count(), 1) << "the Unsorted views hear of the drop once";
}

TEST(SortEngineHandled, StoredSetsLeavePendingFilesOutAndOlderFormsAreRewritten)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    folder->setHandledData(QByteArray("[1,2,3]"));
    f.store->save();
    SortEngine& engine = f.makeEngine();
    EXPECT_EQ(engine.handledSet(*folder), (QSet<quint64> { 1, 2, 3 }));

    // Pending files count as handled but are not stored as handled.
    engine.handled().markHandled({ 1, 2, 3, 4 }, *folder);
    engine.handled().clearPending({}, folder->uuid()); // no pending entry: nothing changes
    engine.flushHandled();
    EXPECT_EQ(Store::WatchedFolder::handledSetFrom(folder->handledData()), (QSet<quint64> { 1, 2, 3, 4 }));
    EXPECT_NE(folder->handledData().at(0), '[') << "written back in the packed form";

    // Files already in a folder become handled at once; a later file is new.
    const QString old = f.dir.write(QStringLiteral("In/old.txt"), "old");
    engine.markExistingHandled(folder);
    EXPECT_EQ(Store::WatchedFolder::handledSetFrom(folder->handledData()),
              QSet<quint64> { *Engine::Sorter::fileNumber(old) });
    const QString added = f.dir.write(QStringLiteral("In/new.txt"), "new");
    f.scan(folder);
    EXPECT_EQ(f.recordOf(old), nullptr);
    EXPECT_NE(f.recordOf(added), nullptr);
}

TEST(SortEngineHandled, OpenRowsOfAFolderAreFoundThroughLinksAndSubfolders)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("Real"));
    const QString link = f.dir.filePath(QStringLiteral("Link"));
    ASSERT_TRUE(QFile::link(folder->path(), link));
    auto add = [&](const QString& source, Store::MoveStatus status) {
        auto* r = new Store::MoveRecord(Engine::Text::lastComponent(source), source, QString(), QString());
        r->setStatus(status);
        f.store->insert(r);
        return r;
    };
    Store::MoveRecord* viaLink = add(link + QStringLiteral("/a.txt"), Store::MoveStatus::skipped);
    Store::MoveRecord* deep = add(folder->path() + QStringLiteral("/sub/b.txt"), Store::MoveStatus::leftInPlace);
    add(folder->path() + QStringLiteral("/c.txt"), Store::MoveStatus::moved);
    add(folder->path() + QStringLiteral("Sibling/d.txt"), Store::MoveStatus::skipped);
    SortEngine& engine = f.makeEngine();

    const auto rows = engine.openRows(link + QLatin1Char('/'));
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.value(viaLink->sourcePath()), viaLink);
    EXPECT_EQ(rows.value(deep->sourcePath()), deep);
    EXPECT_EQ(engine.openRow(deep->sourcePath()), deep);
    EXPECT_EQ(engine.openRow(folder->path() + QStringLiteral("/c.txt")), nullptr);
}

TEST(SortEngineHandled, EmptyReadableFolderEmptiesItsSetAndCriticalMemoryDefersTheScan)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    SortEngine& engine = f.makeEngine();
    engine.handled().markHandled({ 1, 2, 3 }, *folder);
    engine.flushAndSave();
    // Dropping the numbers of files that are gone shows nothing: the scan
    // saves nothing for it, and the next save stores it.
    int saves = 0;
    QObject::connect(f.store.get(), &Store::Context::saved, f.store.get(), [&saves] { ++saves; });
    f.scan(folder);
    EXPECT_TRUE(engine.handledSet(*folder).isEmpty());
    EXPECT_EQ(saves, 0);
    engine.flushAndSave();
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(Store::WatchedFolder::handledSetFrom(folder->handledData()).isEmpty());

    // Under critical memory a new file is listed and shown as waiting; once
    // it has settled it is held back, its scan put off until memory eases.
    engine.setMemoryLevel(SortEngine::MemoryLevel::critical);
    const QString file = f.dir.write(QStringLiteral("In/a.txt"), "hello");
    f.scan(folder);
    EXPECT_EQ(statusOf(f.recordOf(file)), QStringLiteral("skipped/stillWriting"));
    EXPECT_TRUE(engine.deferredScans().isEmpty());
    f.advance(std::chrono::seconds(2));
    EXPECT_EQ(statusOf(f.recordOf(file)), QStringLiteral("skipped/stillWriting"));
    EXPECT_EQ(engine.deferredScans(), QSet<QString> { folder->path() });
    EXPECT_FALSE(engine.handledSet(*folder).contains(Engine::Sorter::fileNumber(file).value_or(0)));
}
