// The main window from the keyboard in a real X session: Find in History,
// the sheets' Tab, Escape and Return, and Tab through the Unsorted page in
// reading order.

#include "app/sort/SortEngine.h"
#include "app/rules/RuleEditor.h"
#include "app/rules/RuleSheets.h"
#include "app/suggestions/MagicRulesSheet.h"
#include "app/window/QuickLook.h"
#include "app/window/SortExistingSheet.h"
#include "app/window/UnsortedPage.h"
#include "app/window/UnsortedState.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTreeView>
#include <QAbstractScrollArea>

#include <functional>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class WindowKeysSession : public ::testing::Test {
protected:
    void SetUp() override { TW_REQUIRE_SESSION(); }

    ::testing::AssertionResult startWithWindow() { return p.startWithWindow(); }

    // A watched folder with a rule that moves its PDFs into its "Documents" subfolder.
    Store::WatchedFolder* folderWithPdfRule(const QString& name)
    {
        Store::WatchedFolder* folder = p.addFolder(name, false);
        auto* rule = new Store::Rule(s("Documents"), folder, folder->path() + s("/Documents"));
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, s("pdf") } });
        p.store().insert(rule);
        p.store().save();
        return folder;
    }

    // The window started on the Unsorted page with its surveys loaded, once
    // `group`'s header shows; null when it never does.
    Ui::UnsortedPage* showUnsorted(const QString& group)
    {
        p.model().setSidebar(Store::SidebarItem::unsorted);
        if (!startWithWindow())
            return nullptr;
        p.model().loadUnsortedSurveys();
        auto* page = p.window()->findChild<Ui::UnsortedPage*>(s("unsortedPage"));
        if (!page || !Session::waitUntil([&] { return page->groupHeader(group) != nullptr; }))
            return nullptr;
        return page;
    }

    QString focusName() const
    {
        const QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }

    Session::ProgramFixture p;
};

TEST_F(WindowKeysSession, FindInHistoryPutsTheKeysInItsSearch)
{
    ASSERT_TRUE(startWithWindow());
    Session::pressKey("f", false, true);
    // The History page is made when it is first shown.
    QLineEdit* search = nullptr;
    ASSERT_TRUE(Session::waitUntil([&] {
        search = p.window()->findChild<QLineEdit*>(s("searchField"));
        return search && QApplication::focusWidget() == search;
    }));
    EXPECT_EQ(p.window()->currentPage(), s("history"));
    Session::typeText(s("inv"));
    EXPECT_TRUE(Session::waitUntil([&] { return search->text() == s("inv"); }));
}

TEST_F(WindowKeysSession, SortSheetEscapeCancelsAndReturnPressesOneButton)
{
    Store::WatchedFolder* folder = folderWithPdfRule(s("Downloads"));
    const QString pdf = p.dir.write(s("Downloads/a.pdf"), "pdf");
    ASSERT_TRUE(startWithWindow());
    auto sheet = [&] {
        return qobject_cast<Ui::SortExistingSheet*>(p.window()->sheet(Ui::MainWindow::Sheet::sortExisting));
    };
    auto openSheet = [&] {
        p.model().setSortExistingFolder(folder);
        if (!Session::waitUntil([&] {
                return Session::isActive(sheet()) && sheet()->planned();
            }))
            return false;
        // The sheet opens with no control focused: its hook clears the focus
        // once the window manager has made it active.
        Session::settle();
        return Session::waitUntil([] { return QApplication::focusWidget() == nullptr; });
    };

    ASSERT_TRUE(openSheet());
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().sortExistingFolder() == nullptr; }));
    EXPECT_TRUE(QFile::exists(pdf));

    // Tab to Cancel: Return presses Cancel, and only Cancel.
    ASSERT_TRUE(openSheet());
    for (int i = 0; i < 4 && focusName() != s("cancelButton"); ++i) {
        Session::pressKey("Tab");
        Session::settle();
    }
    ASSERT_EQ(focusName(), s("cancelButton"));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().sortExistingFolder() == nullptr; }));
    Session::settle();
    EXPECT_TRUE(QFile::exists(pdf)) << "Return on Cancel sorted nothing";

    // With no button focused, Return sorts.
    ASSERT_TRUE(openSheet());
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().sortExistingFolder() == nullptr; }));
    EXPECT_TRUE(Session::waitUntil([&] { return QFile::exists(folder->path() + s("/Documents/a.pdf")); }));
}

