/*
 * Loads a PDF through poppler and turns a failed load, a locked document or a thrown exception
 * alike into a null pointer.
 */
#include "engine/PdfDocument.h"

#include <poppler-qt6.h>

#include <mutex>

namespace Engine::Pdf {

namespace {

void ignorePopplerMessage(const QString&, const QVariant&)
{
}

} // namespace

std::unique_ptr<Poppler::Document> open(const QString& path)
{
    static std::once_flag once;
    // Comes before the load below, so even the first document is opened muted.
    std::call_once(once, [] { Poppler::setDebugErrorFunction(ignorePopplerMessage, QVariant()); });
    try {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
        if (!document || document->isLocked())
            return nullptr;
        return document;
    } catch (...) {
        return nullptr;
    }
}

} // namespace Engine::Pdf
