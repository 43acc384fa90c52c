/*
 * Tests the check that a dated copy still matches its photo. Each test writes its pictures into a
 * temporary directory through PhotoFixtures, then calls verify, isTooLarge or pixelDigest on them.
 * The verify tests pin which reason is reported for which difference, and in what order. The
 * digest tests compare a hash built strip by strip with one over the whole decoded picture, and
 * use a callback to count strips or stop early.
 */
#include "engine/PhotoCheck.h"
#include "engine/Readers.h"
#include "tests/engine/PhotoFixtures.h"
#include "tests/support/TempDir.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>

using namespace Engine::DateFill;
using PhotoFixtures::Tags;

namespace {

// Goes both into the copy's tags and into verify as the expected text, so the two agree unless a
// row overrides the tag.
const char* const writtenDate = "2024:01:15 10:30:00";

} // namespace

TEST(PhotoCheck, FindsTheFirstDifference)
{
    // The expected value is the reason verify gives, or nullopt where the copy passes.
    struct Case {
        const char* name;
        Tags photo;
        Tags copy; // applied on top of the written date
        std::optional<QString> expected;
    };
    // Exif keeps these numbers as fractions: the latitude is 59 degrees 54 minutes, the altitude
    // 120 metres.
    const Tags gps = {{"Exif.GPSInfo.GPSLatitudeRef", "N"},
                      {"Exif.GPSInfo.GPSLatitude", "59/1 54/1 0/1"},
                      {"Exif.GPSInfo.GPSAltitude", "120/1"}};
    // A nullptr value removes the tag from the copy. The last row drops two things at once and
    // expects only the orientation reason, which pins the order of the checks.
    const Case cases[] = {
        {"only the date differs", {{"Exif.Image.Orientation", "3"}}, {{"Exif.Photo.OffsetTimeOriginal", "+01:00"}}, std::nullopt},
        {"date reads another text", {}, {{"Exif.Photo.DateTimeOriginal", "2024:01:15 10:31:00"}}, CheckReason::dateNotReadBack()},
        {"orientation dropped", {{"Exif.Image.Orientation", "6"}}, {{"Exif.Image.Orientation", nullptr}}, CheckReason::orientation()},
        {"location dropped", gps, {{"Exif.GPSInfo.GPSLatitude", nullptr}, {"Exif.GPSInfo.GPSLatitudeRef", nullptr}, {"Exif.GPSInfo.GPSAltitude", nullptr}}, CheckReason::location()},
        {"altitude differs", gps, {{"Exif.GPSInfo.GPSAltitude", "121/1"}}, CheckReason::location()},
        {"camera model dropped", {{"Exif.Image.Model", "Pixel 8"}}, {{"Exif.Image.Model", nullptr}}, CheckReason::cameraModel()},
        {"orientation before location", {{"Exif.Image.Orientation", "6"}, {"Exif.GPSInfo.GPSAltitude", "5/1"}},
         {{"Exif.Image.Orientation", nullptr}, {"Exif.GPSInfo.GPSAltitude", nullptr}}, CheckReason::orientation()},
    };
    // Each row needs a fresh directory, because the file names repeat and QFile::copy refuses to
    // overwrite an existing file.
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
        const QString copy = dir.filePath(QStringLiteral(".copy.jpg"));
        ASSERT_TRUE(PhotoFixtures::save(PhotoFixtures::pattern(64, 40), photo, "JPEG"));
        if (!c.photo.empty()) {
            ASSERT_TRUE(PhotoFixtures::setExif(photo, c.photo)) << c.name;
        }
        // A copy of the bytes, not a second JPEG encoding: the decoded pixels stay equal and only
        // the tags can differ.
        ASSERT_TRUE(QFile::copy(photo, copy));
        // setExif applies tags in list order, so the row's own tags must come after the written
        // date. That is how the 10:31 row replaces 10:30.
        Tags written = {{"Exif.Photo.DateTimeOriginal", writtenDate}};
        written.insert(written.end(), c.copy.begin(), c.copy.end());
        ASSERT_TRUE(PhotoFixtures::setExif(copy, written)) << c.name;

        EXPECT_EQ(verify(copy, photo, QString::fromLatin1(writtenDate)), c.expected) << c.name;
    }
}

