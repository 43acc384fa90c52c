/*
 * Checks what an AppModel shows, announces and writes back when it starts from a given state. Most
 * tests first put that state into a ModelFixture (settings, folders and rules, a pending journal,
 * a crash report) and only then make the model, because the start itself is what reads it. Where
 * start also changes something, the test reads the fixture's settings or store again afterwards.
 * The fixture's clock drives the pause deadlines, and the read-only store test runs partly in a
 * second process under another user.
 */
#include "tests/shell/ModelFixture.h"

#include "app/sort/SortEngine.h"
#include "app/shell/CountService.h"
#include "engine/MoveJournal.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TestEnvironment.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Shell;
using TestSupport::ModelFixture;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

struct TabCase {
    const char* name;
    // No value means the key is never written, which is a different case from a stored value that
    // names no page.
    std::optional<QJsonValue> stored;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TabCase. Without it a failing case is printed as raw bytes.
void PrintTo(const TabCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsTab : public ::testing::TestWithParam<TabCase> { };

// All cases end on the general page, each for its own reason: "folders" is a sidebar item but no
// settings page, "General" differs from the stored form "general" in its first letter, and 3 is no
// text.
TEST_P(SettingsTab, OnlyASettingsPageIsRestored)
{
    ModelFixture f;
    // In the Absent case the key stays unset, so the last comparison also shows that start does
    // not create it.
    if (GetParam().stored)
        f.settings.setValue(s("settings.tab"), *GetParam().stored);
    AppModel& model = f.makeModel();
    EXPECT_EQ(model.lastSettingsPage(), Store::SidebarItem::general);
    // Reading the remembered page writes nothing back.
    EXPECT_EQ(f.settings.value(s("settings.tab")), GetParam().stored);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SettingsTab,
    ::testing::Values(TabCase { "Absent", std::nullopt }, TabCase { "General", QJsonValue(s("general")) },
        TabCase { "About", QJsonValue(s("about")) }, TabCase { "Folders", QJsonValue(s("folders")) },
        TabCase { "Unknown", QJsonValue(s("General")) }, TabCase { "NotText", QJsonValue(3) }),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AppModelStart, InitialValues)
{
    ModelFixture f;
    AppModel& model = f.makeModel();
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::folders);
    EXPECT_EQ(model.historyScope(), Store::HistoryScope::all);
    EXPECT_EQ(model.popoverTab(), PopoverTab::moved);
    EXPECT_TRUE(model.unsortedLoading());
    EXPECT_TRUE(model.onboarding().openAtLogin());
    EXPECT_TRUE(model.onboarding().starterRules());
    EXPECT_TRUE(model.onboarding().autoUpdates());
    EXPECT_FALSE(model.onboarding().publicCount());
    EXPECT_EQ(model.historyGeneration(), 0);
    EXPECT_FALSE(model.ruleEditor().has_value());
    EXPECT_FALSE(model.selectedFolder().has_value());
    EXPECT_FALSE(model.engine().pausedUntil().has_value());
    EXPECT_FALSE(model.storeProblem().has_value());
}

// Both conditions are needed for a first run: the second block has a folder but no finished flow,
// the third a finished flow but no folder, and either one is enough to keep the window away. Each
// block has its own fixture, so no setting leaks into the next.
TEST(AppModelStart, FirstRunOnlyWithoutFolderAndUnfinishedFlow)
{
    {
        ModelFixture f;
        // With nothing stored this switch starts off, as InitialValues shows; here the flow has to
        // take it over from the settings.
        f.settings.setBool(s("publicCount.on"), true);
        AppModel& model = f.makeModelWithServices();
        EXPECT_EQ(model.onboarding().step(), OnboardingStep::welcome);
        EXPECT_TRUE(model.firstRunWindow());
        EXPECT_TRUE(model.onboarding().publicCount());
        EXPECT_TRUE(model.onboarding().preFlowPaths().isEmpty());
    }
    {
        ModelFixture f;
        f.addFolder(s("Downloads"));
        AppModel& model = f.makeModel();
        EXPECT_FALSE(model.onboarding().step().has_value());
        EXPECT_FALSE(model.firstRunWindow());
    }
    {
        ModelFixture f;
        f.settings.setBool(s("onboarding.done"), true);
        AppModel& model = f.makeModel();
        EXPECT_FALSE(model.onboarding().step().has_value());
        EXPECT_FALSE(model.firstRunWindow());
    }
}

TEST(AppModelStart, MovesFinishedByRecoveryReachThePublicCount)
{
    ModelFixture f;
    f.settings.setBool(s("onboarding.done"), true);
    f.settings.setBool(s("publicCount.on"), true);
    // A move the last run made but did not record: recovery finishes it at start.
    f.addRule(f.addFolder(s("Downloads")), s("Docs"), 0);
    // The file is written only at its destination and nothing is at the source, which is how
    // things stand after a move that was made but not recorded.
    const QString moved = f.dir.write(s("Downloads/Docs/a.pdf"));
    // Time and size are taken from the file as it now lies on disk, so the journal entry describes
    // exactly the file recovery will find.
    const qint64 modified = QFileInfo(moved).lastModified().toMSecsSinceEpoch();
    const auto journal = Engine::MoveJournal::make(
        { { f.dir.filePath(s("Downloads/a.pdf")), moved, QFileInfo(moved).size(), {}, modified } },
        false, s("Docs"), {}, s("SET-1"), false, f.clock.now());
    // The journal lies beside the store, under the store's path with "-pending" added, and must be
    // there before the model is made.
    ASSERT_TRUE(journal.write(f.store->filePath() + s("-pending")));

    AppModel& model = f.makeModelWithServices();
    EXPECT_EQ(model.engine().sortedFiles(), 1);
    EXPECT_EQ(model.count().state().pending(), 1);
}

// A store that is root's and only readable, as a start with sudo leaves it,
// opened by its user: SQLite opens it for reading only.
TEST(AppModelStart, AStoreThatCannotBeWrittenIsShownAsItStandsAndSortsNothing)
{
    // Tells the two halves of this test apart and carries the store's path. Unset, the test
    // prepares the files and runs itself again as nobody; set, it goes on to the checks below.
    const char* const variable = "TIDEWREN_TEST_READ_ONLY_STORE";
    if (qEnvironmentVariableIsEmpty(variable)) {
        std::string whyNot;
        const auto temporary = TestSupport::folderOfNobodys(whyNot);
        if (!temporary)
            GTEST_SKIP() << whyNot;
        const QString storePath = temporary->filePath(s("Lumkett/Lumkett.store"));
        const QString downloads = temporary->filePath(s("Downloads"));
        ASSERT_TRUE(QDir().mkpath(downloads));
        {
            // The inner scope closes the store before its owner and mode are changed, so no
            // connection opened with write access outlives the preparation.
            auto opened = Store::Context::open(storePath);
            ASSERT_TRUE(opened) << opened.error().toStdString();
            auto* folder = new Store::WatchedFolder(downloads);
            opened.value()->insert(folder);
            opened.value()->insert(new Store::Rule(s("PDFs"), folder, downloads + s("/Documents")));
            ASSERT_TRUE(opened.value()->save());
        }
        // Only the two folders are handed over. The store file keeps its owner, which is why the
        // message checked below can name root.
        for (const QString& path : { temporary->filePath(s("Lumkett")), downloads })
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), TestSupport::nobody, TestSupport::nobody), 0);
        // Mode 0444 lets nobody read the file but not write it, and a user who is not the owner
        // cannot change the mode back.
        ASSERT_EQ(::chmod(QFile::encodeName(storePath).constData(), 0444), 0);

        TestSupport::runAgainAsNobody(temporary->path(), variable, storePath, 60000);
        return;
    }

    // As nobody; the starter-rules pass has not run yet, as after an update.
    ModelFixture f;
    auto opened = Store::Context::open(qEnvironmentVariable(variable));
    ASSERT_TRUE(opened) << opened.error().toStdString();
    // Has to replace the fixture's own store before makeModel(), so that the model starts on the
    // read-only one.
    f.store = std::move(opened.value());
    ASSERT_TRUE(f.store->isReadOnly());
    AppModel& model = f.makeModel();
    ASSERT_TRUE(model.storeProblem().has_value());
    EXPECT_TRUE(model.storeProblem()->startsWith(s("Tidewren can't save History, so it sorts nothing. ")
        + f.store->filePath() + s(" belongs to the user root")))
        << model.storeProblem()->toStdString();
    EXPECT_EQ(model.notice(), model.storeProblem()) << "said at once";
    ASSERT_EQ(model.folders().size(), 1);
    EXPECT_EQ(model.rules().size(), 1) << "no starter rule was added";
    EXPECT_FALSE(f.settings.contains(s("defaultRules.addedToExistingFolders")))
        << "the pass is left for a start that can add its rules";
    EXPECT_EQ(model.shownStatus(*model.folders().first()), Store::FolderStatus::paused);
    EXPECT_EQ(model.whyNothingSorts(), s("Tidewren can't save History, so it sorts nothing."));
    EXPECT_EQ(model.whyNothingIsUndone(), s("Tidewren can't save History, so it undoes nothing."));
    EXPECT_FALSE(model.onboarding().step().has_value());
    EXPECT_TRUE(model.engine().watchers().empty()) << "nothing is watched, so nothing is sorted";

    // No sheet offers moves; whoever asks for one is told why.
    model.setNotice(std::nullopt);
    // The notice was cleared just before, so finding it set again proves that this refused request
    // raised it and that it is not left over from start.
    model.setSortExistingFolder(model.folders().first());
    EXPECT_EQ(model.sortExistingFolder(), nullptr);
    EXPECT_EQ(model.notice(), model.storeProblem());

    // A change the store cannot take leaves what it holds in view.
    model.setPaused(true, model.folders().first());
    // One rule and one folder were stored during the preparation, so both counts must still be 1
    // after the failed change.
    EXPECT_EQ(model.rules().size(), 1);
    EXPECT_EQ(f.store->count<Store::WatchedFolder>(), 1);
}

