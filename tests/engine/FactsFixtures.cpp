/*
 * Writes small JPEG, HEIC and PDF files to a given path for tests to read back. Both image writers
 * pass their Exif fields through setFields(). Text and scanned PDFs share the page loop in
 * writePdf(), the scanned ones drawing pictures from textPicture(), while the rotated PDF is put
 * together from raw objects. Functions that draw text need a QGuiApplication to exist first,
 * because Qt's fonts depend on it.
 */
#include "tests/engine/FactsFixtures.h"

#include "engine/ImageMetadata.h"
#include "tests/support/HandMadePdf.h"

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

namespace FactsFixtures {

namespace {
void setFields(Exiv2::ExifData& exif, const ExifFields& fields);
}

// A null picture is replaced by a plain 64 by 48 one, since a null QImage cannot be saved. The
// result is empty if saving fails; Exiv2 reports its own errors by throwing.
QString writeJpeg(const QString& path, const ExifFields& fields, const QImage& picture)
{
    QImage image = picture;
    if (image.isNull()) {
        image = QImage(64, 48, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
    }
    if (!image.save(path, "JPEG"))
        return {};
    if (fields.isEmpty())
        return path;
    Engine::ImageMetadata::initialize();
    auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    // Reading first keeps the metadata already in the file, and the changes stay in memory until
    // writeMetadata().
    file->readMetadata();
    setFields(file->exifData(), fields);
    file->writeMetadata();
    return path;
}

namespace {

void setFields(Exiv2::ExifData& exif, const ExifFields& fields)
{
    for (const auto& [key, value] : fields) {
        // Keys are told apart by their ending. A maker note ignores the given value and stores
        // nine fixed bytes without the closing zero. Orientation is stored as a 16-bit number, and
        // text that is no number becomes 0.
        if (QByteArray(key).endsWith("MakerNote"))
            exif[key] = Exiv2::DataValue(reinterpret_cast<const Exiv2::byte*>("MAKERNOTE"), 9);
        else if (QByteArray(key).endsWith("Orientation"))
            exif[key] = static_cast<uint16_t>(value.toUShort());
        else
            exif[key] = value.toStdString();
    }
}

} // namespace

QString writeHeic(const QString& path, const QImage& picture, const ExifFields& fields)
{
    // libheif can be built without an HEVC encoder, so an empty result may mean that this machine
    // cannot write HEIC at all.
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        return {};
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    // The chain stops at the first failure, leaving later pointers null for the cleanup below.
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok
        && heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
            == heif_error_Ok
        && heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Rows are copied one at a time because the two sides may pad them differently. QImage
        // aligns rows to four bytes, so 65 pixels hold 195 bytes of colour in a row of 196.
        for (int y = 0; y < rgb.height(); ++y)
            memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
        heif_encoder_set_lossy_quality(encoder, 90);
        ok = heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok;
    }
    // Exif data is attached to an encoded image, so this has to wait until encoding has filled in
    // the handle.
    if (ok && !fields.isEmpty()) {
        Engine::ImageMetadata::initialize();
        Exiv2::ExifData exif;
        setFields(exif, fields);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
        ok = heif_context_add_exif_metadata(context, handle, blob.data(), int(blob.size())).code == heif_error_Ok;
    }
    const QByteArray file = QFile::encodeName(path);
    ok = ok && heif_context_write_to_file(context, file.constData()).code == heif_error_Ok;
    if (handle)
        heif_image_handle_release(handle);
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return ok ? path : QString();
}

QImage textPicture(const QString& text, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Letters scale with the picture: a height of 100 gives 25 pixels. Heights below 4 would give
    // 0, which Qt does not accept.
    font.setPixelSize(height / 4);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    return image;
}

namespace {

template <typename Draw>
QString writePdf(const QString& path, int pages, Draw draw, const QPageSize& size = QPageSize(QPageSize::A4))
{
    QPdfWriter writer(path);
    writer.setPageSize(size);
    // At 72 dots per inch one painter unit is one PDF point, so the callers' rectangles are in
    // points.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer opens with a page ready, so a new one is needed only between pages.
        if (page > 0)
            writer.newPage();
        draw(painter, page);
    }
    painter.end();
    return path;
}

} // namespace

QString writeTextPdf(const QString& path, const QStringList& pageTexts)
{
    return writePdf(path, int(pageTexts.size()), [&](QPainter& painter, int page) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(QRect(40, 40, 500, 700), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, pageTexts.at(page));
    });
}

// Each page holds its text only as a picture, so there are no characters to extract, unlike the
// pages of writeTextPdf().
QString writeScannedPdf(const QString& path, const QStringList& pageTexts)
{
    // A strip of paper, not a whole sheet: recognition takes the time of the
    // pixels it is given, and a line of print shows all there is to show.
    return writePdf(
        path, int(pageTexts.size()),
        [&](QPainter& painter, int page) { painter.drawImage(QRect(10, 10, 280, 75), textPicture(pageTexts.at(page))); },
        QPageSize(QSizeF(300, 95), QPageSize::Point));
}

// The word goes into a PDF string unescaped, so it should hold only Latin-1 characters and no
// parentheses or backslashes. It starts 20 points up a page 180 high, which leaves 160 points for
// its length.
QString writeRotatedPdf(const QString& path, const QString& word)
{
    // Text drawn running upwards on a portrait page; /Rotate 90 turns the page
    // a quarter clockwise, which makes the text read left to right.
    const QByteArray content = "BT /F1 40 Tf 0 1 -1 0 80 20 Tm (" + word.toLatin1() + ") Tj ET";
    // References such as 4 0 R count on the order of this list, starting at 1: catalog, page tree,
    // page, contents, font. Moving an entry means renumbering them.
    const QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 180] /Rotate 90 "
        "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    const QByteArray pdf = TestSupport::handMadePdf(objects);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    return path;
}

} // namespace FactsFixtures
