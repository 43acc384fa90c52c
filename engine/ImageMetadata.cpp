#include "engine/ImageMetadata.h"

#include "engine/Readers.h"
#include "engine/Text.h"
#include "engine/WallClock.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Engine::ImageMetadata {

namespace {

QString chopNuls(QString text)
{
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

std::optional<int> twoDigits(const QString& text, qsizetype at)
{
    const QChar a = text.at(at);
    const QChar b = text.at(at + 1);
    if (a < QLatin1Char('0') || a > QLatin1Char('9') || b < QLatin1Char('0') || b > QLatin1Char('9'))
        return std::nullopt;
    return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

using Fields = Readers::ExifFields;

std::optional<QString> trimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString kept = Text::trimmedWhitespace(*text);
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

Metadata fromFields(const Fields& fields)
{
    Metadata metadata;
    if (fields.original)
        metadata.dateTaken = exifDate(*fields.original);
    if (!metadata.dateTaken && fields.tiffDate)
        metadata.dateTaken = exifDate(*fields.tiffDate);
    metadata.cameraModel = trimmed(fields.model);
    metadata.hasCameraMakerData = trimmed(fields.make).has_value() || fields.makerNote;
    return metadata;
}

// ---- The common case without exiv2 ---------------------------------------------
//
// Nearly every photo is a JPEG whose Exif block sits in its first segments.
// Its few fields are read from one read of the file's head, without exiv2's
// type detection, segment walk and full decode. Whatever is not plainly such
// a file (another format, an odd or damaged block) goes to exiv2, so both
// ways give the same answer.

constexpr qsizetype kHead = 64 * 1024;

class Tiff {
public:
    explicit Tiff(QByteArrayView data)
        : m_data(data)
    {
    }

    bool bigEndian = false;

    std::optional<quint32> u32(qsizetype at) const
    {
        if (at < 0 || at + 4 > m_data.size())
            return std::nullopt;
        const auto* b = reinterpret_cast<const uchar*>(m_data.data() + at);
        return bigEndian ? (quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3])
                         : (quint32(b[3]) << 24 | quint32(b[2]) << 16 | quint32(b[1]) << 8 | b[0]);
    }
    std::optional<quint16> u16(qsizetype at) const
    {
        if (at < 0 || at + 2 > m_data.size())
            return std::nullopt;
        const auto* b = reinterpret_cast<const uchar*>(m_data.data() + at);
        return bigEndian ? quint16(b[0] << 8 | b[1]) : quint16(b[1] << 8 | b[0]);
    }
    QByteArrayView bytes(qsizetype at, qsizetype size) const
    {
        if (at < 0 || size < 0 || at + size > m_data.size())
            return {};
        return m_data.sliced(at, size);
    }
    qsizetype size() const { return m_data.size(); }

private:
    QByteArrayView m_data;
};

struct Entry {
    quint16 type = 0;
    quint32 count = 0;
    qsizetype valueAt = 0; // where the value starts
};

constexpr quint16 kAscii = 2;
constexpr quint16 kLong = 4;
constexpr quint16 kIfdPointer = 13;

qsizetype typeSize(quint16 type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// The first entry of each wanted tag in the directory at `at`; false when
// the directory or one of those entries does not lie plainly in the block,
// or when it holds a refused tag (one exiv2 may read as a maker note).
bool readDirectory(const Tiff& tiff, qsizetype at, std::initializer_list<quint16> wanted,
                   std::initializer_list<quint16> refused, QHash<quint16, Entry>& found)
{
    const auto count = tiff.u16(at);
    if (!count || *count == 0 || at + 2 + qsizetype(*count) * 12 + 4 > tiff.size())
        return false;
    for (quint16 i = 0; i < *count; ++i) {
        const qsizetype entryAt = at + 2 + qsizetype(i) * 12;
        const quint16 tag = *tiff.u16(entryAt);
        if (std::find(refused.begin(), refused.end(), tag) != refused.end())
            return false;
        if (std::find(wanted.begin(), wanted.end(), tag) == wanted.end() || found.contains(tag))
            continue;
        Entry entry;
        entry.type = *tiff.u16(entryAt + 2);
        entry.count = *tiff.u32(entryAt + 4);
        const qsizetype unit = typeSize(entry.type);
        if (unit == 0 || entry.count == 0)
            return false;
        const qsizetype bytes = unit * qsizetype(entry.count);
        entry.valueAt = bytes <= 4 ? entryAt + 8 : qsizetype(*tiff.u32(entryAt + 8));
        if (entry.valueAt + bytes > tiff.size())
            return false;
        found.insert(tag, entry);
    }
    return true;
}

// An ASCII entry's text as exiv2 gives it: trailing NULs dropped. False for
// a text with a NUL inside, which exiv2's versions cut differently.
bool textOf(const Tiff& tiff, const QHash<quint16, Entry>& found, quint16 tag, std::optional<QString>& text)
{
    const auto it = found.constFind(tag);
    if (it == found.constEnd() || it->type != kAscii)
        return true;
    QByteArrayView bytes = tiff.bytes(it->valueAt, it->count);
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    if (bytes.contains('\0'))
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

std::optional<Fields> exifFields(QByteArrayView block)
{
    Tiff tiff(block);
    if (block.startsWith("II*\0"))
        tiff.bigEndian = false;
    else if (block.startsWith("MM\0*"))
        tiff.bigEndian = true;
    else
        return std::nullopt;
    const auto first = tiff.u32(4);
    if (!first)
        return std::nullopt;
    QHash<quint16, Entry> image;
    if (!readDirectory(tiff, *first, { 0x010f, 0x0110, 0x0132, 0x8769 }, { 0x927c, 0xc634 }, image))
        return std::nullopt;
    Fields fields;
    if (!textOf(tiff, image, 0x010f, fields.make) || !textOf(tiff, image, 0x0110, fields.model)
        || !textOf(tiff, image, 0x0132, fields.tiffDate))
        return std::nullopt;
    const auto pointer = image.constFind(0x8769);
    if (pointer == image.constEnd())
        return fields;
    if ((pointer->type != kLong && pointer->type != kIfdPointer) || pointer->count != 1)
        return std::nullopt;
    const auto exifAt = tiff.u32(pointer->valueAt);
    QHash<quint16, Entry> photo;
    if (!exifAt || *exifAt == *first || !readDirectory(tiff, *exifAt, { 0x9003, 0x927c }, {}, photo))
        return std::nullopt;
    if (!textOf(tiff, photo, 0x9003, fields.original))
        return std::nullopt;
    // Whether exiv2 keeps a maker note it cannot decode depends on the note:
    // without a camera make to decide, exiv2 reads it.
    fields.makerNote = photo.contains(0x927c);
    if (fields.makerNote && !trimmed(fields.make))
        return std::nullopt;
    return fields;
}

bool readAt(int fd, qint64 offset, QByteArray& into, qsizetype size)
{
    into.resize(size);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into.data() + done, size_t(size - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    into.resize(done);
    return done == size;
}

// The fields of a JPEG's Exif block, or none when exiv2 must decide. exiv2
// reads a JPEG's segments up to its first scan and reads nothing of a file
// whose segments end before it, so the chain is followed there too.
std::optional<Fields> jpegFields(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    const auto close = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const qint64 fileSize = info.st_size;
    QByteArray head;
    readAt(fd, 0, head, qsizetype(std::min<qint64>(kHead, fileSize)));
    // `size` bytes at `at`, from the head when it holds them.
    QByteArray far;
    const auto bytesAt = [&](qint64 at, qsizetype size) -> QByteArrayView {
        if (at + size <= head.size())
            return QByteArrayView(head).sliced(qsizetype(at), size);
        if (at + size > fileSize || !readAt(fd, at, far, size))
            return {};
        return far;
    };
    if (head.size() < 4 || uchar(head.at(0)) != 0xff || uchar(head.at(1)) != 0xd8)
        return std::nullopt;
    std::optional<Fields> fields;
    for (qint64 at = 2; at < fileSize;) {
        const QByteArrayView mark = bytesAt(at, std::min<qint64>(4, fileSize - at));
        if (mark.size() < 2 || uchar(mark.at(0)) != 0xff)
            return std::nullopt;
        const uchar marker = uchar(mark.at(1));
        if (marker == 0xda || marker == 0xd9)
            return fields; // the first scan, or the end: all is read
        // Markers without a length, and padding, are left to exiv2.
        if ((marker >= 0xd0 && marker <= 0xd8) || marker == 0x01 || marker == 0xff || mark.size() < 4)
            return std::nullopt;
        const qsizetype length = qsizetype(uchar(mark.at(2))) << 8 | uchar(mark.at(3));
        if (length < 2)
            return std::nullopt;
        if (!fields) {
            // Before the Exif block only a JFIF header: exiv2 may stop its walk
            // at other segments there, before it reaches the block.
            if (marker == 0xe1) {
                const QByteArrayView id = length >= 8 ? bytesAt(at + 4, 6) : QByteArrayView();
                if (id.size() != 6 || std::memcmp(id.data(), "Exif\0\0", 6) != 0)
                    return std::nullopt;
                const QByteArrayView block = bytesAt(at + 10, length - 8);
                if (block.size() != length - 8)
                    return std::nullopt;
                fields = exifFields(block);
                if (!fields)
                    return std::nullopt;
            } else if (marker != 0xe0) {
                return std::nullopt;
            }
        }
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace

void initialize()
{
    if (Readers::Library* readers = Readers::library())
        readers->initializeExiv2();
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
    if (const std::optional<Metadata> metadata = readJpegHead(path))
        return *metadata;
    return readWithExiv2(path);
}

std::optional<Metadata> readJpegHead(const QString& path)
{
    if (const std::optional<Fields> fields = jpegFields(path))
        return fromFields(*fields);
    return std::nullopt;
}

Metadata readWithExiv2(const QString& path)
{
    Readers::Library* readers = Readers::library();
    if (!readers)
        return {};
    // A photo exiv2 cannot read simply has no metadata.
    const std::optional<Fields> fields = readers->exifFields(path);
    return fields ? fromFields(*fields) : Metadata();
}

} // namespace Engine::ImageMetadata
