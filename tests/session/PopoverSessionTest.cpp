// The tray item and its popover in a real X session: a window manager that
// activates and deactivates windows, a tray host, real clicks and keys.

#include "tests/session/ItemHost.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QLineEdit>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class PopoverSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        TW_REQUIRE_SESSION();
        ASSERT_TRUE(Session::startTray()) << "trayer did not start";
    }
    void TearDown() override { Session::stopTray(); }
};

TEST_F(PopoverSession, TrayItemOpensThePopover)
{
    Session::ProgramFixture p;
    p.moved(p.addFolder(s("Downloads")), s("invoice.pdf"));
    p.start();
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    EXPECT_TRUE(Session::waitUntil([&] { return Session::hasXFocus(p.popover()); }));
    EXPECT_FALSE(Session::isMapped(p.window()));
    Session::pressKey("Escape");
    EXPECT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.popover()); }));

    // Open again at once; a click into another window takes the activation away and closes it.
    // The window manager activates the window once mapped: that must be over
    // before the popover opens, or it takes the activation from the popover.
    p.window()->show();
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(p.window()); }));
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    Session::click(p.window()->geometry().bottomLeft() + QPoint(40, -40));
    EXPECT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.popover()); }));
    EXPECT_TRUE(Session::waitUntil([&] { return Session::hasXFocus(p.window()); }));
}

// Whether the popover shows the widget named `name` (mapped, on screen).
bool shows(const Session::ProgramFixture& p, const char* name)
{
    for (const QWidget* widget : p.popover()->findChildren<QWidget*>(QString::fromUtf8(name))) {
        if (widget->isVisible())
            return true;
    }
    return false;
}

