// A store the user cannot write, as a start with sudo leaves it: the program
// started by the user shows the folders and rules the store holds, says that
// nothing is sorted and what to do, and sorts nothing meanwhile.

#include "app/sort/SortEngine.h"
#include "app/window/FolderRow.h"
#include "app/window/FoldersPage.h"
#include "engine/Condition.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TestEnvironment.h"

#include <QLabel>
#include <QMessageBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Set in the child that runs the test as nobody: the folder the administrator prepared.
const char* const kFolderVariable = "TIDEWREN_TEST_READ_ONLY_STORE_FOLDER";

// As the administrator: Downloads, watched with a rule for PDFs and holding
// one, in a folder of nobody's, with a store that is root's and only readable.
::testing::AssertionResult prepare(const QString& folder)
{
    const QString storePath = folder + s("/Lumkett/Lumkett.store");
    const QString downloads = folder + s("/Downloads");
    if (!QDir().mkpath(downloads))
        return ::testing::AssertionFailure() << "no Downloads";
    {
        auto opened = Store::Context::open(storePath);
        if (!opened)
            return ::testing::AssertionFailure() << opened.error().toStdString();
        Store::Context& store = *opened.value();
        auto* watched = new Store::WatchedFolder(downloads);
        store.insert(watched);
        auto* rule = new Store::Rule(s("PDFs"), watched, downloads + s("/Documents"));
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, s("pdf") } });
        store.insert(rule);
        if (!store.save())
            return ::testing::AssertionFailure() << "the store was not saved";
    }
    QFile file(downloads + s("/statement.pdf"));
    if (!file.open(QIODevice::WriteOnly) || file.write("pdf") != 3)
        return ::testing::AssertionFailure() << "no statement.pdf";
    file.close();
    for (const QString& path : QStringList { folder + s("/Lumkett"), downloads, file.fileName() })
        if (::chown(QFile::encodeName(path).constData(), TestSupport::nobody, TestSupport::nobody) != 0)
            return ::testing::AssertionFailure() << "cannot give " << path.toStdString() << " to nobody";
    for (const char* suffix : { "-wal", "-shm" })
        (void)::chown(QFile::encodeName(storePath + QLatin1String(suffix)).constData(), TestSupport::nobody,
            TestSupport::nobody);
    if (::chmod(QFile::encodeName(storePath).constData(), 0444) != 0)
        return ::testing::AssertionFailure() << "cannot make the store read-only";
    return ::testing::AssertionSuccess();
}

TEST(ReadOnlyStoreSession, TheWindowShowsWhatTheStoreHoldsAndThatNothingIsSorted)
{
    TW_REQUIRE_SESSION();
    if (qEnvironmentVariableIsEmpty(kFolderVariable)) {
        // Root writes every file: the program must run as another user.
        std::string whyNot;
        const auto temporary = TestSupport::folderOfNobodys(whyNot);
        if (!temporary)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(prepare(temporary->path()));
        const auto passed = TestSupport::passesAsNobody(temporary->path(), kFolderVariable, temporary->path(), 240000, whyNot);
        if (!whyNot.empty())
            GTEST_SKIP() << whyNot;
        EXPECT_TRUE(passed);
        return;
    }

    // As nobody, in a session of its own.
    const QString folder = qEnvironmentVariable(kFolderVariable);
    const QString storePath = folder + s("/Lumkett/Lumkett.store");
    const QString statement = folder + s("/Downloads/statement.pdf");
    Session::ProgramFixture p(false, storePath);
    p.start();
    p.window()->present();

    // The alert names the cause and the remedy.
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(Session::waitUntil([&] {
        alert = p.window()->findChild<QMessageBox*>(s("alertBox"));
        return alert && Session::isActive(alert);
    }));
    const QString text = alert->text();
    EXPECT_TRUE(text.startsWith(s("Tidewren can't save History, so it sorts nothing. ") + storePath
        + s(" belongs to the user root, and you have no permission to write to it. Give it back to your user, for "
            "example with sudo chown -R nobody: \"")
        + folder + s("/Lumkett\". Then quit Tidewren and start it again.")))
        << text.toStdString();
    Session::picture(s("read-only-store-alert"));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.window()->findChild<QMessageBox*>(s("alertBox")); }));

    // Behind it, the folder the store holds, and why nothing in it is sorted.
    auto* page = p.window()->findChild<Ui::FoldersPage*>(s("foldersPage"));
    ASSERT_TRUE(Session::waitUntil([&] { return page->isVisible() && page->rowCount() == 1; }))
        << "rows: " << page->rowCount();
    EXPECT_FALSE(page->showsEmptyState());
    Ui::FolderRow* row = page->row(0);
    ASSERT_TRUE(row->findChild<QLabel*>(s("problemLabel"))->isVisible());
    EXPECT_EQ(row->findChild<QLabel*>(s("problemLabel"))->text(),
        s("Tidewren can't save History, so nothing here is sorted."));
    EXPECT_EQ(row->findChild<QLabel*>(s("statusLabel"))->text(), s("Paused"));
    EXPECT_FALSE(row->findChild<QToolButton*>(s("sortNowButton"))->isEnabled());
    EXPECT_EQ(p.window()->findChild<QLabel*>(s("sidebarHeaderStatusLabel"))->text(), s("Paused"));
    Session::picture(s("read-only-store-folders"));

    // The rule the store holds.
    p.model().setSidebar(Store::SidebarItem::rules);
    QWidget* rules = p.window()->findChild<QWidget*>(s("rulesPage"));
    ASSERT_TRUE(Session::waitUntil([&] {
        const QList<QLabel*> names = rules->findChildren<QLabel*>(s("ruleNameLabel"));
        return rules->isVisible() && names.size() == 1 && names.first()->isVisible();
    }));
    EXPECT_EQ(rules->findChild<QLabel*>(s("ruleNameLabel"))->text(), s("PDFs"));
    EXPECT_FALSE(rules->findChild<QWidget*>(s("rulesEmptyState"))->isVisible());
    EXPECT_TRUE(rules->findChild<QToolButton*>(s("whichRuleButton"))->isEnabled());
    Session::picture(s("read-only-store-rules"));

    // Nothing watches the folder, and the PDF waits where it is, however long.
    EXPECT_TRUE(p.model().engine().watchers().empty());
    p.clock.advance(std::chrono::hours(1));
    Session::settle();
    EXPECT_TRUE(QFile::exists(statement));
    EXPECT_FALSE(QFile::exists(folder + s("/Downloads/Documents/statement.pdf")));
}

} // namespace
