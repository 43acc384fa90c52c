#pragma once

// Reads a photo's own metadata with exiv2: when it was taken, the camera model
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

// exiv2's one-time set-up (its XMP parser is not thread-safe to initialise,
// HEIC and CR3 reading is switched on, its warnings are muted). Safe to call
// from any thread any number of times; anyone who uses exiv2 calls it first.
void initialize();

// Exif DateTimeOriginal, falling back to the TIFF DateTime, as the wall-clock
// time written in the photo read in the local time zone; the TIFF Model; the
// TIFF Make or a maker note. A recorded offset is not applied: subfolders and
// names show the time the photographer's clock showed, so a New Year photo
// taken in Tokyo stays on 1 January wherever it is sorted.
Metadata read(const QString& path);

// "yyyy:MM:dd HH:mm:ss" (trailing NULs ignored) as a wall-clock time in `zone`.
std::optional<QDateTime> exifDate(const QString& text, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace Engine::ImageMetadata
