#pragma once

// Text recognition with Tesseract and HEIF decoding with libheif, inside the
// readers module. Never fails: what cannot be read gives empty text or a null
// image. Any thread, several at once: each recognition has an engine to itself.

#include "engine/Readers.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QString>

namespace Poppler {
class Document;
}

namespace Engine::Readers::TextReading {

// The recognised lines of one image, joined by "\n". `dotsPerInch` helps the
// engine judge the size of the print.
QString recognize(const QImage& image, int dotsPerInch, const Recognition& recognition);

// The recognised text of the first two pages of an open document; no page is
// begun after the deadline.
QString textOfPdf(Poppler::Document& document, QDeadlineTimer deadline, const Recognition& recognition);

// A HEIF picture's primary image as RGB; null when it cannot be decoded or
// has more than `maximumPixels`.
QImage heifImage(const QString& path, qint64 maximumPixels);

} // namespace Engine::Readers::TextReading