TEST_F(PopoverSession, StaysOpenThroughTabsUndoAndRedo)
{
    Session::ProgramFixture p;
    Store::WatchedFolder* downloads = p.addFolder(s("Downloads"));
    p.moved(downloads, s("old.pdf"), 600);
    Store::MoveRecord* newest = p.moved(downloads, s("invoice.pdf"));
    p.skipped(downloads, s("poster.psd"));
    p.start();
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    const auto open = [&] { return Session::isMapped(p.popover()); };

    ASSERT_TRUE(Session::clickNamed(p.popover(), s("skippedTabButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return shows(p, "compactReceipt") && shows(p, "skipRow"); }));
    EXPECT_TRUE(open());
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("movedTabButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return shows(p, "receiptCard"); }));
    EXPECT_TRUE(open());

    ASSERT_TRUE(Session::clickNamed(p.popover(), s("undoButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return shows(p, "putBackRow"); }));
    EXPECT_EQ(newest->statusRaw(), s("undone"));
    EXPECT_TRUE(open());

    ASSERT_TRUE(Session::clickNamed(p.popover(), s("redoButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return !shows(p, "putBackRow") && shows(p, "receiptCard"); }));
    EXPECT_TRUE(open());
    EXPECT_TRUE(Session::hasXFocus(p.popover()));
}

TEST_F(PopoverSession, ASaveChangesTheOpenPopoverInPlace)
{
    Session::ProgramFixture p;
    Store::WatchedFolder* downloads = p.addFolder(s("Downloads"));
    p.moved(downloads, s("old.pdf"), 600);
    p.start();
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    QWidget* header = p.popover()->findChild<QWidget*>(s("popoverHeader"));
    ASSERT_TRUE(header);

    // A file sorted in the background while the user looks.
    p.moved(downloads, s("new.pdf"));
    ASSERT_TRUE(Session::waitUntil([&] {
        auto* card = p.popover()->findChild<QWidget*>(s("receiptCard"));
        return card && card->accessibleName().contains(s("new.pdf"));
    }));
    EXPECT_TRUE(Session::isMapped(p.popover()));
    EXPECT_TRUE(Session::hasXFocus(p.popover()));
    // Sections are changed, not made again.
    EXPECT_EQ(p.popover()->findChild<QWidget*>(s("popoverHeader")), header);
}

TEST_F(PopoverSession, RuleCardKeepsFocusAndTextAcrossASave)
{
    Session::ProgramFixture p;
    Store::WatchedFolder* downloads = p.addFolder(s("Downloads"));
    p.skipped(downloads, s("poster.psd"));
    p.model().setPopoverTab(Shell::PopoverTab::skipped);
    p.start();
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("makeRuleButton")));
    QLineEdit* name = nullptr;
    ASSERT_TRUE(Session::waitUntil([&] {
        name = p.popover()->findChild<QLineEdit*>(s("ruleNameField"));
        return name && name->hasFocus();
    }));
    // The proposed name is selected: typing replaces it.
    EXPECT_EQ(name->selectedText(), name->text());
    Session::typeText(s("Post"));
    ASSERT_TRUE(Session::waitUntil([&] { return name->text() == s("Post"); }));

    // A download finishes meanwhile.
    p.moved(downloads, s("invoice.pdf"));
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().counts().sortedThisWeek == 1; }));
    Session::settle();
    Session::typeText(s("ers"));
    ASSERT_TRUE(Session::waitUntil([&] {
        auto* field = p.popover()->findChild<QLineEdit*>(s("ruleNameField"));
        return field && field->text() == s("Posters");
    })) << p.popover()->findChild<QLineEdit*>(s("ruleNameField"))->text().toStdString();
    EXPECT_TRUE(Session::isMapped(p.popover()));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().popoverDraftRow().has_value(); }));
    bool saved = false;
    for (Store::Rule* rule : p.store().fetch<Store::Rule>())
        saved = saved || rule->name() == s("Posters");
    EXPECT_TRUE(saved);
}

// The modal chooser once it is shown and active (keys sent before reach the
// window behind it, which the chooser blocks); null when none comes.
QWidget* openChooser()
{
    QWidget* chooser = nullptr;
    Session::waitUntil([&] {
        chooser = QApplication::activeModalWidget();
        return Session::isActive(chooser);
    });
    return Session::isActive(chooser) ? chooser : nullptr;
}

TEST_F(PopoverSession, ASaveWhileTheCardsChooserIsOpen)
{
    Session::ProgramFixture p;
    Store::WatchedFolder* downloads = p.addFolder(s("Downloads"));
    p.skipped(downloads, s("poster.psd"));
    const QString target = p.dir.makeFolder(s("Design"));
    p.model().setPopoverTab(Shell::PopoverTab::skipped);
    p.start();
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("makeRuleButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return p.popover()->findChild<QWidget*>(s("destinationButton")); }));

    bool chooserSeen = false;
    bool popoverOpenBehindIt = false;
    p.dialogs.realChooser = true;
    p.dialogs.whileOpen = [&] {
        QWidget* chooser = openChooser();
        if (!chooser)
            return;
        chooserSeen = true;
        // A download finishes while the chooser is up.
        p.moved(downloads, s("invoice.pdf"));
        Session::waitUntil([&] { return p.model().counts().sortedThisWeek == 1; });
        Session::settle();
        popoverOpenBehindIt = Session::isMapped(p.popover());
        auto* field = chooser->findChild<QLineEdit*>(s("fileNameEdit"));
        if (field) {
            field->setFocus();
            field->selectAll();
        }
        Session::typeText(target);
        Session::pressKey("Return");
    };
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("destinationButton")));
    ASSERT_TRUE(Session::waitUntil([&] {
        auto* button = p.popover()->findChild<QAbstractButton*>(s("destinationButton"));
        return button && button->text().endsWith(s("Design"));
    }));
    EXPECT_TRUE(chooserSeen);
    EXPECT_TRUE(popoverOpenBehindIt);
    // The popover is there, active, when the chooser closes.
    EXPECT_TRUE(Session::waitUntil([&] { return Session::hasXFocus(p.popover()); }))
        << "the popover is " << (Session::isMapped(p.popover()) ? "mapped" : "not mapped") << "; "
        << Session::focusReport().toStdString();
}

TEST_F(PopoverSession, MoveOnceChooserKeepsThePopover)
{
    Session::ProgramFixture p;
    Store::WatchedFolder* downloads = p.addFolder(s("Downloads"));
    p.skipped(downloads, s("notes.xyz"));
    p.model().setPopoverTab(Shell::PopoverTab::skipped);
    p.start();
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    bool popoverOpenBehindIt = false;
    bool chooserClosed = false;
    p.dialogs.realChooser = true;
    p.dialogs.whileOpen = [&] {
        QWidget* chooser = openChooser();
        if (!chooser)
            return;
        popoverOpenBehindIt = Session::isMapped(p.popover());
        Session::pressKey("Escape");
        chooserClosed = Session::waitUntil([&] { return !QApplication::activeModalWidget(); });
    };
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("moveOnceButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return chooserClosed; }));
    EXPECT_TRUE(popoverOpenBehindIt);
    EXPECT_TRUE(Session::waitUntil([&] { return Session::hasXFocus(p.popover()); }))
        << "the popover is " << (Session::isMapped(p.popover()) ? "mapped" : "not mapped") << "; "
        << Session::focusReport().toStdString();
}

// The lightest of the pixels in the middle of `place` on screen.
int lightestNear(const QRect& place)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, place.center().x() - 2, place.center().y() - 2, 5, 5).toImage();
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            lightest = std::max(lightest, image.pixelColor(x, y).lightness());
    }
    return lightest;
}

