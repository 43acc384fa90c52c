// The rule tester, the rule editor, the sort sheet, the alerts, the remove
// dialog, the folder rows' buttons and the first-run steps from the keyboard
// in a real X session: where the keys are when each opens, Tab through every
// control in reading order, Escape and Return.

#include "app/rules/RuleEditor.h"
#include "app/rules/RuleSheets.h"
#include "app/rules/WhichRuleSheet.h"
#include "app/shell/OnboardingFlow.h"
#include "app/window/FolderRow.h"
#include "app/window/FoldersPage.h"
#include "app/window/SortExistingSheet.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QString focusName()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

// One Tab (or Shift+Tab), once Qt has moved the focus for it; on a loaded
// machine the key may take a while to arrive.
void tab(bool back = false)
{
    QWidget* before = QApplication::focusWidget();
    Session::pressKey("Tab", back);
    Session::waitUntil([&] { return QApplication::focusWidget() != before; }, 5000);
    Session::settle();
}

// Tab pressed from where the focus is until it comes back to a control it
// stopped at: every stop once, in the order Tab took.
QList<QWidget*> tabCycle(int limit = 40)
{
    QList<QWidget*> stops;
    if (QWidget* start = QApplication::focusWidget())
        stops << start;
    for (int i = 0; i < limit; ++i) {
        tab();
        QWidget* focus = QApplication::focusWidget();
        if (!focus || stops.contains(focus))
            break;
        stops << focus;
    }
    return stops;
}

QStringList names(const QList<QWidget*>& widgets)
{
    QStringList result;
    for (const QWidget* widget : widgets)
        result << widget->objectName();
    return result;
}

// Whether `b` comes after `a` as one reads the window: lower down, or on the
// same line further right.
bool readsAfter(const QWidget* a, const QWidget* b)
{
    const QRect first(a->mapToGlobal(QPoint()), a->size());
    const QRect second(b->mapToGlobal(QPoint()), b->size());
    if (second.top() >= first.bottom())
        return true;
    if (second.bottom() <= first.top())
        return false;
    return second.left() >= first.right();
}

// The stops of a Tab cycle in reading order, once the cycle is turned to
// start at its first control in reading order.
::testing::AssertionResult inReadingOrder(QList<QWidget*> stops)
{
    if (stops.isEmpty())
        return ::testing::AssertionFailure() << "no stops";
    qsizetype first = 0;
    for (qsizetype i = 1; i < stops.size(); ++i)
        if (readsAfter(stops.at(i), stops.at(first)))
            first = i;
    std::rotate(stops.begin(), stops.begin() + first, stops.end());
    for (qsizetype i = 1; i < stops.size(); ++i)
        if (!readsAfter(stops.at(i - 1), stops.at(i)))
            return ::testing::AssertionFailure() << qPrintable(stops.at(i)->objectName()) << " comes before "
                                                 << qPrintable(stops.at(i - 1)->objectName()) << ": "
                                                 << qPrintable(names(stops).join(u' '));
    return ::testing::AssertionSuccess();
}

// The controls inside `root` a user can work, shown and enabled now; of a
// group of exclusive buttons only the one that is on, which Tab takes.
QList<QWidget*> controls(const QWidget* root)
{
    QList<QWidget*> result;
    for (QWidget* control : root->findChildren<QWidget*>()) {
        const bool interactive = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)
            || qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractItemView*>(control);
        if (!interactive || !control->isVisible() || !control->isEnabled())
            continue;
        if (const auto* button = qobject_cast<QAbstractButton*>(control);
            button && button->group() && button->group()->exclusive() && !button->isChecked())
            continue;
        result << control;
    }
    return result;
}

class SheetKeysSession : public ::testing::Test {
protected:
    void SetUp() override { TW_REQUIRE_SESSION(); }

    ::testing::AssertionResult startWithWindow() { return p.startWithWindow(); }