TEST(AppModelStart, SettersAnnounceOnlyChangesButRequestsAlways)
{
    ModelFixture f;
    AppModel& model = f.makeModel();

    QSignalSpy sidebar(&model, &AppModel::sidebarChanged);
    // Folders is already the page at start, so this sets the same value and must stay silent.
    model.setSidebar(Store::SidebarItem::folders);
    EXPECT_EQ(sidebar.count(), 0);
    model.setSidebar(Store::SidebarItem::about);
    EXPECT_EQ(sidebar.count(), 1);
    // A page that is no settings page is not remembered.
    EXPECT_FALSE(f.settings.contains(s("settings.tab")));
    model.setSidebar(Store::SidebarItem::general);
    EXPECT_EQ(f.settings.stringValue(s("settings.tab")), s("general"));
    EXPECT_EQ(model.lastSettingsPage(), Store::SidebarItem::general);

    QSignalSpy selection(&model, &AppModel::selectedRuleChanged);
    // No rule with this id was added; the test needs only two equal values, of which the second
    // must not be announced.
    const Store::PersistentID id { Store::Model::rule, 7 };
    model.setSelectedRule(id);
    model.setSelectedRule(id);
    EXPECT_EQ(selection.count(), 1);

    QSignalSpy editor(&model, &AppModel::ruleEditorChanged);
    // Both calls pass the same request, with the same UUID, and still give two signals, whereas
    // the repeated selection above gave one.
    const RuleEditorRequest request { QUuid::createUuid(), {}, std::nullopt };
    model.setRuleEditor(request);
    model.setRuleEditor(request);
    EXPECT_EQ(editor.count(), 2);
}

