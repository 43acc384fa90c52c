#include "engine/ImageMetadata.h"

#include "engine/Text.h"
#include "engine/WallClock.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace Engine::ImageMetadata {

namespace {

QString chopNuls(QString text)
{
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

std::optional<QString> textOf(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key)
{
    const auto it = exif.findKey(key);
    if (it == exif.end())
        return std::nullopt;
    if (it->typeId() != Exiv2::asciiString && it->typeId() != Exiv2::string)
        return std::nullopt;
    return chopNuls(QString::fromStdString(it->toString()));
}

std::optional<QString> trimmedText(const Exiv2::ExifData& exif, const char* key)
{
    const std::optional<QString> text = textOf(exif, Exiv2::ExifKey(key));
    if (!text)
        return std::nullopt;
    const QString trimmed = Text::trimmedWhitespace(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool hasMakerNote(const Exiv2::ExifData& exif)
{
    for (const Exiv2::Exifdatum& datum : exif) {
        if (datum.tag() == 0x927c && datum.groupName() == "Photo")
            return true;
        if (Exiv2::ExifTags::isMakerGroup(datum.groupName()))
            return true;
    }
    return false;
}

std::optional<int> twoDigits(const QString& text, qsizetype at)
{
    const QChar a = text.at(at);
    const QChar b = text.at(at + 1);
    if (a < QLatin1Char('0') || a > QLatin1Char('9') || b < QLatin1Char('0') || b > QLatin1Char('9'))
        return std::nullopt;
    return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

Metadata fromExif(const Exiv2::ExifData& exif)
{
    Metadata metadata;
    if (const auto original = textOf(exif, Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")))
        metadata.dateTaken = exifDate(*original);
    if (!metadata.dateTaken) {
        if (const auto tiffDate = textOf(exif, Exiv2::ExifKey("Exif.Image.DateTime")))
            metadata.dateTaken = exifDate(*tiffDate);
    }
    metadata.cameraModel = trimmedText(exif, "Exif.Image.Model");
    metadata.hasCameraMakerData = trimmedText(exif, "Exif.Image.Make").has_value() || hasMakerNote(exif);
    return metadata;
}

} // namespace

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);
#endif
    });
}

std::optional<QDateTime> exifDate(const QString& input, const QTimeZone& zone)
{
    const QString text = chopNuls(input);
    // yyyy:MM:dd HH:mm:ss
    if (text.size() != 19 || text.at(4) != QLatin1Char(':') || text.at(7) != QLatin1Char(':')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return std::nullopt;
    const auto century = twoDigits(text, 0);
    const auto yearInCentury = twoDigits(text, 2);
    const auto month = twoDigits(text, 5);
    const auto day = twoDigits(text, 8);
    const auto hour = twoDigits(text, 11);
    const auto minute = twoDigits(text, 14);
    const auto second = twoDigits(text, 17);
    if (!century || !yearInCentury || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    const QDate date(*century * 100 + *yearInCentury, *month, *day);
    const QTime time(*hour, *minute, *second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime moment = wallClockMoment(date, time, zone);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

Metadata read(const QString& path)
{
    initialize();
    try {
        const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (image.get() == nullptr)
            return {};
        image->readMetadata();
        return fromExif(image->exifData());
    } catch (...) {
        // exiv2 reports unknown formats, broken files and I/O errors by
        // throwing; a photo it cannot read simply has no metadata.
        return {};
    }
}

} // namespace Engine::ImageMetadata
