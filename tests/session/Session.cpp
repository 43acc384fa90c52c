#include "tests/session/Session.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace Session {

namespace {

const QSize defaultScreen(1280, 800);

// The screens that suites declared, by suite name.
QHash<QString, QSize>& declaredScreens()
{
    static QHash<QString, QSize> screens;
    return screens;
}

struct State {
    QString skipReason = QStringLiteral("the X session was not started");
    Display* display = nullptr;
    pid_t server = -1;
    pid_t windowManager = -1;
    pid_t tray = -1;
    pid_t bus = -1;
    bool trayHasRun = false;
    QSize screen = defaultScreen;
};

State& state()
{
    static State instance;
    return instance;
}

// Failed requests on windows that went away in the meantime are answers, not faults.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

void pause(int milliseconds)
{
    const timespec interval { 0, milliseconds * 1000000L };
    nanosleep(&interval, nullptr);
}

// Starts `arguments` as a child that ends with this process, with the write
// end of `keepFd` (if not -1) left open for it.
pid_t spawn(const std::vector<std::string>& arguments, int keepFd = -1)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0)
        return child;
    // Only async-signal-safe calls from here: the parent may have threads.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
    }
    if (keepFd >= 0)
        fcntl(keepFd, F_SETFD, 0);
    execvp(argv[0], argv.data());
    _exit(127);
}

void end(pid_t& child)
{
    if (child <= 0)
        return;
    kill(child, SIGTERM);
    // Bounded: a child that ignores SIGTERM is killed.
    for (int tries = 0; tries < 500; ++tries) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            child = -1;
            return;
        }
        pause(10);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    child = -1;
}

bool childRunning(pid_t child)
{
    return child > 0 && waitpid(child, nullptr, WNOHANG) == 0;
}

// Polls a condition on the X connection before Qt runs (no event loop yet).
bool pollUntil(const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (condition())
            return true;
        pause(20);
    }
    return condition();
}

// The first value of `window`'s 32-bit property `name` of type `type`; none when it is not set.
std::optional<long> firstValue(Window window, const char* name, Atom type)
{
    Display* display = state().display;
    Atom found = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type,
        &found, &format, &count, &remaining, &data);
    std::optional<long> value;
    if (status == Success && found == type && count >= 1 && data)
        value = reinterpret_cast<long*>(data)[0];
    if (data)
        XFree(data);
    return value;
}

bool windowManagerRunning()
{
    return firstValue(DefaultRootWindow(state().display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).has_value();
}

bool trayOwned()
{
    Display* display = state().display;
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(display, selection) != None;
}

// The line a child writes to the pipe once it accepts connections (Xvfb's
// display number, the bus's address).
QString readLine(int fd, int timeoutMs)
{
    std::string number;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        pollfd ready { fd, POLLIN, 0 };
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0)
            break;
        if (c == '\n')
            return QString::fromStdString(number);
        number.push_back(c);
    }
    return {};
}

// Whether `text` matches the gtest pattern `pattern` ('*' any run, '?' one character).
bool matchesPattern(QStringView text, QStringView pattern)
{
    if (pattern.isEmpty())
        return text.isEmpty();
    if (pattern.front() == u'*')
        return matchesPattern(text, pattern.mid(1)) || (!text.isEmpty() && matchesPattern(text.mid(1), pattern));
    if (text.isEmpty() || (pattern.front() != u'?' && pattern.front() != text.front()))
        return false;
    return matchesPattern(text.mid(1), pattern.mid(1));
}

bool matchesAny(const QString& name, const QString& patterns)
{
    const QStringList list = patterns.split(u':', Qt::SkipEmptyParts);
    return std::any_of(list.cbegin(), list.cend(), [&](const QString& pattern) { return matchesPattern(name, pattern); });
}

// The screen of the tests that gtest's filter selects: the one they all
// declared, else the usual one.
QSize chosenScreen()
{
    if (declaredScreens().isEmpty())
        return defaultScreen;
    const QString filter = QString::fromStdString(GTEST_FLAG_GET(filter));
    const qsizetype dash = filter.indexOf(u'-');
    const QString positive = dash < 0 ? filter : filter.left(dash);
    const QString negative = dash < 0 ? QString() : filter.mid(dash + 1);
    std::optional<QSize> chosen;
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const ::testing::TestSuite* suite = unit->GetTestSuite(i);
        const QString suiteName = QString::fromUtf8(suite->name());
        for (int j = 0; j < suite->total_test_count(); ++j) {
            const QString name = suiteName + u'.' + QString::fromUtf8(suite->GetTestInfo(j)->name());
            if (!matchesAny(name, positive.isEmpty() ? QStringLiteral("*") : positive) || matchesAny(name, negative))
                continue;
            const QSize wanted = declaredScreens().value(suiteName, defaultScreen);
            if (chosen && *chosen != wanted)
                return defaultScreen;
            chosen = wanted;
        }
    }
    return chosen.value_or(defaultScreen);
}

