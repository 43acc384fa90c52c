/*
 * Checks how colours are settled for light and dark: the popover's colour table, the reading of
 * the desktop's scheme, and the application palette built from theme and appearance. The table
 * tests call plain functions with palettes made on the spot. The portal tests run a fake portal on
 * a private bus, so a scheme change travels from portal to Appearance to Themed and ends in
 * QApplication's palette. Those answers arrive through the event loop, hence the waits on
 * darkChanged before a result is read. The application palette is shared by the whole process, so
 * the test that changes it puts it back.
 */
#include "app/theme/Appearance.h"
#include "app/theme/PopoverTheme.h"
#include "app/theme/Theme.h"
#include "app/theme/ThemeStore.h"
#include "app/theme/Themed.h"
#include "platform/Settings.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempDir.h"
#include "tests/theme/FakePortal.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Ui;
using Role = PopoverTheme::Role;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Replaces the alpha of an opaque colour. Alpha is a fraction, so 0.55 comes out as 140 of 255
// once read in eight bits.
QColor rgba(quint32 value, double alpha)
{
    QColor color = colorFromRgb(value);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

struct RoleCase {
    Role role;
    const char* name;
    QColor dark;
    QColor light;
};

TEST(PopoverThemeTest, EveryRoleInDarkAndLight)
{
    QPalette system;
    // The one system colour the expected values draw on: in dark, label is this EEEEEE and
    // secondaryLabel is the same at 0.55. In light both have fixed colours.
    system.setColor(QPalette::Active, QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    const RoleCase cases[] = {
        { Role::label, "label", QColor(0xEE, 0xEE, 0xEE), colorFromRgb(0x15171C) },
        { Role::secondaryLabel, "secondaryLabel", rgba(0xEEEEEE, 0.55), colorFromRgb(0x4A5160) },
        { Role::neutralFill, "neutralFill", rgba(0xFFFFFF, 0.10), colorFromRgb(0xEEF0F4) },
        { Role::cardFill, "cardFill", colorFromRgb(0x3A2A10), colorFromRgb(0xFFF4E0) },
        { Role::cardStroke, "cardStroke", colorFromRgb(0x5A4220), colorFromRgb(0xF0D9B0) },
        { Role::accentText, "accentText", colorFromRgb(0xF2C27A), colorFromRgb(0x8A4F00) },
        { Role::warmFill, "warmFill", colorFromRgb(0x4A3512), colorFromRgb(0xFFFFFF) },
        { Role::hairline, "hairline", rgba(0xFFFFFF, 0.10), rgba(0x15171C, 0.10) },
        { Role::trackFill, "trackFill", rgba(0xFFFFFF, 0.07), rgba(0x15171C, 0.07) },
        { Role::raisedFill, "raisedFill", rgba(0xFFFFFF, 0.14), colorFromRgb(0xFFFFFF) },
        { Role::hintText, "hintText", colorFromRgb(0x9CA3AF), colorFromRgb(0x6B7280) },
        { Role::separatorText, "separatorText", colorFromRgb(0x6B7280), colorFromRgb(0xA8AFBD) },
        { Role::dashedRule, "dashedRule", colorFromRgb(0x6B7280), colorFromRgb(0x6B7280) },
        { Role::watchingDot, "watchingDot", colorFromRgb(0x33B15E), colorFromRgb(0x2F9E57) },
        { Role::idleDot, "idleDot", colorFromRgb(0x8A93A3), colorFromRgb(0x8A93A3) },
        { Role::updateDot, "updateDot", colorFromRgb(0xF2A93B), colorFromRgb(0xF2A93B) },
    };
    for (const RoleCase& item : cases) {
        SCOPED_TRACE(item.name);
        // Compared as packed eight-bit values, since QColor's own equality looks at 16-bit
        // channels and could tell apart two alphas that paint the same.
        EXPECT_EQ(PopoverTheme::color(item.role, true, system).rgba(), item.dark.rgba());
        EXPECT_EQ(PopoverTheme::color(item.role, false, system).rgba(), item.light.rgba());
    }
}

TEST(PopoverThemeTest, WidgetsTakeTheRoleOfTheirAppearance)
{
    QWidget widget;
    widget.setPalette(Themed::darkPalette());
    EXPECT_EQ(PopoverTheme::color(Role::cardFill, &widget), colorFromRgb(0x3A2A10));
    QPalette light;
    // Only the window colour is set; that is enough for the widget's palette to count as light.
    light.setColor(QPalette::Window, QColor(0xF6, 0xF5, 0xF4));
    widget.setPalette(light);
    EXPECT_EQ(PopoverTheme::color(Role::cardFill, &widget), colorFromRgb(0xFFF4E0));
}

TEST(AppearanceTest, SchemeNumbersFromThePortal)
{
    EXPECT_EQ(Appearance::schemeFromPortal(QVariant(1u)), Appearance::Scheme::dark);
    EXPECT_EQ(Appearance::schemeFromPortal(QVariant(2u)), Appearance::Scheme::light);
    EXPECT_EQ(Appearance::schemeFromPortal(QVariant(0u)), Appearance::Scheme::noPreference);
    // Numbers outside the known ones and values of another type fall back to no preference instead
    // of failing. A number still wrapped in a D-Bus variant is unwrapped first.
    EXPECT_EQ(Appearance::schemeFromPortal(QVariant(7u)), Appearance::Scheme::noPreference);
    EXPECT_EQ(Appearance::schemeFromPortal(QVariant(s("dark"))), Appearance::Scheme::noPreference);
    EXPECT_EQ(Appearance::schemeFromPortal(QVariant::fromValue(QDBusVariant(1u))), Appearance::Scheme::dark);
    EXPECT_TRUE(Appearance::paletteIsDark(Themed::darkPalette()));
}

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no body meets a null
        // portalBus.
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        portalBus = std::make_unique<QDBusConnection>(bus.connect(s("portal")));
        ASSERT_TRUE(portal.registerOn(*portalBus));
    }

    // Members go in reverse order: the portal before the connection it is registered on, and the
    // bus last.
    TestSupport::PrivateBus bus;
    std::unique_ptr<QDBusConnection> portalBus;
    TestSupport::FakePortal portal;
};

