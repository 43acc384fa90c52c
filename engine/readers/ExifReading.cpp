/*
 * Reads chosen Exif fields from a photo and produces a copy of it with a new original date,
 * leaving the photo as it was. Each entry point runs the shared set-up, opens the image and loads
 * its metadata before asking for a tag; exiv2's failures become an empty optional or a DateWrite
 * value. For the write, exiv2 works on a HandingIo, whose transfer streams the finished file to
 * the caller's callback. A refused step throws Stopped, which unwinds through exiv2 to the catch
 * blocks in writeDateTaken.
 */
#include "engine/readers/ExifReading.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Engine::Readers::ExifReading {

namespace {

// Exif text may be padded with NULs, which QString would keep as characters. Only the tail is cut:
// "AB\0\0" becomes "AB", while a NUL between letters stays.
QString chopNuls(QString text)
{
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// An absent tag or one of a non-text type gives no value; a tag holding nothing but NULs gives an
// empty string, so callers can tell the two apart.
std::optional<QString> textOf(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key)
{
    const auto it = exif.findKey(key);
    if (it == exif.end())
        return std::nullopt;
    if (it->typeId() != Exiv2::asciiString && it->typeId() != Exiv2::string)
        return std::nullopt;
    return chopNuls(QString::fromStdString(it->toString()));
}

// A maker note shows either as the raw tag in the Photo group or as entries exiv2 has decoded into
// a maker's own group, so either sign is enough.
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

// The std::string copies the bytes before the temporary QByteArray from encodeName is gone.
std::string localPath(const QString& path)
{
    return std::string(QFile::encodeName(path).constData());
}

} // namespace

void initialize()
{
    // Threads that arrive during the first call wait here until the set-up has finished, so none
    // uses exiv2 half prepared.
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
        // A failure at any point drops the fields already read: the caller gets the full set or
        // nothing.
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
            // The entries keep exiv2's full key, such as Exif.GPSInfo.GPSLatitude, and its text
            // form of the value, where rationals stay fractions.
            if (datum.groupName() == "GPSInfo")
                p.gps[datum.key()] = datum.value().toString();
        }
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // An entry can exist without components, so the count is checked before component 0 is
        // read.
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

namespace {

// Derives from std::exception so that the handlers in writeDateTaken turn a stop into a result
// like any exiv2 error.
struct Stopped : std::exception {
    const char* what() const noexcept override { return "stopped"; }
};

// The photo as exiv2 reads it, for a write that never touches it: each read
// asks whether to go on, and the finished file, which exiv2 hands over to
// take the photo's place, goes to the caller piece by piece instead. Every
// way of writing into the photo itself is refused.
class HandingIo final : public Exiv2::FileIo {
public:
    HandingIo(const std::string& path, const std::function<bool()>& goOn,
        const std::function<bool(QByteArrayView)>& write)
        : Exiv2::FileIo(path)
        , m_goOn(goOn)
        , m_write(write)
    {
    }

    bool handed() const { return m_handed; }

    long read(Exiv2::byte* buf, long count) override
    {
        goOnOrStop();
        return Exiv2::FileIo::read(buf, count);
    }
    Exiv2::DataBuf read(long count) override
    {
        goOnOrStop();
        return Exiv2::FileIo::read(count);
    }
    void transfer(Exiv2::BasicIo& finished) override
    {
        // The finished file must be open before it can be read; the closer below then closes it on
        // every way out, a throw included.
        if (finished.open() != 0)
            throw Stopped();
        Exiv2::IoCloser closer(finished);
        // Pieces small enough that a stop is heard at once, large enough
        // that the writer's flushes keep pace.
        std::vector<Exiv2::byte> piece(size_t(1) << 20);
        for (;;) {
            // Asked before each piece: a finished file of 2.5 MiB goes out as 1, 1 and 0.5 MiB,
            // with a fourth question before the read that finds the end.
            goOnOrStop();
            const long n = finished.read(piece.data(), static_cast<long>(piece.size()));
            if (n < 0 || finished.error() != 0)
                throw Stopped();
            if (n == 0)
                break;
            if (!m_write(QByteArrayView(reinterpret_cast<const char*>(piece.data()), n)))
                throw Stopped();
        }
        // Set only once the end is reached and every piece was accepted. Pieces written before a
        // stop are not taken back, so the caller may be left with part of a file.
        m_handed = true;
    }
    long write(const Exiv2::byte*, long) override { throw Stopped(); }
    long write(Exiv2::BasicIo&) override { throw Stopped(); }
    int putb(Exiv2::byte) override { throw Stopped(); }
    Exiv2::byte* mmap(bool writeable) override
    {
        // A read-only mapping cannot change the photo, so only a writeable one is refused.
        if (writeable)
            throw Stopped();
        return Exiv2::FileIo::mmap(false);
    }

private:
    void goOnOrStop() const
    {
        if (!m_goOn())
            throw Stopped();
    }

    // Held by reference: both callables must outlive this object. In writeDateTaken they do, since
    // the image that owns it is a local there.
    const std::function<bool()>& m_goOn;
    const std::function<bool(QByteArrayView)>& m_write;
    bool m_handed = false;
};

} // namespace

DateWrite writeDateTaken(const QString& path, const QString& date, const QString& offset,
    const std::function<bool()>& goOn, const std::function<bool(QByteArrayView)>& write)
{
    initialize();
    // The image takes ownership when it opens; this plain pointer is kept only to ask handed() at
    // the end, while the image is still alive.
    auto* io = new HandingIo(localPath(path), goOn, write);
    std::unique_ptr<Exiv2::Image> image;
    try {
        image.reset(Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(io)).release());
    } catch (const std::exception&) {
        return DateWrite::noWriter;
    }
    // Formats whose Exif block exiv2 can read but not write are turned away here, before any
    // metadata is loaded.
    if (!image || image->checkMode(Exiv2::mdExif) != Exiv2::amReadWrite)
        return DateWrite::noWriter;
    try {
        image->readMetadata();
    } catch (const std::exception&) {
        return DateWrite::couldNotWrite;
    }
    try {
        Exiv2::ExifData& exif = image->exifData();
        // Indexing by key adds the entry when the photo has none and otherwise replaces its value;
        // this changes only the metadata in memory until writeMetadata.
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
    // A return without an exception is not enough: unless transfer ran to its end, the caller has
    // not received a whole file.
    return io->handed() ? DateWrite::written : DateWrite::couldNotWrite;
}

} // namespace Engine::Readers::ExifReading
