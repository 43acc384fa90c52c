// A store the user cannot write, as a start with sudo leaves it: the program
// started by the user shows the folders and rules the store holds, says that
// nothing is sorted and what to do, and sorts nothing meanwhile.

#include "app/sort/SortEngine.h"
#include "app/popover/HeaderView.h"
#include "app/shell/App.h"
#include "app/shell/Notifier.h"
#include "app/shell/OnboardingFlow.h"
#include "app/shell/Requests.h"
#include "app/window/FolderRow.h"
#include "app/window/FoldersPage.h"
#include "app/window/HistoryPage.h"
#include "engine/Condition.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"
#include "tests/support/AsNobody.h"
#include "tests/support/HistoryRowsWait.h"
#include "tests/support/RootsStore.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QMessageBox>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <memory>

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
        // A PDF sorted on an earlier day, as History has it.
        auto* moved = new Store::MoveRecord(
            s("letter.pdf"), downloads + s("/letter.pdf"), downloads + s("/Documents/letter.pdf"), s("PDFs"));
        store.insert(moved);
        if (!store.save())
            return ::testing::AssertionFailure() << "the store was not saved";
    }
    QFile file(downloads + s("/statement.pdf"));
    if (!file.open(QIODevice::WriteOnly) || file.write("pdf") != 3)
        return ::testing::AssertionFailure() << "no statement.pdf";
    file.close();
    QFile letter(downloads + s("/Documents/letter.pdf"));
    if (!QDir().mkpath(downloads + s("/Documents")) || !letter.open(QIODevice::WriteOnly) || letter.write("pdf") != 3)
        return ::testing::AssertionFailure() << "no letter.pdf";
    letter.close();
    for (const QString& path : QStringList { folder + s("/Lumkett"), downloads, file.fileName(),
             downloads + s("/Documents"), letter.fileName() })
        if (::chown(QFile::encodeName(path).constData(), TestSupport::nobody, TestSupport::nobody) != 0)
            return ::testing::AssertionFailure() << "cannot give " << path.toStdString() << " to nobody";
    for (const char* suffix : { "-wal", "-shm" })
        (void)::chown(QFile::encodeName(storePath + QLatin1String(suffix)).constData(), TestSupport::nobody,
            TestSupport::nobody);
    if (::chmod(QFile::encodeName(storePath).constData(), 0444) != 0)
        return ::testing::AssertionFailure() << "cannot make the store read-only";
    return ::testing::AssertionSuccess();
}

// Root writes every file: the program must run as another user. Run as
// root, the test prepares the store and runs itself again as nobody.
void runAsNobody()
{
    std::string whyNot;
    const auto temporary = TestSupport::folderOfNobodys(whyNot);
    if (!temporary)
        GTEST_SKIP() << whyNot;
    ASSERT_TRUE(prepare(temporary->path()));
    TestSupport::runAgainAsNobody(temporary->path(), kFolderVariable, temporary->path(), 240000);
}

// The start's alert, active; null when it did not come.
QMessageBox* startAlert(Session::ProgramFixture& p)
{
    QMessageBox* alert = nullptr;
    const bool came = Session::waitUntil([&] {
        alert = p.window()->findChild<QMessageBox*>(s("alertBox"));
        return alert && Session::isActive(alert);
    });
    return came ? alert : nullptr;
}

