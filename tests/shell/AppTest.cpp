#include "app/shell/App.h"

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "tests/shell/ModelFixture.h"
#include "engine/Condition.h"
#include "engine/DateFill.h"
#include "engine/FileFactsReader.h"
#include "platform/SafeFile.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/Wait.h"
#include "tests/support/Watchdog.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Shell;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class AppStart : public ::testing::Test {
protected:
    AppStart()
        : settings(dir.filePath(s("settings.json")))
        , app(settings, clock, dialogs)
    {
    }
    TestSupport::TempDir dir;
    Platform::Settings settings;
    TestSupport::FakeClock clock;
    TestSupport::FakeDialogs dialogs;
    App app;
};

TEST_F(AppStart, StoreThatCannotBeOpenedStopsWithItsPath)
{
    // The store's folder is a file: nothing can be made inside it.
    dir.write(s("Lumkett"), "not a folder");
    const QString path = dir.filePath(s("Lumkett/Lumkett.store"));
    const auto error = app.start(dir.filePath(s("lumkett.json")), path);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith(s("Could not open the database at ") + path + s(": "))) << error->toStdString();
    EXPECT_GT(error->size(), (s("Could not open the database at ") + path + s(": ")).size());
    EXPECT_EQ(app.model(), nullptr);
    // The settings were carried over before the store was opened.
    EXPECT_EQ(settings.boolValue(s("migration.lumkettSettings")), true);
}

