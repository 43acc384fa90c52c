// The program on a small screen (1024×600, a netbook's): the main window
// opened at a size kept from a larger screen, and every sheet, stay inside
// the screen's free area; a sheet whose content is taller scrolls it and
// keeps its buttons in reach.

#include "app/rules/RuleEditor.h"
#include "app/rules/RulePreview.h"
#include "app/rules/RuleSheets.h"
#include "app/rules/WhichRuleSheet.h"
#include "app/suggestions/MagicRulesSheet.h"
#include "app/window/SortExistingSheet.h"
#include "platform/Settings.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

using Session::describe;
using Session::frameOnScreen;
using Session::picture;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class SmallScreenSession : public ::testing::Test {
protected:
    void SetUp() override { TW_REQUIRE_SESSION(); }
    void TearDown() override { Session::stopTray(); }
};

TW_SESSION_SCREEN(SmallScreenSession, 1024, 600);

QRect freeArea(const QWidget* window)
{
    return window->screen()->availableGeometry();
}

// The window, frame and all, inside the screen's free area, with every
// button that closes it on screen where the user can press it.
::testing::AssertionResult wholeOnScreen(const QWidget* window, const QStringList& buttons)
{
    const QRect area = freeArea(window);
    const QRect frame = frameOnScreen(window);
    if (frame.isEmpty() || !area.contains(frame))
        return ::testing::AssertionFailure() << "at " << describe(frame) << " on " << describe(area);
    const QRect content = Session::placeOnScreen(window);
    for (const QString& name : buttons) {
        const auto* button = window->findChild<QAbstractButton*>(name);
        if (!button || !button->isVisible())
            return ::testing::AssertionFailure() << qPrintable(name) << " is not shown";
        const QRect place(content.topLeft() + button->mapTo(window, QPoint(0, 0)), button->size());
        if (!area.contains(place))
            return ::testing::AssertionFailure()
                << qPrintable(name) << " is at " << describe(place) << ", off " << describe(area);
    }
    return ::testing::AssertionSuccess();
}

// Waits until the window stands inside the screen and stays there for half a
// second: longer than the pause between two corrections of a sheet's place,
// so that a sheet still growing or being put back is not taken as settled.
::testing::AssertionResult staysOnScreen(const QWidget* window, const QStringList& buttons)
{
    ::testing::AssertionResult last = ::testing::AssertionFailure() << "not shown";
    QElapsedTimer whole;
    Session::waitUntil([&] {
        last = wholeOnScreen(window, buttons);
        if (!last) {
            whole.invalidate();
            return false;
        }
        if (!whole.isValid())
            whole.start();
        Session::settle();
        return whole.elapsed() >= 500;
    }, 15000);
    return last;
}

// A form that cannot show all of itself scrolls to what it holds.
::testing::AssertionResult scrollsTo(QScrollArea* scroll, QWidget* inside)
{
    scroll->ensureWidgetVisible(inside, 0, 0);
    Session::settle();
    const QRect shown(inside->mapTo(scroll->viewport(), QPoint(0, 0)), inside->size());
    if (scroll->viewport()->rect().contains(shown))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << qPrintable(inside->objectName()) << " is at " << describe(shown)
                                         << " in a view of " << describe(scroll->viewport()->rect());
}

// The frame a larger screen kept: 920 by 600 at 200,120.
QString keptFrame()
{
    QMainWindow larger;
    larger.setGeometry(200, 120, 920, 600);
    return QString::fromLatin1(larger.saveGeometry().toBase64());
}

// Opens the window, at the kept frame when there is one, and checks it.
void opensInside(const char* name, const QString& pictureName, const std::optional<QString>& frame)
{
    Session::ProgramFixture p;
    p.addFolder(s("Downloads"));
    if (frame)
        p.program.settings().setString(s("window.frame"), *frame);
    ASSERT_TRUE(p.startWithWindow()) << name;
    EXPECT_TRUE(staysOnScreen(p.window(), {})) << name;
    picture(pictureName);
    p.window()->close();
    Session::settle();
}

// The window as it opens at the size it kept on a larger screen, and at its
// usual size: each is taller than this screen's free area with its frame.
TEST_F(SmallScreenSession, TheWindowOpensInsideTheScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1024, 600));
    opensInside("at the kept size", s("small-screen-window-kept"), keptFrame());
    opensInside("at the usual size", s("small-screen-window-usual"), std::nullopt);
}

// The same under a panel along the top, which takes from the free area.
TEST_F(SmallScreenSession, TheWindowOpensInsideTheScreenUnderAPanel)
{
    ASSERT_TRUE(Session::startTray());
    opensInside("at the kept size under a panel", s("small-screen-window-panel"), keptFrame());
}

