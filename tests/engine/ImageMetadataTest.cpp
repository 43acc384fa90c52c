#include "engine/ImageMetadata.h"

#include "tests/engine/FactsFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace Engine;
using FactsFixtures::ExifFields;

namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::systemTimeZone());
}

} // namespace

TEST(ImageMetadata, ReadsDateCameraAndMakerFromExif)
{
    struct Case {
        const char* label;
        ExifFields fields;
        ImageMetadata::Metadata expected;
    };
    const Case cases[] = {
        { "full camera photo",
            { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2021:07:04 18:30:00") },
                { "Exif.Image.Model", QStringLiteral("  Pixel 8\n") }, { "Exif.Image.Make", QStringLiteral("Google") } },
            { local(2021, 7, 4, 18, 30, 0), QStringLiteral("Pixel 8"), true } },
        // A New Year photo taken in Tokyo is filed under the time written in it,
        // not under 31 December where it is read.
        { "recorded offset",
            { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2024:01:01 00:30:00") },
                { "Exif.Photo.OffsetTimeOriginal", QStringLiteral("+09:00") } },
            { local(2024, 1, 1, 0, 30, 0), std::nullopt, false } },
        { "TIFF date when the original is missing",
            { { "Exif.Image.DateTime", QStringLiteral("2020:01:02 03:04:05") } },
            { local(2020, 1, 2, 3, 4, 5), std::nullopt, false } },
        { "TIFF date when the original is malformed",
            { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2021:13:04 18:30:00") },
                { "Exif.Image.DateTime", QStringLiteral("2020:01:02 03:04:05") } },
            { local(2020, 1, 2, 3, 4, 5), std::nullopt, false } },
        { "blank make and model", { { "Exif.Image.Make", QStringLiteral("   ") }, { "Exif.Image.Model", QStringLiteral(" \t") } },
            { std::nullopt, std::nullopt, false } },
        { "blank make with a maker note",
            { { "Exif.Image.Make", QStringLiteral("   ") }, { "Exif.Photo.MakerNote", QString() } },
            { std::nullopt, std::nullopt, true } },
        { "no metadata", {}, {} },
    };
    TestSupport::TempDir dir;
    int index = 0;
    for (const Case& c : cases) {
        const QString path = FactsFixtures::writeJpeg(dir.filePath(QStringLiteral("p%1.jpg").arg(index++)), c.fields);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(ImageMetadata::read(path), c.expected) << c.label;
    }
}

TEST(ImageMetadata, BrokenAndForeignFilesHaveNoMetadata)
{
    TestSupport::TempDir dir;
    const QString photo = FactsFixtures::writeJpeg(dir.filePath(QStringLiteral("whole.jpg")),
        { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2021:07:04 18:30:00") } });
    const QByteArray bytes = TestSupport::readAll(photo);
    const QString paths[] = {
        dir.write(QStringLiteral("truncated.jpg"), bytes.left(bytes.size() / 3)),
        dir.write(QStringLiteral("header-only.jpg"), bytes.left(20)),
        dir.write(QStringLiteral("garbage.jpg"), QByteArray(4096, '\x5a')),
        dir.write(QStringLiteral("empty.heic"), QByteArray()),
        dir.filePath(QStringLiteral("missing.jpg")),
        dir.path(),
    };
    for (const QString& path : paths)
        EXPECT_EQ(ImageMetadata::read(path), ImageMetadata::Metadata()) << qPrintable(path);
}

TEST(ImageMetadata, ExifDateTexts)
{
    const QTimeZone zone(QByteArrayLiteral("America/New_York"));
    struct Case {
        QString text;
        std::optional<QDateTime> date;
    };
    const Case cases[] = {
        { QStringLiteral("2021:07:04 18:30:00"), QDateTime(QDate(2021, 7, 4), QTime(18, 30), zone) },
        { QStringLiteral("2021:07:04 18:30:00") + QChar(0), QDateTime(QDate(2021, 7, 4), QTime(18, 30), zone) },
        { QStringLiteral("2021:02:31 18:30:00"), std::nullopt },
        { QStringLiteral("2021:07:04 24:00:00"), std::nullopt },
        { QStringLiteral("0000:00:00 00:00:00"), std::nullopt },
        { QStringLiteral("2021-07-04 18:30:00"), std::nullopt },
        { QStringLiteral("2021:07:04 18:30:00 extra"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageMetadata::exifDate(c.text, zone), c.date) << qPrintable(c.text);
    // A camera clock that ignored the change to summer time.
    EXPECT_EQ(ImageMetadata::exifDate(QStringLiteral("2024:03:31 02:30:00"), QTimeZone(QByteArrayLiteral("Europe/Berlin"))),
        QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC));
}

TEST(ImageMetadata, ReadsHeicThroughItsBoxes)
{
    TestSupport::TempDir dir;
    const QString heic = FactsFixtures::writeHeic(dir.filePath(QStringLiteral("IMG_0001.HEIC")),
        FactsFixtures::textPicture(QStringLiteral("HEIC"), 256, 128),
        { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2023:12:24 17:45:10") },
            { "Exif.Image.Model", QStringLiteral("iPhone 15") } });
    if (heic.isEmpty())
        GTEST_SKIP() << "no HEVC encoder on this machine";
    const ImageMetadata::Metadata metadata = ImageMetadata::read(heic);
    EXPECT_EQ(metadata.dateTaken, local(2023, 12, 24, 17, 45, 10));
    EXPECT_EQ(metadata.cameraModel, QStringLiteral("iPhone 15"));
}
