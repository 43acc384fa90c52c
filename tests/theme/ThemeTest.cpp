/*
 * Checks the accent themes from the fixed table up to the row of swatches, and the shortening of
 * paths below the home folder. A theme is found by id, the store keeps that id in a settings file
 * and announces changes, and the row both shows the store's choice and writes to it when clicked.
 * The system theme has no shades of its own and borrows the platform's accent, which is why many
 * checks pass a platform colour in. Stores work on settings in a temporary folder, made anew for
 * each test.
 */
#include "app/theme/AbbreviatedPath.h"
#include "app/theme/AccentColorRow.h"
#include "app/theme/Theme.h"
#include "app/theme/ThemeStore.h"
#include "platform/Settings.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace Ui;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// One expected theme: three shades as 0xRRGGBB, and whether text and marks on the base shade are
// dark.
struct ThemeRow {
    const char* id;
    const char* name;
    quint32 light, base, deep;
    bool darkText;
};

TEST(ThemeTest, TableInDisplayOrder)
{
    const ThemeRow rows[] = {
        { "blue", "Blue", 0x7CC0FF, 0x0A84FF, 0x0064D2, false },
        { "indigo", "Indigo", 0xA5ADFF, 0x5E6AD2, 0x4650B8, false },
        { "violet", "Violet", 0xB9A6FF, 0x7B5CFF, 0x6342E6, false },
        { "pink", "Pink", 0xFF9CCB, 0xE84A93, 0xC0306F, false },
        { "red", "Red", 0xFF8A9A, 0xE11D48, 0xBE123C, false },
        { "orange", "Orange", 0xFFB87A, 0xF97316, 0xC2410C, false },
        { "yellow", "Yellow", 0xFFE17A, 0xF5B800, 0x946800, true },
        { "mint", "Mint", 0x8EEBC4, 0x2BC48A, 0x0F7A55, true },
        { "teal", "Teal", 0x8BE9F5, 0x06B6D4, 0x0E7490, true },
        { "graphite", "Graphite", 0xC7C7CC, 0x7C7C84, 0x55555C, false },
    };
    const QList<Theme>& all = Theme::all();
    // The system theme and the ten rows above. Fatal, because the loop below indexes by this size.
    ASSERT_EQ(all.size(), 11);
    EXPECT_EQ(all.first().id, s("system"));
    EXPECT_EQ(all.first().name, s("System"));
    EXPECT_TRUE(all.first().isSystem());
    EXPECT_FALSE(all.first().darkText);
    // A colour found in none of the rows, so a theme that wrongly let the platform's accent
    // through would be noticed.
    const QColor platform(0x12, 0x34, 0x56);
    for (int index = 0; index < 10; ++index) {
        const ThemeRow& row = rows[index];
        // One further on, past the system theme: row 0, blue, is checked against entry 1.
        const Theme& theme = all.at(index + 1);
        SCOPED_TRACE(row.id);
        EXPECT_EQ(theme.id, s(row.id));
        EXPECT_EQ(theme.name, s(row.name));
        ASSERT_TRUE(theme.shades.has_value());
        EXPECT_EQ(theme.darkText, row.darkText);
        EXPECT_EQ(theme.color(platform), colorFromRgb(row.base));
        // Both dark appearances show the light shade, every other the deep one.
        EXPECT_EQ(theme.adaptiveColor({ true, false }, platform), colorFromRgb(row.light));
        EXPECT_EQ(theme.adaptiveColor({ true, true }, platform), colorFromRgb(row.light));
        EXPECT_EQ(theme.adaptiveColor({ false, false }, platform), colorFromRgb(row.deep));
        EXPECT_EQ(theme.adaptiveColor({ false, true }, platform), colorFromRgb(row.deep));
        // Yellow, mint and teal get the near-black mark; on the other bases it is white.
        EXPECT_EQ(theme.markColor(), row.darkText ? colorFromRgb(0x16161C) : QColor(Qt::white));
    }
}

TEST(ThemeTest, SystemThemeFollowsThePlatformAccent)
{
    const QColor platform(0x35, 0x84, 0xE4);
    EXPECT_EQ(Theme::system().color(platform), platform);
    // With no shades to choose from, the platform's colour is returned unchanged in a dark
    // appearance too.
    EXPECT_EQ(Theme::system().adaptiveColor({ true, false }, platform), platform);
    EXPECT_EQ(Theme::system().markColor(), QColor(Qt::white));
    // An unknown id yields the system theme and not an error, so callers need no check of their
    // own.
    EXPECT_EQ(Theme::withID(s("no-such-theme")), Theme::system());
    EXPECT_EQ(Theme::withID(s("")), Theme::system());
    EXPECT_EQ(Theme::withID(s("teal")).name, s("Teal"));
}

