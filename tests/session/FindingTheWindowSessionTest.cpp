// Where the user finds the program in a real session: the window that stands
// in when the tray item can no longer be shown, the window left as it is when
// a tray host comes, the window's frame and page kept across starts, and
// every sheet opening over its window.

#include "app/popover/MenuBarLabel.h"
#include "app/rules/RuleSheets.h"
#include "app/rules/RuleEditor.h"
#include "app/rules/WhichRuleSheet.h"
#include "app/suggestions/MagicRulesSheet.h"
#include "app/window/SortExistingSheet.h"
#include "platform/FolderBookmark.h"
#include "platform/Settings.h"
#include "tests/session/ItemHost.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QScreen>

#include <QAbstractNativeEventFilter>

#include <functional>
#include <memory>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class FindingTheWindowSession : public ::testing::Test {
protected:
    void SetUp() override { TW_REQUIRE_SESSION(); }
    void TearDown() override { Session::stopTray(); }

    // Made on first use: most tests make their own, before or after a tray.
    Session::ProgramFixture& p0()
    {
        if (!m_fixture)
            m_fixture = std::make_unique<Session::ProgramFixture>();
        return *m_fixture;
    }
    std::unique_ptr<Session::ProgramFixture> m_fixture;

    static bool panelInMenu(Session::ProgramFixture& p)
    {
        return p.window()->findChild<QAction*>(s("showPanelAction")) != nullptr;
    }
};

// A tray that goes and stays away leaves the window and its menu as the way
// in, as at a start without a tray; a tray that comes back within moments
// (a panel restart) changes nothing; one that comes back later gets the item
// and leaves the window open.
TEST_F(FindingTheWindowSession, AnXTrayGoneForGoodBringsTheWindow)
{
    ASSERT_TRUE(Session::startTray());
    Session::ProgramFixture p;
    p.addFolder(s("Downloads"));
    p.start();
    ASSERT_TRUE(Session::waitUntil([&] { return p.trayItemShown(); }));
    EXPECT_FALSE(Session::isMapped(p.window()));

    // A restart of the panel: the item goes back into the new one, nothing else.
    Session::stopTray();
    ASSERT_TRUE(Session::startTray());
    ASSERT_TRUE(Session::waitUntil([&] { return p.trayItemShown(); }));
    p.clock.advance(Ui::MenuBarLabel::hostGrace * 2);
    Session::settle();
    EXPECT_FALSE(Session::isMapped(p.window()));
    EXPECT_FALSE(panelInMenu(p));

    // The panel ends and does not come back.
    Session::stopTray();
    Session::settle();
    p.clock.advance(Ui::MenuBarLabel::hostGrace - std::chrono::milliseconds(1));
    Session::settle();
    EXPECT_FALSE(Session::isMapped(p.window())) << "the window came before the tray had a chance to return";
    p.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(p.window()); }));
    EXPECT_TRUE(panelInMenu(p));

    // A tray host comes at last: the item shows, the window the user has stays.
    ASSERT_TRUE(Session::startTray());
    ASSERT_TRUE(Session::waitUntil([&] { return p.trayItemShown(); }));
    Session::settle();
    EXPECT_FALSE(panelInMenu(p));
    EXPECT_TRUE(Session::isMapped(p.window()));
    EXPECT_TRUE(p.openPopoverFromTray()) << p.problem.toStdString();
}

// Asks over the bus without blocking the GUI thread, where the program's item answers.
QDBusMessage ask(const QDBusMessage& question)
{
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(question);
    Session::waitUntil([&] { return call.isFinished(); });
    return call.reply();
}

// The largest picture the item hands its host, as the host draws it.
QImage iconOf(const Session::ItemHost::Item& item)
{
    QDBusMessage get = QDBusMessage::createMethodCall(item.service, item.path, s("org.freedesktop.DBus.Properties"), s("Get"));
    get << s("org.kde.StatusNotifierItem") << s("IconPixmap");
    const QDBusMessage reply = ask(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const auto pixmaps = qvariant_cast<QDBusArgument>(qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant());
    QImage largest;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> pixels;
        pixmaps.endStructure();
        if (width <= largest.width() || pixels.size() < width * height * 4)
            continue;
        // ARGB32 in network byte order.
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const uchar*>(pixels.constData()) + (y * width + x) * 4;
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
        }
        largest = image;
    }
    pixmaps.endArray();
    return largest;
}

// How far the lightest and the darkest opaque pixels of `icon` lie from a
// panel of lightness `panel`.
int standsOut(const QImage& icon, int panel)
{
    int most = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (qAlpha(icon.pixel(x, y)) > 200)
                most = std::max(most, std::abs(QColor(icon.pixel(x, y)).lightness() - panel));
    return most;
}