    Store::Rule* pdfRule(Store::WatchedFolder* folder, const QString& name, int order)
    {
        auto* rule = new Store::Rule(name, folder, folder->path() + s("/") + name);
        rule->setOrder(order);
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, s("pdf") } });
        p.store().insert(rule);
        p.store().save();
        return rule;
    }

    // The window `open` gives is mapped, active and holds the keys.
    static bool active(const std::function<QWidget*()>& open)
    {
        return Session::waitUntil([&] {
            QWidget* window = open();
            return Session::isActive(window);
        });
    }

    Session::ProgramFixture p;
};

TEST_F(SheetKeysSession, RuleTesterTabsInReadingOrderAndOpensARuleFromTheKeyboard)
{
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    pdfRule(folder, s("Documents"), 0);
    Store::Rule* second = pdfRule(folder, s("Papers"), 1);
    const QString pdf = p.dir.write(s("Downloads/a.pdf"), "pdf");
    ASSERT_TRUE(startWithWindow());
    auto* sheets = p.window()->findChild<Ui::RuleSheets*>();
    const auto tester = [&]() -> QWidget* { return sheets->tester(); };
    const auto open = [&] {
        p.model().showWhichRule(pdf);
        if (!active(tester) || !Session::waitUntil([&] { return sheets->tester()->result().has_value(); }))
            return false;
        // No control has the keys when the sheet opens.
        Session::settle();
        return Session::waitUntil([] { return QApplication::focusWidget() == nullptr; });
    };

    ASSERT_TRUE(open());
    tab();
    EXPECT_EQ(focusName(), s("chooseFileButton")) << "the first control takes the first Tab";
    const QList<QWidget*> stops = tabCycle();
    EXPECT_EQ(names(stops).join(u' '), s("chooseFileButton rulesOfCombo verdictRow0 verdictRow1 doneButton"));
    for (QWidget* control : controls(sheets->tester()))
        EXPECT_TRUE(stops.contains(control)) << qPrintable(control->objectName()) << " is not reached";
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().whichRule().has_value(); }));

    // Return with no control chosen presses Done.
    ASSERT_TRUE(open());
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().whichRule().has_value(); }));

    // The menu key on a verdict opens its menu; Escape closes the menu
    // alone, and its Edit Rule… opens that rule.
    ASSERT_TRUE(open());
    for (int i = 0; i < 8 && focusName() != s("verdictRow1"); ++i)
        tab();
    ASSERT_EQ(focusName(), s("verdictRow1"));
    const auto menu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    Session::pressKey("Menu");
    ASSERT_TRUE(Session::waitUntil([&] { return menu() && Session::isMapped(menu()); }));
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !menu(); }));
    Session::settle();
    EXPECT_TRUE(p.model().whichRule().has_value()) << "Escape in the menu leaves the sheet open";
    Session::pressKey("F10", true);
    ASSERT_TRUE(Session::waitUntil([&] { return menu() && Session::isMapped(menu()); }));
    Session::pressKey("Down");
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().whichRule().has_value() && p.model().ruleEditor(); }));
    EXPECT_EQ(p.model().ruleEditor()->ruleID, second->uuid());
}