TEST(ThemeTest, ColourRules)
{
    EXPECT_EQ(colorFromRgb(0x0A84FF), QColor(0x0A, 0x84, 0xFF));
    EXPECT_EQ(colorFromRgb(0x0A84FF).alpha(), 255);
    // Only the low 24 bits are read.
    EXPECT_EQ(colorFromRgb(0xFF0A84FF), colorFromRgb(0x0A84FF));
    // High-contrast colours win only under their own appearance.
    EXPECT_EQ(Theme::appearanceColor({ false, true }, 0x111111, 0x222222, 0x333333, 0x444444), colorFromRgb(0x333333));
    // The first flag is dark, the second high contrast. The colours run dark, light, high-contrast
    // light, high-contrast dark, so both flags set picks the fourth, 444444.
    EXPECT_EQ(Theme::appearanceColor({ true, true }, 0x111111, 0x222222, 0x333333, 0x444444), colorFromRgb(0x444444));
    EXPECT_EQ(Theme::appearanceColor({ true, false }, 0x111111, 0x222222, 0x333333, 0x444444), colorFromRgb(0x111111));
    EXPECT_EQ(Theme::appearanceColor({ false, false }, 0x111111, 0x222222, 0x333333, 0x444444), colorFromRgb(0x222222));
    // Without the two high-contrast colours the contrast flag is ignored and only dark or light
    // decides.
    EXPECT_EQ(Theme::appearanceColor({ true, true }, 0x111111, 0x222222), colorFromRgb(0x111111));
    EXPECT_EQ(Theme::appearanceColor({ false, true }, 0x111111, 0x222222), colorFromRgb(0x222222));
}

class ThemeStoreTest : public ::testing::Test {
protected:
    // The same path on each call, so a second Settings opened on it within a test reads what the
    // first one wrote.
    QString settingsPath() const { return dir.filePath(s("settings.json")); }
    TestSupport::TempDir dir;
};

TEST_F(ThemeStoreTest, AbsentWrongOrUnknownReadsAsSystem)
{
    {
        // The inner block closes these settings, so that the check on sepia further down reads the
        // id back from the file and not from memory.
        Platform::Settings settings(settingsPath());
        ThemeStore store(settings);
        EXPECT_EQ(store.themeID(), s("system"));
        EXPECT_TRUE(store.theme().isSystem());
        // A number where a string is expected counts as absent.
        settings.setInt(s("appearance.accent"), 3);
        ThemeStore wrongType(settings);
        EXPECT_EQ(wrongType.themeID(), s("system"));
        settings.setString(s("appearance.accent"), s("sepia"));
    }
    Platform::Settings settings(settingsPath());
    ThemeStore store(settings);
    // An unknown id stays stored as it is; every reader treats it as the system theme.
    EXPECT_EQ(store.themeID(), s("sepia"));
    EXPECT_TRUE(store.theme().isSystem());
    store.setPlatformAccent(QColor(0x35, 0x84, 0xE4));
    EXPECT_EQ(store.accentColor(), QColor(0x35, 0x84, 0xE4));
}

