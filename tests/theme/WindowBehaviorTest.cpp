#include "app/theme/Grid.h"
#include "app/theme/WindowBehavior.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Ui;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(FitsContentTest, MeasuredHeights)
{
    // Rounded up; a change below one point keeps what is stored; 0 stores nothing.
    EXPECT_EQ(FitsContent::measure(std::nullopt, 300.2), 301);
    EXPECT_EQ(FitsContent::measure(301, 300.9), 301);
    EXPECT_EQ(FitsContent::measure(301, 302.0), 302);
    EXPECT_EQ(FitsContent::measure(std::nullopt, 0), std::nullopt);
    EXPECT_EQ(FitsContent::measure(std::nullopt, 0.4), 1);

    EXPECT_EQ(FitsContent::height(std::nullopt, 640, 0), std::nullopt);
    EXPECT_EQ(FitsContent::height(300, 640, 0), 300);
    EXPECT_EQ(FitsContent::height(900, 640, 0), 640);
    EXPECT_EQ(FitsContent::height(620, 640, 40), 640);
    EXPECT_EQ(FitsContent::height(500, 640, 40), 540);
}

// The area takes what the screen's free area leaves beside the frame and
// the sheet's other parts, never less than nothing.
TEST(FitsContentTest, RoomOnTheScreen)
{
    const QMargins frame(1, 24, 1, 1);
    EXPECT_EQ(FitsContent::room(QRect(0, 0, 1280, 800), frame, 90), 685);
    EXPECT_EQ(FitsContent::room(QRect(0, 28, 1024, 572), frame, 90), 457);
    EXPECT_EQ(FitsContent::room(QRect(0, 0, 1024, 600), QMargins(), 0), 600);
    EXPECT_EQ(FitsContent::room(QRect(0, 0, 200, 100), frame, 90), 0);
}

// A window opening past the screen's free area is made to fit and moved in,
// frame and all; one inside stays as it is; one that cannot fit even at its
// least keeps its title bar and left edge on screen.
TEST(FitsScreenTest, Fitted)
{
    const QRect screen(0, 28, 1024, 572);
    const QMargins frame(1, 24, 1, 1);
    const QSize minimum(720, 440);
    const struct {
        const char* name;
        QRect content;
        QRect expected;
    } cases[] = {
        { "inside", QRect(100, 80, 800, 400), QRect(100, 80, 800, 400) },
        { "its foot below the edge", QRect(100, 200, 800, 400), QRect(100, 199, 800, 400) },
        { "taller than the screen", QRect(52, 53, 920, 600), QRect(52, 52, 920, 547) },
        { "title bar under the panel", QRect(100, 30, 800, 400), QRect(100, 52, 800, 400) },
        { "wider than the screen", QRect(0, 60, 1100, 400), QRect(1, 60, 1022, 400) },
        { "off to the right", QRect(600, 60, 800, 400), QRect(223, 60, 800, 400) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitsScreen::fitted(c.content, frame, screen, minimum), c.expected) << c.name;
    EXPECT_EQ(FitsScreen::fitted(QRect(10, 60, 800, 500), frame, QRect(0, 0, 800, 400), minimum),
        QRect(1, 24, 798, 440))
        << "a screen smaller than the least size";
}

TEST(FitsContentTest, ScrollAreaTakesItsContentsHeightUpToTheMaximum)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setFixedHeight(300);
    area->setWidget(content);
    layout->addWidget(area);
    FitsContent* fits = FitsContent::apply(area, 640);
    dialog.show();
    // Waits for the outcome, not a fixed time: a loaded machine delivers late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return area->height() == 300; }, TestSupport::settleTimeoutMs)) << area->height();
    EXPECT_EQ(fits->storedHeight(), 300);

    content->setFixedHeight(900);
    // The most, unless the screen has less room.
    const int tallest = std::min(640, dialog.screen()->availableGeometry().height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return area->height() == tallest; }, TestSupport::settleTimeoutMs))
        << area->height();
    EXPECT_EQ(fits->storedHeight(), 900);
    EXPECT_EQ(area->height(), tallest);
}