// A sheet opens with no control focused (its hook clears the focus once the
// window manager has made it active); the first Tab reaches its first field.
bool opensWithoutFocus(const std::function<QWidget*()>& sheet)
{
    if (!Session::waitUntil([&] {
            QWidget* open = sheet();
            return Session::isActive(open);
        }))
        return false;
    Session::settle();
    return Session::waitUntil([] { return QApplication::focusWidget() == nullptr; });
}

TEST_F(WindowKeysSession, RuleEditorTabEscapeAndReturn)
{
    Store::WatchedFolder* folder = folderWithPdfRule(s("Downloads"));
    Store::Rule* rule = folder->sortedRules().constFirst();
    ASSERT_TRUE(startWithWindow());
    auto* sheets = p.window()->findChild<Ui::RuleSheets*>();
    const auto editor = [&]() -> QWidget* { return sheets->editor(); };
    const auto openEditor = [&] {
        p.model().editRule(*rule);
        return opensWithoutFocus(editor);
    };

    // Escape cancels: what was typed is not kept.
    ASSERT_TRUE(openEditor());
    Session::pressKey("Tab");
    ASSERT_TRUE(Session::waitUntil([&] { return focusName() == s("nameEdit"); })) << qPrintable(focusName());
    Session::typeText(s("Papers"));
    ASSERT_TRUE(Session::waitUntil([&] { return sheets->editor()->findChild<QLineEdit*>(s("nameEdit"))->text() == s("Papers"); }));
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().ruleEditor().has_value(); }));
    EXPECT_EQ(rule->name(), s("Documents"));

    // With the focus back on Cancel, Return cancels, and only cancels.
    ASSERT_TRUE(openEditor());
    Session::pressKey("Tab");
    ASSERT_TRUE(Session::waitUntil([&] { return focusName() == s("nameEdit"); }));
    Session::typeText(s("Papers"));
    for (int i = 0; i < 40 && focusName() != s("cancelButton"); ++i) {
        Session::pressKey("Tab", true);
        Session::settle();
    }
    ASSERT_EQ(focusName(), s("cancelButton"));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().ruleEditor().has_value(); }));
    Session::settle();
    EXPECT_EQ(rule->name(), s("Documents")) << "Return on Cancel saved nothing";

    // In the name field Return saves, once.
    ASSERT_TRUE(openEditor());
    Session::pressKey("Tab");
    ASSERT_TRUE(Session::waitUntil([&] { return focusName() == s("nameEdit"); }));
    Session::typeText(s("Papers"));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().ruleEditor().has_value(); }));
    EXPECT_EQ(rule->name(), s("Papers"));
    EXPECT_EQ(folder->rules().size(), 1);
}

// The rule editor opens at the height it keeps, over the window. A sheet
// that changes its height just as the window manager places it may be put in
// the screen's corner instead, its title bar off the screen.
TEST_F(WindowKeysSession, RuleEditorOpensAtItsHeightOverTheWindow)
{
    Store::WatchedFolder* folder = folderWithPdfRule(s("Downloads"));
    Store::Rule* rule = folder->sortedRules().constFirst();
    ASSERT_TRUE(startWithWindow());
    auto* sheets = p.window()->findChild<Ui::RuleSheets*>();
    struct Case {
        const char* name;
        std::function<void()> request;
    };
    const Case cases[] = {
        { "a new rule", [&] { p.model().newRule(); } },
        { "a rule edited", [&] { p.model().editRule(*rule); } },
    };
    for (const Case& c : cases) {
        c.request();
        const QPointer<QWidget> sheet = sheets->editor();
        ASSERT_TRUE(sheet && sheet->isVisible()) << c.name;
        const int mapped = sheet->height();
        ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(sheet); })) << c.name;
        Session::settle();
        EXPECT_EQ(sheet->height(), mapped) << c.name << ": the sheet changed its height once shown";
        const QRect window = Session::placeOnScreen(p.window());
        EXPECT_TRUE(window.contains(Session::placeOnScreen(sheet).center()))
            << c.name << ": the sheet is not over the window";
        Session::pressKey("Escape");
        ASSERT_TRUE(Session::waitUntil([&] { return !p.model().ruleEditor(); })) << c.name;
    }
}

