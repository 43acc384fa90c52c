#pragma once

// An X session of the test program's own, for checking the views where the
// offscreen platform cannot: window activation, focus, a window manager and a
// tray host. main() starts it before the QApplication exists: Xvfb on a free
// display (it picks the number itself, so parallel runs never collide), the
// openbox window manager, and the xcb platform. A test then drives the real
// widgets with real input events (XTest) and checks what a user would see.
//
//     TEST(Example, PopoverOpens)
//     {
//         TW_REQUIRE_SESSION();                  // skips, with the reason, without Xvfb or openbox
//         ASSERT_TRUE(Session::startTray());     // trayer, when the test needs a tray
//         ...build the views (see ProgramFixture.h)...
//         Session::click(trayIconCentre);        // a real pointer click
//         ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(&popover); }));
//         Session::clickNamed(&popover, "skippedTabButton");
//         Session::typeText(QStringLiteral("Posters"));
//         Session::pressKey("Return");
//         Session::screenshot(QStringLiteral("/tmp/popover.png"));
//     }
//
// Every wait is on a condition with a generous deadline, processing Qt's
// events meanwhile; nothing sleeps for a fixed time. GUI thread only.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

class QWidget;

namespace Session {

// Called by main() before the QApplication is made: starts Xvfb and openbox
// and points Qt at them, or records why it could not. The screen is 1280×800
// unless every test that runs declared another size (TW_SESSION_SCREEN).
void start();
// Called by main() after the QApplication is gone: ends what start() began.
void stop();
// Why the session is missing; empty when it runs.
QString skipReason();
// Why the running test cannot have its session: none, or a screen of another
// size than its suite declared.
QString testSkipReason();

// Records that the tests of `suite` need a screen of `size`; see TW_SESSION_SCREEN.
bool declareScreen(const char* suite, const QSize& size);
// The size of the session's screen.
QSize screenSize();

// The tray host (trayer) along the top edge; true once it owns the tray.
bool startTray();
// Ends the tray host and waits until the tray is gone.
void stopTray();
// Whether a tray host ran earlier in this process. Qt settles, when it makes
// the first tray item, which kind of tray it talks to for the rest of the
// process: a test of another kind runs in a process of its own (as ctest
// runs every test).
bool trayHasRun();

// Whether `window`'s native window is mapped and viewable, as X sees it.
bool isMapped(const QWidget* window);
// Whether X gives the keyboard focus to `window`'s native window (or a child of it).
bool hasXFocus(const QWidget* window);
// Where the keyboard is, for a failure's message: the window X gives the
// focus to (by its title) and the window Qt takes as active.
QString focusReport();
// How far `window` got on its way to the screen, for a failure's message: Qt
// shows it, X has it mapped, the window manager framed it and runs.
QString mapReport(const QWidget* window);
// Whether `window` is mapped, holds X's keyboard focus and Qt has taken in
// its activation, so that keys, shortcuts and popups reach it. X gives the
// focus before the program hears of it: input sent in between goes to a
// window Qt still thinks inactive (a popup then leaves no window active).
bool isActive(const QWidget* window);
// Where X has placed `window`'s native window on screen (device-independent
// pixels); empty while it is not mapped. For windows another program holds,
// such as the tray item inside the tray host, which Qt learns of late.
QRect placeOnScreen(const QWidget* window);
// Asks for `window`'s native window at `place` (device-independent pixels)
// from the session's own connection, as another program or the window
// manager would: the program hears of it only from the server.
void moveOnServer(const QWidget* window, const QPoint& place);

// A left click at a place on screen (device-independent pixels), or at the
// middle of a widget shown on screen.
void click(const QPoint& global);
void click(const QWidget* widget);
// A right click at a place on screen, as a person gives it: the press, then the release.
void rightClick(const QPoint& global);
// Presses the left button at `from`, moves it to `to` in steps, as a hand
// drags, and lets it go there.
void drag(const QPoint& from, const QPoint& to);
// Clicks the visible descendant of `root` with that object name; false when there is none.
bool clickNamed(const QWidget* root, const QString& name);
// Keys return once the widgets have had them, so that what a test looks at
// next shows their effect (a Tab has moved the focus); what the program does
// later in its own time still needs a wait.
// Types printable text as key presses, with Shift where the key needs it.
void typeText(const QString& text);
// Presses and releases a key by its X name ("Return", "Escape", "Tab"), with
// Shift or Control held when asked.
void pressKey(const char* keyName, bool shift = false, bool control = false);

// Runs Qt's events until `condition` holds; false when it still does not after `timeoutMs`.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);
// Runs Qt's events and lets the X server answer everything sent so far.
void settle();

// Windows of other programs (a second copy of the program started as a
// user starts it), found by the process that made them.
// The titles of the windows of process `pid` that X has mapped.
QStringList mappedWindowsOf(qint64 pid);
// Where those windows' contents are on screen (device-independent pixels),
// in the same order.
QList<QRect> mappedPlacesOf(qint64 pid);
// Whether X gives the keyboard focus to a window of process `pid`.
bool processHasXFocus(qint64 pid);
// The title of the window of process `pid` that X gives the keyboard focus
// to; none when the focus is elsewhere.
std::optional<QString> focusedWindowOf(qint64 pid);
// Presses and releases a key for another program's window, with Shift,
// Control or Alt held when asked: sent, and not waited for, since its events
// never reach this program.
void pressKeyElsewhere(const char* keyName, bool shift = false, bool control = false, bool alt = false);
// Types printable text for another program's window, as typeText() does; sent, and not waited for.
void typeTextElsewhere(const QString& text);

// The whole screen as a PNG; true when written.
bool screenshot(const QString& path);
// A picture of the screen for looking at, named `name`, when
// TW_SESSION_SCREENSHOTS names a folder.
void picture(const QString& name);

// The window's frame on screen: its content where X has it, and the frame
// the window manager drew around it.
QRect frameOnScreen(const QWidget* window);
// "width×height at x,y", for messages.
std::string describe(const QRect& rect);

} // namespace Session

// The first line of a test that needs the session.
#define TW_REQUIRE_SESSION()                                                   \
    do {                                                                       \
        if (const QString reason = Session::testSkipReason(); !reason.isEmpty()) \
            GTEST_SKIP() << reason.toStdString();                              \
    } while (false)

// At namespace scope: the tests of `suite` run on a screen of their own size.
// A run made of such tests only (ctest runs each test alone) starts its
// session at that size; in a run beside tests of another size they skip.
#define TW_SESSION_SCREEN(suite, width, height)                                \
    [[maybe_unused]] static const bool suite##ScreenDeclared                   \
        = ::Session::declareScreen(#suite, QSize(width, height))