TEST(ReadOnlyStoreSession, TheWindowShowsWhatTheStoreHoldsAndThatNothingIsSorted)
{
    TW_REQUIRE_SESSION();
    if (qEnvironmentVariableIsEmpty(kFolderVariable)) {
        runAsNobody();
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
    QMessageBox* alert = startAlert(p);
    ASSERT_TRUE(alert) << Session::focusReport().toStdString();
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

// With the tray there, as most users have it: the start's alert comes,
// and nothing moves or goes back from the popover, the Unsorted page or the
// menu, each saying why, while the popover says what the window says.
TEST(ReadOnlyStoreSession, NothingMovesFromThePopoverTheUnsortedPageOrTheMenu)
{
    TW_REQUIRE_SESSION();
    if (qEnvironmentVariableIsEmpty(kFolderVariable)) {
        runAsNobody();
        return;
    }

    const QString folder = qEnvironmentVariable(kFolderVariable);
    const QString downloads = folder + s("/Downloads");
    const QString why = s("Tidewren can't save History, so it sorts nothing.");
    ASSERT_TRUE(Session::startTray()) << "trayer did not start";
    Session::ProgramFixture p(false, folder + s("/Lumkett/Lumkett.store"));
    p.start();
    QMessageBox* alert = startAlert(p);
    ASSERT_TRUE(alert) << "the start's alert did not come: " << Session::mapReport(p.window()).toStdString() << "; "
                       << Session::focusReport().toStdString();
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.window()->findChild<QMessageBox*>(s("alertBox")); }));
    p.window()->hide();
    ASSERT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.window()); }));

    // The popover: paused like the window, and its Undo off with the reason.
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    auto* header = p.popover()->findChild<Ui::Popover::HeaderView*>(s("popoverHeader"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->statusText(), s("Paused"));
    EXPECT_EQ(header->toolTip(), why);
    const QList<QWidget*> rows = p.popover()->findChildren<QWidget*>(s("watchedFolderRow"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first()->accessibleName(), s("Downloads, Paused"));
    QWidget* undo = nullptr;
    for (QWidget* button : p.popover()->findChildren<QWidget*>(s("undoButton")))
        if (button->isVisible())
            undo = button;
    ASSERT_TRUE(undo);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), s("Tidewren can't save History, so it undoes nothing."));
    Session::picture(s("read-only-store-popover"));
    Session::click(undo);
    Session::settle();
    EXPECT_TRUE(QFile::exists(downloads + s("/Documents/letter.pdf")));
    EXPECT_FALSE(QFile::exists(downloads + s("/letter.pdf")));
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.popover()); }));

    // The Unsorted page: the PDF a rule would move, and Sort Now off with the reason.
    p.model().setSidebar(Store::SidebarItem::unsorted);
    p.window()->present();
    QPushButton* sortNow = nullptr;
    ASSERT_TRUE(Session::waitUntil([&] {
        // The page surveys its folders half a second after it shows.
        p.clock.advance(std::chrono::seconds(1));
        auto* matched = p.window()->findChild<QWidget*>(s("matchedHeader"));
        sortNow = matched ? matched->findChild<QPushButton*>(s("sortNowButton")) : nullptr;
        return sortNow && sortNow->isVisible();
    })) << "surveys: " << p.model().unsortedSurveys().size() << ", loading " << p.model().unsortedLoading()
        << ", page " << p.window()->currentPage().toStdString();
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(p.window()); }))
        << Session::focusReport().toStdString();
    EXPECT_FALSE(sortNow->isEnabled());
    EXPECT_EQ(sortNow->toolTip(), why);
    auto* reason = p.window()->findChild<QWidget*>(s("whyNotSortedLabel"));
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->isVisible());
    Session::picture(s("read-only-store-unsorted"));
    Session::click(sortNow);
    Session::settle();
    EXPECT_FALSE(p.window()->findChild<QDialog*>(s("sortExistingSheet")));

    // The menu, with the folder selected on the Folders page.
    p.model().setSidebar(Store::SidebarItem::folders);
    p.model().setSelectedFolder(p.model().folders().first()->id());
    auto* file = p.window()->findChild<QMenu*>(s("fileMenu"));
    ASSERT_TRUE(file);
    Session::click(p.window()->menuBar()->mapToGlobal(
        p.window()->menuBar()->actionGeometry(file->menuAction()).center()));
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(file); }));
    const auto action = [&](const QString& title) -> QAction* {
        for (QAction* each : file->actions())
            if (each->text() == title)
                return each;
        return nullptr;
    };
    ASSERT_TRUE(action(s("Sort Folder Now…")));
    EXPECT_FALSE(action(s("Sort Folder Now…"))->isEnabled());
    ASSERT_TRUE(action(s("Undo Move")));
    EXPECT_FALSE(action(s("Undo Move"))->isEnabled());
    Session::picture(s("read-only-store-menu"));
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !Session::isMapped(file); }));
    // Its keys do nothing either.
    p.program.app().run(Shell::Command::sortFolderNow);
    p.program.app().run(Shell::Command::undoMove);
    Session::settle();
    EXPECT_FALSE(p.window()->findChild<QDialog*>(s("sortExistingSheet")));

    EXPECT_TRUE(QFile::exists(downloads + s("/statement.pdf")));
    EXPECT_TRUE(QFile::exists(downloads + s("/Documents/letter.pdf")));
    EXPECT_FALSE(QFile::exists(downloads + s("/Documents/statement.pdf")));
    Session::stopTray();
}

} // namespace