// The flat buttons, About below the sidebar and "Skip setup" above the first
// run, show where the keys are, as every other control does.
TEST_F(WindowKeysSession, FlatButtonsShowTheFocus)
{
    p.addFolder(s("Downloads"), false);
    ASSERT_TRUE(startWithWindow());
    // Empty when the button named `name` looks other with the keys on it than without.
    const auto focusShows = [&](const QString& name) -> std::string {
        for (int i = 0; i < 40 && focusName() != name; ++i) {
            Session::pressKey("Tab");
            Session::settle();
        }
        QWidget* button = QApplication::focusWidget();
        if (focusName() != name)
            return "Tab does not reach it";
        const QImage focused = button->grab().toImage();
        Session::pressKey("Tab");
        if (!Session::waitUntil([&] { return QApplication::focusWidget() != button; }))
            return "Tab does not leave it";
        return button->grab().toImage() == focused ? "it looks the same with the keys on it" : "";
    };

    EXPECT_EQ(focusShows(s("aboutButton")), "");
    p.model().onboarding().restart();
    ASSERT_TRUE(Session::waitUntil([&] {
        auto* skip = p.window()->findChild<QWidget*>(s("skipSetupButton"));
        return skip && skip->isVisible();
    }));
    EXPECT_EQ(focusShows(s("skipSetupButton")), "");
}

TEST_F(WindowKeysSession, MagicRulesTabEscapeAndReturn)
{
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    ASSERT_TRUE(startWithWindow());
    const auto sheet = [&]() -> QWidget* { return p.window()->sheet(Ui::MainWindow::Sheet::magicRules); };
    const auto openSheet = [&] {
        p.model().openMagicRules(folder);
        return opensWithoutFocus(sheet);
    };
    const auto tabTo = [&](const QString& name, bool back) {
        for (int i = 0; i < 40 && focusName() != name; ++i) {
            Session::pressKey("Tab", back);
            Session::settle();
        }
        return focusName() == name;
    };

    ASSERT_TRUE(openSheet());
    Session::pressKey("Tab");
    ASSERT_TRUE(Session::waitUntil([&] { return !focusName().isEmpty(); }));
    EXPECT_EQ(focusName(), s("folderPicker")) << "the first field takes the first Tab";
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().magicRules().has_value(); }));

    // A starter ticked from the keyboard makes Add possible; Return on the
    // focused Cancel still only cancels.
    ASSERT_TRUE(openSheet());
    ASSERT_TRUE(tabTo(s("starterArchives"), false));
    Session::pressKey("space");
    ASSERT_TRUE(Session::waitUntil([&] { return sheet()->findChild<QCheckBox*>(s("starterArchives"))->isChecked(); }));
    ASSERT_TRUE(tabTo(s("cancelButton"), false));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().magicRules().has_value(); }));
    Session::settle();
    EXPECT_TRUE(folder->rules().isEmpty()) << "Return on Cancel added nothing";

    // Return elsewhere adds.
    ASSERT_TRUE(openSheet());
    ASSERT_TRUE(tabTo(s("starterArchives"), false));
    Session::pressKey("space");
    ASSERT_TRUE(Session::waitUntil([&] { return sheet()->findChild<QCheckBox*>(s("starterArchives"))->isChecked(); }));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().magicRules().has_value(); }));
    EXPECT_EQ(folder->rules().size(), 1);
}

