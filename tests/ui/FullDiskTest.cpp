// A store on a disk that fills up while the window is open: a rule saved,
// switched or removed, a folder added, paused or removed is said not to be
// kept, and the Rules and Folders pages go back to what the store holds, so
// that nothing lives on in memory alone to be written by some later save.

#include "app/rules/RulesPage.h"
#include "app/window/FoldersPage.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/StoreReadBack.h"
#include "tests/ui/WindowFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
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

} // namespace

TEST(FullDisk, WhatTheStoreCouldNotTakeIsSaidAndThePagesShowWhatItHolds)
{
    const QString volume = qEnvironmentVariable(kVolumeVariable);
    if (volume.isEmpty()) {
        // The test again, in a program of its own with a small disk at a
        // folder of the test's, its temporary folders there: the machine's
        // own mounts never change.
        TestSupport::TempDir dir;
        const QString point = dir.makeFolder(s("volume"));
        const int status = TestSupport::runTestAgainOnSmallVolume(kVolumeVariable, point, 4 << 20, true);
        if (status == TestSupport::noSmallVolume)
            GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(status, 0) << "the test on the small disk failed: see its output above";
        return;
    }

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
    // The folder removed: said, and still listed and watched with its rule.
    const QString downloadsPath = downloads->path();
    model.removeFolder(downloads);
    said = takeAlert(window);
    EXPECT_TRUE(said.startsWith(s("Tidewren couldn't save History, so the folder is not removed.")))
        << said.toStdString();
    ASSERT_EQ(model.folders().size(), 1);
    EXPECT_EQ(model.folders().first()->rules().size(), 1);
    EXPECT_EQ(model.engine().watchers().count(downloadsPath), 1u) << "the folder is no longer watched";
    auto* folders = window.findChild<Ui::FoldersPage*>(s("foldersPage"));
    ASSERT_TRUE(folders);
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
}
