#include "engine/readers/JpegStrips.h"

#include <QByteArray>
#include <QColorSpace>
#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace Engine::Readers::JpegStrips {

namespace {

// libjpeg reports a broken file by calling error_exit, which must not
// return: it jumps back to the guarded call instead.
struct ErrorJump {
    jpeg_error_mgr manager {};
    std::jmp_buf jump {};
};

[[noreturn]] void errorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// A damaged stretch decodes as grey with a warning: the same damage in both
// files gives the same pixels, as any other decoder would.
void quiet(j_common_ptr, int)
{
}

struct Decoder {
    jpeg_decompress_struct info {};
    ErrorJump error;
    std::FILE* file = nullptr;

    explicit Decoder(std::FILE* opened)
        : file(opened)
    {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = errorExit;
        error.manager.emit_message = quiet;
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
    }
    ~Decoder()
    {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// Runs one libjpeg call; false when the file is broken. Only libjpeg's own
// frames lie between the jump and its target, none with a destructor.
template <typename Call>
bool guarded(Decoder& decoder, Call call)
{
    if (setjmp(decoder.error.jump) != 0)
        return false;
    call();
    return true;
}

bool startsAsJpeg(std::FILE* file)
{
    unsigned char mark[2] {};
    const bool jpeg = std::fread(mark, 1, 2, file) == 2 && mark[0] == 0xff && mark[1] == 0xd8;
    std::rewind(file);
    return jpeg;
}

QColorSpace embeddedSpace(Decoder& decoder)
{
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (!guarded(decoder, [&] { (void)jpeg_read_icc_profile(&decoder.info, &data, &length); }) || !data)
        return {};
    const QColorSpace space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(data), length));
    std::free(data);
    return space;
}

} // namespace

StripRead read(const QString& path, int rows, const std::function<bool(const QImage&)>& strip)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rbe");
    if (!file)
        return StripRead::failed;
    if (!startsAsJpeg(file)) {
        std::fclose(file);
        return StripRead::notHandled;
    }
    Decoder decoder(file);
    jpeg_decompress_struct& info = decoder.info;
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xffff);
    if (!guarded(decoder, [&] { (void)jpeg_read_header(&info, TRUE); }))
        return StripRead::failed;
    // Ink colours have no such shortcut; the whole-picture decoder takes them.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        return StripRead::notHandled;
    const QColorSpace space = embeddedSpace(decoder);
    info.out_color_space = JCS_EXT_RGBX;
    if (!guarded(decoder, [&] { (void)jpeg_start_decompress(&info); }))
        return StripRead::failed;
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    if (width <= 0 || height <= 0 || rows <= 0)
        return StripRead::failed;
    QImage buffer(width, rows, QImage::Format_RGBX8888);
    if (buffer.isNull())
        return StripRead::failed;
    for (int top = 0; top < height; top += rows) {
        const int count = std::min(rows, height - top);
        for (int row = 0; row < count; ++row) {
            JSAMPROW line = buffer.scanLine(row);
            JDIMENSION read = 0;
            if (!guarded(decoder, [&] { read = jpeg_read_scanlines(&info, &line, 1); }) || read != 1)
                return StripRead::failed;
        }
        // The strip's rows in the buffer, without a copy of them.
        QImage view(buffer.constBits(), width, count, buffer.bytesPerLine(), QImage::Format_RGBX8888);
        if (space.isValid())
            view.setColorSpace(space);
        if (!strip(view)) {
            jpeg_abort_decompress(&info);
            return StripRead::stopped;
        }
    }
    // What follows the last row (markers, padding) is no part of the pixels.
    jpeg_abort_decompress(&info);
    return StripRead::done;
}

} // namespace Engine::Readers::JpegStrips