TEST(AppModelStart, PauseLeftRunningIsRestoredAndAPastOneRemoved)
{
    {
        ModelFixture f;
        const QDateTime until = f.clock.now().addSecs(1800);
        f.settings.setDate(s("pause.until"), until);
        AppModel& model = f.makeModel();
        EXPECT_EQ(model.engine().pausedUntil(), until);
        EXPECT_TRUE(model.engine().isPaused());
        // The pause ends by itself at its deadline.
        f.clock.advance(std::chrono::seconds(1800));
        // The clock moved by exactly the 1800 seconds of the pause, so the pause is over at the
        // deadline itself and not only after it. The stored key must go too, or a later start
        // would find it again.
        EXPECT_FALSE(model.engine().pausedUntil().has_value());
        EXPECT_FALSE(f.settings.contains(s("pause.until")));
    }
    {
        ModelFixture f;
        // A deadline 60 seconds in the past is dropped during start, without the clock having to
        // move.
        f.settings.setDate(s("pause.until"), f.clock.now().addSecs(-60));
        AppModel& model = f.makeModel();
        EXPECT_FALSE(model.engine().pausedUntil().has_value());
        EXPECT_FALSE(f.settings.contains(s("pause.until")));
    }
}

TEST(AppModelStart, CrashReportOfferedOnlyWhenNewerThanTheLastOne)
{
    ModelFixture f;
    AppModel& first = f.makeModel();
    // A first start only notes the time.
    EXPECT_FALSE(first.pendingCrash().has_value());
    ASSERT_TRUE(f.settings.dateValue(s("problemReport.seen")).has_value());

    // Uses the system's time and not the fixture's clock, because the report written next gets its
    // file time from the system. Set back by an hour, the mark is clearly older than that file.
    f.settings.setDate(s("problemReport.seen"), QDateTime::currentDateTimeUtc().addSecs(-3600));
    const QString report = f.dir.write(s("reports/Tidewren-2026-03-07-100000.ips"), "report");
    f.dir.write(s("reports/Other-2026-03-07-100000.ips"), "not ours");
    // Made from the same fixture, so it sees the changed mark and both reports; only the one whose
    // name begins with "Tidewren-" may be offered.
    AppModel& second = f.makeModel();
    EXPECT_EQ(second.pendingCrash(), report);
}

} // namespace