TEST(PhotoCheck, ComparesSizeAndDecodedPixels)
{
    TestSupport::TempDir dir;
    const QImage image = PhotoFixtures::pattern(50, 30);
    QImage onePixel = image;
    // The pattern has (70, 50, 20) at this place, so the new colour is a real change. PNG is
    // lossless and keeps it.
    onePixel.setPixel(10, 10, qRgb(1, 2, 3));
    struct Case {
        const char* name;
        QImage copy;
        std::optional<QString> expected;
    };
    // The copy with 29 rows differs in its pixels too, yet the size is the reason expected.
    const Case cases[] = {
        {"same pixels", image, std::nullopt},
        {"one pixel", onePixel, CheckReason::pixels()},
        {"other size", image.copy(0, 0, 50, 29), CheckReason::size()},
    };
    const QString photo = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(PhotoFixtures::save(image, photo, "PNG"));
    for (const Case& c : cases) {
        const QString copy = dir.filePath(QStringLiteral("copy-%1.png").arg(QString::fromUtf8(c.name)));
        ASSERT_TRUE(PhotoFixtures::save(c.copy, copy, "PNG"));
        // Without the written date the copy would differ in more than the picture, and the row
        // would no longer test size or pixels alone.
        ASSERT_TRUE(PhotoFixtures::setExif(copy, {{"Exif.Photo.DateTimeOriginal", writtenDate}}));
        EXPECT_EQ(verify(copy, photo, QString::fromLatin1(writtenDate)), c.expected) << c.name;
    }
    // A copy that does not exist gives a reason of its own.
    EXPECT_EQ(verify(dir.filePath(QStringLiteral("gone.png")), photo, QString::fromLatin1(writtenDate)),
              CheckReason::couldNotRead());
}