int pooledThreads()
{
    int count = 0;
    const QDir tasks(s("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += TestSupport::readAll(tasks.filePath(task + s("/comm"))).startsWith("Thread (pooled)");
    return count;
}

// Lets every worker thread of the process end before a fork: a thread in the
// middle of SQLite or the allocator at the fork leaves their lock held in the
// child for good, and the child's own store never opens. A pool thread closes
// its kept look into a store as it ends, after the pool's wait for it is over
// (its thread-local objects go last), and long after the test that made it.
bool endWorkerThreads()
{
    Sort::finishWork();
    QThreadPool::globalInstance()->waitForDone();
    return TestSupport::settle([] { return pooledThreads() == 0; });
}

// A disk that is full or can only be read is said as such, with what to do;
// the store on it is whole, and nothing advises moving it aside.
TEST_F(AppStart, AFullOrReadOnlyDiskIsSaidAsSuchAndTheStoreIsKept)
{
    const QString volume = dir.makeFolder(s("volume"));
    const QString path = volume + s("/Lumkett/Lumkett.store");
    const struct {
        const char* name;
        bool readOnly;
        const char* says;
    } cases[] = {
        { "read-only", true, "can only be read. Make it writable again" },
        { "full", false, " is full. Free some space on it" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(endWorkerThreads());
        const int status = TestSupport::onSmallVolume(volume, 1 << 20, [&] {
            if (!Store::Context::open(path))
                return 1;
            const bool blocked = c.readOnly
                ? ::mount(nullptr, QFile::encodeName(volume).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0
                : TestSupport::fillUp(volume);
            if (!blocked)
                return 2;
            const auto error = app.start(dir.filePath(s("lumkett.json")), path);
            if (!error)
                return 3;
            if (!error->startsWith(s("Could not open the database at ") + path + s(": ")))
                return 4;
            if (!error->contains(QString::fromUtf8(c.says)) || !error->contains(s("are kept as they are.")))
                return 5;
            return error->contains(s("aside")) ? 6 : 0;
        });
        if (status == TestSupport::noSmallVolume)
            GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(status, 0);
    }
}

// A quit in the middle of a burst: what the engine's threads are doing ends
// before the program's objects and statics that it reads go, and what has
// not started yet never starts.
TEST(AppQuit, WorkOnTheEnginesThreadsEndsBeforeTheProgramGoes)
{
    struct Counts {
        std::atomic<int> started = 0;
        std::atomic<int> finished = 0;
    };
    const auto counts = std::make_shared<Counts>();
    constexpr int jobs = 8;
    {
        TestSupport::TempDir dir;
        Platform::Settings settings(dir.filePath(s("settings.json")));
        TestSupport::FakeClock clock;
        TestSupport::FakeDialogs dialogs;
        App app(settings, clock, dialogs);
        ASSERT_FALSE(app.start(dir.filePath(s("lumkett.json")), dir.filePath(s("Lumkett/Lumkett.store"))));
        for (int i = 0; i < jobs; ++i)
            (void)Sort::detached(Sort::WorkPriority::utility, [counts] {
                ++counts->started;
                QThread::msleep(100);
                ++counts->finished;
                return 0;
            });
        while (counts->started == 0)
            QThread::yieldCurrentThread();
    }
    EXPECT_EQ(counts->finished, counts->started);
    EXPECT_LT(counts->started, jobs);
}

// ---- Quitting ------------------------------------------------------------------

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A skipped record of the file, for "Move once…" to take.
void addSkipped(Store::Context& store, const QString& path)
{
    auto* record = new Store::MoveRecord(QFileInfo(path).fileName(), path, QString(), QString());
    record->setStatus(Store::MoveStatus::skipped);
    record->setSkipReason(Engine::SkipReason::noRule);
    store.insert(record);
    store.save();
}

std::unique_ptr<App> startApp(TestSupport::ModelFixture& f)
{
    auto app = std::make_unique<App>(f.settings, f.clock, f.dialogs);
    app->setPressureSources(&f.thermal, &f.power, &f.memory);
    if (const auto error = app->start(f.dir.filePath(s("lumkett.json")), f.storePath())) {
        ADD_FAILURE() << error->toStdString();
        return nullptr;
    }
    return app;
}

Store::MoveRecord* onlySkipped(App& app)
{
    const QList<Store::MoveRecord*> skipped = app.model()->skipped();
    return skipped.size() == 1 ? skipped.constFirst() : nullptr;
}

// Faults of the file operations for one test: they are the process's.
struct FileFaults {
    explicit FileFaults(Platform::SafeFile::TestFaults faults) { Platform::SafeFile::setTestFaults(std::move(faults)); }
    ~FileFaults() { Platform::SafeFile::setTestFaults({}); }
};

// A quit while a photo set is copied to a slow disk: the copy stops between
// two of its parts, so the quit ends at once; the part copy goes, and the
// set's journal stays, from which the next start finishes the set.
TEST(AppQuit, ACopyInFlightStopsBetweenPartsAndTheNextStartFinishesTheSet)
{
    TestSupport::ModelFixture f;
    f.settings.setBool(s("photo.sets"), true);
    const QByteArray rawBytes(64 * 1024, 'r');
    const QByteArray jpgBytes(64 * 1024, 'j');
    f.dir.write(s("Camera/IMG_7.ARW"), rawBytes);
    // The set's lead has the record, as a scan leaves it.
    addSkipped(*f.store, f.dir.write(s("Camera/IMG_7.JPG"), jpgBytes));
    // Watched: moves out of a watched folder are the ones a journal is
    // trusted for.
    f.addFolder(s("Camera"));
    f.store.reset();
    const QString target = f.dir.filePath(s("Photos"));
    const QString journals = f.storePath() + s("-pending");

    // The photos go to another disk, a slow one: every part of the second
    // file of the set takes a tenth of a second, its whole copy six.
    struct Disk {
        std::atomic<ino_t> first = 0;
        std::atomic<bool> secondUnderWay = false;
    };
    const auto disk = std::make_shared<Disk>();
    Platform::SafeFile::TestFaults faults;
    faults.rename = EXDEV;
    faults.part = 1024;
    faults.afterChunk = [disk](int in) {
        struct stat source {};
        if (::fstat(in, &source) != 0)
            return;
        ino_t expected = 0;
        if (disk->first.compare_exchange_strong(expected, source.st_ino) || source.st_ino == expected)
            return;
        disk->secondUnderWay = true;
        QThread::msleep(100);
    };
    std::optional<QCoro::Task<bool>> moving;
    {
        const FileFaults slowDisk(faults);
        std::unique_ptr<App> app = startApp(f);
        ASSERT_TRUE(app);
        Sort::SortEngine& engine = app->model()->engine();
        ASSERT_EQ(app->model()->folders().size(), 1);
        engine.markExistingHandled(app->model()->folders().constFirst());
        ASSERT_TRUE(TestSupport::settle([&] { return engine.isIdle(); }));
        Store::MoveRecord* record = onlySkipped(*app);
        ASSERT_TRUE(record);
        moving = engine.sortSkippedNow(record, target);
        ASSERT_TRUE(TestSupport::settle([&] { return disk->secondUnderWay.load(); }));

        QElapsedTimer quitting;
        quitting.start();
        app.reset();
        EXPECT_LT(quitting.elapsed(), 2000);
    }
    // One member arrived whole; of the other no part stands anywhere.
    EXPECT_EQ(namesIn(target).size(), 1) << namesIn(target).join(s(", ")).toStdString();
    EXPECT_EQ(namesIn(f.dir.filePath(s("Camera"))).size(), 1);
    EXPECT_EQ(namesIn(journals).size(), 1);

    {
        std::unique_ptr<App> next = startApp(f);
        ASSERT_TRUE(next);
    }
    EXPECT_EQ(namesIn(target), (QStringList { s("IMG_7.ARW"), s("IMG_7.JPG") }));
    EXPECT_EQ(TestSupport::readAll(target + s("/IMG_7.ARW")), rawBytes);
    EXPECT_EQ(TestSupport::readAll(target + s("/IMG_7.JPG")), jpgBytes);
    EXPECT_TRUE(namesIn(f.dir.filePath(s("Camera"))).isEmpty());
    EXPECT_TRUE(namesIn(journals).isEmpty());
    auto reopened = Store::Context::open(f.storePath());
    ASSERT_TRUE(reopened.ok());
    const QList<Store::MoveRecord*> records = reopened.value()->fetch<Store::MoveRecord>();
    ASSERT_EQ(records.size(), 2);
    for (const Store::MoveRecord* record : records) {
        SCOPED_TRACE(record->fileName().toStdString());
        EXPECT_EQ(record->status(), Store::MoveStatus::moved);
        EXPECT_EQ(record->destinationPath(), target + QLatin1Char('/') + record->fileName());
        EXPECT_EQ(record->note(), s("Finished after Tidewren was stopped."));
    }
}

// A quit right after a sort: the worker that would remove the set's journal
// once the store's log is on disk has not started when the program ends,
// and the end drops it. Nothing waits for it; the journal goes all the same.
TEST(AppQuit, AQuitRightAfterASortNeverWaitsOnWorkItDropped)
{
    TestSupport::ModelFixture f;
    const QString source = f.dir.write(s("Downloads/Report.pdf"), "report");
    addSkipped(*f.store, source);
    f.store.reset();
    const QString target = f.dir.filePath(s("Documents"));
    const QString journals = f.storePath() + s("-pending");

    // While the file is copied to another disk, the workers that would
    // remove its journal are taken until the program ends.
    const auto hold = [] {
        while (!Platform::SafeFile::isStopping())
            QThread::msleep(1);
        return 0;
    };
    std::atomic<bool> held = false;
    Platform::SafeFile::TestFaults faults;
    faults.rename = EXDEV;
    faults.afterChunk = [&](int) {
        if (held.exchange(true))
            return;
        for (int i = 0; i < 2; ++i)
            (void)Sort::detached(Sort::WorkPriority::utility, hold);
    };
    {
        const FileFaults otherDisk(faults);
        std::unique_ptr<App> app = startApp(f);
        ASSERT_TRUE(app);
        Sort::SortEngine& engine = app->model()->engine();
        Store::MoveRecord* record = onlySkipped(*app);
        ASSERT_TRUE(record);
        ASSERT_TRUE(QCoro::waitFor(engine.sortSkippedNow(record, target)));
        // The log is flushed and the removal waits for a worker.
        ASSERT_TRUE(TestSupport::settle([&] { return engine.bookkeeping().uncommittedJournals() == 0; }));
        ASSERT_EQ(namesIn(journals).size(), 1);

        const TestSupport::Watchdog watchdog("the quit waits on work it dropped", std::chrono::seconds(60));
        app.reset();
        EXPECT_TRUE(namesIn(journals).isEmpty());
    }
    {
        std::unique_ptr<App> next = startApp(f);
        ASSERT_TRUE(next);
    }
    EXPECT_EQ(TestSupport::readAll(target + s("/Report.pdf")), QByteArray("report"));
    EXPECT_FALSE(QFileInfo::exists(source));
    auto reopened = Store::Context::open(f.storePath());
    ASSERT_TRUE(reopened.ok());
    const QList<Store::MoveRecord*> records = reopened.value()->fetch<Store::MoveRecord>();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.constFirst()->status(), Store::MoveStatus::moved);
    EXPECT_EQ(records.constFirst()->note(), QString());
}

// A quit while a batch of dateless photos is sorted, as the first of them
// lands: the photo in flight finishes, and no set begins after the quit.
// The rest stay in Downloads untouched and are sorted at the next start by
// their whole rule, each dated with its original kept in the backup its
// record names. The batch's job is held before its second set until the
// quit has run, as a busy machine would hold it, and then left to run as far
// as it goes before the App ends.
TEST(AppQuit, NoSetBeginsAfterTheQuitAndTheRestAreSortedWholeAtTheNextStart)
{
    TestSupport::ModelFixture f;
    f.settings.setBool(s("defaultRules.addedToExistingFolders"), true);
    Store::WatchedFolder* folder = f.addFolder(s("Downloads"));
    const QString downloads = folder->path();
    const QString pictures = f.dir.filePath(s("Pictures"));
    auto* rule = new Store::Rule(s("Pictures"), folder, pictures);
    rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
        Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, s("jpg") } }));
    rule->setSubfolderRaw(s("none"));
    rule->setDateSourceRaw(s("taken"));
    rule->setFillsMissingDate(true);
    f.store->insert(rule);
    ASSERT_TRUE(f.store->save());
    f.store.reset();

    // No date taken inside; the name gives one.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 60));
    constexpr int photos = 28;
    QHash<QString, QByteArray> originals;
    for (int i = 0; i < photos; ++i) {
        const QString name = s("IMG_20230615_1234%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        const QString path = downloads + QLatin1Char('/') + name;
        ASSERT_TRUE(image.save(path, "JPEG"));
        originals.insert(name, TestSupport::readAll(path));
    }

    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> sets = 0;
    };
    const auto gate = std::make_shared<Gate>();
    const auto openGate = [gate] {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->opened.notify_all();
    };
    {
        std::unique_ptr<App> app = startApp(f);
        ASSERT_TRUE(app);
        Sort::SortEngine& engine = app->model()->engine();
        engine.chain().setBatchGate([gate](qsizetype) {
            if (gate->sets++ != 1)
                return;
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        });
        const auto release = qScopeGuard(openGate);
        // The photos keep their size while the fake time passes.
        ASSERT_TRUE(TestSupport::settle([&] {
            f.clock.advance(std::chrono::seconds(1));
            return engine.sortedFiles() == 1 && gate->sets.load() == 2;
        }));
        ASSERT_EQ(namesIn(pictures).size(), 1);

        // The quit as the program's own: the event loop ends, and then the App goes.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        openGate();
        // The batch runs on as far as it will before the App's end stops
        // everything: the quit alone must keep the next set from beginning.
        for (const Sort::WorkPriority priority :
            { Sort::WorkPriority::userInitiated, Sort::WorkPriority::utility, Sort::WorkPriority::background })
            for (const Sort::WorkLane lane : { Sort::WorkLane::quick, Sort::WorkLane::lengthy })
                ASSERT_TRUE(Sort::workPool(priority, lane).waitForDone(120000));
        app.reset();
    }
    const QStringList landed = namesIn(pictures);
    ASSERT_EQ(landed.size(), 1) << "sets began after the quit: " << landed.join(s(", ")).toStdString();
    EXPECT_EQ(namesIn(downloads).size(), photos - 1);
    for (const QString& name : namesIn(downloads))
        EXPECT_EQ(TestSupport::readAll(downloads + QLatin1Char('/') + name), originals.value(name))
            << name.toStdString();

    {
        std::unique_ptr<App> next = startApp(f);
        ASSERT_TRUE(next);
        Sort::SortEngine& engine = next->model()->engine();
        ASSERT_TRUE(TestSupport::settle([&] {
            f.clock.advance(std::chrono::seconds(1));
            return namesIn(pictures).size() == photos && engine.isIdle();
        }));
    }
    EXPECT_TRUE(namesIn(downloads).isEmpty());
    auto reopened = Store::Context::open(f.storePath());
    ASSERT_TRUE(reopened.ok());
    const QList<Store::MoveRecord*> records = reopened.value()->fetch<Store::MoveRecord>();
    ASSERT_EQ(records.size(), photos);
    int dated = 0;
    for (const Store::MoveRecord* record : records) {
        SCOPED_TRACE(record->fileName().toStdString());
        ASSERT_EQ(record->status(), Store::MoveStatus::moved) << record->note().toStdString();
        const QString photo = record->destinationPath();
        ASSERT_EQ(photo, pictures + QLatin1Char('/') + record->fileName());
        const auto done = record->dateFillDone();
        ASSERT_TRUE(done && done->wroteInside && done->backupPath) << record->note().toStdString();
        EXPECT_EQ(TestSupport::readAll(*done->backupPath), originals.value(record->fileName()));
        EXPECT_EQ(Engine::DateFill::fileDigest(photo), done->writtenDigest);
        dated += Engine::FileFactsReader::read(photo, false, true).dateTaken.has_value();
    }
    EXPECT_EQ(dated, photos);
}