TEST_F(ThemeStoreTest, ChoosingSavesAndAnnouncesOnlyChanges)
{
    Platform::Settings settings(settingsPath());
    ThemeStore store(settings);
    // Two signals with different meanings: one for the stored id, one for the colours it leads to.
    // An id can change while the colours stay.
    QSignalSpy idSpy(&store, &ThemeStore::themeIDChanged);
    QSignalSpy themeSpy(&store, &ThemeStore::themeChanged);

    store.setThemeID(s("blue"));
    EXPECT_EQ(idSpy.count(), 1);
    EXPECT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(store.accentColor(), colorFromRgb(0x0A84FF));
    EXPECT_EQ(store.adaptiveAccentColor({ true, false }), colorFromRgb(0x7CC0FF));
    // Opened afresh while the first settings are still alive, so the choice has to be in the file
    // by the time setThemeID returns.
    EXPECT_EQ(Platform::Settings(settingsPath()).stringValue(s("appearance.accent")), s("blue"));

    // The same theme again: still stored, nothing announced.
    store.setThemeID(s("blue"));
    EXPECT_EQ(idSpy.count(), 1);
    EXPECT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(settings.stringValue(s("appearance.accent")), s("blue"));

    // A desktop accent change matters only while the system theme is chosen.
    store.setPlatformAccent(QColor(0x11, 0x22, 0x33));
    // Blue is chosen, so the new desktop accent changes no visible colour and is not announced.
    EXPECT_EQ(themeSpy.count(), 1);
    store.setThemeID(s("system"));
    // Leaving blue for system does change the colours, now to the desktop accent.
    EXPECT_EQ(themeSpy.count(), 2);
    store.setPlatformAccent(QColor(0x44, 0x55, 0x66));
    EXPECT_EQ(themeSpy.count(), 3);
    EXPECT_EQ(store.accentColor(), QColor(0x44, 0x55, 0x66));

    // Unknown and system look the same: the id changes, the colours do not.
    store.setThemeID(s("sepia"));
    // Blue, system and sepia make three ids. The colours were announced for blue, for system and
    // for the second desktop accent, and sepia adds nothing.
    EXPECT_EQ(idSpy.count(), 3);
    EXPECT_EQ(themeSpy.count(), 3);
}

TEST_F(ThemeStoreTest, StoresOnOneSettingsFileAgree)
{
    Platform::Settings settings(settingsPath());
    ThemeStore first(settings);
    ThemeStore second(settings);
    first.setThemeID(s("mint"));
    // The second store was built before the change and still reports it, so a store must not go on
    // answering with the id it first read.
    EXPECT_EQ(second.themeID(), s("mint"));
}

TEST_F(ThemeStoreTest, AccentRowShowsAndSetsTheChoice)
{
    Platform::Settings settings(settingsPath());
    ThemeStore store(settings);
    AccentColorRow row(store);
    row.show();
    // Children are found in the order they were added, which is why first and last can be matched
    // with the theme table.
    const auto swatches = row.findChildren<AccentSwatch*>();
    ASSERT_EQ(swatches.size(), 11);
    EXPECT_EQ(swatches.first()->accessibleName(), s("System"));
    EXPECT_EQ(swatches.last()->accessibleName(), s("Graphite"));
    // Gathers every checked swatch and not just the first, so two checked at once would fail the
    // comparisons as surely as none.
    const auto checked = [&] {
        QStringList ids;
        for (AccentSwatch* swatch : swatches) {
            if (swatch->isChecked())
                ids << swatch->themeID();
        }
        return ids;
    };
    EXPECT_EQ(checked(), QStringList { s("system") });
    EXPECT_EQ(row.toolTip(), s("The color of buttons, switches and selections in Tidewren: System"));

    auto* yellow = row.findChild<AccentSwatch*>(s("yellowAccentButton"));
    // Swatches are found by object name, the theme's id followed by AccentButton; renaming them
    // breaks these lookups.
    ASSERT_TRUE(yellow);
    const QPoint centre = yellow->rect().center();
    QTest::mouseClick(yellow, Qt::LeftButton, {}, centre);
    EXPECT_EQ(store.themeID(), s("yellow"));
    EXPECT_EQ(checked(), QStringList { s("yellow") });
    EXPECT_TRUE(row.toolTip().endsWith(s(": Yellow")));
    // The dot on Yellow is dark.
    const QImage picture = yellow->grab().toImage();
    // The centre serves as a position in the widget and as a pixel in the picture, which agree at
    // a pixel ratio of 1.
    EXPECT_EQ(QColor(picture.pixel(centre)), colorFromRgb(0x16161C));

    // The chosen swatch again: still chosen.
    QTest::mouseClick(yellow, Qt::LeftButton, {}, centre);
    EXPECT_EQ(checked(), QStringList { s("yellow") });
    // A corner of the square is outside the circle and takes no click.
    auto* red = row.findChild<AccentSwatch*>(s("redAccentButton"));
    // The point lies inside the widget's rectangle, so the event does reach the swatch, and the
    // swatch has to turn it down by its shape.
    QTest::mouseClick(red, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(store.themeID(), s("yellow"));

    store.setThemeID(s("sepia"));
    // No swatch stands for an unknown id, so none is checked, though the tooltip names the system
    // theme whose colours are in use.
    EXPECT_TRUE(checked().isEmpty());
    EXPECT_TRUE(row.toolTip().endsWith(s(": System")));
}

// The keyboard's swatch shows a ring outside its circle, so that it shows on
// the swatch of the accent's own colour too.
TEST_F(ThemeStoreTest, TheFocusedSwatchIsRingedOutsideItsCircle)
{
    Platform::Settings settings(settingsPath());
    ThemeStore store(settings);
    AccentColorRow row(store);
    auto* blue = row.findChild<AccentSwatch*>(s("blueAccentButton"));
    ASSERT_TRUE(blue);
    // The accent is the swatch's own colour.
    QPalette palette = row.palette();
    // Reading shades directly is allowed for blue; the system theme has none. The swatch inherits
    // this palette from the row.
    palette.setColor(QPalette::Highlight, colorFromRgb(Theme::withID(s("blue")).shades->base));
    row.setPalette(palette);
    row.show();
    row.activateWindow();
    // A widget has focus only in an active window, so activation has to be waited for before focus
    // is asked for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    blue->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blue->hasFocus(); }, TestSupport::settleTimeoutMs));
    const QImage picture = blue->grab().toImage();
    // Taken in floating point because QRect's own centre is rounded to a whole pixel: a square 20
    // wide gives 10 here but 9 there, which would shift the circle measured below.
    const QPointF centre = QRectF(blue->rect()).center();
    const QColor ring = palette.color(QPalette::Highlight);
    int outside = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Measured from the middle of the pixel, hence the half added to each coordinate.
            const QPointF offset = QPointF(x + 0.5, y + 0.5) - centre;
            const QColor pixel = picture.pixelColor(x, y);
            // Counts pixels more than 9 from the centre that are close to the ring's colour. An
            // offset of 8.5 and 3.5 is about 9.2 away and counts. The margin of 40 per channel
            // admits edges softened by antialiasing.
            if (std::hypot(offset.x(), offset.y()) > 9 && std::abs(pixel.red() - ring.red()) < 40
                && std::abs(pixel.green() - ring.green()) < 40 && std::abs(pixel.blue() - ring.blue()) < 40)
                ++outside;
        }
    // A stray pixel or two on the circle's edge is not enough to pass as a ring.
    EXPECT_GE(outside, 20);
}