TEST_F(PopoverSession, TrayItemStandsOutOnADarkPanel)
{
    // A light desktop with a dark panel, as many desktops come.
    Session::ProgramFixture p;
    p.addFolder(s("Downloads"), false);
    p.start();
    ASSERT_FALSE(p.appearance()->isDark());
    ASSERT_TRUE(Session::waitUntil([&] { return p.trayItemShown(); }));
    EXPECT_TRUE(Session::waitUntil([&] { return lightestNear(p.trayItemPlace()) > 160; }))
        << "the wren is drawn dark on the dark panel";
}

// Whether `a` comes before `b` as one reads: higher up, or on the same line
// further left.
bool readsBefore(const QWidget* a, const QWidget* b)
{
    const QPoint p = a->mapToGlobal(a->rect().center());
    const QPoint q = b->mapToGlobal(b->rect().center());
    return p.y() < q.y() - 4 || (std::abs(p.y() - q.y()) <= 4 && p.x() < q.x());
}

// The stops Tab makes in the popover, from the focused one until it comes
// round, turned to start at the one highest up.
QList<QWidget*> tabCycle()
{
    QList<QWidget*> stops { QApplication::focusWidget() };
    for (int i = 0; i < 60; ++i) {
        QWidget* before = QApplication::focusWidget();
        Session::pressKey("Tab");
        Session::waitUntil([&] { return QApplication::focusWidget() != before; }, 5000);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == stops.first())
            break;
        stops << now;
    }
    const auto top = std::min_element(stops.cbegin(), stops.cend(), [](const QWidget* a, const QWidget* b) {
        return readsBefore(a, b);
    });
    std::rotate(stops.begin(), stops.begin() + (top - stops.cbegin()), stops.end());
    return stops;
}

// The first stop that comes before the one ahead of it as the popover
// reads (higher up, or on the same line further left); empty when none does.
QString outOfReadingOrder(const QList<QWidget*>& stops)
{
    for (qsizetype i = 1; i < stops.size(); ++i) {
        if (!readsBefore(stops[i - 1], stops[i]))
            return stops[i]->objectName() + s(" after ") + stops[i - 1]->objectName();
    }
    return {};
}

QString focusName()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

// The popover from the keyboard: the first Tab reaches the newest move's
// receipt, Tab goes down the popover as it reads, also through the rows a
// tab makes when it is chosen, and Return presses the focused control.
TEST_F(PopoverSession, TabGoesDownThePopoverAndReturnPresses)
{
    Session::ProgramFixture p;
    Store::WatchedFolder* downloads = p.addFolder(s("Downloads"));
    p.moved(downloads, s("old.pdf"), 600);
    p.moved(downloads, s("invoice.pdf"));
    p.skipped(downloads, s("poster.psd"));
    p.start();
    ASSERT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    Session::settle();
    ASSERT_TRUE(Session::waitUntil([] { return QApplication::focusWidget() == nullptr; }));
    const auto tabTo = [](const QString& name) {
        for (int i = 0; i < 40 && focusName() != name; ++i) {
            QWidget* before = QApplication::focusWidget();
            Session::pressKey("Tab");
            Session::waitUntil([&] { return QApplication::focusWidget() != before; }, 5000);
        }
        return focusName() == name;
    };

    Session::pressKey("Tab");
    ASSERT_TRUE(Session::waitUntil([] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_EQ(focusName().toStdString(), "undoButton") << "the newest move's receipt takes the first Tab";
    EXPECT_EQ(outOfReadingOrder(tabCycle()).toStdString(), "");

    ASSERT_TRUE(tabTo(s("skippedTabButton")));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return shows(p, "skipRow"); })) << "Return chose the Skipped tab";
    const QList<QWidget*> stops = tabCycle();
    EXPECT_EQ(outOfReadingOrder(stops).toStdString(), "");
    QStringList names;
    for (const QWidget* stop : stops)
        names << stop->objectName();
    EXPECT_TRUE(names.contains(s("leaveItButton"))) << qPrintable(names.join(u' '));
    EXPECT_FALSE(names.contains(s("skippedScrollArea"))) << "a stop that shows no focus";

    ASSERT_TRUE(tabTo(s("pauseForHourButton")));
    Session::pressKey("Return");
    EXPECT_TRUE(Session::waitUntil([&] { return p.model().engine().isPaused(); }));
    EXPECT_TRUE(Session::isMapped(p.popover()));
}