// The rule editor with two conditions, so that every control it has shows:
// the first Tab reaches the name, Tab goes round every control in reading
// order, and back.
TEST_F(SheetKeysSession, RuleEditorTabsThroughEveryControlInReadingOrder)
{
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    Store::Rule* rule = pdfRule(folder, s("Documents"), 0);
    rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
                              Engine::Condition::Comparison::equals, s("pdf") },
        Engine::Condition { Engine::Condition::Field::name, Engine::Condition::Comparison::contains, s("invoice") } });
    p.store().save();
    ASSERT_TRUE(startWithWindow());
    auto* sheets = p.window()->findChild<Ui::RuleSheets*>();
    const auto editor = [&]() -> QWidget* { return sheets->editor(); };
    p.model().editRule(*rule);
    ASSERT_TRUE(active(editor));
    Session::settle();
    ASSERT_TRUE(Session::waitUntil([] { return QApplication::focusWidget() == nullptr; })) << "no control has the keys";

    tab();
    EXPECT_EQ(focusName(), s("nameEdit")) << "the first field takes the first Tab";
    const QList<QWidget*> stops = tabCycle(60);
    EXPECT_TRUE(inReadingOrder(stops));
    for (QWidget* control : controls(editor()))
        EXPECT_TRUE(stops.contains(control)) << qPrintable(control->objectName()) << " is not reached: "
                                             << qPrintable(names(stops).join(u' '));
    // Shift+Tab goes the same way back.
    QList<QWidget*> back { stops.constFirst() };
    for (qsizetype i = 1; i < stops.size(); ++i) {
        tab(true);
        back << QApplication::focusWidget();
    }
    std::reverse(back.begin() + 1, back.end());
    EXPECT_EQ(names(back), names(stops));

    // A condition added from the keyboard takes its place in the order too.
    auto* add = editor()->findChild<QWidget*>(s("addConditionButton"));
    add->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Session::waitUntil([&] { return add->hasFocus(); }));
    Session::pressKey("space");
    ASSERT_TRUE(Session::waitUntil([&] { return editor()->findChildren<QComboBox*>(s("fieldCombo")).size() == 3; }));
    Session::settle();
    const QList<QWidget*> more = tabCycle(60);
    EXPECT_EQ(more.size(), stops.size() + 4) << qPrintable(names(more).join(u' '));
    EXPECT_TRUE(inReadingOrder(more));
}

// The sort sheet: the planned moves take the first Tab (the arrows scroll
// them), then Cancel and the sort button; Return in the list sorts.
TEST_F(SheetKeysSession, SortSheetTabsThroughTheListAndItsButtons)
{
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    pdfRule(folder, s("Documents"), 0);
    for (int i = 0; i < 30; ++i)
        p.dir.write(s("Downloads/file %1.pdf").arg(i), "pdf");
    ASSERT_TRUE(startWithWindow());
    const auto sheet = [&]() -> QWidget* { return p.window()->sheet(Ui::MainWindow::Sheet::sortExisting); };
    p.model().setSortExistingFolder(folder);
    ASSERT_TRUE(active(sheet));
    ASSERT_TRUE(Session::waitUntil([&] {
        auto* open = qobject_cast<Ui::SortExistingSheet*>(sheet());
        return open && open->planned().has_value();
    }));
    Session::settle();
    ASSERT_TRUE(Session::waitUntil([] { return QApplication::focusWidget() == nullptr; })) << "no control has the keys";

    tab();
    EXPECT_EQ(focusName(), s("plannedMoveList"));
    const QList<QWidget*> stops = tabCycle();
    EXPECT_EQ(names(stops).join(u' '), s("plannedMoveList cancelButton sortButton"));
    EXPECT_TRUE(inReadingOrder(stops));
    for (QWidget* control : controls(sheet()))
        EXPECT_TRUE(stops.contains(control)) << qPrintable(control->objectName()) << " is not reached";

    // The arrows scroll the list; Return there sorts.
    auto* list = sheet()->findChild<QAbstractItemView*>(s("plannedMoveList"));
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Session::waitUntil([&] { return list->hasFocus(); }));
    Session::pressKey("End");
    EXPECT_TRUE(Session::waitUntil([&] { return list->verticalScrollBar()->value() > 0; }));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().sortExistingFolder() == nullptr; }));
    EXPECT_TRUE(Session::waitUntil([&] { return QFile::exists(folder->path() + s("/Documents/file 0.pdf")); }));
}

TEST_F(SheetKeysSession, AlertsTakeReturnAndEscapeAndComeInTurn)
{
    ASSERT_TRUE(startWithWindow());
    const auto alert = [&]() -> QWidget* { return p.window()->findChild<QMessageBox*>(s("alertBox")); };
    p.model().setNotice(s("The folder moved."));
    ASSERT_TRUE(active(alert));
    // Its one button has the keys: Return and Space press it.
    ASSERT_TRUE(Session::waitUntil([&] { return qobject_cast<QPushButton*>(QApplication::focusWidget()); }));
    EXPECT_TRUE(alert()->isAncestorOf(QApplication::focusWidget()));
    // A refusal while the notice shows waits its turn.
    p.model().setRefusedFolder(s("It is inside a rule's destination."));
    Session::settle();
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().notice(); }));
    ASSERT_TRUE(Session::waitUntil([&] {
        auto* box = qobject_cast<QMessageBox*>(alert());
        return box && box->informativeText() == s("It is inside a rule's destination.") && Session::isActive(box);
    }));
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().refusedFolder() && !alert(); }));
}

