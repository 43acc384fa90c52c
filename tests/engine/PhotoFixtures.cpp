/*
 * Makes the pictures the tests need and reads or changes their Exif tags. Plain pictures go
 * through Qt. The JPEG functions hand writeJpeg a callback that fills one row at a time, and png
 * asks pngRow for each row in each pass. Pixel values come from coordinates or fixed seeds, so the
 * same arguments give the same picture. Failures come back as false, nullopt or -1, and setExif
 * works on a file that already exists.
 */
#include "tests/engine/PhotoFixtures.h"

#include <QFile>

#include <algorithm>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <grp.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PhotoFixtures {

// Each channel is a ramp that wraps at 256: pixel (40, 60) gets red 280 % 256 = 24, green 300 %
// 256 = 44 and blue 100.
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
    // At quality 95 a JPEG still changes pixel values a little, while a PNG keeps them exactly. A
    // test that depends on single pixels needs PNG.
    return image.save(path, format, 95);
}

namespace {

// A JPEG of `components` samples a pixel in `colours`, stored as `stored`,
// written a row at a time: `fillRow(y, row)` gives row y's samples.
bool writeJpeg(const QString& path, int width, int height, int components, J_COLOR_SPACE colours,
    std::optional<J_COLOR_SPACE> stored, int quality, const std::function<void(int, JSAMPLE*)>& fillRow)
{
    // The "e" closes the file on exec, so no program started meanwhile inherits it.
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wbe");
    if (!file)
        return false;
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The fixture's own sizes and a fresh file: libjpeg's default of ending
    // the process on an error is never met here.
    info.err = jpeg_std_error(&errors);
    // The error manager must already be in place, because creating the compressor can report
    // errors through it.
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = colours;
    // Reads in_color_space, so that is set first. It also picks the stored colour space, YCbCr for
    // RGB input and CMYK for CMYK, so an override from `stored` has to come after it.
    jpeg_set_defaults(&info);
    if (stored)
        jpeg_set_colorspace(&info, *stored);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * static_cast<size_t>(components));
    for (int y = 0; y < height; ++y) {
        fillRow(y, row.data());
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    // Expects that all `height` rows were written. It flushes what is left to the file, so it
    // comes before the destroy and the close.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffered bytes may reach the disk only now, so a full disk can show up here first.
    return std::fclose(file) == 0;
}

} // namespace

bool largeJpeg(const QString& path, int width, int height, int quality, bool grain)
{
    // The seed must not be zero, or the shifts below would give zero for ever. The state lives
    // outside the callback and runs on from row to row, so the picture depends on rows being
    // filled in order.
    quint32 noise = 2463534242u;
    return writeJpeg(path, width, height, 3, JCS_RGB, std::nullopt, quality, [&](int y, JSAMPLE* row) {
        for (int x = 0; x < width; ++x) {
            int grainValue = 0;
            if (grain) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // The remainder is 0 to 96, so the grain lies between -48 and 48.
                grainValue = static_cast<int>(noise % 97) - 48;
            }
            // All three channels of a pixel get the same grain, and the clamp keeps sums in range:
            // 250 + 48 becomes 255 instead of wrapping to 42.
            const auto channel = [&](int value) { return static_cast<JSAMPLE>(std::clamp(value + grainValue, 0, 255)); };
            row[size_t(x) * 3] = channel((x * 7) % 256);
            row[size_t(x) * 3 + 1] = channel((y * 5) % 256);
            row[size_t(x) * 3 + 2] = channel((x + y) % 256);
        }
    });
}

bool inkJpeg(const QString& path, int width, int height, bool ycck)
{
    // Without an override the CMYK samples are stored as CMYK; with it libjpeg converts them to
    // YCCK while writing.
    const auto stored = ycck ? std::optional<J_COLOR_SPACE>(JCS_YCCK) : std::nullopt;
    return writeJpeg(path, width, height, 4, JCS_CMYK, stored, 90, [&](int y, JSAMPLE* row) {
        for (int x = 0; x < width; ++x) {
            JSAMPLE* ink = &row[size_t(x) * 4];
            ink[0] = static_cast<JSAMPLE>((x * 3) % 256);
            ink[1] = static_cast<JSAMPLE>((y * 2) % 256);
            ink[2] = static_cast<JSAMPLE>((x + y) % 256);
            ink[3] = static_cast<JSAMPLE>((x / 4 + y / 3) % 256);
        }
    });
}