QString startSession()
{
    State& s = state();
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return QStringLiteral("Xvfb is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return QStringLiteral("openbox is not installed");
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe for Xvfb");
    s.screen = chosenScreen();
    const std::string screen = std::to_string(s.screen.width()) + "x" + std::to_string(s.screen.height()) + "x24";
    s.server = spawn({ "Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen, "-nolisten",
                         "tcp", "-noreset" },
        pipeFds[1]);
    close(pipeFds[1]);
    // Generous: a loaded two-core machine starts Xvfb slowly.
    const QString number = readLine(pipeFds[0], 60000);
    close(pipeFds[0]);
    if (number.isEmpty())
        return QStringLiteral("Xvfb did not start");
    const QByteArray name = ":" + number.toLatin1();
    qputenv("DISPLAY", name);
    s.display = XOpenDisplay(name.constData());
    if (!s.display)
        return QStringLiteral("cannot connect to Xvfb on ") + QString::fromLatin1(name);
    XSetErrorHandler(ignoreErrors);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(s.display, &event, &error, &major, &minor))
        return QStringLiteral("Xvfb has no XTEST extension");
    s.windowManager = spawn({ "openbox", "--sm-disable" });
    if (!pollUntil(windowManagerRunning, 60000))
        return QStringLiteral("openbox did not start");
    // A session bus of the test program's own: a tray host that a test puts
    // on it never meets the programs of tests running beside it.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe for the bus");
    s.bus = spawn({ "dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(pipeFds[1]) },
        pipeFds[1]);
    close(pipeFds[1]);
    const QString address = readLine(pipeFds[0], 60000);
    close(pipeFds[0]);
    if (address.isEmpty())
        return QStringLiteral("the session bus did not start");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    // The real platform, whatever ctest set for the other programs.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("WAYLAND_DISPLAY");
    return {};
}

Window nativeWindow(const QWidget* widget)
{
    if (!widget)
        return None;
    const QWidget* window = widget->window();
    return window->testAttribute(Qt::WA_WState_Created) ? Window(window->internalWinId()) : None;
}

qreal ratio()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// The key releases the program's own X connection has taken in. X sends a
// key's events to the window that has the keyboard when the server makes
// them, so they arrive however the program then treats them (a shortcut, a
// window that a modal sheet blocks).
class KeyReleasesSeen final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "xcb_generic_event_t"
            && (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_KEY_RELEASE)
            ++count;
        return false;
    }
    quint64 count = 0;
};

KeyReleasesSeen& keyReleasesSeen()
{
    static KeyReleasesSeen* seen = [] {
        auto* filter = new KeyReleasesSeen;
        QCoreApplication::instance()->installNativeEventFilter(filter);
        return filter;
    }();
    return *seen;
}

// Sends a key press and release with the modifiers asked for; the number of
// key releases sent.
int sendKey(KeySym symbol, bool shift, bool control, bool alt = false)
{
    Display* display = state().display;
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0)
        return 0;
    // Held in this order, let go in the other.
    QList<KeyCode> held;
    if (control)
        held << XKeysymToKeycode(display, XK_Control_L);
    if (alt)
        held << XKeysymToKeycode(display, XK_Alt_L);
    if (shift)
        held << XKeysymToKeycode(display, XK_Shift_L);
    for (const KeyCode modifier : std::as_const(held))
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    return 1 + static_cast<int>(held.size());
}

