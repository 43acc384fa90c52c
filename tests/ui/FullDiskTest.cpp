// A store on a disk that fills up while the window is open: a rule saved,
// switched or removed, a folder added, paused, given another wait or removed,
// files left where they are or that leave taken back, a file sorted again or
// moved once, is said not to be kept, and the pages and the popover go back
// to what the store holds, so that nothing lives on in memory alone to be
// written by some later save or lost by a quit.

#include "app/history/HistoryMemo.h"
#include "app/popover/MenuBarView.h"
#include "app/rules/RulesPage.h"
#include "app/store/StoredEnums.h"
#include "app/theme/BrandParts.h"
#include "app/window/FolderRow.h"
#include "app/window/FoldersPage.h"
#include "app/window/HistoryPage.h"
#include "app/window/UnsortedPage.h"
#include "app/window/UnsortedState.h"
#include "tests/support/HistoryRowsWait.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/StoreReadBack.h"
#include "tests/ui/WindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTreeView>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Set in the run of the test on the small disk: where that disk is.
const char* const kVolumeVariable = "TIDEWREN_TEST_FULL_DISK_VOLUME";

// The window's alert, once closed: its text; empty when none came.
QString takeAlert(Ui::MainWindow& window)
{
    QMessageBox* alert = nullptr;
    if (!TestSupport::settle([&] {
            alert = window.findChild<QMessageBox*>(s("alertBox"));
            return alert && alert->isVisible();
        }))
        return {};
    const QString text = alert->text();
    alert->done(QMessageBox::Ok);
    QCoreApplication::processEvents();
    return text;
}

// The running test again, in a program of its own with a small disk at a
// folder of the test's, its temporary folders there: the machine's own
// mounts never change. How that run ended is this test's outcome.
void againOnTheSmallDisk()
{
    TestSupport::TempDir dir;
    const QString point = dir.makeFolder(s("volume"));
    const int status = TestSupport::runTestAgainOnSmallVolume(kVolumeVariable, point, 4 << 20, true);
    if (status == TestSupport::noSmallVolume)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0) << "the test on the small disk failed: see its output above";
}

// The small disk's folder in the run on it, where the test goes on; empty
// in the test's own run, once the run on the small disk has ended.
QString smallDisk()
{
    const QString volume = qEnvironmentVariable(kVolumeVariable);
    if (volume.isEmpty())
        againOnTheSmallDisk();
    return volume;
}

} // namespace