// A desktop without a mail program: xdg-email exits 3. The alert says the mail
// did not open and where the report is, in text the user can select and copy.
// Nor is there a file manager to show the report in (xdg-mime names none):
// that comes as an alert of its own. Both are seen and closed here: an
// answer that came after the test would reach the next test's program, and
// its alert would take the keys in the middle of that test.
TEST_F(SheetKeysSession, AProblemReportWithoutAMailProgramSaysWhereTheReportIs)
{
    TestSupport::TempDir bin;
    for (const char* name : { "xdg-email", "xdg-open" }) {
        const QString script = bin.write(QString::fromLatin1(name), "#!/bin/sh\nexit 3\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString query = bin.write(s("xdg-mime"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(query, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    ASSERT_TRUE(startWithWindow());
    p.model().sendProblemReport();
    // The mail program and the file manager answer in either order.
    QString mailNotice;
    bool fileManagerNotice = false;
    for (int i = 0; i < 2; ++i) {
        QMessageBox* box = nullptr;
        ASSERT_TRUE(Session::waitUntil([&] {
            box = p.window()->findChild<QMessageBox*>(s("alertBox"));
            return box && Session::isActive(box);
        }));
        const QString text = box->text();
        if (text.contains(s("no file manager is installed"))) {
            fileManagerNotice = true;
        } else {
            mailNotice = text;
            EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
        Session::pressKey("Return");
        ASSERT_TRUE(Session::waitUntil([&] { return p.window()->findChild<QMessageBox*>(s("alertBox")) != box; }));
    }
    EXPECT_TRUE(fileManagerNotice);
    EXPECT_TRUE(mailNotice.contains(s("couldn't open a mail program"))) << mailNotice.toStdString();
    EXPECT_TRUE(mailNotice.contains(s("/Tidewren Problem Report.txt"))) << mailNotice.toStdString();
}

// xdg-email can take longer than the wait to find that there is no mail
// program. Until then the mail counts as opened and the window says the mail
// app may leave out the report; when the command fails, that notice is taken
// back wherever it stands (waiting behind another alert, on screen, or
// already read) and the failure, with the report's path, comes instead: the
// user never reads the two one after the other.
TEST_F(SheetKeysSession, AMailCommandThatFailsAfterTheWaitTakesBackItsOpenedNotice)
{
    TestSupport::TempDir bin;
    const QString mail = bin.write(s("xdg-email"),
        "#!/bin/sh\n: > \"$0.started\"\nwhile [ ! -e \"$0.go\" ]; do sleep 0.01; done\nrm -f \"$0.go\"\nexit 3\n");
    const QString open = bin.write(s("xdg-open"), "#!/bin/sh\nexit 3\n");
    const QString query = bin.write(s("xdg-mime"), "#!/bin/sh\nexit 0\n");
    for (const QString& script : { mail, open, query })
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    // A command still waiting would answer into the next test's program.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        bin.write(s("xdg-email.go"), "");
    });
    ASSERT_TRUE(startWithWindow());

    // The active alert once it says `text`; null when it never does.
    const auto alertSaying = [&](const QString& text) -> QPointer<QMessageBox> {
        QMessageBox* box = nullptr;
        Session::waitUntil([&] {
            box = p.window()->findChild<QMessageBox*>(s("alertBox"));
            return box && box->text().contains(text) && Session::isActive(box);
        });
        return box && box->text().contains(text) ? box : nullptr;
    };
    const auto dismiss = [&](QPointer<QMessageBox> box) {
        if (!box)
            return false;
        Session::pressKey("Return");
        return Session::waitUntil([&] { return !box; });
    };
    const auto shownText = [&] {
        const QMessageBox* box = p.window()->findChild<QMessageBox*>(s("alertBox"));
        return box ? box->text().toStdString() : std::string("no alert");
    };
    const QString noFileManager = s("no file manager is installed");
    const QString mayLeaveOut = s("Your mail app may leave out the report.");
    const QString failed = s("Tidewren couldn't open a mail program.");
    const QString report = s("/Tidewren Problem Report.txt");
    const auto noticeSays = [&](const QString& text) {
        return p.model().notice() && p.model().notice()->contains(text);
    };
    // Sends; the file manager's alert, once the mail command runs.
    const auto send = [&]() -> QPointer<QMessageBox> {
        QFile::remove(mail + s(".started"));
        p.model().sendProblemReport();
        if (!Session::waitUntil([&] { return QFile::exists(mail + s(".started")); }))
            return nullptr;
        return alertSaying(noFileManager);
    };
    const auto passTheWait = [&] { p.clock.advance(std::chrono::seconds(5)); };
    const auto failTheCommand = [&] {
        bin.write(s("xdg-email.go"), "");
        return Session::waitUntil([&] { return noticeSays(failed); });
    };

    // Waiting behind the file manager's alert: dropped from the queue.
    {
        QPointer<QMessageBox> fileManager = send();
        ASSERT_TRUE(fileManager);
        passTheWait();
        ASSERT_TRUE(Session::waitUntil([&] { return noticeSays(mayLeaveOut); }));
        ASSERT_TRUE(failTheCommand());
        ASSERT_TRUE(dismiss(fileManager));
        QPointer<QMessageBox> box = alertSaying(failed);
        ASSERT_TRUE(box) << shownText();
        EXPECT_TRUE(box->text().contains(report)) << box->text().toStdString();
        ASSERT_TRUE(dismiss(box));
        Session::settle();
        EXPECT_FALSE(p.window()->findChild<QMessageBox*>(s("alertBox")));
    }
    // On screen: closed without the user's click, the failure shown instead.
    {
        ASSERT_TRUE(dismiss(send()));
        passTheWait();
        QPointer<QMessageBox> opened = alertSaying(mayLeaveOut);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(failTheCommand());
        ASSERT_TRUE(Session::waitUntil([&] { return !opened; })) << shownText();
        QPointer<QMessageBox> box = alertSaying(failed);
        ASSERT_TRUE(box) << shownText();
        EXPECT_TRUE(box->text().contains(report)) << box->text().toStdString();
        ASSERT_TRUE(dismiss(box));
    }
    // Already read and closed: the failure comes when the command fails.
    {
        ASSERT_TRUE(dismiss(send()));
        passTheWait();
        ASSERT_TRUE(dismiss(alertSaying(mayLeaveOut)));
        ASSERT_TRUE(failTheCommand());
        ASSERT_TRUE(dismiss(alertSaying(failed))) << shownText();
    }
}

TEST_F(SheetKeysSession, RemoveDialogCancelsWithReturnAndEscape)
{
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    ASSERT_TRUE(startWithWindow());
    auto* list = p.window()->findChild<QListWidget*>(s("folderList"));
    ASSERT_TRUE(Session::waitUntil([&] { return list && list->count() == 1 && list->isVisible(); }));
    const auto dialog = [&]() -> QWidget* { return p.window()->findChild<QMessageBox*>(s("removeFolderDialog")); };
    const auto ask = [&]() -> ::testing::AssertionResult {
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentRow(0);
        if (!Session::waitUntil([&] { return list->hasFocus() && p.model().selectedFolder(); }))
            return ::testing::AssertionFailure() << "the list has no keys or no folder is chosen";
        Session::pressKey("Delete");
        if (!active(dialog))
            return ::testing::AssertionFailure() << "the dialog did not open: " << bool(dialog());
        if (!Session::waitUntil([] { return focusName() == s("cancelButton"); }))
            return ::testing::AssertionFailure() << "the keys are on " << qPrintable(focusName());
        return ::testing::AssertionSuccess();
    };

    ASSERT_TRUE(ask());
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !dialog(); }));
    ASSERT_TRUE(ask());
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !dialog(); }));
    Session::settle();
    EXPECT_EQ(p.model().folders().size(), 1);
    EXPECT_FALSE(folder->isDeleted());

    // Tab reaches Remove Folder; Space on it removes.
    ASSERT_TRUE(ask());
    for (int i = 0; i < 4 && focusName() != s("removeFolderButton"); ++i)
        tab();
    ASSERT_EQ(focusName(), s("removeFolderButton"));
    Session::pressKey("space");
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().folders().isEmpty(); }));
}

