#include "tests/engine/PhotoFixtures.h"

#include <QFile>

#include <algorithm>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <vector>

#include <grp.h>
#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PhotoFixtures {

QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    }
    return image;
}

bool save(const QImage& image, const QString& path, const char* format)
{
    return image.save(path, format, 95);
}

bool largeJpeg(const QString& path, int width, int height, int quality, bool grain)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wbe");
    if (!file)
        return false;
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The fixture's own sizes and a fresh file: libjpeg's default of ending
    // the process on an error is never met here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    quint32 noise = 2463534242u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int grainValue = 0;
            if (grain) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                grainValue = static_cast<int>(noise % 97) - 48;
            }
            const auto channel = [&](int value) { return static_cast<JSAMPLE>(std::clamp(value + grainValue, 0, 255)); };
            row[size_t(x) * 3] = channel((x * 7) % 256);
            row[size_t(x) * 3 + 1] = channel((y * 5) % 256);
            row[size_t(x) * 3 + 2] = channel((x + y) % 256);
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

bool setExif(const QString& path, const Tags& tags)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        for (const auto& [key, value] : tags) {
            if (value) {
                exif[key] = std::string(value);
            } else {
                const auto found = exif.findKey(Exiv2::ExifKey(key));
                if (found != exif.end())
                    exif.erase(found);
            }
        }
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QString> exifValue(const QString& path, const char* key)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        if (found == exif.end())
            return std::nullopt;
        return QString::fromStdString(found->toString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBig(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBig(out, static_cast<quint32>(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    appendBig(out, crc32(body));
}

} // namespace

QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBig(header, width);
    appendBig(header, height);
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    appendChunk(png, "IHDR", header);
    // An empty stored deflate block: a valid stream, but far too few pixels.
    appendChunk(png, "IDAT", QByteArray("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11));
    appendChunk(png, "IEND", {});
    return png;
}

int inChild(const std::function<int()>& fn, bool asNobody)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (asNobody) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                || ::setresuid(nobody, nobody, nobody) != 0)
                ::_exit(125);
        }
        ::_exit(fn());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace PhotoFixtures