struct PathCase {
    const char* path;
    const char* shown;
};

TEST(AbbreviatedPathTest, HomeRelativeText)
{
    const QString home = s("/Users/ann");
    // Only the home folder itself, or home followed by a slash, is replaced, so ann2 is left whole
    // though it begins with the same letters. Case matters, and the rest is copied as it stands,
    // with doubled and trailing slashes.
    const PathCase cases[] = {
        { "/Users/ann", "~" },
        { "/Users/ann/", "~/" },
        { "/Users/ann/Downloads/Scans", "~/Downloads/Scans" },
        { "/Users/ann/Downloads/", "~/Downloads/" },
        { "/Users/ann//x", "~//x" },
        { "/Users/ann2/Documents", "/Users/ann2/Documents" },
        { "/users/ann/Documents", "/users/ann/Documents" },
        { "/Volumes/Backup/Photos", "/Volumes/Backup/Photos" },
        { "/tmp", "/tmp" },
        { "", "" },
        { "~/Downloads", "~/Downloads" },
    };
    for (const PathCase& item : cases)
        EXPECT_EQ(abbreviatedPath(s(item.path), home), s(item.shown)) << item.path;
    // Without a home folder nothing is shortened.
    EXPECT_EQ(abbreviatedPath(s("/srv/data"), QString()), s("/srv/data"));
}

TEST(AbbreviatedPathTest, ReadsTheHomeFolderOnEveryCall)
{
    // The variable belongs to the whole process, so it is put back at the end. The checks between
    // are non-fatal, so a failing one does not skip that.
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", "/home/ann");
    EXPECT_EQ(abbreviatedPath(s("/home/ann/Downloads")), s("~/Downloads"));
    qputenv("HOME", "/home/bob");
    // The same path as before, now outside the home folder: a value remembered from the first call
    // would still shorten it.
    EXPECT_EQ(abbreviatedPath(s("/home/ann/Downloads")), s("/home/ann/Downloads"));
    EXPECT_EQ(abbreviatedPath(s("/home/bob")), s("~"));
    qputenv("HOME", saved);
}

} // namespace
