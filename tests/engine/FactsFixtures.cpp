#include "tests/engine/FactsFixtures.h"

#include "engine/ImageMetadata.h"

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <exiv2/exiv2.hpp>

namespace FactsFixtures {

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
    file->readMetadata();
    Exiv2::ExifData& exif = file->exifData();
    for (const auto& [key, value] : fields) {
        if (QByteArray(key).endsWith("MakerNote"))
            exif[key] = Exiv2::DataValue(reinterpret_cast<const Exiv2::byte*>("MAKERNOTE"), 9);
        else if (QByteArray(key).endsWith("Orientation"))
            exif[key] = static_cast<uint16_t>(value.toUShort());
        else
            exif[key] = value.toStdString();
    }
    file->writeMetadata();
    return path;
}

QImage textPicture(const QString& text, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(height / 4);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    return image;
}

namespace {

template <typename Draw>
QString writePdf(const QString& path, int pages, Draw draw)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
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

QString writeScannedPdf(const QString& path, const QStringList& pageTexts)
{
    return writePdf(path, int(pageTexts.size()), [&](QPainter& painter, int page) {
        painter.drawImage(QRect(40, 40, 500, 143), textPicture(pageTexts.at(page)));
    });
}

QString writeRotatedPdf(const QString& path, const QString& word)
{
    // Text drawn running upwards on a portrait page; /Rotate 90 turns the page
    // a quarter clockwise, which makes the text read left to right.
    const QByteArray content = "BT /F1 60 Tf 0 1 -1 0 200 120 Tm (" + word.toLatin1() + ") Tj ET";
    const QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 600] /Rotate 90 "
        "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    return path;
}

} // namespace FactsFixtures
