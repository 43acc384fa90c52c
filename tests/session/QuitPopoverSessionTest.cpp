// The popover's "Quit Tidewren" with a new rule being written in the rule
// editor: the quit asks "Discard this rule?" as Cancel does. "Discard Rule"
// ends the program at once, the rule never stored; "Keep Editing" ends the
// quit alone: the program runs on with the draft as it was, and sorts; a
// later quit asks again, and a later Cancel that lets the draft go closes the
// sheet alone.

#include "app/rules/RuleEditor.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/NotesProgram.h"
#include "tests/session/Session.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Counts the quits that reach the application.
class QuitsSeen : public QObject {
public:
    QuitsSeen() { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The code of the application's event loop when the steps run in it got to
// their end without a quit.
constexpr int kRanOn = 7;

// Runs `steps` in the application's own event loop, where a quit ends the
// loop as it ends the program (outside it a quit does nothing at all). The
// loop's code: kRanOn, or the quit's.
int runInEventLoop(const std::function<void()>& steps)
{
    QuitsSeen quits;
    QTimer::singleShot(0, qApp, [&] {
        steps();
        if (quits.count == 0)
            QCoreApplication::exit(kRanOn);
    });
    return QCoreApplication::exec();
}

class QuitPopoverSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        TW_REQUIRE_SESSION();
        ASSERT_TRUE(Session::startTray()) << "trayer did not start";
        // Downloads, watched with a rule for notes, in the store the program starts on.
        downloads = home.makeFolder(s("Downloads"));
        notes = home.filePath(s("Notes"));
        storePath = home.filePath(s("Lumkett/Lumkett.store"));
        ASSERT_TRUE(Session::makeNotesStore(storePath, downloads, notes));
    }
    void TearDown() override { Session::stopTray(); }

    // A new note lands and is sorted as the engine's time passes.
    bool sorts(Session::ProgramFixture& p, const QString& name)
    {
        home.write(s("Downloads/") + name, "a note");
        return Session::waitUntil([&] {
            p.clock.advance(std::chrono::seconds(1));
            return QFileInfo::exists(notes + QLatin1Char('/') + name);
        });
    }

    // The rule editor for a new rule, with a name typed, and the popover's
    // Quit pressed: the question it asks, null when none came.
    QMessageBox* quitWithNewRule(Session::ProgramFixture& p, QPointer<Ui::RuleEditor>& editor)
    {
        p.start();
        p.model().newRule();
        if (!Session::waitUntil([&] {
                editor = p.window()->findChild<Ui::RuleEditor*>();
                return editor && Session::isActive(editor);
            }))
            return nullptr;
        // A click in the name field, given again until the field has the
        // keys: the window manager may still be placing the sheet.
        auto* name = editor->findChild<QLineEdit*>(s("nameEdit"));
        if (!name || !Session::waitUntil([&] {
                Session::click(name);
                return Session::waitUntil([&] { return name->hasFocus(); }, 1000);
            }))
            return nullptr;
        Session::typeText(s("Memo"));
        if (editor->draft().name != s("Memo"))
            return nullptr;
        return quitFromPopover(p, editor);
    }

    // The popover's Quit pressed: the question the editor asks, null when none came.
    static QMessageBox* quitFromPopover(Session::ProgramFixture& p, const QPointer<Ui::RuleEditor>& editor)
    {
        if (!p.openPopoverFromTray())
            return nullptr;
        if (!Session::clickNamed(p.popover(), s("quitTidewrenButton")))
            return nullptr;
        return question(editor);
    }

    // The discard question of the editor, once it is up and takes the keys.
    static QMessageBox* question(const QPointer<Ui::RuleEditor>& editor)
    {
        QMessageBox* shown = nullptr;
        Session::waitUntil([&] {
            shown = editor ? editor->discardDialog() : nullptr;
            return shown && Session::isActive(shown);
        });
        return shown;
    }

    // "Keep Editing" pressed: true once the question is gone and the sheet
    // takes the keys again.
    static bool keepEditing(QMessageBox* question, const QPointer<Ui::RuleEditor>& editor)
    {
        return Session::clickNamed(question, s("keepEditingButton"))
            && Session::waitUntil([&] { return editor && !editor->discardDialog() && Session::isActive(editor); });
    }

    TestSupport::TempDir home;
    QString downloads;
    QString notes;
    QString storePath;
};

TEST_F(QuitPopoverSession, KeepEditingEndsTheQuitAloneAndTheProgramRunsOn)
{
    Session::ProgramFixture p(false, storePath);
    ASSERT_TRUE(sorts(p, s("before.txt")));
    QPointer<Ui::RuleEditor> editor;
    QMessageBox* asked = quitWithNewRule(p, editor);
    ASSERT_TRUE(asked) << p.problem.toStdString() << Session::focusReport().toStdString();
    EXPECT_EQ(asked->text(), s("Discard this rule?"));
    Session::picture(s("quit-popover-question"));

    const int ended = runInEventLoop([&] {
        ASSERT_TRUE(keepEditing(asked, editor)) << Session::focusReport().toStdString();
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->draft().name, s("Memo"));
        EXPECT_TRUE(sorts(p, s("after.txt")));

        QMessageBox* again = quitFromPopover(p, editor);
        ASSERT_TRUE(again) << "a second quit did not ask: " << p.problem.toStdString();
        ASSERT_TRUE(keepEditing(again, editor)) << Session::focusReport().toStdString();

        // The draft let go through Cancel closes the sheet, and nothing else.
        ASSERT_TRUE(Session::clickNamed(editor, s("cancelButton")));
        QMessageBox* discarding = question(editor);
        ASSERT_TRUE(discarding) << Session::focusReport().toStdString();
        ASSERT_TRUE(Session::clickNamed(discarding, s("discardRuleButton")));
        ASSERT_TRUE(Session::waitUntil([&] { return !editor || !editor->isVisible(); }));
        EXPECT_TRUE(sorts(p, s("later.txt")));
    });
    EXPECT_EQ(ended, kRanOn) << "the program quit";
    EXPECT_EQ(p.store().fetch<Store::Rule>().size(), 1) << "the discarded rule was stored";
}

TEST_F(QuitPopoverSession, DiscardRuleEndsTheProgramAtOnce)
{
    QElapsedTimer quitting;
    {
        std::optional<Session::ProgramFixture> p;
        p.emplace(false, storePath);
        QPointer<Ui::RuleEditor> editor;
        QMessageBox* question = quitWithNewRule(*p, editor);
        ASSERT_TRUE(question) << p->problem.toStdString() << Session::focusReport().toStdString();
        QPushButton* discard = question->findChild<QPushButton*>(s("discardRuleButton"));
        ASSERT_TRUE(discard);

        // The program's own event loop ends with the quit.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        stuck.start(20000);
        QTimer::singleShot(0, qApp, [&] {
            quitting.start();
            Session::click(discard);
        });
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the program still ran 20 s after Discard Rule";
        EXPECT_FALSE(editor && editor->isVisible());
    }
    EXPECT_LT(quitting.elapsed(), 3000);
    auto reopened = Store::Context::open(storePath);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(reopened.value()->fetch<Store::Rule>().size(), 1) << "the discarded rule was stored";
}

} // namespace
