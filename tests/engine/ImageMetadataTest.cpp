/*
 * Checks how image metadata is read, from whole files down to single bytes. The first tests have
 * fixture helpers write real JPEG and HEIC files, then compare what is read with expected dates,
 * models and maker flags, and feed broken input that must give empty metadata. The last test needs
 * layouts the fixtures do not offer, so it builds a TIFF block by hand, wraps it in an Exif
 * segment and splices that into a plain JPEG. Each such file goes through the quick JPEG reader,
 * the exiv2 reader and the general one, whose answers must agree.
 */
#include "engine/ImageMetadata.h"

#include "tests/engine/FactsFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace Engine;
using FactsFixtures::ExifFields;

namespace {

// Expected dates are built in the machine's own zone because the tests expect the time written in
// a photo to be taken as local time, whatever zone the tests run in.
QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::systemTimeZone());
}

} // namespace

// Covers trimming ("  Pixel 8\n" becomes "Pixel 8"), the fallback from a missing or malformed
// original date (month 13) to the TIFF date, and blank texts that count as absent. A maker note
// sets the maker flag even where the make is blank.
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
        // The running index gives each case a file of its own, and an empty path means the fixture
        // could not write it.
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
    // The broken files are cut from a photo that does hold a date, so an empty result comes from
    // the cut and not from a photo without metadata.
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

// The zone is passed in, so the results do not depend on the machine. In the last check 02:30 does
// not exist in Berlin on 31 March 2024, as clocks jump from 02:00 to 03:00; the time is read with
// the winter offset of one hour, which gives 01:30 UTC.
TEST(ImageMetadata, ExifDateTexts)
{
    const QTimeZone zone(QByteArrayLiteral("America/New_York"));
    struct Case {
        QString text;
        std::optional<QDateTime> date;
    };
    // One trailing NUL is accepted, as Exif texts end with one. A text of the right shape must
    // still name a real day and hour: 31 February and 24:00:00 are refused, and so is anything
    // after the seconds.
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

namespace {

// An Exif block made by hand: IFD0 (with a pointer to the Exif IFD when it
// has entries), the Exif IFD, then the values that do not fit an entry.
struct Tag {
    quint16 tag;
    // The TIFF type code: 2 is text, 3 a 16-bit number, 4 a 32-bit number and 7 raw bytes.
    quint16 type;
    // Written as it stands: a number must already be in the byte order of the block, and a text
    // must bring its own NUL.
    QByteArray value;
    qint64 offset = -1; // where the value claims to be, instead of where it is
};

// Both directories have fixed sizes, so the offset of every value is known before anything is
// written. The image directory must be built before the photo directory, since both append their
// long values to the same data.
QByteArray tiffBlock(bool bigEndian, QList<Tag> image, const QList<Tag>& photo)
{
    const auto u16 = [bigEndian](quint16 v) {
        QByteArray b(2, '\0');
        b[bigEndian ? 0 : 1] = char(v >> 8);
        b[bigEndian ? 1 : 0] = char(v);
        return b;
    };
    const auto u32 = [bigEndian](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[bigEndian ? 3 - i : i] = char(v >> (8 * i));
        return b;
    };
    // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link to the next one. Two
    // camera tags and the pointer make 2 + 36 + 4 = 42 bytes.
    const int imageSize = 2 + 12 * (int(image.size()) + (photo.isEmpty() ? 0 : 1)) + 4;
    const int photoSize = photo.isEmpty() ? 0 : 2 + 12 * int(photo.size()) + 4;
    QByteArray data;
    // Where the first long value lands, after the 8-byte header and both directories. With the two
    // camera tags and one date this is 8 + 42 + 18 = 68: the make takes 6 bytes there, the model
    // follows at 74 and the date at 89.
    int dataAt = 8 + imageSize + photoSize;
    const auto directory = [&](const QList<Tag>& tags, std::optional<quint32> pointer) -> QByteArray {
        QByteArray out = u16(quint16(tags.size() + (pointer ? 1 : 0)));
        for (const Tag& t : tags) {
            // An entry records how many values it has, not how many bytes, so the size is divided
            // by the width of its type.
            const int unit = t.type == 3 ? 2 : t.type == 4 ? 4 : 1;
            out += u16(t.tag) + u16(t.type) + u32(quint32(t.value.size() / unit));
            // TIFF keeps a value of up to four bytes in the entry itself, padded at the end. A
            // claimed offset forces the other form even for a short value.
            if (t.value.size() <= 4 && t.offset < 0) {
                out += t.value + QByteArray(4 - t.value.size(), '\0');
            } else {
                // The offset is taken before the value is appended, so it points at the value's
                // first byte. A claimed offset replaces it while the bytes are still stored,
                // leaving the rest of the block in order.
                out += u32(quint32(t.offset >= 0 ? t.offset : dataAt + data.size()));
                data += t.value;
            }
        }
        // The pointer goes last because TIFF wants entries in ascending tag order, and the image
        // tags used here are all lower.
        if (pointer)
            out += u16(0x8769) + u16(4) + u32(1) + u32(*pointer);
        return out + u32(0);
    };
    // The lengths are given because the byte-order marks contain a NUL. The 8 places the first
    // directory straight after this header.
    QByteArray block = (bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4)) + u32(8);
    block += directory(image, photo.isEmpty() ? std::nullopt : std::optional<quint32>(8 + imageSize));
    if (!photo.isEmpty())
        block += directory(photo, std::nullopt);
    return block + data;
}

QByteArray segment(uchar marker, const QByteArray& body)
{
    // A JPEG segment's length counts its own two bytes but not the marker, and is big-endian
    // whatever the order of the TIFF block inside. It has 16 bits, so a body can be 65533 bytes at
    // most.
    const int length = int(body.size()) + 2;
    QByteArray head(4, '\0');
    head[0] = char(0xff);
    head[1] = char(marker);
    head[2] = char(length >> 8);
    head[3] = char(length);
    return head + body;
}

QByteArray exifSegment(const QByteArray& block)
{
    return segment(0xe1, QByteArray("Exif\0\0", 6) + block);
}

// A plain JPEG (SOI, JFIF header, tables, scan) with segments put in after
// its JFIF header.
QByteArray jpegWith(const TestSupport::TempDir& dir, const QByteArray& segments)
{
    const QByteArray plain = TestSupport::readAll(FactsFixtures::writeJpeg(dir.filePath(QStringLiteral("plain.jpg"))));
    // The first segment's length stands at bytes 4 and 5 and counts from byte 4, so a usual JFIF
    // header of length 16 ends at byte 20.
    const int afterJfif = 4 + ((uchar(plain.at(4)) << 8) | uchar(plain.at(5)));
    return plain.left(afterJfif) + segments + plain.mid(afterJfif);
}

QByteArray ascii(const char* text)
{
    // The added NUL counts in the value's size: a 19-character date becomes 20 bytes.
    return QByteArray(text) + '\0';
}

} // namespace