TEST(WindowHookTest, NoControlHasFocusWhenTheWindowOpens)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    WindowHook::install(&dialog, false);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, TestSupport::settleTimeoutMs));

    // Losing and regaining activation without closing keeps the focus.
    field->setFocus();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&dialog, &deactivate);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&dialog, &activate);
    QTest::qWait(20);
    EXPECT_EQ(dialog.focusWidget(), field);

    // Closed and opened again: cleared again.
    dialog.hide();
    dialog.show();
    field->setFocus();
    QApplication::sendEvent(&dialog, &activate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, TestSupport::settleTimeoutMs));
}

// A window manager may activate a window twice as it opens (another window
// first, then back): Qt hands the first control the focus at each
// activation of a window without one, and it is taken back each time. A
// click that activates the window chose its control, and keeps it.
TEST(WindowHookTest, ActivatedAgainWithoutAFocusedControlGetsNone)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    WindowHook::install(&dialog, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.focusWidget() == nullptr; }, TestSupport::settleTimeoutMs));

    QEvent deactivate(QEvent::WindowDeactivate);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&dialog, &deactivate);
    QApplication::sendEvent(&dialog, &activate);
    first->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first->hasFocus(); }, TestSupport::settleTimeoutMs));

    QApplication::sendEvent(&dialog, &deactivate);
    QApplication::sendEvent(&dialog, &activate);
    first->setFocus(Qt::ActiveWindowFocusReason);
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(second->hasFocus());
    // The clearing asked for runs a turn of the event loop later.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(second->hasFocus()) << "the click's control lost the focus";
}

// The clearing asked for at an activation may run only after the window
// lost the activation again (a window manager activating it twice as it
// opens): the next activation, which hands the first control the focus, is
// cleared too.
TEST(WindowHookTest, ClearedAfterLosingTheActivationIsClearedAtTheNext)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* first = new QLineEdit;
    layout->addWidget(first);
    WindowHook::install(&dialog, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.focusWidget() == nullptr; }, TestSupport::settleTimeoutMs));
    // Another window holds the activation meanwhile.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    QEvent deactivate(QEvent::WindowDeactivate);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&dialog, &deactivate);
    QApplication::sendEvent(&dialog, &activate);
    first->setFocus(Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&dialog, &deactivate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.focusWidget() == nullptr; }, TestSupport::settleTimeoutMs));

    QApplication::sendEvent(&dialog, &activate);
    first->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.focusWidget() == nullptr; }, TestSupport::settleTimeoutMs))
        << "the first control kept the focus";
}

// The keys that press a focused button: Return, and the keypad's Enter.
struct ButtonKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const ButtonKey& key, std::ostream* os)
{
    *os << key.name;
}

class WindowHookKey : public ::testing::TestWithParam<ButtonKey> { };

// A sheet still at work may have a single control that takes the focus, its
// Cancel: Qt hands it the focus as the window becomes active. A Return (or
// the keypad's Enter) pressed before that focus is taken presses the default
// button, which is off, and never Cancel; a Cancel the user chose takes it.
TEST_P(WindowHookKey, AReturnBeforeTheFocusIsTakenNeverPressesTheButtonQtFocused)
{
    const ButtonKey& press = GetParam();
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(true);
    auto* sort = new QPushButton(QStringLiteral("Sort"));
    sort->setAutoDefault(true);
    sort->setDefault(true);
    sort->setEnabled(false);
    layout->addWidget(cancel);
    layout->addWidget(sort);
    WindowHook::install(&dialog, false);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    int rejected = 0;
    QObject::connect(&dialog, &QDialog::rejected, &dialog, [&] { ++rejected; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.focusWidget() == nullptr; }, TestSupport::settleTimeoutMs));

    QEvent deactivate(QEvent::WindowDeactivate);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&dialog, &deactivate);
    QApplication::sendEvent(&dialog, &activate);
    cancel->setFocus(Qt::ActiveWindowFocusReason);
    QTest::keyClick(cancel, press.key, press.modifiers);
    EXPECT_EQ(rejected, 0) << "the key pressed Cancel";
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), nullptr);

    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, press.key, press.modifiers);
    EXPECT_EQ(rejected, 1) << "the key missed the Cancel the user chose";
    EXPECT_FALSE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(WindowHookTest, WindowHookKey,
    ::testing::Values(ButtonKey { "Return", Qt::Key_Return, Qt::NoModifier },
        ButtonKey { "KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier }),
    [](const ::testing::TestParamInfo<ButtonKey>& each) { return std::string(each.param.name); });

TEST(WindowHookTest, EveryOpenClearsOnEachActivation)
{
    QWidget popover;
    auto* layout = new QVBoxLayout(&popover);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    WindowHook::install(&popover, true);
    popover.show();
    QTest::qWait(20);
    for (int time = 0; time < 2; ++time) {
        field->setFocus();
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&popover, &activate);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, TestSupport::settleTimeoutMs));
    }
}