// On a tray over D-Bus the host draws the item on a panel the program cannot
// see: the wren stands out on a dark panel and on a light one. When that
// host goes and an X tray takes its place (to which Qt's item cannot move),
// the window stands in.
TEST_F(FindingTheWindowSession, ABusTrayReplacedByAnXTrayBringsTheWindow)
{
    if (Session::trayHasRun())
        GTEST_SKIP() << "an X tray ran earlier in this process; run this test alone";
    Session::ItemHost host;
    ASSERT_TRUE(host.start());
    Session::ProgramFixture p;
    Store::WatchedFolder* downloads = p.addFolder(s("Downloads"), false);
    p.start();
    ASSERT_TRUE(Session::waitUntil([&] { return !host.items().isEmpty(); }));
    EXPECT_FALSE(Session::isMapped(p.window()));
    const QImage icon = iconOf(host.items().constFirst());
    ASSERT_FALSE(icon.isNull());
    EXPECT_GT(standsOut(icon, 0x20), 150) << "the wren is lost on a dark panel";
    EXPECT_GT(standsOut(icon, 0xF0), 150) << "the wren is lost on a light panel";
    // The pause symbol stands out as the wren does.
    p.model().setPaused(true, downloads);
    QImage paused;
    ASSERT_TRUE(Session::waitUntil([&] {
        paused = iconOf(host.items().constFirst());
        return !paused.isNull() && paused != icon;
    }));
    EXPECT_GT(standsOut(paused, 0x20), 150) << "the pause is lost on a dark panel";
    EXPECT_GT(standsOut(paused, 0xF0), 150) << "the pause is lost on a light panel";
    p.model().setPaused(false, downloads);

    host.stop();
    ASSERT_TRUE(Session::startTray());
    Session::settle();
    p.clock.advance(Ui::MenuBarLabel::hostGrace);
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(p.window()); }));
    EXPECT_TRUE(panelInMenu(p));
}

// With no tray at start the window stands in; a tray that comes later gets
// the item, and the window the user is using stays open.
TEST_F(FindingTheWindowSession, ATrayThatComesLaterLeavesTheWindowOpen)
{
    Session::ProgramFixture p;
    p.addFolder(s("Downloads"));
    p.start();
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(p.window()); }));
    ASSERT_TRUE(Session::startTray());
    ASSERT_TRUE(Session::waitUntil([&] { return p.trayItemShown(); }));
    Session::settle();
    EXPECT_TRUE(Session::isMapped(p.window()));
    EXPECT_FALSE(panelInMenu(p));
}

// The window comes back where it was, as large as it was, on the page it
// showed, as a desktop program's window does.
TEST_F(FindingTheWindowSession, TheWindowKeepsItsFrameAndPageAcrossStarts)
{
    const QRect wanted(260, 170, 1000, 620);
    QRect placed;
    std::optional<QJsonValue> frame;
    std::optional<QJsonValue> page;
    {
        Session::ProgramFixture first;
        ASSERT_TRUE(first.startWithWindow());
        EXPECT_EQ(first.window()->size(), QSize(920, 600));
        first.window()->setGeometry(wanted);
        ASSERT_TRUE(Session::waitUntil([&] { return Session::placeOnScreen(first.window()).size() == wanted.size(); }));
        first.model().setSidebar(Store::SidebarItem::history);
        Session::settle();
        placed = Session::placeOnScreen(first.window());
        first.window()->close();
        frame = first.program.settings().value(s("window.frame"));
        page = first.program.settings().value(s("window.page"));
    }
    ASSERT_TRUE(frame && page);

    Session::ProgramFixture again;
    again.program.settings().setValue(s("window.frame"), *frame);
    again.program.settings().setValue(s("window.page"), *page);
    ASSERT_TRUE(again.startWithWindow());
    EXPECT_EQ(again.window()->currentPage(), s("history"));
    EXPECT_TRUE(Session::waitUntil([&] { return Session::placeOnScreen(again.window()) == placed; }))
        << "placed at " << Session::placeOnScreen(again.window()).x() << "," << Session::placeOnScreen(again.window()).y()
        << " " << Session::placeOnScreen(again.window()).width() << "x" << Session::placeOnScreen(again.window()).height();
}

// Keeps from Qt the window manager's word that one window is now in the
// corner, as when Qt takes in a window manager's move as no move at all;
// notes that the word came. Every other word on the window still reaches Qt,
// as it always does: the server's on a size the program asked for, the window
// manager's on a place the program asked for. Without them Qt would keep a
// size or a place the window no longer has, which no session shows.
class UnheardMoves final : public QAbstractNativeEventFilter {
public:
    UnheardMoves() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~UnheardMoves() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || window == 0)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // A window manager's word is sent, not made by the server, and gives
        // the place on screen.
        const bool sent = (event->response_type & 0x80) != 0;
        if (!sent || (event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
            return false;
        const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
        if (configure->window != window || configure->x != 0 || configure->y != 0)
            return false;
        heard = true;
        return true;
    }

    WId window = 0;
    bool heard = false;
};