// The head of a plainly laid out JPEG is read without exiv2; every file the
// quick way takes gives what exiv2 gives, and the rest go to exiv2.
TEST(ImageMetadata, TheQuickWayAgreesWithExiv2)
{
    TestSupport::TempDir dir;
    const QByteArray date = ascii("2019:05:06 07:08:09");
    // The spaces after the model are there to be trimmed, as the last check of the test confirms.
    const QList<Tag> camera { { 0x010f, 2, ascii("Canon") }, { 0x0110, 2, ascii("Canon EOS R6  ") } };
    const QList<Tag> original { { 0x9003, 2, date } };
    struct Case {
        const char* label;
        QByteArray bytes;
        // Whether the quick reader must answer; false means it must decline and leave the file to
        // exiv2.
        bool quick;
    };
    // Kept apart from the file so that the case cut short can find where this segment ends and
    // stop ten bytes later.
    const QByteArray little = exifSegment(tiffBlock(false, camera, original));
    const QByteArray plainFile = jpegWith(dir, little);
    const Case cases[] = {
        { "little-endian", plainFile, true },
        { "big-endian", jpegWith(dir, exifSegment(tiffBlock(true, camera, original))), true },
        { "TIFF date only", jpegWith(dir, exifSegment(tiffBlock(true, { { 0x0132, 2, date } }, {}))), true },
        { "model of another type",
          jpegWith(dir, exifSegment(tiffBlock(false, { { 0x0110, 7, QByteArray("Pixel 8") } }, original))), true },
        { "maker note with a make",
          jpegWith(dir, exifSegment(tiffBlock(false, camera, { { 0x9003, 2, date }, { 0x927c, 7, "NOTEDATA" } }))),
          true },
        { "a second Exif block later", jpegWith(dir, little + exifSegment(tiffBlock(false, {}, { { 0x9003, 2,
              ascii("2001:01:01 01:01:01") } }))), true },
        { "Exif block beyond the first 64 KB",
          jpegWith(dir, segment(0xe0, QByteArray(65000, 'j')) + little), true },
        { "maker note without a make",
          jpegWith(dir, exifSegment(tiffBlock(false, {}, { { 0x9003, 2, date }, { 0x927c, 7, "NOTEDATA" } }))),
          false },
        { "a NUL inside a text",
          jpegWith(dir, exifSegment(tiffBlock(false, { { 0x0110, 2, QByteArray("Pix\0el 8\0", 9) } }, original))),
          false },
        { "a date outside the block",
          jpegWith(dir, exifSegment(tiffBlock(false, camera, { { 0x9003, 2, date, 60000 } }))), false },
        { "another block before the Exif block", jpegWith(dir, segment(0xe2, QByteArray(40, 'i')) + little), false },
        { "cut short after its Exif block", plainFile.left(plainFile.indexOf(little) + little.size() + 10), false },
        { "not a JPEG", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'), false },
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString path = dir.write(QStringLiteral("case%1.jpg").arg(index++), c.bytes);
        const ImageMetadata::Metadata exiv2 = ImageMetadata::readWithExiv2(path);
        const std::optional<ImageMetadata::Metadata> quick = ImageMetadata::readJpegHead(path);
        // Checked in both directions: a quick reader that declined everything would otherwise
        // agree with exiv2 without being tested.
        EXPECT_EQ(quick.has_value(), c.quick) << c.label;
        if (quick) {
            EXPECT_EQ(*quick, exiv2) << c.label;
        }
        EXPECT_EQ(ImageMetadata::read(path), exiv2) << c.label;
    }
    // A photo as exiv2 writes one goes the quick way.
    const QString written = FactsFixtures::writeJpeg(dir.filePath(QStringLiteral("written.jpg")),
        { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2021:07:04 18:30:00") } });
    // A declined file gives an empty optional, which never equals a value, so this also proves
    // that the quick way was taken.
    EXPECT_EQ(ImageMetadata::readJpegHead(written), ImageMetadata::readWithExiv2(written));
    // What the cases are made of holds: the plain file's date and camera.
    EXPECT_EQ(ImageMetadata::read(dir.filePath(QStringLiteral("case0.jpg"))),
              (ImageMetadata::Metadata { local(2019, 5, 6, 7, 8, 9), QStringLiteral("Canon EOS R6"), true }));
}
