#include "engine/readers/ExifReading.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <memory>
#include <mutex>

namespace Engine::Readers::ExifReading {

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

std::string localPath(const QString& path)
{
    return std::string(QFile::encodeName(path).constData());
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

std::optional<ExifFields> fields(const QString& path)
{
    initialize();
    try {
        const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(localPath(path));
        if (image.get() == nullptr)
            return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        ExifFields fields;
        fields.original = textOf(exif, Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        fields.tiffDate = textOf(exif, Exiv2::ExifKey("Exif.Image.DateTime"));
        fields.model = textOf(exif, Exiv2::ExifKey("Exif.Image.Model"));
        fields.make = textOf(exif, Exiv2::ExifKey("Exif.Image.Make"));
        fields.makerNote = hasMakerNote(exif);
        return fields;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<PhotoProperties> properties(const QString& path)
{
    initialize();
    PhotoProperties p;
    try {
        auto image = Exiv2::ImageFactory::open(localPath(path));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        for (const auto& datum : exif) {
            if (datum.groupName() == "GPSInfo")
                p.gps[datum.key()] = datum.value().toString();
        }
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != exif.end() && orientation->count() > 0)
            p.orientation = orientation->toLong(0);
        const auto model = exif.findKey(Exiv2::ExifKey("Exif.Image.Model"));
        if (model != exif.end() && model->typeId() == Exiv2::asciiString)
            p.model = model->toString();
        const auto date = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (date != exif.end() && date->typeId() == Exiv2::asciiString)
            p.dateOriginal = date->toString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return p;
}

DateWrite writeDateTaken(const QString& path, const QString& date, const QString& offset)
{
    initialize();
    std::unique_ptr<Exiv2::Image> image;
    try {
        image.reset(Exiv2::ImageFactory::open(localPath(path)).release());
    } catch (const std::exception&) {
        return DateWrite::noWriter;
    }
    if (!image || image->checkMode(Exiv2::mdExif) != Exiv2::amReadWrite)
        return DateWrite::noWriter;
    try {
        image->readMetadata();
    } catch (const std::exception&) {
        return DateWrite::couldNotWrite;
    }
    try {
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Photo.DateTimeOriginal"] = date.toStdString();
        exif["Exif.Photo.OffsetTimeOriginal"] = offset.toStdString();
    } catch (const std::exception&) {
        return DateWrite::dateNotSet;
    }
    try {
        image->writeMetadata();
    } catch (const std::exception&) {
        return DateWrite::couldNotWrite;
    }
    return DateWrite::written;
}

} // namespace Engine::Readers::ExifReading