// A folder row's Sort Now… and Pause are reached by Tab from the list and
// shown while the keys are there, with the pointer nowhere near; only the
// current row's controls take a Tab.
TEST_F(SheetKeysSession, FolderRowButtonsFromTheKeyboard)
{
    Store::WatchedFolder* first = p.addFolder(s("Downloads"), false);
    Store::WatchedFolder* second = p.addFolder(s("Desktop"), false);
    ASSERT_TRUE(startWithWindow());
    auto* page = p.window()->findChild<Ui::FoldersPage*>(s("foldersPage"));
    auto* list = p.window()->findChild<QListWidget*>(s("folderList"));
    ASSERT_TRUE(Session::waitUntil([&] { return list && list->count() == 2 && list->isVisible(); }));
    // The pointer over the sidebar, far from every row.
    QCursor::setPos(p.window()->mapToGlobal(QPoint(40, p.window()->height() - 60)));
    Session::settle();
    ASSERT_FALSE(page->row(0)->hoverButtonsShown());
    ASSERT_FALSE(page->row(1)->hoverButtonsShown());

    p.window()->findChild<QWidget*>(s("addFolderButton"))->setFocus(Qt::TabFocusReason);
    tab();
    ASSERT_TRUE(list->hasFocus());
    ASSERT_EQ(list->currentRow(), 0);
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        tab();
        QWidget* focus = QApplication::focusWidget();
        order << focusName();
        if (focus && page->row(0)->isAncestorOf(focus)) {
            EXPECT_TRUE(page->row(0)->hoverButtonsShown()) << qPrintable(focusName());
        }
    }
    EXPECT_EQ(order.join(u' '), s("sortNowButton pauseButton delayCombo sidebarList"));
    EXPECT_FALSE(page->row(1)->hoverButtonsShown());

    // Down chooses the next folder: its buttons show and take the Tabs.
    list->setFocus(Qt::TabFocusReason);
    Session::pressKey("Down");
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().selectedFolder() == second->id(); }));
    EXPECT_TRUE(page->row(1)->hoverButtonsShown());
    EXPECT_FALSE(page->row(0)->hoverButtonsShown());
    tab();
    tab();
    ASSERT_EQ(focusName(), s("pauseButton"));
    EXPECT_TRUE(page->row(1)->isAncestorOf(QApplication::focusWidget()));
    Session::pressKey("space");
    EXPECT_TRUE(Session::waitUntil([&] { return second->isPaused(); }));
    EXPECT_FALSE(first->isPaused());
}

// Each first-run step: Tab goes round every control it shows, in reading order.
TEST(FirstRunKeysSession, TabGoesThroughEveryStepInReadingOrder)
{
    TW_REQUIRE_SESSION();
    Session::ProgramFixture p(true);
    Shell::OnboardingFlow& flow = p.model().onboarding();
    QPushButton* main = p.startFirstRunWithWindow();
    ASSERT_TRUE(main);
    for (Shell::OnboardingStep step : Shell::allOnboardingSteps()) {
        SCOPED_TRACE(Shell::rawValue(step));
        flow.setStep(step);
        ASSERT_TRUE(Session::waitUntil([&] { return !flow.previewing() && main->isVisible() && main->isEnabled(); }));
        Session::settle();
        QWidget* view = p.window()->findChild<QWidget*>(s("onboardingPage"));
        ASSERT_TRUE(view);
        main->setFocus(Qt::TabFocusReason);
        const QList<QWidget*> stops = tabCycle();
        EXPECT_TRUE(inReadingOrder(stops));
        for (QWidget* control : controls(view))
            EXPECT_TRUE(stops.contains(control)) << qPrintable(control->objectName()) << " is not reached: "
                                                 << qPrintable(names(stops).join(u' '));
    }
}

} // namespace
