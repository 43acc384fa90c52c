#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/window/MainWindow.h"
#include "tests/shell/ModelFixture.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace Shell;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
        : settings(dir.filePath(s("settings.json")))
        , app(settings, clock, dialogs)
    {
        const auto error = app.start(dir.filePath(s("lumkett.json")), dir.filePath(s("Lumkett/Lumkett.store")),
            dir.filePath(s("reports")));
        EXPECT_FALSE(error.has_value());
        window = std::make_unique<Ui::MainWindow>(app);
    }
    ~MainWindowTest() override { window.reset(); }

    QString shownPage() const
    {
        return window->findChild<QStackedWidget*>(s("pageStack"))->currentWidget()->objectName();
    }

    TestSupport::TempDir dir;
    Platform::Settings settings;
    TestSupport::FakeClock clock;
    TestSupport::FakeDialogs dialogs;
    App app;
    std::unique_ptr<Ui::MainWindow> window;
};

TEST_F(MainWindowTest, FrameAndPages)
{
    EXPECT_EQ(window->objectName(), s("main"));
    EXPECT_EQ(window->windowTitle(), s("Tidewren"));
    EXPECT_EQ(window->minimumSize(), QSize(720, 440));
    EXPECT_EQ(window->size(), QSize(920, 600));

    auto* sidebar = window->findChild<QListWidget*>(s("sidebarList"));
    QStringList titles;
    for (int row = 0; row < sidebar->count(); ++row)
        titles << sidebar->item(row)->text();
    EXPECT_EQ(titles,
        (QStringList { s("Folders"), s("Rules"), s("Unsorted"), s("History"), s("Settings"), s("General"), s("About") }));
    EXPECT_EQ(shownPage(), s("foldersPage"));

    // The page follows the model, and a click on the sidebar goes to the model.
    app.model()->setSidebar(Store::SidebarItem::history);
    EXPECT_EQ(shownPage(), s("historyPage"));
    sidebar->setCurrentRow(1);
    EXPECT_EQ(app.model()->sidebar(), Store::SidebarItem::rules);
    EXPECT_EQ(shownPage(), s("rulesPage"));
}

TEST_F(MainWindowTest, MenuItemsFollowTheCommands)
{
    QAction* addFolder = window->commandAction(Command::addFolder);
    QAction* addRule = window->commandAction(Command::addRule);
    ASSERT_TRUE(addFolder && addRule);
    EXPECT_EQ(addFolder->text(), s("Add Folder…"));
    EXPECT_TRUE(addFolder->isEnabled());
    EXPECT_FALSE(addRule->isEnabled());
    EXPECT_EQ(addFolder->shortcut(), QKeySequence(s("Ctrl+N")));

    dialogs.folderAnswer = dir.makeFolder(s("Downloads"));
    addFolder->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(addRule->isEnabled());

    app.model()->setSidebar(Store::SidebarItem::rules);
    EXPECT_EQ(addRule->shortcut(), QKeySequence(s("Ctrl+N")));
    EXPECT_EQ(addFolder->shortcut(), QKeySequence(s("Ctrl+Shift+N")));
}

TEST_F(MainWindowTest, AlertsShowTheModelsTextsAsTheyStandAndClearThem)
{
    const QString reason = s("It is inside the destination of the rule “<b>Docs</b>”. Files moved there would be sorted again.");
    app.model()->setRefusedFolder(reason);
    auto* alert = window->findChild<QMessageBox*>(s("alertBox"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), s("Tidewren can’t watch this folder"));
    EXPECT_EQ(alert->informativeText(), reason);
    int reasonLabels = 0;
    for (const QLabel* label : alert->findChildren<QLabel*>()) {
        if (label->text() == reason) {
            ++reasonLabels;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(reasonLabels, 1);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);

    // A notice that comes meanwhile waits for the first alert to close.
    app.model()->setNotice(s("Tidewren can’t find a.pdf. It was moved or renamed after sorting."));
    alert->accept();
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.model()->refusedFolder().has_value());
    auto* notice = window->findChild<QMessageBox*>(s("alertBox"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), s("Tidewren can’t find a.pdf. It was moved or renamed after sorting."));
    notice->accept();
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.model()->notice().has_value());
}

TEST_F(MainWindowTest, ClosingEndsTheFirstRunWindowAndNeverQuits)
{
    ASSERT_TRUE(app.model()->firstRunWindow());
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    window->present();
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(app.model()->firstRunWindow());
    EXPECT_EQ(quitting.count(), 0);

    // Showing it again later keeps the flag off.
    window->present();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app.model()->firstRunWindow());
}

} // namespace
