#pragma once

// Decoding a PNG a strip of rows at a time with libpng, inside the readers
// module: a picture of a hundred million pixels, 16-bit or interlaced, is
// never held whole, and the caller may stop between two strips. Any thread,
// several at once.

#include "engine/Readers.h"

#include <QImage>
#include <QString>

#include <functional>

namespace Engine::Readers::PngStrips {

StripRead read(const QString& path, int rows, const std::function<bool(const QImage&)>& strip);

} // namespace Engine::Readers::PngStrips
