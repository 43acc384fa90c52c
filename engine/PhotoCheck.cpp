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
    return verify(written, photo, exifDate, [] { return !Platform::SafeFile::isStopping(); });
}

std::optional<QString> verify(const QString& written, const QString& photo, const QString& exifDate,
                              const std::function<bool()>& goOn)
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
    const auto copyPixels = pixelDigest(written, goOn);
    if (!copyPixels)
        return CheckReason::pixelsUnreadable();
    const auto photoPixels = pixelDigest(photo, goOn);
    if (!photoPixels)
        return CheckReason::pixelsUnreadable();
    if (*copyPixels != *photoPixels)
        return CheckReason::pixels();
    return std::nullopt;
}

std::optional<QString> pixelDigest(const QString& path)
{
    return pixelDigest(path, [] { return !Platform::SafeFile::isStopping(); });
}

namespace {

// A strip in the digest's own form: 8-bit premultiplied RGBA in sRGB.
bool addStrip(QCryptographicHash& hash, QImage strip)
{
    static const QColorSpace srgb(QColorSpace::SRgb);
    const int width = strip.width();
    const int rows = strip.height();
    const bool convertColours = strip.colorSpace().isValid() && strip.colorSpace() != srgb;
    strip.convertTo(QImage::Format_ARGB32);
    if (convertColours)
        strip.convertToColorSpace(srgb);
    strip.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (strip.isNull() || strip.width() != width || strip.height() != rows)
        return false;
    const qsizetype rowBytes = qsizetype(width) * 4;
    for (int row = 0; row < rows; ++row)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(strip.constScanLine(row)), rowBytes));
    return true;
}

// A whole-picture decode cannot be stopped from outside: once the program
// is ending its reads are refused instead, and the decoder gives up.
class EndingFile final : public QFile {
public:
    using QFile::QFile;

protected:
    qint64 readData(char* data, qint64 size) override
    {
        if (Platform::SafeFile::isStopping())
            return -1;
        return QFile::readData(data, size);
    }
};

// The picture decoded whole, for the types that have no strip decoder here
// (and a JPEG in ink colours). Qt refuses a picture above its default limit
// (about 33 million pixels in four bytes); the limit becomes the largest
// picture the check takes.
QImage wholePicture(const QString& path)
{
    EndingFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file);
    // Both images go through the same steps as stored; no orientation applied.
    reader.setAutoTransform(false);
    reader.setAllocationLimit(static_cast<int>((maximumPixels * 4 + (1 << 20) - 1) >> 20));
    return reader.read();
}

} // namespace

std::optional<QString> pixelDigest(const QString& path, const std::function<bool()>& goOn)
{
    // Above the limit a picture is never decoded, not even a strip of it.
    const QSize stored = QImageReader(path).size();
    if (stored.isValid() && isTooLarge(stored.width(), stored.height()))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (Readers::Library* readers = Readers::library()) {
        // A strip at a time: a hundred million pixels are never held whole.
        const auto feed = [&](const QImage& strip) { return addStrip(hash, strip) && goOn(); };
        for (const auto strips : {&Readers::Library::jpegStrips, &Readers::Library::pngStrips}) {
            const Readers::StripRead read = (readers->*strips)(path, stripRows, feed);
            if (read == Readers::StripRead::done)
                return QString::fromLatin1(hash.result().toHex());
            if (read != Readers::StripRead::notHandled)
                return std::nullopt;
        }
    }
    return wholePictureDigest(path, goOn);
}

std::optional<QString> wholePictureDigest(const QString& path, const std::function<bool()>& goOn)
{
    const QSize stored = QImageReader(path).size();
    if (stored.isValid() && isTooLarge(stored.width(), stored.height()))
        return std::nullopt;
    const QImage image = wholePicture(path);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // One strip at a time, so only one 256-row copy lives beside the image.
    for (int top = 0; top < image.height(); top += stripRows) {
        const int rows = std::min(stripRows, image.height() - top);
        const QImage strip = image.copy(0, top, image.width(), rows);
        if (strip.isNull() || !addStrip(hash, strip) || !goOn())
            return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace Engine::DateFill