namespace {

// libpng requires that its error handler does not return. This one jumps back to the setjmp in
// png(), which then sees 1 and skips to the clean-up.
[[noreturn]] void pngFailed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// A palette pixel is a single index, so it counts as one channel. A value outside the enum gives
// 0.
int pngChannels(PngColour colour)
{
    switch (colour) {
    case PngColour::grey:
    case PngColour::palette:
        return 1;
    case PngColour::greyAlpha:
        return 2;
    case PngColour::rgb:
        return 3;
    case PngColour::rgba:
        return 4;
    }
    return 0;
}

// Channel c of the pixel at x, y: a ramp of its own per channel, within
// the depth's range.
unsigned pngSample(int x, int y, int c, int depth)
{
    // Indexed by channel, then by the step for x and for y, so c must be 0 to 3.
    static const unsigned steps[4][2] = {{3, 1}, {1, 2}, {5, 7}, {2, 3}};
    const unsigned ramp = unsigned(x) * steps[c][0] + unsigned(y) * steps[c][1];
    // The factor makes neighbouring values differ in more than the low bits: x = 1, y = 0, c = 1
    // gives 131 + 9000 = 9131.
    if (depth == 16)
        return (ramp * 131u + unsigned(c) * 9000u) & 0xffffu;
    // The mask keeps the low bits of the depth: x = 5, y = 2, c = 0 at 2 bits gives 17 & 3 = 1.
    return (ramp + unsigned(c) * 40u) & ((1u << depth) - 1u);
}

void pngRow(std::vector<png_byte>& row, int y, const PngShape& shape)
{
    // The buffer is used again for each row, and the packed depths below only OR bits in, so old
    // bits would otherwise remain.
    std::fill(row.begin(), row.end(), 0);
    // At depths other than 8 the noise setting has no effect and the ramps are used.
    if (shape.noise && shape.depth == 8) {
        // xorshift, seeded by the row: the same picture at every run.
        quint64 state = 0x9e3779b97f4a7c15ULL ^ (quint64(y) + 1) * 0xbf58476d1ce4e5b9ULL;
        const size_t samples = size_t(shape.width) * size_t(pngChannels(shape.colour));
        for (size_t i = 0; i < samples; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            row[i] = png_byte(state >> 24);
        }
        return;
    }
    const int channels = pngChannels(shape.colour);
    for (int x = 0; x < shape.width; ++x) {
        for (int c = 0; c < channels; ++c) {
            const unsigned value = pngSample(x, y, c, shape.depth);
            const size_t sample = size_t(x) * size_t(channels) + size_t(c);
            if (shape.depth == 16) {
                // PNG stores the high byte first: 9131 is 0x23AB and becomes 0x23, 0xAB.
                row[sample * 2] = png_byte(value >> 8);
                row[sample * 2 + 1] = png_byte(value);
            } else if (shape.depth == 8) {
                row[sample] = png_byte(value);
            } else {
                // Packed from the high bits down, as PNG stores them.
                const size_t bit = sample * size_t(shape.depth);
                // At 2 bits, sample 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4, so
                // a value of 3 sets 0x30.
                row[bit / 8] |= png_byte(value << (8 - shape.depth - int(bit % 8)));
            }
        }
    }
}

} // namespace