// Returns once the widgets have had the keys sent since `before`: their
// releases, the last events of each key, have reached the program, and the
// event loop has turned twice more, which hands what it read on to the
// widgets. What a test looks at next then shows what the keys did (a Tab
// has moved the focus), however slowly a loaded machine runs.
void deliverKeys(quint64 before, int releases)
{
    XSync(state().display, False);
    KeyReleasesSeen& seen = keyReleasesSeen();
    waitUntil([&] { return seen.count >= before + quint64(releases); });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// openbox can take a request off its connection while it handles another
// event and then sleep with that request unanswered until the next event
// reaches it: a window mapped at that moment stays unmapped and unframed, a
// move or an activation undone, for as long as the session stays quiet. A
// desktop's stream of events never lets it sleep long; a test session is
// quiet while it waits. A message only the window manager hears, and ignores,
// wakes it.
constexpr qint64 wakeEveryMs = 100;

void wakeWindowManager()
{
    Display* display = state().display;
    if (!display)
        return;
    const Window root = DefaultRootWindow(display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type = XInternAtom(display, "_TIDEWREN_TEST_WAKE", False);
    event.xclient.format = 32;
    // The window manager alone redirects the root's children: no other client hears it.
    XSendEvent(display, root, False, SubstructureRedirectMask, &event);
    XFlush(display);
}

// Whether the window with the input focus, or one it sits in below the root,
// is one that `wanted` takes: the focus may sit on a child of a window (Qt's
// or the frame's).
bool focusWithin(Display* display, const std::function<bool(Window)>& wanted)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    while (focus != None && focus != PointerRoot) {
        if (wanted(focus))
            return true;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

} // namespace

void start()
{
    state().skipReason = startSession();
    if (!state().skipReason.isEmpty())
        stop();
}

void stop()
{
    State& s = state();
    end(s.tray);
    end(s.windowManager);
    if (s.display) {
        XCloseDisplay(s.display);
        s.display = nullptr;
    }
    end(s.server);
    end(s.bus);
}

QString skipReason()
{
    return state().skipReason;
}

QString testSkipReason()
{
    if (!state().skipReason.isEmpty())
        return state().skipReason;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QSize wanted = test ? declaredScreens().value(QString::fromUtf8(test->test_suite_name()), defaultScreen)
                              : defaultScreen;
    if (wanted == state().screen)
        return {};
    return QStringLiteral("needs a %1×%2 screen, and this run's is %3×%4: run it alone, as ctest does")
        .arg(wanted.width())
        .arg(wanted.height())
        .arg(state().screen.width())
        .arg(state().screen.height());
}

bool declareScreen(const char* suite, const QSize& size)
{
    declaredScreens().insert(QString::fromUtf8(suite), size);
    return true;
}

QSize screenSize()
{
    return state().screen;
}

bool startTray()
{
    State& s = state();
    if (!s.display)
        return false;
    if (childRunning(s.tray))
        return true;
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        return false;
    s.trayHasRun = true;
    // A dark panel along the top, as most desktops draw it.
    s.tray = spawn({ "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
        "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "true", "--alpha", "0", "--tint",
        "0x2b2b2b", "--distance", "0" });
    return waitUntil(trayOwned, 60000);
}

void stopTray()
{
    State& s = state();
    if (s.tray <= 0)
        return;
    end(s.tray);
    // Qt learns of the tray's end through its own connection, a little later.
    // (Asked only after a tray ran: Qt settles its kind of tray at the first question.)
    if (s.display)
        waitUntil([] { return !trayOwned() && !QSystemTrayIcon::isSystemTrayAvailable(); }, 30000);
}

bool trayHasRun()
{
    return state().trayHasRun;
}

bool isMapped(const QWidget* window)
{
    const Window id = nativeWindow(window);
    if (id == None || !state().display)
        return false;
    XWindowAttributes attributes {};
    const Status st = XGetWindowAttributes(state().display, id, &attributes);
    if (!st)
        return false;
    return attributes.map_state == IsViewable;
}

bool hasXFocus(const QWidget* window)
{
    const Window id = nativeWindow(window);
    Display* display = state().display;
    if (id == None || !display)
        return false;
    return focusWithin(display, [id](Window candidate) { return candidate == id; });
}

QString focusReport()
{
    Display* display = state().display;
    if (!display)
        return QStringLiteral("no session");
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    QString xName = focus == None ? QStringLiteral("none") : focus == PointerRoot ? QStringLiteral("pointer root") : QString();
    // The title sits on the top-level window: the focus may be on a child of it.
    for (Window at = focus; xName.isEmpty() && at != None;) {
        char* name = nullptr;
        if (XFetchName(display, at, &name) && name) {
            xName = QString::fromUtf8(name);
            XFree(name);
            break;
        }
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        at = parent == root ? None : parent;
    }
    if (xName.isEmpty())
        xName = QStringLiteral("an untitled window");
    const QWidget* active = QApplication::activeWindow();
    return QStringLiteral("X gives the keys to %1; Qt's active window is %2")
        .arg(xName, active ? QStringLiteral("\"%1\" (%2)").arg(active->windowTitle(), active->objectName()) : QStringLiteral("none"));
}

QString mapReport(const QWidget* window)
{
    Display* display = state().display;
    if (!display || !window)
        return QStringLiteral("no session");
    QStringList parts;
    parts << (window->isVisible() ? QStringLiteral("Qt shows it") : QStringLiteral("Qt hides it"));
    const Window id = nativeWindow(window);
    if (id == None)
        return parts.join(QStringLiteral(", ")) + QStringLiteral(", it has no X window");
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, id, &attributes))
        parts << QStringLiteral("X map state %1").arg(attributes.map_state);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, id, &root, &parent, &children, &count)) {
        if (children)
            XFree(children);
        parts << (parent == root ? QStringLiteral("not framed") : QStringLiteral("framed"));
    }
    const std::optional<long> wmState = firstValue(id, "WM_STATE", XInternAtom(display, "WM_STATE", False));
    parts << (wmState ? QStringLiteral("WM_STATE %1").arg(*wmState) : QStringLiteral("no WM_STATE"));
    parts << (childRunning(state().windowManager) ? QStringLiteral("openbox runs") : QStringLiteral("openbox has ended"));
    return parts.join(QStringLiteral(", "));
}