// Every sheet opens over its window, title bar on screen, also after its
// folder was renamed while the program ran, and again and again.
TEST_F(FindingTheWindowSession, EverySheetOpensOverItsWindow)
{
    // Before any sheet opens: the program's own listeners come after it and hear first.
    UnheardMoves unheard;
    Store::WatchedFolder* folder = p0().addFolder(s("Downloads"), false);
    // As a folder added by the user: found again by its bookmark when renamed.
    folder->setBookmark(Platform::FolderBookmark::make(folder->path()));
    auto* rule = new Store::Rule(s("Documents"), folder, folder->path() + s("/Documents"));
    rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
        Engine::Condition::Comparison::equals, s("pdf") } });
    p0().store().insert(rule);
    p0().store().save();
    const QString file = p0().dir.write(s("Downloads/a.pdf"), "pdf");
    ASSERT_TRUE(p0().startWithWindow());
    auto* sheets = p0().window()->findChild<Ui::RuleSheets*>();
    Shell::AppModel& model = p0().model();
    struct Case {
        const char* name;
        std::function<void()> request;
        std::function<QWidget*()> sheet;
    };
    const Case cases[] = {
        { "Sort Now", [&] { model.setSortExistingFolder(folder); },
            [&] { return p0().window()->sheet(Ui::MainWindow::Sheet::sortExisting); } },
        { "Magic Rules", [&] { model.openMagicRules(folder); },
            [&] { return p0().window()->sheet(Ui::MainWindow::Sheet::magicRules); } },
        { "a new rule", [&] { model.newRule(); }, [&] { return sheets->editor(); } },
        { "a rule edited", [&] { model.editRule(*rule); }, [&] { return sheets->editor(); } },
        { "which rule", [&] { model.showWhichRule(file); }, [&] { return sheets->tester(); } },
    };
    const auto openEach = [&](const char* when) {
        for (const Case& c : cases) {
            c.request();
            const QPointer<QWidget> sheet = c.sheet();
            ASSERT_TRUE(sheet) << c.name << when;
            ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(sheet); })) << c.name << when;
            const QRect window = Session::placeOnScreen(p0().window());
            // Over the window, with room above it for its title bar.
            const auto overWindow = [&] {
                const QRect now = Session::placeOnScreen(sheet);
                return window.contains(now.center()) && now.top() > 10;
            };
            EXPECT_TRUE(Session::waitUntil(overWindow, 10000))
                << c.name << when << ": the sheet at " << Session::placeOnScreen(sheet).x() << ","
                << Session::placeOnScreen(sheet).y() << " is not over the window at " << window.x() << "," << window.y()
                << " (Qt has it at " << sheet->geometry().x() << "," << sheet->geometry().y() << ", frame at "
                << sheet->frameGeometry().x() << "," << sheet->frameGeometry().y() << ")";
            // As a window manager may do with a sheet that changes its size
            // as it is mapped: into the corner, title bar off screen, while
            // Qt believes it is where it was asked to be. It comes back.
            unheard.window = sheet->winId();
            unheard.heard = false;
            // A sheet still taking its size asks for its place with it: the
            // window manager may merge that request with this move, which is
            // then never made. Asked again until it is.
            for (int attempt = 0; attempt < 10 && !unheard.heard; ++attempt) {
                Session::moveOnServer(sheet, QPoint(0, 0));
                Session::waitUntil([&] { return unheard.heard; }, 3000);
            }
            ASSERT_TRUE(unheard.heard) << c.name << when;
            EXPECT_TRUE(Session::waitUntil(overWindow, 10000))
                << c.name << when << ": the sheet stayed in the corner Qt did not hear of";
            unheard.window = 0;
            // And one that Qt hears of.
            sheet->move(0, -20);
            EXPECT_TRUE(Session::waitUntil(overWindow, 10000)) << c.name << when << ": the sheet stayed in the corner";
            Session::pressKey("Escape");
            ASSERT_TRUE(Session::waitUntil([&] { return !sheet || !sheet->isVisible(); })) << c.name << when;
            Session::settle();
        }
    };
    openEach("");
    // The folder is renamed while the program runs; the program finds it again.
    const QString renamed = p0().dir.filePath(s("Downloads 2"));
    ASSERT_TRUE(QDir().rename(folder->path(), renamed));
    // (As the engine records a folder it found again: the same record, its new path.)
    p0().model().engine().refreshFolders();
    for (int second = 0; second < 70 && folder->path() != renamed; ++second) {
        p0().clock.advance(std::chrono::seconds(1));
        Session::waitUntil([&] { return folder->path() == renamed; }, 20);
    }
    ASSERT_EQ(folder->path().toStdString(), renamed.toStdString());
    for (const char* round : { " after the rename", " a second time", " a third time" })
        openEach(round);
}

