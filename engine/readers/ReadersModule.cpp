// The readers module's entry point: the engine loads this module the first
// time it reads a file's text, a photo's data or a PDF (see engine/Readers.h).

#include "engine/Readers.h"
#include "engine/readers/ExifReading.h"
#include "engine/readers/JpegStrips.h"
#include "engine/readers/PdfText.h"
#include "engine/readers/PngStrips.h"
#include "engine/readers/TextReading.h"

namespace {

using namespace Engine::Readers;

// Adapts the Library interface to the module's free functions: an override passes its arguments on
// unchanged to ExifReading, JpegStrips, PngStrips, PdfReading or TextReading and returns what
// comes back. The class has no fields, so any state the readers keep lives behind those functions.
// tidewrenReaders hands out one shared instance, and only to a caller with the same interface
// version.
class ModuleLibrary final : public Library {
public:
    void initializeExiv2() override { ExifReading::initialize(); }
    std::optional<ExifFields> exifFields(const QString& path) override { return ExifReading::fields(path); }
    std::optional<PhotoProperties> photoProperties(const QString& path) override
    {
        return ExifReading::properties(path);
    }
    DateWrite writeDateTaken(const QString& path, const QString& date, const QString& offset,
        const std::function<bool()>& goOn, const std::function<bool(QByteArrayView)>& write) override
    {
        return ExifReading::writeDateTaken(path, date, offset, goOn, write);
    }
    StripRead jpegStrips(const QString& path, int rows, const std::function<bool(const QImage&)>& strip) override
    {
        return JpegStrips::read(path, rows, strip);
    }
    StripRead pngStrips(const QString& path, int rows, const std::function<bool(const QImage&)>& strip) override
    {
        return PngStrips::read(path, rows, strip);
    }

    QString pdfOwnText(const QString& path, int pages) override { return PdfReading::ownText(path, pages); }
    PdfText pdfText(const QString& path, int ownPages, std::chrono::milliseconds timeLimit,
        const Recognition& recognition) override
    {
        return PdfReading::text(path, ownPages, timeLimit, recognition);
    }
    QString pdfRecognizedText(const QString& path, const Recognition& recognition) override
    {
        return PdfReading::recognizedText(path, recognition);
    }
    QString recognize(const QImage& image, int dotsPerInch, const Recognition& recognition) override
    {
        return TextReading::recognize(image, dotsPerInch, recognition);
    }
    QImage heifImage(const QString& path, qint64 maximumPixels) override
    {
        return TextReading::heifImage(path, maximumPixels);
    }
};

} // namespace

// C linkage keeps the name unmangled and the visibility attribute exports it, so it can be looked
// up by its plain name. The module keeps ownership: callers must not delete the result.
extern "C" __attribute__((visibility("default"))) Library* tidewrenReaders(int interfaceVersion)
{
    // The library is used through its virtual table, so both sides must agree on its layout. An
    // older or a newer number gets null.
    if (interfaceVersion != kInterfaceVersion)
        return nullptr;
    // Lives as long as the process: the engine keeps the module loaded.
    static ModuleLibrary* const library = new ModuleLibrary;
    // Repeated calls return the same pointer, also when several threads make the first call
    // together.
    return library;
}
