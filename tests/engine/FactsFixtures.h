#pragma once

// Photos and PDFs that the file-facts tests write themselves: JPEGs with the
// Exif fields they need (written with exiv2), PDFs with a text layer and PDFs
// whose pages are only pictures of text.

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace FactsFixtures {

// Exif keys in exiv2's spelling ("Exif.Photo.DateTimeOriginal") and their texts.
using ExifFields = QList<QPair<const char*, QString>>;

// A small JPEG at `path` carrying the given fields; returns `path`.
QString writeJpeg(const QString& path, const ExifFields& fields = {}, const QImage& picture = QImage());

// A HEIC picture with the given Exif fields (written with libheif); empty
// when this machine has no HEVC encoder.
QString writeHeic(const QString& path, const QImage& picture, const ExifFields& fields = {});

// Black words on white paper, large enough to be recognised and no larger.
QImage textPicture(const QString& text, int width = 600, int height = 160);

// One PDF page per entry with that text as real text.
QString writeTextPdf(const QString& path, const QStringList& pageTexts);
// One PDF page per entry holding only a picture of that text.
QString writeScannedPdf(const QString& path, const QStringList& pageTexts);
// A portrait page whose content stands sideways and that the page's own
// /Rotate 90 turns upright: readable only when the rotation is applied.
QString writeRotatedPdf(const QString& path, const QString& word);

} // namespace FactsFixtures