// A settings file a full disk left cut short lost the mark of the starter
// rules' pass that ran long ago. The start writes marks of its own before the
// pass looks: the rules a user deleted since stay deleted all the same.
TEST(AppStartSpoiledSettings, BringsNoStarterRuleBack)
{
    TestSupport::ModelFixture f(QByteArray(R"({"defaultRules.addedToExistingFolders":tr)"));
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    f.addRule(downloads, s("Invoices"), 0);
    f.store.reset();

    App app(f.settings, f.clock, f.dialogs);
    ASSERT_FALSE(app.start(f.dir.filePath(s("lumkett.json")), f.storePath()));
    const QList<Store::WatchedFolder*> folders = app.model()->folders();
    ASSERT_EQ(folders.size(), 1);
    QStringList names;
    for (const Store::Rule* rule : folders.at(0)->sortedRules())
        names << rule->name();
    EXPECT_EQ(names, QStringList { s("Invoices") });
    EXPECT_EQ(f.settings.boolValue(s("migration.lumkettSettings")), true);
    EXPECT_EQ(f.settings.boolValue(s("defaultRules.addedToExistingFolders")), true);
}

TEST_F(AppStart, CommandsActOnTheModel)
{
    ASSERT_FALSE(app.start(dir.filePath(s("lumkett.json")), dir.filePath(s("Lumkett/Lumkett.store")),
        dir.filePath(s("reports"))));
    AppModel& model = *app.model();
    QSignalSpy shown(&app, &App::mainWindowRequested);

    // With no folder, the folder commands are disabled and do nothing.
    app.run(Command::pauseForHour);
    EXPECT_FALSE(model.engine().isPaused());

    app.run(Command::findInHistory);
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::history);
    EXPECT_EQ(shown.count(), 0);

    app.run(Command::about);
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::about);
    EXPECT_FALSE(settings.contains(s("settings.tab")));
    app.run(Command::settings);
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::general);
    EXPECT_EQ(shown.count(), 2);

    dialogs.folderAnswer = dir.makeFolder(s("Downloads"));
    app.run(Command::addFolder);
    QCoreApplication::processEvents();
    ASSERT_EQ(model.folders().size(), 1);
    Store::WatchedFolder* folder = model.folders().constFirst();

    // The selected folder is the target on the Folders page only.
    EXPECT_TRUE(app.commandInputs().hasSelectedFolder);
    app.run(Command::findInHistory);
    EXPECT_FALSE(app.commandInputs().hasSelectedFolder);
    app.run(Command::pauseFolder);
    EXPECT_FALSE(folder->isPaused());
    model.setSidebar(Store::SidebarItem::folders);
    app.run(Command::pauseFolder);
    EXPECT_TRUE(folder->isPaused());
    EXPECT_TRUE(app.commandInputs().selectedFolderPaused);
    EXPECT_TRUE(app.commandInputs().allPaused);
    app.run(Command::sortFolderNow);
    EXPECT_EQ(model.sortExistingFolder(), folder);

    app.run(Command::pauseForHour);
    EXPECT_TRUE(model.engine().isPaused());
    EXPECT_EQ(model.engine().pausedUntil(), clock.now().addSecs(3600));
    EXPECT_EQ(stateOf(app.commandStates(), Command::pauseForHour).title, s("Resume Sorting"));
    app.run(Command::pauseForHour);
    EXPECT_FALSE(model.engine().isPaused());

    EXPECT_TRUE(app.commandInputs().anyFolderHasRules);
    EXPECT_FALSE(app.commandInputs().hasUndoableMove);
}

} // namespace