// Each sheet, at its tallest: the rule editor with a second condition and a
// preview, the rule tester with its verdicts, Magic Rules with its
// suggestions, the sort sheet with its plan and an alert.
TEST_F(SmallScreenSession, EverySheetStaysInsideTheScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1024, 600));
    ASSERT_TRUE(Session::startTray());
    Session::ProgramFixture p;
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    for (const char* name : { "Archives", "Movies", "Pictures", "Documents", "Invoices", "Receipts" }) {
        auto* rule = new Store::Rule(s(name), folder, folder->path() + s("/") + s(name));
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, s(name).left(3).toLower() } });
        p.store().insert(rule);
    }
    p.store().save();
    for (int index = 0; index < 40; ++index) {
        p.dir.write(s("Downloads/archive %1.arc").arg(index), "arc");
        p.dir.write(s("Downloads/scan %1.pdf").arg(index), "%PDF-1.4");
        p.dir.write(s("Downloads/song %1.mp3").arg(index), "ID3");
    }
    const QString tested = p.dir.write(s("Downloads/note with a long name that no rule takes.txt"), "txt");
    ASSERT_TRUE(p.startWithWindow());
    const QRect area = freeArea(p.window());
    ASSERT_LT(area.height(), 600) << "the panel takes no room";

    {
        // A new rule with one more condition, then previewed.
        p.model().newRule();
        const QPointer<Ui::RuleEditor> editor = p.window()->findChild<Ui::RuleSheets*>()->editor();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(editor); }));
        editor->addCondition();
        EXPECT_TRUE(staysOnScreen(editor, { s("saveButton"), s("cancelButton") })) << "the rule editor";
        // The form scrolls to Preview, below what the screen leaves room for.
        auto* scroll = editor->findChild<QScrollArea*>(s("ruleEditorScroll"));
        auto* previewButton = editor->findChild<QPushButton*>(s("previewButton"));
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the rule editor shows all, yet cannot";
        ASSERT_TRUE(scrollsTo(scroll, previewButton));
        Session::click(previewButton);
        ASSERT_TRUE(Session::waitUntil([&] { return editor->preview()->preview().has_value(); }));
        EXPECT_TRUE(staysOnScreen(editor, { s("saveButton"), s("cancelButton") })) << "the rule editor, previewed";
        EXPECT_TRUE(scrollsTo(scroll, editor->findChild<QWidget*>(s("previewSection"))));
        picture(s("small-screen-rule-editor"));
        Session::pressKey("Escape");
        ASSERT_TRUE(Session::waitUntil([&] { return editor->discardDialog() != nullptr; }));
        EXPECT_TRUE(staysOnScreen(editor->discardDialog(), { s("discardRuleButton"), s("keepEditingButton") }));
        Session::clickNamed(editor->discardDialog(), s("discardRuleButton"));
        ASSERT_TRUE(Session::waitUntil([&] { return !editor; }));
        Session::settle();
    }
    {
        p.model().setWhichRule(Shell::WhichRuleRequest { QUuid::createUuid(), tested });
        const QPointer<Ui::WhichRuleSheet> tester = p.window()->findChild<Ui::RuleSheets*>()->tester();
        ASSERT_TRUE(tester);
        ASSERT_TRUE(Session::waitUntil([&] { return tester->result().has_value() && Session::isMapped(tester); }));
        EXPECT_TRUE(staysOnScreen(tester, { s("doneButton") })) << "the rule tester";
        picture(s("small-screen-rule-tester"));
        Session::pressKey("Escape");
        ASSERT_TRUE(Session::waitUntil([&] { return !tester; }));
        Session::settle();
    }
    {
        p.model().openMagicRules(folder);
        QPointer<Ui::MagicRulesSheet> magic;
        ASSERT_TRUE(Session::waitUntil([&] {
            magic = qobject_cast<Ui::MagicRulesSheet*>(p.window()->sheet(Ui::MainWindow::Sheet::magicRules));
            return magic && Session::isActive(magic);
        }));
        magic->suggest();
        ASSERT_TRUE(Session::waitUntil([&] { return magic->suggestions().has_value() && !magic->isThinking(); }));
        EXPECT_TRUE(staysOnScreen(magic, { s("addButton"), s("cancelButton") })) << "Magic Rules";
        picture(s("small-screen-magic-rules"));
        Session::pressKey("Escape");
        ASSERT_TRUE(Session::waitUntil([&] { return !magic; }));
        Session::settle();
    }
    {
        p.model().setSortExistingFolder(folder);
        QPointer<Ui::SortExistingSheet> sort;
        ASSERT_TRUE(Session::waitUntil([&] {
            sort = qobject_cast<Ui::SortExistingSheet*>(p.window()->sheet(Ui::MainWindow::Sheet::sortExisting));
            return sort && sort->planned().has_value() && Session::isMapped(sort);
        }));
        EXPECT_TRUE(staysOnScreen(sort, { s("sortButton"), s("cancelButton") })) << "the sort sheet";
        picture(s("small-screen-sort"));
        Session::pressKey("Escape");
        ASSERT_TRUE(Session::waitUntil([&] { return !sort; }));
        Session::settle();
    }
    {
        p.model().setNotice(s("Tidewren can’t find “gone.pdf”."));
        QPointer<QWidget> alert;
        ASSERT_TRUE(Session::waitUntil([&] {
            alert = p.window()->findChild<QWidget*>(s("alertBox"));
            return alert && Session::isMapped(alert);
        }));
        EXPECT_TRUE(staysOnScreen(alert, {})) << "the alert";
        Session::pressKey("Escape");
        ASSERT_TRUE(Session::waitUntil([&] { return !alert || !alert->isVisible(); }));
    }
}

} // namespace