// After "Suggest Rules" the keys go on to the answer, not to Cancel, where
// the next Return would close the sheet and lose the suggestions.
TEST(MagicRulesFocusSession, SuggestRulesKeepsTheKeysInTheSheet)
{
    TW_REQUIRE_SESSION();
    Session::ProgramFixture p;
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    p.dir.write(s("Downloads/a.pdf"), "pdf");
    p.dir.write(s("Downloads/b.jpg"), "jpg");
    ASSERT_TRUE(p.startWithWindow());
    p.model().openMagicRules(folder);
    QPointer<QWidget> sheet;
    ASSERT_TRUE(Session::waitUntil([&] {
        sheet = p.window()->sheet(Ui::MainWindow::Sheet::magicRules);
        return sheet && Session::isActive(sheet);
    }));
    auto* suggest = sheet->findChild<QPushButton*>(s("suggestButton"));
    ASSERT_TRUE(suggest);
    for (int i = 0; i < 30 && QApplication::focusWidget() != suggest; ++i) {
        Session::pressKey("Tab");
        Session::settle();
    }
    ASSERT_EQ(QApplication::focusWidget(), suggest);
    Session::pressKey("space");
    auto* magic = static_cast<Ui::MagicRulesSheet*>(sheet.data());
    ASSERT_TRUE(Session::waitUntil([&] { return !magic->isThinking(); }));
    Session::settle();
    const QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus ? focus->objectName() : QString(), s("cancelButton"));
    // Return now does what the sheet shows: it does not cancel it.
    Session::pressKey("Return");
    Session::settle();
    if (sheet && sheet->isVisible())
        EXPECT_TRUE(p.model().magicRules().has_value());
    else
        EXPECT_FALSE(p.model().rules().isEmpty()) << "Return closed the sheet without adding anything";
}

// The rule editor grows with what Preview found, on screen as in Qt: the
// result is not left under the example bar while the sheet may still grow.
TEST(RuleEditorSession, TheSheetGrowsWithThePreview)
{
    TW_REQUIRE_SESSION();
    Session::ProgramFixture p;
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    for (int index = 0; index < 6; ++index)
        p.dir.write(s("Downloads/file%1.pdf").arg(index), "pdf");
    p.dir.write(s("Downloads/c.txt"), "txt");
    auto* rule = new Store::Rule(s("Documents"), folder, folder->path() + s("/Documents"));
    rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
        Engine::Condition::Comparison::equals, s("pdf") } });
    p.store().insert(rule);
    p.store().save();
    ASSERT_TRUE(p.startWithWindow());
    p.model().editRule(*rule);
    auto* sheets = p.window()->findChild<Ui::RuleSheets*>();
    const QPointer<Ui::RuleEditor> editor = sheets->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(editor); }));
    Session::settle();
    const int before = Session::placeOnScreen(editor).height();
    // (What is looked at is the sheet's growth, not the click.)
    auto* preview = editor->findChild<QPushButton*>(s("previewButton"));
    ASSERT_TRUE(preview);
    preview->click();
    auto* line = editor->findChild<QWidget*>(s("nonMatchLabel"));
    ASSERT_TRUE(line);
    ASSERT_TRUE(Session::waitUntil([&] { return line->isVisible(); }));
    EXPECT_TRUE(Session::waitUntil([&] {
        const QRect shown = Session::placeOnScreen(editor);
        return shown.height() > before && shown.height() == editor->height();
    }, 10000)) << "on screen " << Session::placeOnScreen(editor).height() << ", in Qt " << editor->height()
                << ", before " << before;
    auto* bar = editor->findChild<QWidget*>(s("ruleEditorScroll"));
    const int lineBottom = line->mapTo(editor, QPoint(0, line->height())).y();
    EXPECT_LE(lineBottom, bar->geometry().bottom() + 1) << "the result sits under the example bar";
    // Grown, it stays whole on the screen: its buttons too.
    EXPECT_TRUE(Session::waitUntil([&] {
        const QRect shown = Session::placeOnScreen(editor);
        return shown.top() > 0 && shown.bottom() < editor->screen()->geometry().bottom();
    }, 10000)) << "the sheet reaches off screen";
}

} // namespace
