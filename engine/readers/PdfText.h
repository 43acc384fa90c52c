#pragma once

// A PDF's own text and, when it has none, the text recognised from its first
// pages, inside the readers module. Never fails: a file that does not open
// gives empty text.

#include "engine/Readers.h"

#include <QString>

#include <chrono>

namespace Engine::Readers::PdfReading {

// The own text of the first `pages` pages.
QString ownText(const QString& path, int pages);

// One parse serves both the own text and the recognition; each is bounded by
// `timeLimit`.
PdfText text(const QString& path, int ownPages, std::chrono::milliseconds timeLimit,
    const Recognition& recognition);

// The recognised text of the first pages.
QString recognizedText(const QString& path, const Recognition& recognition);

} // namespace Engine::Readers::PdfReading
