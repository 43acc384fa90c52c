#include "engine/readers/PngStrips.h"

#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QPointF>
#include <QSysInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <png.h>

namespace Engine::Readers::PngStrips {

namespace {

// libpng reports a broken file by calling the error function, which must
// not return: it jumps back to the guarded call instead.
[[noreturn]] void errorExit(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// A warning (a damaged ancillary chunk, an odd profile) changes no pixel.
void quiet(png_structp, png_const_charp)
{
}

// One reading of the file from its start: libpng reads a PNG forward only.
struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;

    explicit Decoder(std::FILE* opened)
        : file(opened)
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, errorExit, quiet);
        if (png)
            info = png_create_info_struct(png);
        if (png && info)
            png_init_io(png, file);
    }
    ~Decoder()
    {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::fclose(file);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// Runs one libpng call; false when the file is broken. Only libpng's own
// frames lie between the jump and its target, none with a destructor.
template <typename Call>
bool guarded(Decoder& decoder, Call call)
{
    if (setjmp(png_jmpbuf(decoder.png)) != 0)
        return false;
    call();
    return true;
}

bool startsAsPng(std::FILE* file)
{
    png_byte signature[8] {};
    const bool png = std::fread(signature, 1, sizeof signature, file) == sizeof signature
        && png_sig_cmp(signature, 0, sizeof signature) == 0;
    std::rewind(file);
    return png;
}

// The picture's colour space as Qt's own PNG reader takes it, so that a
// picture read here and one decoded whole give the same digest: an embedded
// profile, else the sRGB chunk, else the gamma with the chromaticities.
QColorSpace colourSpace(png_structp png, png_infop info)
{
    QColorSpace space;
    enum { undefined, gammaChrm, srgb, icc } state = undefined;
    if (png_get_valid(png, info, PNG_INFO_iCCP)) {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile) {
            space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length)));
            if (space.isValid())
                state = icc;
        }
    }
    if (state != icc && png_get_valid(png, info, PNG_INFO_sRGB)) {
        int intent = -1;
        png_get_sRGB(png, info, &intent);
        if (intent >= 0 && intent <= 3) {
            space = QColorSpace(QColorSpace::SRgb);
            state = srgb;
        }
    }
    if (state <= gammaChrm && png_get_valid(png, info, PNG_INFO_gAMA)) {
        double gamma = 0;
        png_get_gAMA(png, info, &gamma);
        const float fileGamma = static_cast<float>(gamma);
        if (fileGamma > 0.0f) {
            QColorSpace primaries;
            if (png_get_valid(png, info, PNG_INFO_cHRM)) {
                double wx = 0, wy = 0, rx = 0, ry = 0, gx = 0, gy = 0, bx = 0, by = 0;
                png_get_cHRM(png, info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by);
                primaries = QColorSpace(QPointF(wx, wy), QPointF(rx, ry), QPointF(gx, gy), QPointF(bx, by),
                                        QColorSpace::TransferFunction::Gamma, 1.0f / fileGamma);
            }
            space = primaries.isValid()
                ? primaries
                : QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, 1.0f / fileGamma);
        }
    }
    return space;
}

// Every bit depth and colour type comes out in the form Qt's reader gives
// it, or one its conversion treats alike: 8-bit RGBA for eight bits and
// less (palettes, grey and transparency expanded), 16-bit RGBA or grey for
// sixteen. Set on each reading of the file alike.
QImage::Format setUp(png_structp png, png_infop info)
{
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    png_set_expand(png);
    QImage::Format format = QImage::Format_Invalid;
    if (depth == 16) {
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            png_set_swap(png);
        if (type == PNG_COLOR_TYPE_GRAY && !transparency) {
            format = QImage::Format_Grayscale16;
        } else {
            png_set_gray_to_rgb(png);
            if (!alpha)
                png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
            format = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        }
    } else {
        png_set_gray_to_rgb(png);
        if (!alpha)
            png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
    }
    png_read_update_info(png, info);
    return format;
}

// The rows of one interlacing pass (or of the whole picture), read in order
// by a reading of its own: the passes follow one another in the file, so a
// strip of whole rows needs a piece of each of them at once.
struct Pass {
    std::unique_ptr<Decoder> decoder;
    int number = -1; // -1: not interlaced
    png_uint_32 rows = 0;
    png_uint_32 columns = 0;
    png_uint_32 next = 0;

    png_uint_32 imageRow(png_uint_32 row) const { return number < 0 ? row : PNG_ROW_FROM_PASS_ROW(row, number); }
    png_uint_32 imageColumn(png_uint_32 column) const
    {
        return number < 0 ? column : PNG_COL_FROM_PASS_COL(column, number);
    }
};