bool png(const QString& path, const PngShape& shape)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wbe");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Everything with a destructor is made before the jump's target: a
    // failed write jumps past no destructor.
    std::vector<png_byte> row(size_t(shape.width) * size_t(pngChannels(shape.colour)) * 2 + 1);
    // One entry for each index the depth can express, such as 16 at 4 bits, and never more than
    // 256.
    const int entries = 1 << std::min(shape.depth, 8);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    for (int i = 0; i < entries; ++i) {
        // The casts wrap modulo 256: entry 3 is (111, 238, 166), the green coming from 255 - 273 =
        // -18.
        palette.push_back({png_byte(i * 37), png_byte(255 - i * 91), png_byte(i * 53 + 7)});
        // Each third entry, starting with 0, is fully transparent. The others wrap as well: entry
        // 10 gets 290 - 256 = 34.
        alphas.push_back(png_byte(i % 3 == 0 ? 0 : i * 29));
    }
    // Changed after setjmp and read after a possible jump. Without volatile its value would then
    // be indeterminate.
    volatile bool written = false;
    // setjmp gives 0 on the first pass and 1 after a failed write, which skips the block and goes
    // straight to the clean-up.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // The enum value is passed on as the colour type, so the values of PngColour have to match
        // PNG's own numbers.
        png_set_IHDR(png, info, png_uint_32(shape.width), png_uint_32(shape.height), shape.depth, int(shape.colour),
                     shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Quick to write: the ramps leave the same difference from one
        // pixel to the next.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        if (shape.colour == PngColour::palette)
            png_set_PLTE(png, info, palette.data(), entries);
        png_color_16 transparent {};
        if (shape.transparency) {
            if (shape.colour == PngColour::palette) {
                png_set_tRNS(png, info, alphas.data(), entries, nullptr);
            } else {
                // Takes the colour of pixel (1, 1), so in a ramp picture of at least 2 by 2 some
                // pixel really is transparent. For 8-bit RGB that is (4, 43, 92).
                transparent.gray = png_uint_16(pngSample(1, 1, 0, shape.depth));
                transparent.red = png_uint_16(pngSample(1, 1, 0, shape.depth));
                transparent.green = png_uint_16(pngSample(1, 1, 1, shape.depth));
                transparent.blue = png_uint_16(pngSample(1, 1, 2, shape.depth));
                png_set_tRNS(png, info, nullptr, 0, &transparent);
            }
        }
        if (shape.gamma > 0)
            png_set_gAMA(png, info, shape.gamma);
        // Writes the chunks that come before the pixels, so palette, transparency and gamma must
        // be set by now.
        png_write_info(png, info);
        // Gives 7 passes for an interlaced picture and 1 otherwise. Each pass wants every full row
        // again and libpng picks its pixels, which works because pngRow gives the same bytes for
        // the same y.
        const int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass) {
            for (int y = 0; y < shape.height; ++y) {
                pngRow(row, y, shape);
                png_write_row(png, row.data());
            }
        }
        png_write_end(png, info);
        written = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // The close comes first in the condition, so the file is closed even when writing failed.
    return std::fclose(file) == 0 && written;
}

// Tags are applied in list order, so a later entry for the same key wins. A nullptr value erases
// the tag, and erasing one that is absent is no error.
bool setExif(const QString& path, const Tags& tags)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        // Loads the tags already present; without this the write below would drop those that
        // `tags` does not name.
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        for (const auto& [key, value] : tags) {
            if (value) {
                // Adds the tag or replaces its value, and Exiv2 parses the text by the tag's type,
                // as with "120/1" for a fraction.
                exif[key] = std::string(value);
            } else {
                const auto found = exif.findKey(Exiv2::ExifKey(key));
                if (found != exif.end())
                    exif.erase(found);
            }
        }
        // Nothing reaches the file before this call, so a key that Exiv2 rejects leaves the
        // picture as it was.
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A missing tag and an unreadable file both give nullopt, so callers cannot tell them apart.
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

// The checksum PNG puts after each chunk, worked out bit by bit without a table. For the four
// bytes "IEND" it is 0xAE426082.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        // The cast stops a byte such as 0x89 from being sign-extended and flipping the upper 24
        // bits.
        crc ^= static_cast<quint8>(c);
        // The subtraction gives a mask of all ones when the lowest bit is set and zero otherwise,
        // which replaces a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Highest byte first: 12000 is appended as 00 00 2E E0.
void appendBig(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The length counts only the data, while the checksum covers the type and the data. `type` must
// have four characters.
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
    // 8 bits a sample, colour type 2 for RGB, then the default compression and filter methods and
    // no interlacing.
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    appendChunk(png, "IHDR", header);
    // An empty stored deflate block: a valid stream, but far too few pixels.
    appendChunk(png, "IDAT", QByteArray("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11));
    appendChunk(png, "IEND", {});
    return png;
}

// Gives the exit code of `fn`, of which only the low 8 bits survive: 256 would come back as 0.
// What `fn` changes in memory stays in the child, so the exit code is its only result here.
int inChild(const std::function<int()>& fn, bool asNobody)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // The child leaves through _exit on each path, so it neither runs the parent's exit handlers
    // nor flushes its copied stdio buffers a second time.
    if (pid == 0) {
        if (asNobody) {
            // The order matters: once the user id is given up, the process may no longer change
            // its groups. If a step fails, the child exits with 125 and `fn` does not run with the
            // old rights.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                || ::setresuid(nobody, nobody, nobody) != 0)
                ::_exit(125);
        }
        ::_exit(fn());
    }
    int status = 0;
    // A child ended by a signal has no exit code, so a crash in `fn` comes back as -1, like a
    // failed fork.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace PhotoFixtures