TEST(PhotoCheck, TooLargeIsTestedBeforeAnythingElse)
{
    TestSupport::TempDir dir;
    // Claims 108 million pixels in a file of a few bytes, so nothing large has to be encoded or
    // stored.
    const QString huge = dir.write(QStringLiteral("huge.png"), PhotoFixtures::pngHeaderOnly(12000, 9000));
    const QString small = dir.filePath(QStringLiteral("small.png"));
    // This picture gets no Exif date, so the text "anything" cannot match. The result must still
    // be tooLarge, not a complaint about the date.
    ASSERT_TRUE(PhotoFixtures::save(PhotoFixtures::pattern(8, 8), small, "PNG"));
    // The copy passes everything else but the photo is too large, and the
    // other way round.
    EXPECT_EQ(verify(small, huge, QStringLiteral("anything")), CheckReason::tooLarge());
    EXPECT_EQ(verify(huge, small, QStringLiteral("anything")), CheckReason::tooLarge());

    struct Case {
        qint64 width;
        qint64 height;
        bool tooLarge;
    };
    // Exactly 100,000,000 pixels pass, and one more is too many. The fourth row's product does not
    // fit in a qint64, and the answer must still be true. A width of zero gives no pixels, however
    // great the height.
    const Case cases[] = {
        {10000, 10000, false},
        {12000, 9000, true},
        {100000001, 1, true},
        {std::numeric_limits<qint64>::max() / 2, 3, true},
        {0, 500000000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTooLarge(c.width, c.height), c.tooLarge) << c.width << "x" << c.height;
}

TEST(PhotoCheck, PixelDigestHashesEveryRowOfEveryStripOnce)
{
    // 600 rows: strips of 256, 256 and 88 rows.
    TestSupport::TempDir dir;
    // An odd width, and a height that is no multiple of 256, so the last strip is a short one.
    const QImage image = PhotoFixtures::pattern(33, 600);
    const QString path = dir.filePath(QStringLiteral("tall.png"));
    ASSERT_TRUE(PhotoFixtures::save(image, path, "PNG"));

    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QCryptographicHash expected(QCryptographicHash::Sha256);
    // A hash does not depend on how its input is split, only on the bytes and their order. Adding
    // single rows therefore gives the same digest as adding strips, as long as no row is missed,
    // repeated or moved.
    for (int row = 0; row < rgba.height(); ++row)
        expected.addData(QByteArrayView(reinterpret_cast<const char*>(rgba.constScanLine(row)), 33 * 4));
    EXPECT_EQ(pixelDigest(path), QString::fromLatin1(expected.result().toHex()));
    EXPECT_FALSE(pixelDigest(dir.write(QStringLiteral("not-a-picture.png"), "hello")));
}

TEST(PhotoCheck, AJpegIsHashedAStripAtATimeWithTheSameRowsAsAWholeDecode)
{
    // Strips of 256, 256 and 88 rows; the check may stop after any of them.
    TestSupport::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("tall.jpg"));
    ASSERT_TRUE(PhotoFixtures::largeJpeg(path, 333, 600));
    const QImage rgba = QImage(path).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // A failed load gives a null image of height 0. Stopping here keeps the loop from hashing
    // nothing and calling that the expected value.
    ASSERT_EQ(rgba.height(), 600);
    QCryptographicHash expected(QCryptographicHash::Sha256);
    for (int row = 0; row < rgba.height(); ++row)
        expected.addData(QByteArrayView(reinterpret_cast<const char*>(rgba.constScanLine(row)), 333 * 4));
    int strips = 0;
    // The callback runs once per strip, and true means go on. Counting inside it shows that all
    // three strips were seen.
    EXPECT_EQ(pixelDigest(path, [&] { return ++strips > 0; }), QString::fromLatin1(expected.result().toHex()));
    EXPECT_EQ(strips, 3);
    strips = 0;
    // The second call returns false, since 2 < 2 does not hold. A stopped check gives no digest at
    // all, not one of the rows read so far.
    EXPECT_FALSE(pixelDigest(path, [&] { return ++strips < 2; }));
    EXPECT_EQ(strips, 2);
    EXPECT_FALSE(pixelDigest(dir.write(QStringLiteral("broken.jpg"), QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF broken"))));
}

TEST(PhotoCheck, APngReadARowAtATimeHashesAsItsWholeDecode)
{
    // Every bit depth and colour type, interlaced or not, see-through or
    // not: the rows read here give the digest Qt's whole decode gives. 300
    // rows make two strips; an odd width and a tiny picture leave some
    // interlacing passes short or empty.
    using PhotoFixtures::PngColour;
    struct Kind {
        PngColour colour;
        int depth;
        bool transparency;
    };
    // The 3 by 2 pictures below pick entries 0, 10 and 17 by index: 1-bit grey, 8-bit palette with
    // transparency and 16-bit RGBA. Reordering this list changes what they cover.
    const Kind kinds[] = {
        {PngColour::grey, 1, false},      {PngColour::grey, 2, true},     {PngColour::grey, 4, false},
        {PngColour::grey, 8, false},      {PngColour::grey, 8, true},     {PngColour::grey, 16, false},
        {PngColour::grey, 16, true},      {PngColour::palette, 1, false}, {PngColour::palette, 4, true},
        {PngColour::palette, 8, false},   {PngColour::palette, 8, true},  {PngColour::greyAlpha, 8, false},
        {PngColour::greyAlpha, 16, false}, {PngColour::rgb, 8, false},    {PngColour::rgb, 8, true},
        {PngColour::rgb, 16, false},      {PngColour::rgba, 8, false},    {PngColour::rgba, 16, false},
    };
    Engine::Readers::Library* readers = Engine::Readers::library();
    // Fatal, because the lambda below calls through this pointer.
    ASSERT_NE(readers, nullptr);
    TestSupport::TempDir dir;
    int made = 0;
    // An ASSERT in here leaves only the lambda, so the remaining shapes are still checked. The
    // trace names the shape that failed.
    const auto check = [&](const PhotoFixtures::PngShape& shape) {
        const QString path = dir.filePath(QStringLiteral("%1.png").arg(++made));
        SCOPED_TRACE(testing::Message() << "colour type " << int(shape.colour) << ", " << shape.depth << " bits, "
                                        << shape.width << "x" << shape.height << (shape.interlaced ? ", interlaced" : "")
                                        << (shape.transparency ? ", tRNS" : "") << (shape.gamma > 0 ? ", gAMA" : ""));
        ASSERT_TRUE(PhotoFixtures::png(path, shape));
        // Rounds up: 300 rows give 555 / 256 = 2 strips, and 2 rows give 1.
        const int strips = (shape.height + 255) / 256;
        int seen = 0;
        // A strip of the wrong width returns false before it is counted, so the read stops and the
        // count comes out too low.
        EXPECT_EQ(readers->pngStrips(path, 256, [&](const QImage& strip) { return strip.width() == shape.width && ++seen > 0; }),
                  Engine::Readers::StripRead::done);
        EXPECT_EQ(seen, strips);
        const auto rows = pixelDigest(path);
        // Needed before the comparison: two empty results would compare equal and hide a picture
        // that neither way could read.
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows, wholePictureDigest(path, [] { return true; }));
    };
    for (const Kind& kind : kinds) {
        for (const bool interlaced : {false, true})
            check({37, 300, kind.colour, kind.depth, interlaced, kind.transparency, 0});
    }
    // In 3 by 2 pixels, the second, third and fifth of the seven interlacing passes hold no pixel.
    for (const Kind& kind : {kinds[0], kinds[10], kinds[17]})
        check({3, 2, kind.colour, kind.depth, true, kind.transparency, 0});
    // A gamma of its own: converted to sRGB alike.
    check({37, 300, PngColour::rgb, 8, true, false, 1 / 1.8});
    check({37, 300, PngColour::rgba, 16, false, false, 1 / 2.6});
}

TEST(PhotoCheck, APngCheckStopsAfterAnyStripAndRefusesABrokenOne)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("tall.png"));
    // Interlaced, so the rows of a strip are complete only once the last pass has reached them.
    // 600 rows again make three strips.
    ASSERT_TRUE(PhotoFixtures::png(path, {333, 600, PhotoFixtures::PngColour::rgb, 16, true, false, 0}));
    int strips = 0;
    EXPECT_TRUE(pixelDigest(path, [&] { return ++strips > 0; }));
    EXPECT_EQ(strips, 3);
    strips = 0;
    // Goes on after the first strip and stops at the second, as in the JPEG test.
    EXPECT_FALSE(pixelDigest(path, [&] { return ++strips < 2; }));
    EXPECT_EQ(strips, 2);
    // Cut off in its last pass: the rows of every strip are never whole.
    EXPECT_FALSE(pixelDigest(dir.write(QStringLiteral("cut.png"), TestSupport::readAll(path).chopped(2000))));
}