// About chosen from the Help menu shows the About page alone, and the
// sidebar marks About, not the page that was shown before.
TEST_F(WindowKeysSession, AboutFromTheHelpMenuShowsAboutAlone)
{
    folderWithPdfRule(s("Downloads"));
    ASSERT_TRUE(startWithWindow());
    ASSERT_EQ(p.window()->currentPage(), s("folders"));
    QWidget* folders = p.window()->findChild<QWidget*>(s("foldersPage"));
    ASSERT_TRUE(Session::waitUntil([&] { return folders && folders->isVisible(); }));
    QAction* about = nullptr;
    for (QAction* action : p.window()->findChild<QMenu*>(s("helpMenu"))->actions())
        if (action->text().startsWith(s("About")))
            about = action;
    ASSERT_TRUE(about);
    // The keyboard in the sidebar, as when the window opens; the menu chosen
    // with the pointer hands the focus back to it when it closes.
    auto* list = p.window()->findChild<QListWidget*>(s("sidebarList"));
    list->setFocus(Qt::TabFocusReason);
    auto* help = p.window()->findChild<QMenu*>(s("helpMenu"));
    help->popup(p.window()->mapToGlobal(p.window()->rect().center()));
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(help); }));
    Session::settle();
    Session::click(help->mapToGlobal(help->actionGeometry(about).center()));
    ASSERT_TRUE(Session::waitUntil([&] { return p.window()->currentPage() == s("about") && !help->isVisible(); }));
    ASSERT_TRUE(Session::waitUntil([&] { return list->hasFocus(); }));
    // Tab goes round the window and back into the sidebar: still About.
    for (int i = 0; i < 4; ++i) {
        Session::pressKey("Tab");
        Session::settle();
    }
    EXPECT_EQ(p.window()->currentPage(), s("about"));
    QWidget* aboutPage = p.window()->findChild<QWidget*>(s("aboutPage"));
    ASSERT_TRUE(aboutPage);
    EXPECT_TRUE(aboutPage->isVisible());
    EXPECT_FALSE(folders->isVisible());
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(p.window()->findChild<QAbstractButton*>(s("aboutButton"))->isChecked());
    if (const QString folder = qEnvironmentVariable("TW_SESSION_SCREENSHOTS"); !folder.isEmpty())
        p.window()->grab().save(folder + s("/about-from-menu.png"));
}

// Every page from the keyboard: Tab from the sidebar goes through each
// control the page shows and back to the sidebar, stopping nowhere that
// shows no focus (a scroll area, a container).
TEST_F(WindowKeysSession, TabReachesEveryControlOfEveryPage)
{
    Store::WatchedFolder* folder = folderWithPdfRule(s("Downloads"));
    p.moved(folder, s("Invoice.pdf"), 60);
    ASSERT_TRUE(startWithWindow());
    for (const char* page : { "folders", "rules", "history", "general", "about" }) {
        SCOPED_TRACE(page);
        p.window()->showPage(s(page));
        ASSERT_TRUE(Session::waitUntil([&] { return p.window()->currentPage() == s(page); }));
        Session::settle();
        QWidget* shown = p.window()->findChild<QWidget*>(s("pageStack"));
        QWidget* sidebar = p.window()->findChild<QWidget*>(s("sidebarList"));
        sidebar->setFocus(Qt::TabFocusReason);
        QList<QWidget*> stops;
        for (int i = 0; i < 60; ++i) {
            Session::pressKey("Tab");
            Session::settle();
            QWidget* focus = QApplication::focusWidget();
            // A text with links takes a Tab for each link before the next control.
            if (focus && !stops.isEmpty() && focus == stops.last() && qobject_cast<QLabel*>(focus))
                continue;
            if (!focus || focus == sidebar || stops.contains(focus))
                break;
            stops << focus;
        }
        QStringList names;
        for (QWidget* stop : stops)
            names << QString::fromLatin1(stop->metaObject()->className()) + u':' + stop->objectName();
        ASSERT_EQ(QApplication::focusWidget(), sidebar) << "Tab comes back to the sidebar: " << qPrintable(names.join(u' '));
        for (QWidget* stop : stops) {
            EXPECT_TRUE(stop->isVisible()) << qPrintable(names.join(u' '));
            EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(stop) && !qobject_cast<QAbstractItemView*>(stop))
                << "a scroll area takes no stop: " << qPrintable(names.join(u' '));
        }
        // Each control the page shows is reached.
        for (QWidget* control : shown->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(control);
            const bool interactive = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)
                || qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractItemView*>(control)
                || (label && label->text().contains(s("<a ")));
            if (!interactive || !control->isVisibleTo(p.window()) || !control->isVisible() || !control->isEnabled())
                continue;
            // Controls inside a list's rows are reached through the list.
            bool inList = false;
            for (QWidget* up = control->parentWidget(); up && up != shown && !inList; up = up->parentWidget())
                inList = qobject_cast<QAbstractItemView*>(up) != nullptr;
            if (inList)
                continue;
            // Of a group of exclusive buttons Tab takes the one that is on;
            // the arrows go to the others.
            if (const auto* button = qobject_cast<QAbstractButton*>(control);
                button && button->group() && button->group()->exclusive() && !button->isChecked())
                continue;
            EXPECT_TRUE(stops.contains(control)) << qPrintable(QString::fromLatin1(control->metaObject()->className())
                + u':' + control->objectName()) << " not reached: " << qPrintable(names.join(u' '));
        }
    }
}

