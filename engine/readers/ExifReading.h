#pragma once

// Reading and writing a photo's Exif block with exiv2, inside the readers
// module. exiv2 reports unknown formats, broken files and I/O errors by
// throwing; every call here catches them. Any thread, several at once.

#include "engine/Readers.h"

#include <QString>

#include <functional>
#include <optional>

namespace Engine::Readers::ExifReading {

// exiv2's one-time set-up (its XMP parser is not thread-safe to initialise,
// HEIC and CR3 reading is switched on, its warnings are muted). Every call
// below runs it.
void initialize();

std::optional<ExifFields> fields(const QString& path);
std::optional<PhotoProperties> properties(const QString& path);
// The photo at path is only read; see Library::writeDateTaken.
DateWrite writeDateTaken(const QString& path, const QString& date, const QString& offset,
    const std::function<bool()>& goOn, const std::function<bool(QByteArrayView)>& write);

} // namespace Engine::Readers::ExifReading