TEST_F(PortalTest, DarkFollowsTheDesktopWithoutRestart)
{
    // Set before Appearance exists, so its first reading is already dark. The spy is attached
    // after the constructor and must still catch the signal, so the reading has to arrive later,
    // through the event loop.
    portal.colorScheme = 1;
    Appearance appearance(bus.connect(s("app")));
    QSignalSpy spy(&appearance, &Appearance::darkChanged);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(appearance.portalScheme(), Appearance::Scheme::dark);

    portal.setColorScheme(2);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_FALSE(appearance.isDark());

    // No preference: the platform palette decides.
    portal.setColorScheme(0);
    // Polls the scheme because this step need not change darkness, so there may be no signal to
    // wait for. Gives up after 500 turns of 10 ms, about five seconds.
    for (int turn = 0; turn < 500 && appearance.portalScheme() != Appearance::Scheme::noPreference; ++turn)
        QTest::qWait(10);
    appearance.setPlatformPalette(Themed::darkPalette());
    EXPECT_TRUE(appearance.isDark());
    // Dark, light, then dark again through the platform palette; losing the preference added no
    // signal of its own.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(PortalTest, ThemedPaletteFollowsThemeAndAppearance)
{
    TestSupport::TempDir dir;
    Platform::Settings settings(dir.filePath(s("settings.json")));
    ThemeStore store(settings);
    const QPalette before = QApplication::palette();
    Appearance appearance(bus.connect(s("app")));
    {
        // Lives only in this block, so it is gone before the saved palette is restored and cannot
        // react to that.
        Themed themed(store, appearance);
        store.setThemeID(s("blue"));
        // Selections take the theme's base shade in both appearances. Links take the deep shade on
        // light, 0064D2 for blue, and the light shade on dark, 7CC0FF.
        EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), colorFromRgb(0x0A84FF));
        EXPECT_EQ(QApplication::palette().color(QPalette::Link), colorFromRgb(0x0064D2));
        EXPECT_FALSE(Appearance::paletteIsDark(QApplication::palette()));

        QSignalSpy spy(&appearance, &Appearance::darkChanged);
        portal.setColorScheme(1);
        ASSERT_TRUE(spy.wait(5000));
        EXPECT_TRUE(Appearance::paletteIsDark(QApplication::palette()));
        // Widgets hear of the change only inside the running event loop; a new one takes it at once.
        QWidget widget;
        EXPECT_TRUE(Appearance::paletteIsDark(widget.palette()));
        EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), colorFromRgb(0x0A84FF));
        EXPECT_EQ(QApplication::palette().color(QPalette::Link), colorFromRgb(0x7CC0FF));

        store.setThemeID(s("yellow"));
        // Yellow is one of the themes with dark text, so text on its highlight is near black, not
        // white.
        EXPECT_EQ(QApplication::palette().color(QPalette::HighlightedText), colorFromRgb(0x16161C));

        portal.setColorScheme(2);
        ASSERT_TRUE(spy.wait(5000));
        EXPECT_FALSE(Appearance::paletteIsDark(QApplication::palette()));
        store.setThemeID(s("system"));
        EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), before.color(QPalette::Highlight));
    }
    QApplication::setPalette(before);
}

} // namespace
