#include "app/shell/App.h"

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "tests/shell/ModelFixture.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <sys/mount.h>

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
