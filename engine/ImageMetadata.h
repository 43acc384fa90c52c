#pragma once

// Reads a photo's own metadata: when it was taken, the camera model
// and whether a camera maker left its marks. Only metadata is read, never the
// pixels. Never fails: what cannot be read stays empty. Any thread, several at
// once, once `initialize()` has run (every function here calls it).

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Engine::ImageMetadata {

struct Metadata {
    std::optional<QDateTime> dateTaken;
    // Trimmed; absent when empty.
    std::optional<QString> cameraModel;
    // A camera make or a maker-note block is present.
    bool hasCameraMakerData = false;

    bool operator==(const Metadata&) const = default;
};

// exiv2's one-time set-up in the readers module (its XMP parser is not
// thread-safe to initialise, HEIC and CR3 reading is switched on, its warnings
// are muted). Safe to call from any thread any number of times; anyone who
// uses exiv2 calls it first.
void initialize();

// Exif DateTimeOriginal, falling back to the TIFF DateTime, as the wall-clock
// time written in the photo read in the local time zone; the TIFF Model; the
// TIFF Make or a maker note. A recorded offset is not applied: subfolders and
// names show the time the photographer's clock showed, so a New Year photo
// taken in Tokyo stays on 1 January wherever it is sorted.
// A JPEG's Exif block is read from the file's head directly; every other
// file, and any JPEG that is not plainly laid out, through exiv2.
Metadata read(const QString& path);
// The two ways: a plainly laid out JPEG's Exif block read from the file's
// head (none for any other file, where exiv2 decides), and exiv2 alone.
// Where the first gives metadata it is the same as the second's.
std::optional<Metadata> readJpegHead(const QString& path);
Metadata readWithExiv2(const QString& path);

// "yyyy:MM:dd HH:mm:ss" (trailing NULs ignored) as a wall-clock time in `zone`.
std::optional<QDateTime> exifDate(const QString& text, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace Engine::ImageMetadata
