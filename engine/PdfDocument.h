#pragma once

// Opening a PDF with poppler, for the engine's own sources only (the header
// pulls in poppler). Poppler's console chatter about broken files is muted
// once; a file that does not open, or opens locked, gives no document.

#include <QString>

#include <memory>

namespace Poppler {
class Document;
}

namespace Engine::Pdf {

std::unique_ptr<Poppler::Document> open(const QString& path);

} // namespace Engine::Pdf