namespace {

// Set in the child that runs the table as nobody: the folder the administrator prepared.
const char* const kTableVariable = "TIDEWREN_TEST_READ_ONLY_STORE_TABLE";

// What a control gives for being off, or an action says when it is refused.
const QString kWhyRule = s("Tidewren can't save History, so it changes no rule.");
const QString kWhyFolder = s("Tidewren can't save History, so it changes no folder.");
const QString kWhyLeave = s("Tidewren can't save History, so it can't remember to leave a file.");
const QString kWhySort = s("Tidewren can't save History, so it sorts nothing.");
const QString kWhyUndo = s("Tidewren can't save History, so it undoes nothing.");

// As the administrator: Downloads watched with a rule for PDFs, a PDF it
// sorted on an earlier day and a file no rule caught, skipped; a PDF and an
// unknown file waiting in Downloads; Pictures, not watched. Only the store
// is root's.
::testing::AssertionResult prepareTable(const QString& folder)
{
    const QString downloads = folder + s("/Downloads");
    const QString documents = downloads + s("/Documents");
    if (!QDir().mkpath(documents) || !QDir().mkpath(folder + s("/Pictures")))
        return ::testing::AssertionFailure() << "no folders";
    const auto prepared = TestSupport::leaveRootsStore(folder, [&](Store::Context& store) {
        auto* watched = new Store::WatchedFolder(downloads);
        store.insert(watched);
        auto* rule = new Store::Rule(s("PDFs"), watched, documents);
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, s("pdf") } });
        store.insert(rule);
        store.insert(new Store::MoveRecord(
            s("letter.pdf"), downloads + s("/letter.pdf"), documents + s("/letter.pdf"), s("PDFs")));
        auto* skipped = new Store::MoveRecord(s("notes.xyz"), downloads + s("/notes.xyz"), QString(), QString());
        skipped->setStatus(Store::MoveStatus::skipped);
        skipped->setSkipReason(Engine::SkipReason::noRule);
        store.insert(skipped);
    });
    if (!prepared)
        return prepared;
    const QStringList files { documents + s("/letter.pdf"), downloads + s("/statement.pdf"),
        downloads + s("/notes.xyz") };
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
            return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
    }
    for (const QString& path : QStringList { downloads, documents, folder + s("/Pictures") } + files)
        if (::chown(QFile::encodeName(path).constData(), TestSupport::nobody, TestSupport::nobody) != 0)
            return ::testing::AssertionFailure() << "cannot give " << path.toStdString() << " to nobody";
    return ::testing::AssertionSuccess();
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