class LateTraySession : public ::testing::Test {
protected:
    void SetUp() override { TW_REQUIRE_SESSION(); }
    void TearDown() override { Session::stopTray(); }
};

TEST_F(LateTraySession, ATrayThatStartsLaterGetsTheItem)
{
    Session::ProgramFixture p;
    p.addFolder(s("Downloads"));
    p.start();
    // No tray yet: the window stands in, with the panel in its File menu.
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(p.window()); }));
    EXPECT_TRUE(p.window()->findChild<QAction*>(s("showPanelAction")));

    ASSERT_TRUE(Session::startTray());
    ASSERT_TRUE(Session::waitUntil([&] { return p.trayItemShown(); }));
    // The panel goes from the window's menu; the window the user has stays.
    EXPECT_TRUE(Session::waitUntil([&] { return !p.window()->findChild<QAction*>(s("showPanelAction")); }));
    EXPECT_TRUE(Session::isMapped(p.window()));
    EXPECT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.popover()); }));

    // The tray host restarts: the item comes back into the new one, once.
    Session::stopTray();
    ASSERT_TRUE(Session::startTray());
    ASSERT_TRUE(Session::waitUntil([&] { return p.trayItemShown(); }));
    int embedded = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        embedded += widget->objectName() == s("QSystemTrayIconSys") && Session::isMapped(widget) ? 1 : 0;
    EXPECT_EQ(embedded, 1);
    EXPECT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
}

// Asks over the bus without blocking the GUI thread, where the program's item answers.
QDBusMessage ask(const QDBusMessage& question)
{
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(question);
    Session::waitUntil([&] { return call.isFinished(); });
    return call.reply();
}

QDBusMessage itemCall(const Session::ItemHost::Item& item, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(item.service, item.path, interface, method);
}

// The title and text of the item's tooltip, as a host reads them to show.
QString toolTipOf(const Session::ItemHost::Item& item)
{
    QDBusMessage get = itemCall(item, s("org.freedesktop.DBus.Properties"), s("Get"));
    get << s("org.kde.StatusNotifierItem") << s("ToolTip");
    const QDBusMessage reply = ask(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return reply.errorMessage();
    // (icon name, icon pixmaps (width, height, ARGB bytes), title, text)
    const auto tip = qvariant_cast<QDBusArgument>(qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant());
    QString iconName;
    QString title;
    QString text;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return QString(title + s(" ") + text).trimmed();
}

TEST_F(LateTraySession, AnItemHostThatStartsLaterGetsTheItem)
{
    if (Session::trayHasRun())
        GTEST_SKIP() << "an X tray ran earlier in this process; run this test alone";
    Session::ProgramFixture p;
    p.addFolder(s("Downloads"));
    p.start();
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(p.window()); }));

    // The panel's item watcher starts before its host: nothing can show an item yet.
    Session::ItemHost host;
    ASSERT_TRUE(host.start(false));
    ASSERT_TRUE(Session::waitUntil([&] { return host.hostQuestions() > 0; }));
    Session::settle();
    EXPECT_TRUE(host.items().isEmpty());
    EXPECT_TRUE(p.window()->findChild<QAction*>(s("showPanelAction")));

    host.registerHost();
    ASSERT_TRUE(Session::waitUntil([&] { return !host.items().isEmpty(); }));
    EXPECT_TRUE(Session::waitUntil([&] { return !p.window()->findChild<QAction*>(s("showPanelAction")); }));
    EXPECT_TRUE(Session::isMapped(p.window()));
    const Session::ItemHost::Item item = host.items().constFirst();
    // The folder is paused.
    EXPECT_EQ(toolTipOf(item), s("Tidewren: paused"));
    // The host passes on the user's click.
    QDBusMessage activate = itemCall(item, s("org.kde.StatusNotifierItem"), s("Activate"));
    activate << 1200 << 20;
    EXPECT_EQ(ask(activate).type(), QDBusMessage::ReplyMessage);
    // Escape reaches the popover once it is active; sent before, it goes to whatever held the keys.
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(p.popover()); }));
    Session::pressKey("Escape");
    ASSERT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.popover()); }));

    // The panel restarts: the item registers with the new one, and stays one item.
    host.stop();
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(Session::waitUntil([&] { return !host.items().isEmpty(); }));
    // (The program has answered a question since: a second item would have registered too.)
    EXPECT_EQ(toolTipOf(host.items().constFirst()), s("Tidewren: paused"));
    EXPECT_EQ(host.items().size(), 1);
}

} // namespace
