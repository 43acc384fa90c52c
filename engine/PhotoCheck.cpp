#include "engine/PhotoCheck.h"

#include "engine/ImageMetadata.h"
#include "engine/Readers.h"
#include "platform/SafeFile.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <limits>
#include <map>
#include <string>

namespace Engine::DateFill {

namespace {

constexpr int stripRows = 256;

// What the check compares, read once per file. Values that are missing stay
// absent so that "absent in both" counts as equal.
struct Properties {
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<long> orientation;
    std::map<std::string, std::string> gps;
    std::optional<std::string> model;
    std::optional<std::string> dateOriginal;
};

std::optional<Properties> readProperties(const QString& path)
{
    Readers::Library* readers = Readers::library();
    if (!readers)
        return std::nullopt;
    const std::optional<Readers::PhotoProperties> read = readers->photoProperties(path);
    if (!read)
        return std::nullopt;
    Properties p;
    p.orientation = read->orientation;
    p.gps = read->gps;
    p.model = read->model;
    p.dateOriginal = read->dateOriginal;
    // The stored size, read from the header without decoding.
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid()) {
        p.width = size.width();
        p.height = size.height();
    }
    return p;
}

bool tooLarge(const Properties& p)
{
    return p.width && p.height && isTooLarge(*p.width, *p.height);
}

} // namespace

bool isTooLarge(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        return false;
    if (width > std::numeric_limits<qint64>::max() / height)
        return true;
    return width * height > maximumPixels;
}

std::optional<QString> verify(const QString& written, const QString& photo, const QString& exifDate)
{
    const auto copy = readProperties(written);
    if (!copy)
        return CheckReason::couldNotRead();
    const auto original = readProperties(photo);
    if (!original)
        return CheckReason::couldNotRead();
    // Before anything else: an oversized picture is never decoded.
    if (tooLarge(*copy) || tooLarge(*original))
        return CheckReason::tooLarge();
    if (!copy->dateOriginal || QString::fromStdString(*copy->dateOriginal) != exifDate)
        return CheckReason::dateNotReadBack();
    if (!ImageMetadata::read(written).dateTaken)
        return CheckReason::dateNotReadBack();
    if (copy->width != original->width || copy->height != original->height)
        return CheckReason::size();
    if (copy->orientation != original->orientation)
        return CheckReason::orientation();
    if (copy->gps != original->gps)
        return CheckReason::location();
    if (copy->model != original->model)
        return CheckReason::cameraModel();
    const auto copyPixels = pixelDigest(written);
    if (!copyPixels)
        return CheckReason::pixelsUnreadable();
    const auto photoPixels = pixelDigest(photo);
    if (!photoPixels)
        return CheckReason::pixelsUnreadable();
    if (*copyPixels != *photoPixels)
        return CheckReason::pixels();
    return std::nullopt;
}

std::optional<QString> pixelDigest(const QString& path)
{
    QImageReader reader(path);
    // Both images go through the same steps as stored; no orientation applied.
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (stored.isValid() && isTooLarge(stored.width(), stored.height()))
        return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QColorSpace srgb(QColorSpace::SRgb);
    const bool convertColours = image.colorSpace().isValid() && image.colorSpace() != srgb;
    const int width = image.width();
    const qsizetype rowBytes = qsizetype(width) * 4;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // One strip at a time, so only one 256-row copy lives beside the image.
    for (int top = 0; top < image.height(); top += stripRows) {
        // A large picture takes a while: the program's end does not wait for it.
        if (Platform::SafeFile::isStopping())
            return std::nullopt;
        const int rows = std::min(stripRows, image.height() - top);
        QImage strip = image.copy(0, top, width, rows);
        if (strip.isNull())
            return std::nullopt;
        strip.convertTo(QImage::Format_ARGB32);
        if (convertColours)
            strip.convertToColorSpace(srgb);
        strip.convertTo(QImage::Format_RGBA8888_Premultiplied);
        if (strip.isNull() || strip.width() != width || strip.height() != rows)
            return std::nullopt;
        for (int row = 0; row < rows; ++row)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(strip.constScanLine(row)), rowBytes));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace Engine::DateFill