TEST(GridTest, LinesIncludeTheFarEdgeOnTheStep)
{
    EXPECT_EQ(GridProbes::gridLines(20), (QList<double> { 0, 8, 16 }));
    EXPECT_EQ(GridProbes::gridLines(24), (QList<double> { 0, 8, 16, 24 }));
    EXPECT_EQ(GridProbes::gridLines(0), (QList<double> { 0 }));
}

TEST(GridTest, ProbeRecordsCodeTheirKeys)
{
    GridProbes::Probe probe;
    probe.kind = GridProbes::Kind::probe;
    probe.name = s("sidebar-header-name");
    probe.area = s("sidebar-header");
    probe.edge = s("lead");
    probe.x = 12;
    probe.width = 80.5;
    const QJsonObject json = probe.toJson();
    EXPECT_EQ(json.keys(),
        (QStringList { s("area"), s("edge"), s("height"), s("inset"), s("kind"), s("name"), s("width"), s("x"), s("y") }));
    EXPECT_EQ(json.value(s("kind")).toString(), s("probe"));
    EXPECT_EQ(GridProbes::Probe::fromJson(json), probe);

    GridProbes::Probe area = probe;
    area.kind = GridProbes::Kind::area;
    area.edge.reset();
    area.inset = 4;
    EXPECT_FALSE(area.toJson().contains(s("edge")));
    EXPECT_EQ(GridProbes::Probe::fromJson(area.toJson()), area);

    QJsonObject unknown = json;
    unknown.insert(s("kind"), s("frame"));
    EXPECT_FALSE(GridProbes::Probe::fromJson(unknown));
    QJsonObject missing = json;
    missing.remove(s("x"));
    EXPECT_FALSE(GridProbes::Probe::fromJson(missing));
}

TEST(GridTest, MarkingChangesNothing)
{
    QWidget widget;
    widget.resize(120, 40);
    const auto before = widget.dynamicPropertyNames();
    GridProbes::gridArea(&widget, s("about"), 0);
    GridProbes::gridProbe(&widget, s("about-card-label"), s("about-card"), s("lead"));
    EXPECT_EQ(widget.dynamicPropertyNames(), before);
    EXPECT_EQ(widget.size(), QSize(120, 40));
    GridProbes::Store store;
    EXPECT_TRUE(store.probes().isEmpty());
    EXPECT_TRUE(store.owners().isEmpty());
}

// A sheet found away from its window, or with its title bar off screen, goes
// back over the window, whole on screen; one that is where it belongs stays.
TEST(SheetPlacementTest, Corrections)
{
    const QRect screen(0, 0, 1280, 800);
    const QRect window(200, 100, 920, 600);
    struct Case {
        const char* name;
        QRect sheet;
        std::optional<QPoint> expected;
        // The title bar above the content; 0 where the frame is not known yet.
        int title = 24;
    };
    const Case cases[] = {
        { "centred over the window", QRect(400, 200, 520, 400), std::nullopt },
        { "moved by the user, still over it", QRect(250, 120, 520, 400), std::nullopt },
        { "in the screen's corner, away from the window", QRect(0, 0, 300, 200), QPoint(509, 299) },
        { "title bar off screen", QRect(400, -20, 520, 400), QPoint(399, 199) },
        { "in the corner, over the window, its frame not known", QRect(0, 0, 520, 400), QPoint(399, 199), 0 },
        { "taller than the screen", QRect(0, -30, 520, 900), QPoint(399, 0) },
        { "grown below the screen's edge", QRect(400, 100, 520, 720), QPoint(399, 39) },
        { "taller than the screen, its top on screen", QRect(400, 0, 520, 900), std::nullopt },
    };
    for (const Case& c : cases) {
        const QRect content = c.sheet.adjusted(1, c.title, -1, -1);
        EXPECT_EQ(SheetPlacement::correction(c.sheet, content, window, screen), c.expected) << c.name;
    }
}

} // namespace
