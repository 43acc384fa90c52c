#pragma once

// The read-back check of a rewritten photo: the written copy passes only when
// its date reads back and size, orientation, location, camera model and the
// decoded pixels equal the photo's. Reads only; any thread.

#include <QString>

#include <functional>
#include <optional>

namespace Engine::DateFill {

namespace CheckReason {
inline QString couldNotRead() { return QStringLiteral("the photo could not be read"); }
inline QString tooLarge() { return QStringLiteral("too large"); }
inline QString dateNotReadBack() { return QStringLiteral("the date did not read back"); }
inline QString size() { return QStringLiteral("size"); }
inline QString orientation() { return QStringLiteral("orientation"); }
inline QString location() { return QStringLiteral("location"); }
inline QString cameraModel() { return QStringLiteral("camera model"); }
inline QString pixelsUnreadable() { return QStringLiteral("pixels could not be read"); }
inline QString pixels() { return QStringLiteral("pixels"); }
} // namespace CheckReason

// Above this many pixels (width times height) a picture is never decoded.
inline constexpr qint64 maximumPixels = 100'000'000;

// True when width times height is above maximumPixels or overflows.
bool isTooLarge(qint64 width, qint64 height);

// Compares the written copy with the photo; the first difference found, or
// nothing when the copy passed. exifDate is the date text that was written.
// goOn is asked between the strips of the pixel comparison; false ends it
// with "pixels could not be read" (by default: once the program is ending).
std::optional<QString> verify(const QString& written, const QString& photo, const QString& exifDate);
std::optional<QString> verify(const QString& written, const QString& photo, const QString& exifDate,
                              const std::function<bool()>& goOn);

// SHA-256 (hex) of image 0 decoded as stored (no orientation applied) into
// 8-bit premultiplied RGBA in sRGB, fed row by row in strips of 256 rows;
// absent when the pixels cannot be read or goOn, asked after each strip,
// says to stop. A JPEG (but one in ink colours) and a PNG are decoded a
// strip at a time, so only a strip of them is ever held; other pictures are
// decoded whole, up to maximumPixels.
std::optional<QString> pixelDigest(const QString& path);
std::optional<QString> pixelDigest(const QString& path, const std::function<bool()>& goOn);

// The same digest of the picture decoded whole through Qt's reader, as a
// picture without a strip decoder here is: up to maximumPixels, and no more
// than maximumPixels times four bytes of decoded pixels.
std::optional<QString> wholePictureDigest(const QString& path, const std::function<bool()>& goOn);

} // namespace Engine::DateFill
