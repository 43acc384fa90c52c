/*
 * Checks the wording, accessible names and painted pixels of the sidebar header, the unsorted
 * count pill and the wren picture. The text functions are called directly with fixed counts, pause
 * times and locales. The widgets are never shown: each is grabbed into an image, and its pixels
 * are compared or counted.
 */
#include "app/theme/BrandParts.h"
#include "app/theme/PopoverTheme.h"
#include "app/theme/Themed.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Ui;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

struct HeaderCase {
    qint64 watching;
    qint64 total;
    const char* status;
};

TEST(BrandPartsTest, HeaderStatus)
{
    // No pause time is given here, so "Paused" comes from the counts alone: 0 of 0 must read as
    // paused, although watching equals total.
    const HeaderCase cases[] = {
        { 3, 3, "Watching 3 folders" },
        { 1, 1, "Watching 1 folder" },
        { 2, 3, "Watching 2 of 3" },
        { 0, 3, "Paused" },
        { 0, 0, "Paused" },
    };
    for (const HeaderCase& item : cases)
        EXPECT_EQ(BrandParts::headerStatus(item.watching, item.total, std::nullopt), s(item.status)) << item.status;

    const QDateTime until(QDate(2026, 3, 2), QTime(14, 30));
    // A pause time wins over the counts: 3 of 3 are watched, yet the text gives the time.
    EXPECT_EQ(BrandParts::headerStatus(3, 3, until, QLocale(QLocale::German)), s("Paused until 14:30"));
    // A 12-hour locale, whatever space it puts before the PM.
    const QString american = BrandParts::headerStatus(0, 0, until, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(american.startsWith(s("Paused until 2:30"))) << american.toStdString();
    EXPECT_TRUE(american.endsWith(s("PM"))) << american.toStdString();
    EXPECT_EQ(BrandParts::headerAccessibleText(s("Watching 3 folders")), s("Tidewren, Watching 3 folders"));
}

TEST(BrandPartsTest, HeaderWidgetShowsStatusAndDot)
{
    BrandParts::SidebarHeader header;
    header.setValues(2, 3, std::nullopt);
    EXPECT_EQ(header.statusText(), s("Watching 2 of 3"));
    EXPECT_EQ(header.accessibleName(), s("Tidewren, Watching 2 of 3"));
    // Both grabs use this one size, so a difference between them comes from the values.
    header.resize(220, 48);
    const QImage watching = header.grab().toImage();
    header.setValues(0, 3, std::nullopt);
    EXPECT_EQ(header.statusText(), s("Paused"));
    const QImage paused = header.grab().toImage();
    EXPECT_NE(watching, paused);
}

TEST(BrandPartsTest, PillShowsPlainDigitsAndSpeaksGroupedOnes)
{
    EXPECT_EQ(BrandParts::pillAccessibleText(1), s("1 file still unsorted"));
    EXPECT_EQ(BrandParts::pillAccessibleText(1204), s("1,204 files still unsorted"));
    BrandParts::UnsortedCountPill pill(1204);
    EXPECT_EQ(pill.accessibleName(), s("1,204 files still unsorted"));
    // No layout sizes the pill, so it takes its own hint before being grabbed.
    pill.resize(pill.sizeHint());
    const QImage image = pill.grab().toImage();
    // The card fill shows in the middle of the left padding.
    EXPECT_EQ(QColor(image.pixel(2, image.height() / 2)), PopoverTheme::color(PopoverTheme::Role::cardFill, &pill));
    pill.setPalette(Themed::darkPalette());
    const QImage dark = pill.grab().toImage();
    // The dark fill is compared with a literal colour, so this check does not rest on the theme's
    // own lookup as the light one does.
    EXPECT_EQ(QColor(dark.pixel(2, dark.height() / 2)), QColor(0x3A, 0x2A, 0x10));
}

TEST(BrandPartsTest, EmptyWrenKeepsItsSquare)
{
    BrandParts::EmptyWren wren;
    EXPECT_EQ(wren.size(), QSize(48, 48));
    const QImage image = wren.grab().toImage();
    // Counts pixels with any alpha at all, faint edges included.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    EXPECT_GT(opaque, 0);
}

} // namespace