::testing::AssertionResult offWith(const QWidget* control, const QString& why)
{
    if (!control)
        return ::testing::AssertionFailure() << "not there";
    if (control->isEnabled())
        return ::testing::AssertionFailure() << "on";
    if (control->toolTip() != why)
        return ::testing::AssertionFailure() << "says \"" << control->toolTip().toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult offWith(const QAction* action, const QString& why)
{
    if (!action)
        return ::testing::AssertionFailure() << "not there";
    if (action->isEnabled())
        return ::testing::AssertionFailure() << "on";
    if (action->toolTip() != why)
        return ::testing::AssertionFailure() << "says \"" << action->toolTip().toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

// Every action that would change the store, tried where it is offered and
// behind it, on a store left by the administrator: each is off and says
// why, or is refused out loud; the store stays as it was to the byte, and
// no page or list shows what it does not hold.
TEST(ReadOnlyStoreSession, EveryChangeToTheStoreIsOffOrRefusedAndNothingShowsWhatItDoesNotHold)
{
    TW_REQUIRE_SESSION();
    if (qEnvironmentVariableIsEmpty(kTableVariable)) {
        std::string whyNot;
        const auto temporary = TestSupport::folderOfNobodys(whyNot);
        if (!temporary)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(prepareTable(temporary->path()));
        TestSupport::runAgainAsNobody(temporary->path(), kTableVariable, temporary->path(), 240000);
        return;
    }

    // As nobody.
    const QString folder = qEnvironmentVariable(kTableVariable);
    const QString storePath = folder + s("/Lumkett/Lumkett.store");
    const QString downloads = folder + s("/Downloads");
    const QString pictures = folder + s("/Pictures");
    const QByteArray storeBefore = bytesOf(storePath);
    const QByteArray logBefore = bytesOf(storePath + s("-wal"));
    ASSERT_FALSE(storeBefore.isEmpty());

    ASSERT_TRUE(Session::startTray()) << "trayer did not start";
    Session::ProgramFixture p(false, storePath);
    p.dialogs.folderAnswer = pictures;
    p.start();
    Shell::AppModel& model = p.model();
    ASSERT_TRUE(model.storeProblem());
    ASSERT_TRUE(model.notifier());

    // The alert of a refusal: its text, once closed; empty when none came.
    // A closed alert lingers until its deletion comes round: the one shown counts.
    const auto shownAlert = [&]() -> QMessageBox* {
        for (QMessageBox* alert : p.window()->findChildren<QMessageBox*>(s("alertBox")))
            if (alert->isVisible())
                return alert;
        return nullptr;
    };
    const auto takeAlert = [&]() -> QString {
        QMessageBox* alert = nullptr;
        if (!Session::waitUntil([&] { return (alert = shownAlert()) != nullptr; }, 10000))
            return {};
        const QString text = alert->text();
        alert->done(QMessageBox::Ok);
        Session::waitUntil([&] { return !shownAlert(); });
        Session::settle();
        return text;
    };
    const auto refused = [&](const QString& why) -> ::testing::AssertionResult {
        const QString text = takeAlert();
        if (text.isEmpty()) {
            std::string boxes;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible())
                    boxes += " [" + widget->objectName().toStdString() + " " + widget->metaObject()->className() + "]";
            for (QMessageBox* box : p.window()->findChildren<QMessageBox*>())
                boxes += " box " + box->objectName().toStdString() + (box->isVisible() ? " shown" : " hidden");
            return ::testing::AssertionFailure() << "no alert; notice " << model.notice().value_or(s("none")).toStdString()
                                                 << "; windows" << boxes;
        }
        if (!text.startsWith(why + QLatin1Char(' ')) || !text.contains(s("Then quit Tidewren and start it again.")))
            return ::testing::AssertionFailure() << "the alert says \"" << text.toStdString() << "\"";
        return ::testing::AssertionSuccess();
    };
    ASSERT_FALSE(takeAlert().isEmpty()) << "the start's alert did not come";

    Store::WatchedFolder* watched = model.folders().value(0);
    ASSERT_TRUE(watched);
    Store::Rule* rule = model.rules().value(0);
    ASSERT_TRUE(rule);
    Store::MoveRecord* skipped = model.skipped().value(0);
    ASSERT_TRUE(skipped);
    Store::MoveRecord* moved = nullptr;
    for (Store::MoveRecord* record : p.store().fetch<Store::MoveRecord>())
        if (record->status() == Store::MoveStatus::moved)
            moved = record;
    ASSERT_TRUE(moved);
    const Store::PersistentID movedID = moved->id();
    const Store::PersistentID skippedID = skipped->id();
    const auto page = [&](const char* name) { return p.window()->findChild<QWidget*>(QString::fromLatin1(name)); };
    const auto show = [&](Store::SidebarItem item, const char* name) {
        model.setSidebar(item);
        p.window()->present();
        return Session::waitUntil([&] { return page(name) && page(name)->isVisible(); });
    };

    const struct {
        const char* action;
        std::function<void()> tryIt;
    } table[] = {
        { "Rules: Add Rule, the rule's switch, dragging it, the File menu",
            [&] {
                ASSERT_TRUE(show(Store::SidebarItem::rules, "rulesPage"));
                QWidget* rules = page("rulesPage");
                EXPECT_TRUE(offWith(rules->findChild<QToolButton*>(s("addRuleButton")), kWhyRule));
                EXPECT_TRUE(offWith(rules->findChild<QWidget*>(s("ruleSwitch")), kWhyRule));
                auto* list = rules->findChild<QAbstractItemView*>(s("rulesList"));
                ASSERT_TRUE(list);
                EXPECT_EQ(list->dragDropMode(), QAbstractItemView::DropOnly);
                model.setSelectedRule(rule->id());
                for (const Shell::CommandState& state : p.program.app().commandStates()) {
                    if (state.command == Shell::Command::addRule || state.command == Shell::Command::moveRuleDown
                        || state.command == Shell::Command::moveRuleUp || state.command == Shell::Command::addFolder
                        || state.command == Shell::Command::pauseAll) {
                        EXPECT_FALSE(state.enabled) << state.title.toStdString();
                    }
                }
            } },
        { "The rule editor: Save off with the reason; the editor stays",
            [&] {
                model.editRule(*rule);
                QDialog* editor = nullptr;
                ASSERT_TRUE(Session::waitUntil([&] {
                    editor = p.window()->findChild<QDialog*>(s("ruleEditor"));
                    return editor && editor->isVisible();
                }));
                EXPECT_TRUE(offWith(editor->findChild<QPushButton*>(s("saveButton")), kWhyRule));
                auto* line = editor->findChild<QLabel*>(s("storeProblemLabel"));
                ASSERT_TRUE(line);
                EXPECT_TRUE(line->isVisible());
                EXPECT_EQ(line->text(), kWhyRule);
                auto* name = editor->findChild<QLineEdit*>(s("nameEdit"));
                ASSERT_TRUE(name);
                name->setFocus();
                Session::pressKey("Return");
                Session::settle();
                EXPECT_TRUE(editor->isVisible());
                Session::picture(s("read-only-store-rule-editor"));
                editor->reject();
                ASSERT_TRUE(Session::waitUntil([&] {
                    auto* left = p.window()->findChild<QDialog*>(s("ruleEditor"));
                    return !left || !left->isVisible();
                }));
            } },
        { "Saving a rule all the same (the editor, Unsorted's and History's Add Rule)",
            [&] {
                Store::RuleDraft draft;
                draft.name = s("Statements");
                draft.folderID = watched->uuid();
                draft.conditions = { Engine::Condition { Engine::Condition::Field::fileExtension,
                    Engine::Condition::Comparison::equals, s("pdf") } };
                draft.destination = downloads + s("/Statements");
                EXPECT_EQ(model.saveRule(draft, std::nullopt), nullptr);
                EXPECT_TRUE(refused(kWhyRule));
                draft.name = s("Letters");
                EXPECT_EQ(model.saveRule(draft, rule->uuid()), nullptr);
                EXPECT_TRUE(refused(kWhyRule));
                model.newRule();
                EXPECT_TRUE(refused(kWhyRule));
                model.newRuleFromFile(*moved);
                EXPECT_TRUE(refused(kWhyRule));
                for (QDialog* editor : p.window()->findChildren<QDialog*>(s("ruleEditor")))
                    EXPECT_FALSE(editor->isVisible()) << "an editor opened for a rule that could not be kept";
            } },
        { "Switching, moving, removing a rule all the same",
            [&] {
                model.setEnabled(false, rule);
                EXPECT_TRUE(refused(kWhyRule));
                model.moveRules(watched, { 0 }, 1);
                EXPECT_TRUE(refused(kWhyRule));
                model.setRuleToRemove(rule);
                EXPECT_TRUE(refused(kWhyRule));
                EXPECT_FALSE(model.ruleToRemove());
                model.removeRule(rule);
                EXPECT_TRUE(refused(kWhyRule));
            } },
        { "Magic Rules: Add off with the reason, and adding all the same",
            [&] {
                model.openMagicRules(watched);
                QDialog* sheet = nullptr;
                ASSERT_TRUE(Session::waitUntil([&] {
                    sheet = p.window()->findChild<QDialog*>(s("magicRulesSheet"));
                    return sheet && sheet->isVisible();
                }));
                EXPECT_TRUE(offWith(sheet->findChild<QPushButton*>(s("addButton")), kWhyRule));
                sheet->reject();
                Session::settle();
                Shell::RuleSuggestion suggestion;
                suggestion.id = QUuid::createUuid();
                suggestion.name = s("Invoices");
                suggestion.conditions = { Engine::Condition { Engine::Condition::Field::fileExtension,
                    Engine::Condition::Comparison::equals, s("pdf") } };
                suggestion.folderName = s("Invoices");
                EXPECT_TRUE(model.addSuggestions({ suggestion }, downloads, downloads).isEmpty());
                EXPECT_TRUE(refused(kWhyRule));
            } },
        { "Folders: Add Folder, a folder's pause and wait",
            [&] {
                ASSERT_TRUE(show(Store::SidebarItem::folders, "foldersPage"));
                QWidget* folders = page("foldersPage");
                EXPECT_TRUE(offWith(folders->findChild<QToolButton*>(s("addFolderButton")), kWhyFolder));
                auto* row = folders->findChild<QWidget*>(s("folderRow"));
                if (!row)
                    row = folders;
                EXPECT_TRUE(offWith(row->findChild<QToolButton*>(s("pauseButton")), kWhyFolder));
                EXPECT_TRUE(offWith(row->findChild<QComboBox*>(), kWhyFolder));
                Session::picture(s("read-only-store-folders-off"));
            } },
        { "Adding a folder all the same: File > Add Folder…, a folder dropped on the window",
            [&] {
                p.program.app().run(Shell::Command::addFolder);
                Session::settle();
                model.chooseFolderToWatch();
                EXPECT_TRUE(refused(kWhyFolder));
                EXPECT_TRUE(model.addDroppedFolders({ QUrl::fromLocalFile(pictures) }));
                EXPECT_TRUE(refused(kWhyFolder));
            } },
        { "Pausing, locating, removing and changing a folder all the same",
            [&] {
                model.setPaused(true, watched);
                EXPECT_TRUE(refused(kWhyFolder));
                model.togglePauseAll();
                EXPECT_TRUE(refused(kWhyFolder));
                model.relocateFolder(watched);
                EXPECT_TRUE(refused(kWhyFolder));
                model.setFolderToRemove(watched);
                EXPECT_TRUE(refused(kWhyFolder));
                EXPECT_FALSE(model.folderToRemove());
                model.removeFolder(watched);
                EXPECT_TRUE(refused(kWhyFolder));
                model.setDelay(600, watched);
                EXPECT_TRUE(refused(kWhyFolder));
                model.setIncludesSubfolders(true, watched);
                EXPECT_TRUE(refused(kWhyFolder));
            } },
        { "Unsorted: Leave These and Add Rule… off with the reason; leaving all the same",
            [&] {
                ASSERT_TRUE(show(Store::SidebarItem::unsorted, "unsortedPage"));
                QWidget* group = nullptr;
                ASSERT_TRUE(Session::waitUntil([&] {
                    p.clock.advance(std::chrono::seconds(1));
                    group = page("unsortedPage") ? page("unsortedPage")->findChild<QWidget*>(s("groupHeader")) : nullptr;
                    return group && group->isVisible();
                })) << "surveys: " << model.unsortedSurveys().size();
                EXPECT_TRUE(offWith(group->findChild<QPushButton*>(s("leaveButton")), kWhyLeave));
                EXPECT_TRUE(offWith(group->findChild<QPushButton*>(s("addRuleButton")), kWhyRule));
                Session::picture(s("read-only-store-unsorted-group"));
                const Sort::FolderSurvey survey = model.unsortedSurveys().value(watched->uuid());
                ASSERT_FALSE(survey.unmatched.isEmpty());
                EXPECT_TRUE(model.leaveFiles(survey.unmatched, nullptr).isEmpty());
                EXPECT_TRUE(refused(kWhyLeave));
            } },
        { "History: the row menus, Undo Move, and a notification's Undo",
            [&] {
                ASSERT_TRUE(show(Store::SidebarItem::history, "historyPage"));
                ASSERT_TRUE(TestSupport::historyRowsShown());
                auto* history = p.window()->findChild<Ui::HistoryPage*>();
                ASSERT_TRUE(history);
                {
                    std::unique_ptr<QMenu> menu(history->menuFor(movedID));
                    EXPECT_TRUE(offWith(actionTitled(menu.get(), s("Undo Move")), kWhyUndo));
                    EXPECT_TRUE(offWith(actionTitled(menu.get(), s("New Rule from This File…")), kWhyRule));
                }
                {
                    std::unique_ptr<QMenu> menu(history->menuFor(skippedID));
                    EXPECT_TRUE(offWith(actionTitled(menu.get(), s("Sort Again")), kWhySort));
                    EXPECT_TRUE(offWith(actionTitled(menu.get(), s("Leave It")), kWhyLeave));
                }
                model.setSelectedMove(movedID);
                Session::settle();
                EXPECT_TRUE(offWith(history->findChild<QToolButton*>(s("undoButton")), kWhyUndo));
                model.notifier()->undoMove(moved->uuid().toString(QUuid::WithoutBraces));
                EXPECT_TRUE(refused(kWhyUndo));
                model.leaveInPlace(skipped);
                EXPECT_TRUE(refused(kWhyLeave));
            } },
        { "The popover: Move once…, Leave it, Make a rule, the rule card's Save rule and move",
            [&] {
                p.window()->hide();
                ASSERT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.window()); }));
                model.setPopoverTab(Shell::PopoverTab::skipped);
                ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
                const auto visible = [&](const char* name) -> QWidget* {
                    for (QWidget* widget : p.popover()->findChildren<QWidget*>(QString::fromLatin1(name)))
                        if (widget->isVisible())
                            return widget;
                    return nullptr;
                };
                if (!visible("leaveItButton"))
                    Session::clickNamed(p.popover(), s("skippedTabButton"));
                ASSERT_TRUE(Session::waitUntil([&] { return visible("leaveItButton") != nullptr; }));
                EXPECT_TRUE(offWith(visible("moveOnceButton"), kWhySort));
                EXPECT_TRUE(offWith(visible("leaveItButton"), kWhyLeave));
                EXPECT_TRUE(offWith(visible("makeRuleButton"), kWhyRule));
                Session::picture(s("read-only-store-popover-skipped"));
                model.setPopoverDraftRow(skippedID);
                ASSERT_TRUE(Session::waitUntil([&] { return visible("saveRuleButton") != nullptr; }));
                EXPECT_TRUE(offWith(visible("saveRuleButton"), kWhyRule));
                Session::picture(s("read-only-store-rule-card"));
                auto* name = qobject_cast<QLineEdit*>(visible("ruleNameField"));
                ASSERT_TRUE(name);
                Q_EMIT name->returnPressed();
                EXPECT_TRUE(refused(kWhyRule));
                model.setPopoverDraftRow(std::nullopt);
                if (Session::isMapped(p.popover()))
                    p.popover()->hide();
                Session::settle();
            } },
        { "Help > Show Welcome…: the starter rules, a new folder and the sort are off; sorting all the same",
            [&] {
                p.program.app().run(Shell::Command::showWelcome);
                Shell::OnboardingFlow& flow = model.onboarding();
                flow.continueFromWelcome();
                flow.applyChoices();
                flow.setPath(pictures);
                QWidget* step = nullptr;
                ASSERT_TRUE(Session::waitUntil([&] {
                    step = page("folderStep");
                    return step && step->isVisible();
                }));
                EXPECT_TRUE(offWith(step->findChild<QCheckBox*>(s("starterRulesCheckBox")), kWhyRule));
                EXPECT_TRUE(offWith(p.window()->findChild<QPushButton*>(s("continueButton")), kWhyFolder));
                auto* notAdded = step->findChild<QLabel*>(s("folderNotAddedLabel"));
                ASSERT_TRUE(notAdded);
                EXPECT_TRUE(notAdded->isVisible());
                EXPECT_EQ(notAdded->text(), kWhyFolder);
                Session::picture(s("read-only-store-welcome-folder"));
                flow.setPath(downloads);
                ASSERT_TRUE(Session::waitUntil(
                    [&] { return p.window()->findChild<QPushButton*>(s("continueButton"))->isEnabled(); }));
                flow.useFolder();
                ASSERT_TRUE(Session::waitUntil([&] {
                    p.clock.advance(std::chrono::seconds(1));
                    return !flow.previewing() && !flow.planned().isEmpty();
                })) << "planned " << flow.planned().size();
                // Only the stored rule planned the preview.
                for (const Sort::PlannedMove& move : flow.planned())
                    EXPECT_EQ(move.ruleName, s("PDFs"));
                QWidget* preview = page("previewStep");
                ASSERT_TRUE(preview);
                EXPECT_TRUE(offWith(preview->findChild<QRadioButton*>(s("sortNowRadioButton")), kWhySort));
                auto* detail = preview->findChild<QLabel*>(s("sortNowDetailLabel"));
                ASSERT_TRUE(detail);
                EXPECT_EQ(detail->text(), kWhySort);
                Session::picture(s("read-only-store-welcome-preview"));
                flow.setSortNow(true);
                flow.finish();
                EXPECT_TRUE(refused(kWhySort));
                flow.end();
            } },
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.action);
        row.tryIt();
        // Nothing refused is left waiting to be said.
        Session::settle();
        EXPECT_FALSE(model.notice()) << model.notice().value_or(QString()).toStdString();
    }

    // The store as it was, to the byte, and every page and list as it holds it.
    EXPECT_EQ(bytesOf(storePath), storeBefore);
    EXPECT_EQ(bytesOf(storePath + s("-wal")), logBefore);
    EXPECT_FALSE(p.store().hasChanges());
    const QList<Store::Rule*> rules = model.rules();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules.first()->name(), s("PDFs"));
    EXPECT_TRUE(rules.first()->isEnabled());
    const QList<Store::WatchedFolder*> folders = model.folders();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->path(), downloads);
    EXPECT_FALSE(folders.first()->isPaused());
    EXPECT_FALSE(folders.first()->includesSubfolders());
    EXPECT_EQ(moved->status(), Store::MoveStatus::moved);
    EXPECT_EQ(skipped->status(), Store::MoveStatus::skipped);
    EXPECT_EQ(model.skipped().size(), 1);
    EXPECT_EQ(model.unsortedSurveys().value(watched->uuid()).unmatched.size(), 1);
    ASSERT_TRUE(show(Store::SidebarItem::rules, "rulesPage"));
    EXPECT_EQ(page("rulesPage")->findChildren<QLabel*>(s("ruleNameLabel")).size(), 1);
    ASSERT_TRUE(show(Store::SidebarItem::folders, "foldersPage"));
    EXPECT_EQ(p.window()->findChild<Ui::FoldersPage*>(s("foldersPage"))->rowCount(), 1);
    EXPECT_TRUE(QFile::exists(downloads + s("/Documents/letter.pdf")));
    EXPECT_TRUE(QFile::exists(downloads + s("/statement.pdf")));
    EXPECT_TRUE(QFile::exists(downloads + s("/notes.xyz")));
    EXPECT_FALSE(QFile::exists(downloads + s("/letter.pdf")));
    EXPECT_FALSE(QFile::exists(downloads + s("/Documents/statement.pdf")));
    Session::stopTray();
}