TEST(FullDisk, WhatTheStoreCouldNotTakeIsSaidAndThePagesShowWhatItHolds)
{
    const QString volume = smallDisk();
    if (volume.isEmpty())
        return;

    // On the small disk, which holds the test's folders and the store.
    TestSupport::WindowFixture f;
    Ui::MainWindow& window = f.start();
    Shell::AppModel& model = f.model();
    Store::WatchedFolder* downloads = f.folderWithPdfRule(s("Downloads"));
    Store::Rule* rule = model.rules().value(0);
    ASSERT_TRUE(rule);
    const QString pictures = f.dir.makeFolder(s("Pictures"));
    const QString storePath = f.dir.filePath(s("Lumkett/Lumkett.store"));
    ASSERT_TRUE(QFile::exists(storePath));
    model.setSidebar(Store::SidebarItem::rules);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(TestSupport::fillUp(volume));
    const QString full = s(" is full. Free some space on it");

    // A new rule saved in the editor: said, and the editor stays open with it.
    Store::RuleDraft draft;
    draft.name = s("Invoices");
    draft.folderID = downloads->uuid();
    draft.conditions = { Engine::Condition { Engine::Condition::Field::fileExtension,
        Engine::Condition::Comparison::equals, s("pdf") } };
    draft.destination = downloads->path() + s("/Invoices");
    model.setRuleEditor(Shell::RuleEditorRequest { QUuid::createUuid(), draft, std::nullopt });
    QPointer<QDialog> editor;
    ASSERT_TRUE(TestSupport::settle([&] {
        editor = window.findChild<QDialog*>(s("ruleEditor"));
        return editor && editor->isVisible();
    }));
    editor->findChild<QPushButton*>(s("saveButton"))->click();
    QString said = takeAlert(window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the rule is not saved.")) && said.contains(full))
        << said.toStdString();
    EXPECT_TRUE(editor && editor->isVisible()) << "the editor closed as if the rule were saved";
    if (editor)
        editor->done(QDialog::Rejected);
    QCoreApplication::processEvents();

    // An edit saved all the same: the rule keeps its name.
    draft.name = s("Letters");
    EXPECT_EQ(model.saveRule(draft, rule->uuid()), nullptr);
    said = takeAlert(window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the rule is not saved."))) << said.toStdString();
    EXPECT_EQ(rule->name(), s("Documents"));

    // The rule's switch: back on.
    auto* rules = window.findChild<Ui::RulesPage*>(s("rulesPage"));
    ASSERT_TRUE(rules);
    QCheckBox* toggle = nullptr;
    ASSERT_TRUE(TestSupport::settle([&] {
        toggle = rules->findChild<QCheckBox*>(s("ruleSwitch"));
        return toggle && toggle->isVisible();
    }));
    toggle->click();
    said = takeAlert(window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the rule is not turned off.")))
        << said.toStdString();
    EXPECT_TRUE(rule->isEnabled());
    EXPECT_TRUE(TestSupport::settle([&] {
        const QList<QCheckBox*> toggles = rules->findChildren<QCheckBox*>(s("ruleSwitch"));
        return toggles.size() == 1 && toggles.first()->isChecked();
    })) << "the switch shows the rule off";
    QStringList shown;
    for (const QLabel* name : rules->findChildren<QLabel*>(s("ruleNameLabel")))
        shown << name->text();
    EXPECT_EQ(shown, QStringList { s("Documents") });

    // The rule removed: said, and still listed, as the store still holds it.
    model.removeRule(rule);
    said = takeAlert(window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the rule is not removed.")))
        << said.toStdString();
    EXPECT_EQ(model.rules().size(), 1);
    EXPECT_TRUE(TestSupport::settle([&] {
        const QList<QLabel*> names = rules->findChildren<QLabel*>(s("ruleNameLabel"));
        return names.size() == 1 && names.first()->text() == s("Documents");
    })) << "the Rules page no longer shows the rule";

    // A folder added with File > Add Folder…: said, and not listed.
    model.setSidebar(Store::SidebarItem::folders);
    f.dialogs.folderAnswer = pictures;
    model.chooseFolderToWatch();
    said = takeAlert(window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the folder is not added.")) && said.contains(full))
        << said.toStdString();
    // Paused: back to watching.
    model.setPaused(true, downloads);
    said = takeAlert(window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the folder is not paused."))) << said.toStdString();
    EXPECT_FALSE(downloads->isPaused());
    // Another wait chosen in the row's menu: the menu shows the wait the store holds.
    auto* folders = window.findChild<Ui::FoldersPage*>(s("foldersPage"));
    ASSERT_TRUE(folders);
    QPointer<QComboBox> delay;
    ASSERT_TRUE(TestSupport::settle([&] {
        delay = folders->rowCount() == 1 ? folders->row(0)->findChild<QComboBox*>(s("delayCombo")) : nullptr;
        return delay && delay->isVisible() && delay->isEnabled();
    }));
    ASSERT_EQ(delay->currentData().toLongLong(), 0);
    QTest::keyClick(delay, Qt::Key_Down);
    said = takeAlert(window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the folder's wait is not changed.")))
        << said.toStdString();
    EXPECT_EQ(downloads->delaySeconds(), 0);
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->currentData().toLongLong(), 0) << "the row's menu shows " << delay->currentText().toStdString();
    // The folder removed: said, and still listed and watched with its rule.
    const QString downloadsPath = downloads->path();
    model.removeFolder(downloads);
    said = takeAlert(window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the folder is not removed.")))
        << said.toStdString();
    ASSERT_EQ(model.folders().size(), 1);
    EXPECT_EQ(model.folders().first()->rules().size(), 1);
    EXPECT_EQ(model.engine().watchers().count(downloadsPath), 1u) << "the folder is no longer watched";
    EXPECT_TRUE(TestSupport::settle([&] { return folders->isVisible() && folders->rowCount() == 1; }))
        << folders->rowCount();
    EXPECT_EQ(model.rules().size(), 1);

    // Room again: what is saved now is what the pages showed all along.
    ASSERT_TRUE(QFile::remove(volume + s("/filler")));
    ASSERT_TRUE(f.store().save());
    EXPECT_EQ(TestSupport::readBack(storePath, s("SELECT COUNT(*) FROM Rule")), QVariant(1));
    EXPECT_EQ(TestSupport::readBack(storePath, s("SELECT COUNT(*) FROM Rule WHERE name = 'Documents' AND isEnabled = 1")),
        QVariant(1));
    EXPECT_EQ(TestSupport::readBack(storePath, s("SELECT COUNT(*) FROM WatchedFolder")), QVariant(1));
    EXPECT_EQ(TestSupport::readBack(storePath, s("SELECT COUNT(*) FROM WatchedFolder WHERE isPaused = 0")), QVariant(1));
    EXPECT_EQ(TestSupport::readBack(storePath, s("SELECT COUNT(*) FROM WatchedFolder WHERE delaySeconds = 0")),
        QVariant(1));
}

namespace {

// The files of one watched folder as the store holds them, or as the records
// of the running program hold them: "name:status", by name.
const QString kRecordsSql = s("SELECT group_concat(fileName || ':' || statusRaw, ' ') FROM "
                              "(SELECT fileName, statusRaw FROM MoveRecord ORDER BY fileName)");

QString heldInMemory(Shell::AppModel& model)
{
    QStringList records;
    for (const Store::MoveRecord* record : model.container().fetch<Store::MoveRecord>())
        records << record->fileName() + s(":") + record->statusRaw();
    records.sort();
    return records.join(u' ');
}

// What a user sees of the files: the Unsorted page's groups with the
// badge's count, the skipped files of the popover, and History's records
// with their status, in the words of kRecordsSql.
struct Shown {
    QStringList unsorted;
    qint64 badge = -1;
    QStringList popover;
    QString history;
};

Shown shown(Ui::MainWindow& window, Shell::AppModel& model, Ui::MenuBarView& popover)
{
    Shown seen;
    model.loadUnsortedSurveys();
    TestSupport::settle([&] { return !model.unsortedLoading(); });
    model.setSidebar(Store::SidebarItem::unsorted);
    QCoreApplication::processEvents();
    if (auto* page = window.findChild<Ui::UnsortedPage*>(s("unsortedPage"))) {
        const QAbstractItemModel* rows = page->tree()->model();
        for (int section = 0; section < rows->rowCount(); ++section) {
            const QModelIndex folder = rows->index(section, 0);
            for (int group = 0; group < rows->rowCount(folder); ++group)
                seen.unsorted << rows->index(group, 0, folder).data().toString();
        }
    }
    if (auto* pill = window.findChild<Ui::BrandParts::UnsortedCountPill*>(s("unsortedCountPill")))
        seen.badge = pill->count();

    model.setPopoverTab(Shell::PopoverTab::skipped);
    QCoreApplication::processEvents();
    popover.refreshNow();
    for (const QWidget* row : popover.findChildren<QWidget*>(s("skipRow")))
        if (row->isVisibleTo(&popover))
            seen.popover << row->accessibleName().section(s(", "), 0, 0);
    seen.popover.sort();

    model.setSidebar(Store::SidebarItem::history);
    QCoreApplication::processEvents();
    TestSupport::historyRowsShown();
    if (auto* page = window.findChild<Ui::HistoryPage*>(s("historyPage"))) {
        page->rebuildNow();
        QStringList records;
        for (const Ui::HistoryRow& row : page->memo().rows())
            if (!Ui::HistoryMemo::isHole(row))
                records << row.fileName + s(":") + Engine::rawValue(row.status);
        records.sort();
        seen.history = records.join(u' ');
    }
    return seen;
}

// A skipped file no rule caught, as the engine records it.
void skippedFile(TestSupport::WindowFixture& f, const QString& path)
{
    auto* record = new Store::MoveRecord(path.section(u'/', -1), path, QString(), QString());
    record->setStatus(Store::MoveStatus::skipped);
    record->setSkipReason(Engine::SkipReason::noRule);
    record->setDate(f.clock.now());
    f.store().insert(record);
}

} // namespace

// Files left where they are from the Unsorted page, the popover or History,
// a left file sorted again from History, a skipped file moved once from the
// popover, and a leave taken back with the window's Undo, on a disk that is
// full: each is said not to be kept, and the page, the badge, the popover
// and History show what the store holds, before a quit with the disk still
// full and after the next start.
TEST(FullDisk, ALeaveOrItsUndoTheStoreCouldNotKeepIsSaidAndShownNowhere)
{
    const QString volume = smallDisk();
    if (volume.isEmpty())
        return;
    TestSupport::WindowFixture f;
    Ui::MainWindow* window = &f.start();
    window->show();
    // Paused: no scan of its own changes a record while the test looks.
    Store::WatchedFolder* downloads = f.folderWithPdfRule(s("Downloads"));
    f.model().setPaused(true, downloads);
    const QString folder = downloads->path();
    const QUuid folderID = downloads->uuid();
    for (const char* name : { "notes.txt", "todo.txt", "report.odt", "letter.odt", "app.log" })
        f.dir.write(s("Downloads/") + s(name), "some words");
    for (const char* name : { "notes.txt", "report.odt", "letter.odt" })
        skippedFile(f, folder + s("/") + s(name));
    ASSERT_TRUE(f.store().save());
    const QString storePath = f.dir.filePath(s("Lumkett/Lumkett.store"));
    auto popover = std::make_unique<Ui::MenuBarView>(f.model());
    const auto groupHeader = [&](const char* ext) {
        auto* page = window->findChild<Ui::UnsortedPage*>(s("unsortedPage"));
        return page ? page->groupHeader(Ui::UnsortedState::groupKey(folderID, s(ext))) : nullptr;
    };

    // app.log left while there is room.
    Shown before = shown(*window, f.model(), *popover);
    ASSERT_EQ(before.unsorted, (QStringList { s(".odt · 2 files"), s(".txt · 2 files"), s(".log · 1 file") }));
    f.model().setSidebar(Store::SidebarItem::unsorted);
    QCoreApplication::processEvents();
    ASSERT_TRUE(groupHeader("log"));
    groupHeader("log")->findChild<QPushButton*>(s("leaveButton"))->click();
    const QString stored = s("app.log:leftInPlace letter.odt:skipped notes.txt:skipped report.odt:skipped");
    ASSERT_EQ(TestSupport::readBack(storePath, kRecordsSql).toString(), stored);
    ASSERT_EQ(window->undoStack().undoText(), s("Leave File"));

    // What every step below must show: the store as it was before the disk filled up.
    const auto showsTheStore = [&](const char* after) {
        const Shown now = shown(*window, f.model(), *popover);
        EXPECT_EQ(now.unsorted, (QStringList { s(".odt · 2 files"), s(".txt · 2 files") })) << after;
        EXPECT_EQ(now.badge, 4) << after;
        EXPECT_EQ(now.popover, (QStringList { s("letter.odt"), s("notes.txt"), s("report.odt") })) << after;
        EXPECT_EQ(now.history, stored) << after;
        EXPECT_EQ(heldInMemory(f.model()), stored) << after << ": the records hold what the store does not";
        for (const Store::MoveRecord* record : f.model().container().fetch<Store::MoveRecord>())
            EXPECT_FALSE(record->note().contains(s("tries again"))) << after << ": " << record->note().toStdString();
    };
    showsTheStore("app.log left");
    ASSERT_TRUE(TestSupport::fillUp(volume));
    const QString full = s(" is full. Free some space on it");

    // Leave These on the Unsorted page.
    f.model().setSidebar(Store::SidebarItem::unsorted);
    QCoreApplication::processEvents();
    ASSERT_TRUE(groupHeader("txt"));
    groupHeader("txt")->findChild<QPushButton*>(s("leaveButton"))->click();
    QString said = takeAlert(*window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the files are not left in place.")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(full)) << said.toStdString();
    EXPECT_EQ(window->undoStack().count(), 1) << "a leave not kept is offered for undo";
    showsTheStore("Leave These");

    // Leave it in the popover.
    QAbstractButton* leaveIt = nullptr;
    for (QWidget* row : popover->findChildren<QWidget*>(s("skipRow")))
        if (row->isVisibleTo(popover.get()) && row->accessibleName().startsWith(s("report.odt, ")))
            leaveIt = row->findChild<QAbstractButton*>(s("leaveItButton"));
    ASSERT_TRUE(leaveIt && leaveIt->isEnabled());
    leaveIt->click();
    said = takeAlert(*window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the file is not left in place.")))
        << said.toStdString();
    showsTheStore("Leave it");

    // Leave It in History's row menu.
    auto* history = window->findChild<Ui::HistoryPage*>(s("historyPage"));
    ASSERT_TRUE(history);
    Store::PersistentID letter;
    for (const Store::MoveRecord* record : f.store().fetch<Store::MoveRecord>())
        if (record->fileName() == s("letter.odt"))
            letter = record->id();
    // The menu goes by itself once an item ran.
    const QPointer<QMenu> menu = history->menuFor(letter);
    ASSERT_TRUE(menu);
    QAction* leaveItem = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == s("Leave It"))
            leaveItem = action;
    ASSERT_TRUE(leaveItem && leaveItem->isEnabled());
    leaveItem->trigger();
    said = takeAlert(*window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the file is not left in place.")))
        << said.toStdString();
    showsTheStore("Leave It");
    delete menu;

    // Sort Again in History's row menu, on app.log, left while there was room.
    Store::PersistentID log;
    for (const Store::MoveRecord* record : f.store().fetch<Store::MoveRecord>())
        if (record->fileName() == s("app.log"))
            log = record->id();
    const QPointer<QMenu> logMenu = history->menuFor(log);
    ASSERT_TRUE(logMenu);
    QAction* sortAgain = nullptr;
    for (QAction* action : logMenu->actions())
        if (action->text() == s("Sort Again"))
            sortAgain = action;
    ASSERT_TRUE(sortAgain && sortAgain->isEnabled());
    sortAgain->trigger();
    said = takeAlert(*window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the file is not sorted again.")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(full)) << said.toStdString();
    showsTheStore("Sort Again");
    delete logMenu;

    // Move once… in the popover, for notes.txt: its journal cannot be
    // written, so nothing moves, and nothing of it is recorded.
    const QString pictures = f.dir.makeFolder(s("Pictures"));
    f.dialogs.folderAnswer = pictures;
    QAbstractButton* moveOnce = nullptr;
    for (QWidget* row : popover->findChildren<QWidget*>(s("skipRow")))
        if (row->isVisibleTo(popover.get()) && row->accessibleName().startsWith(s("notes.txt, ")))
            moveOnce = row->findChild<QAbstractButton*>(s("moveOnceButton"));
    ASSERT_TRUE(moveOnce && moveOnce->isEnabled());
    moveOnce->click();
    said = takeAlert(*window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the file is not moved."))) << said.toStdString();
    EXPECT_TRUE(said.contains(full)) << said.toStdString();
    EXPECT_TRUE(QFile::exists(folder + s("/notes.txt")));
    EXPECT_TRUE(QDir(pictures).isEmpty());
    for (const Store::MoveRecord* record : f.store().fetch<Store::MoveRecord>()) {
        if (record->fileName() == s("notes.txt")) {
            EXPECT_EQ(record->skipReasonRaw(), s("noRule"));
            EXPECT_EQ(record->note(), QString());
        }
    }
    showsTheStore("Move once");

    // The leave of app.log taken back with the window's Undo: the file stays
    // left, and Undo still offers to take the leave back.
    window->findChild<QAction*>(s("undoAction"))->trigger();
    said = takeAlert(*window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the file stays left in place.")))
        << said.toStdString();
    EXPECT_TRUE(TestSupport::settle([&] { return window->undoStack().canUndo(); }));
    EXPECT_EQ(window->undoStack().undoText(), s("Leave File"));
    EXPECT_FALSE(window->undoStack().canRedo());
    showsTheStore("Undo");

    // A quit with the disk still full, and the next start with room again.
    popover.reset();
    f.quit();
    ASSERT_TRUE(QFile::remove(volume + s("/filler")));
    window = &f.start();
    window->show();
    EXPECT_EQ(TestSupport::readBack(storePath, kRecordsSql).toString(), stored);
    EXPECT_EQ(TestSupport::readBack(storePath, s("SELECT COUNT(*) FROM MoveRecord WHERE note LIKE '%tries again%'")),
        QVariant(0));
    popover = std::make_unique<Ui::MenuBarView>(f.model());
    showsTheStore("the next start");
}