TEST_F(WindowKeysSession, TabGoesThroughTheUnsortedPageInReadingOrder)
{
    Store::WatchedFolder* folder = folderWithPdfRule(s("Downloads"));
    p.dir.write(s("Downloads/a.pdf"), "pdf");
    p.dir.write(s("Downloads/notes_1.txt"), "notes");
    const QString txt = Ui::UnsortedState::groupKey(folder->uuid(), s("txt"));
    Ui::UnsortedPage* page = showUnsorted(txt);
    ASSERT_NE(page, nullptr);

    p.window()->findChild<QWidget*>(s("refreshButton"))->setFocus(Qt::TabFocusReason);
    QStringList order { focusName() };
    for (int i = 0; i < 6; ++i) {
        Session::pressKey("Tab");
        Session::settle();
        order << focusName();
    }
    EXPECT_EQ(order, (QStringList { s("refreshButton"), s("unsortedTree"), s("sortNowButton"), s("showButton"),
                         s("leaveButton"), s("addRuleButton"), s("sidebarList") }));

    // In the list, the arrows reach the group, Right opens it, and Space
    // previews the file chosen with the arrows.
    QTreeView* tree = page->tree();
    tree->setFocus(Qt::TabFocusReason);
    tree->setCurrentIndex(page->groupIndex(txt));
    Session::pressKey("Right");
    ASSERT_TRUE(Session::waitUntil([&] { return page->isExpanded(txt); }));
    Session::pressKey("Down");
    Session::settle();
    EXPECT_EQ(tree->currentIndex().data().toString(), s("notes_1.txt"));
    Session::pressKey("space");
    EXPECT_TRUE(Session::waitUntil([&] { return Session::isMapped(page->quickLook()); }));
}

TEST_F(WindowKeysSession, TheFocusStaysOnItsGroupAcrossARefresh)
{
    Store::WatchedFolder* folder = folderWithPdfRule(s("Downloads"));
    p.dir.write(s("Downloads/notes_1.txt"), "notes");
    p.dir.write(s("Downloads/photo.png"), "png");
    const QString txt = Ui::UnsortedState::groupKey(folder->uuid(), s("txt"));
    Ui::UnsortedPage* page = showUnsorted(txt);
    ASSERT_NE(page, nullptr);

    // The txt group's Leave These has the focus; a refresh that remakes every
    // header leaves it on the same button of the same group.
    page->groupHeader(txt)->findChild<QWidget*>(s("leaveButton"))->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focusName(), s("leaveButton"));
    QPointer<QWidget> before = page->groupHeader(txt);
    p.dir.write(s("Downloads/notes_2.txt"), "notes");
    p.model().loadUnsortedSurveys();
    ASSERT_TRUE(Session::waitUntil([&] { return !before && page->groupHeader(txt); }));
    Session::settle();
    EXPECT_EQ(focusName(), s("leaveButton"));
    EXPECT_TRUE(page->groupHeader(txt)->isAncestorOf(QApplication::focusWidget()));

    // A group row chosen with the arrows stays the current row, in a list
    // that keeps the focus.
    QTreeView* tree = page->tree();
    tree->setFocus(Qt::TabFocusReason);
    tree->setCurrentIndex(page->groupIndex(txt));
    before = page->groupHeader(txt);
    p.dir.write(s("Downloads/notes_3.txt"), "notes");
    p.model().loadUnsortedSurveys();
    ASSERT_TRUE(Session::waitUntil([&] { return !before && page->groupHeader(txt); }));
    Session::settle();
    EXPECT_EQ(focusName(), s("unsortedTree"));
    EXPECT_EQ(tree->currentIndex(), page->groupIndex(txt));
}

} // namespace