bool isActive(const QWidget* window)
{
    return window && isMapped(window) && hasXFocus(window) && QApplication::activeWindow() == window->window();
}

QRect placeOnScreen(const QWidget* window)
{
    Display* display = state().display;
    const Window id = nativeWindow(window);
    if (!display || id == None || !isMapped(window))
        return {};
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, id, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return {};
    const qreal scale = ratio();
    return QRect(int(x / scale), int(y / scale), int(attributes.width / scale), int(attributes.height / scale));
}

void moveOnServer(const QWidget* window, const QPoint& place)
{
    Display* display = state().display;
    const Window id = nativeWindow(window);
    if (!display || id == None)
        return;
    const qreal scale = ratio();
    XMoveWindow(display, id, int(place.x() * scale), int(place.y() * scale));
    XSync(display, False);
}

namespace {

void clickWith(unsigned int button, const QPoint& global)
{
    Display* display = state().display;
    if (!display)
        return;
    const qreal scale = ratio();
    XTestFakeMotionEvent(display, -1, int(global.x() * scale), int(global.y() * scale), CurrentTime);
    XSync(display, False);
    // Qt must have seen the pointer arrive before the press, as with a real mouse.
    settle();
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

} // namespace

void click(const QPoint& global)
{
    clickWith(1, global);
}

void rightClick(const QPoint& global)
{
    clickWith(3, global);
}

void drag(const QPoint& from, const QPoint& to)
{
    Display* display = state().display;
    if (!display)
        return;
    const qreal scale = ratio();
    const auto moveTo = [&](const QPoint& place) {
        XTestFakeMotionEvent(display, -1, int(place.x() * scale), int(place.y() * scale), CurrentTime);
        XSync(display, False);
        settle();
    };
    moveTo(from);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    settle();
    constexpr int steps = 8;
    for (int step = 1; step <= steps; ++step)
        moveTo(from + (to - from) * step / steps);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    settle();
}

void click(const QWidget* widget)
{
    if (!widget)
        return;
    // Where X has the window, which Qt may learn of a moment later.
    const QWidget* window = widget->window();
    const QRect place = placeOnScreen(window);
    const QPoint inside = widget->mapTo(window, widget->rect().center());
    click(place.isEmpty() ? widget->mapToGlobal(widget->rect().center()) : place.topLeft() + inside);
}

bool clickNamed(const QWidget* root, const QString& name)
{
    if (!root)
        return false;
    // Layouts settle first: the click goes where the widget is drawn now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    settle();
    for (const QWidget* candidate : root->findChildren<QWidget*>(name)) {
        if (candidate->isVisible()) {
            click(candidate);
            return true;
        }
    }
    return false;
}

void typeText(const QString& text)
{
    Display* display = state().display;
    if (!display)
        return;
    const quint64 before = keyReleasesSeen().count;
    int releases = 0;
    for (const QChar c : text) {
        // Latin-1 key symbols are the characters' own codes.
        const KeySym symbol = c == QLatin1Char('\n') ? XK_Return : KeySym(c.unicode());
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (code == 0)
            continue;
        const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
        releases += sendKey(symbol, shift, false);
    }
    deliverKeys(before, releases);
}

void pressKey(const char* keyName, bool shift, bool control)
{
    if (!state().display)
        return;
    const quint64 before = keyReleasesSeen().count;
    deliverKeys(before, sendKey(XStringToKeysym(keyName), shift, control));
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    qint64 woken = 0;
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        if (timer.elapsed() - woken >= wakeEveryMs) {
            woken = timer.elapsed();
            wakeWindowManager();
        }
        settle();
    }
    return true;
}