// A reading of the file up to its first row, set up as every other.
std::unique_ptr<Decoder> openDecoder(const QByteArray& path, QColorSpace* space, QImage::Format* format)
{
    std::FILE* file = std::fopen(path.constData(), "rbe");
    if (!file)
        return nullptr;
    auto decoder = std::make_unique<Decoder>(file);
    if (!decoder->png || !decoder->info)
        return nullptr;
    if (!guarded(*decoder, [&] { png_read_info(decoder->png, decoder->info); }))
        return nullptr;
    if (space)
        *space = colourSpace(decoder->png, decoder->info);
    if (!guarded(*decoder, [&] { *format = setUp(decoder->png, decoder->info); }))
        return nullptr;
    return decoder;
}

} // namespace

StripRead read(const QString& path, int rows, const std::function<bool(const QImage&)>& strip)
{
    const QByteArray name = QFile::encodeName(path);
    {
        std::FILE* file = std::fopen(name.constData(), "rbe");
        if (!file)
            return StripRead::failed;
        const bool png = startsAsPng(file);
        std::fclose(file);
        if (!png)
            return StripRead::notHandled;
    }
    QColorSpace space;
    QImage::Format format = QImage::Format_Invalid;
    std::unique_ptr<Decoder> first = openDecoder(name, &space, &format);
    if (!first)
        return StripRead::failed;
    const png_uint_32 width = png_get_image_width(first->png, first->info);
    const png_uint_32 height = png_get_image_height(first->png, first->info);
    const bool interlaced = png_get_interlace_type(first->png, first->info) == PNG_INTERLACE_ADAM7;
    const png_size_t rowBytes = png_get_rowbytes(first->png, first->info);
    constexpr png_uint_32 largest = std::numeric_limits<int>::max();
    if (width == 0 || height == 0 || width > largest || height > largest || rows <= 0
        || format == QImage::Format_Invalid)
        return StripRead::failed;
    QImage buffer(int(width), rows, format);
    if (buffer.isNull() || size_t(buffer.bytesPerLine()) < rowBytes)
        return StripRead::failed;
    const size_t pixelBytes = size_t(buffer.depth() / 8);

    std::vector<Pass> passes;
    if (!interlaced) {
        passes.push_back({std::move(first), -1, height, width, 0});
    } else {
        // Each pass after the first is reached by a reading of its own that
        // decodes the passes before it and lets them go.
        png_uint_32 before = 0;
        for (int number = 0; number < 7; ++number) {
            const png_uint_32 passRows = PNG_PASS_ROWS(height, number);
            const png_uint_32 passColumns = PNG_PASS_COLS(width, number);
            if (passRows == 0 || passColumns == 0)
                continue; // libpng leaves an empty pass out
            std::unique_ptr<Decoder> decoder = first ? std::move(first) : openDecoder(name, nullptr, &format);
            if (!decoder)
                return StripRead::failed;
            for (png_uint_32 skipped = 0; skipped < before; ++skipped) {
                if (!guarded(*decoder, [&] { png_read_row(decoder->png, nullptr, nullptr); }))
                    return StripRead::failed;
            }
            passes.push_back({std::move(decoder), number, passRows, passColumns, 0});
            before += passRows;
        }
    }
    std::vector<png_byte> passRow(interlaced ? rowBytes : 0);

    for (png_uint_32 top = 0; top < height; top += png_uint_32(rows)) {
        const png_uint_32 count = std::min(png_uint_32(rows), height - top);
        for (Pass& pass : passes) {
            while (pass.next < pass.rows && pass.imageRow(pass.next) < top + count) {
                const png_uint_32 row = pass.imageRow(pass.next) - top;
                png_bytep target = interlaced ? passRow.data() : buffer.scanLine(int(row));
                if (!guarded(*pass.decoder, [&] { png_read_row(pass.decoder->png, target, nullptr); }))
                    return StripRead::failed;
                if (interlaced) {
                    uchar* line = buffer.scanLine(int(row));
                    for (png_uint_32 column = 0; column < pass.columns; ++column)
                        std::memcpy(line + pass.imageColumn(column) * pixelBytes, target + column * pixelBytes,
                                    pixelBytes);
                }
                ++pass.next;
            }
        }
        // The strip's rows in the buffer, without a copy of them.
        QImage view(buffer.constBits(), int(width), int(count), buffer.bytesPerLine(), format);
        if (space.isValid())
            view.setColorSpace(space);
        if (!strip(view))
            return StripRead::stopped;
    }
    // What follows the last row (text, the end chunk) is no part of the pixels.
    return StripRead::done;
}

} // namespace Engine::Readers::PngStrips