void settle()
{
    if (state().display)
        XSync(state().display, False);
    // Waits for events up to 10 ms instead of spinning.
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {

// The process that made `window`, as the window says (_NET_WM_PID).
std::optional<long> processOf(Window window)
{
    return firstValue(window, "_NET_WM_PID", XA_CARDINAL);
}

} // namespace

namespace {

// Each window of process `pid` that the window manager manages and X has
// mapped and viewable, with its attributes.
void eachMappedWindowOf(qint64 pid, const std::function<void(Window, const XWindowAttributes&)>& use)
{
    Display* display = state().display;
    if (!display)
        return;
    XSync(display, False);
    // The window manager lists every window it manages on the root.
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
            4096, False, XA_WINDOW, &type, &format, &count, &remaining, &data)
            != Success
        || !data)
        return;
    const auto* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        const std::optional<long> owner = processOf(windows[i]);
        XWindowAttributes attributes {};
        if (!owner || *owner != pid || !XGetWindowAttributes(display, windows[i], &attributes)
            || attributes.map_state != IsViewable)
            continue;
        use(windows[i], attributes);
    }
    XFree(data);
}

} // namespace

QStringList mappedWindowsOf(qint64 pid)
{
    QStringList titles;
    eachMappedWindowOf(pid, [&titles](Window window, const XWindowAttributes&) {
        char* name = nullptr;
        titles << (XFetchName(state().display, window, &name) && name ? QString::fromUtf8(name) : QString());
        if (name)
            XFree(name);
    });
    return titles;
}

QList<QRect> mappedPlacesOf(qint64 pid)
{
    QList<QRect> places;
    eachMappedWindowOf(pid, [&places](Window window, const XWindowAttributes& attributes) {
        Display* display = state().display;
        int x = 0;
        int y = 0;
        Window child = None;
        if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            return;
        const qreal scale = ratio();
        places << QRect(int(x / scale), int(y / scale), int(attributes.width / scale), int(attributes.height / scale));
    });
    return places;
}

bool processHasXFocus(qint64 pid)
{
    Display* display = state().display;
    if (!display)
        return false;
    return focusWithin(display, [pid](Window candidate) { return processOf(candidate) == pid; });
}

std::optional<QString> focusedWindowOf(qint64 pid)
{
    Display* display = state().display;
    if (!display)
        return std::nullopt;
    std::optional<QString> title;
    focusWithin(display, [&](Window candidate) {
        if (processOf(candidate) != pid)
            return false;
        char* name = nullptr;
        title = XFetchName(display, candidate, &name) && name ? QString::fromUtf8(name) : QString();
        if (name)
            XFree(name);
        return true;
    });
    return title;
}

void pressKeyElsewhere(const char* keyName, bool shift, bool control, bool alt)
{
    if (!state().display)
        return;
    sendKey(XStringToKeysym(keyName), shift, control, alt);
    XSync(state().display, False);
}

void typeTextElsewhere(const QString& text)
{
    Display* display = state().display;
    if (!display)
        return;
    for (const QChar c : text) {
        const KeySym symbol = KeySym(c.unicode());
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (code == 0)
            continue;
        sendKey(symbol, XkbKeycodeToKeysym(display, code, 0, 0) != symbol, false);
    }
    XSync(display, False);
}

bool screenshot(const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    settle();
    return screen->grabWindow(0).save(path, "PNG");
}

void picture(const QString& name)
{
    const QString folder = qEnvironmentVariable("TW_SESSION_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    settle();
    screenshot(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QRect frameOnScreen(const QWidget* window)
{
    const QRect content = placeOnScreen(window);
    if (content.isEmpty() || !window->windowHandle())
        return {};
    return content.marginsAdded(window->windowHandle()->frameMargins());
}

std::string describe(const QRect& rect)
{
    return QStringLiteral("%1×%2 at %3,%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y())
        .toStdString();
}

} // namespace Session
