#pragma once

// The file readers that need poppler, Tesseract, exiv2 and libheif live in a
// module of their own, loaded the first time a file's text, a photo's data or
// a PDF is read. Only rules that ask for such facts need them, and those
// libraries and the dozens they bring cost every start of the program (and
// the memory of their mappings) when linked in. Any thread.
//
// When the module cannot be loaded the reason is logged once, and every
// reader gives what it gives for a file it cannot read: empty text, no photo
// metadata, a date fill refused and the photo left as it was.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Engine::Readers {

// Raised whenever the interface below changes: a module from another build
// is refused rather than called with a different layout.
inline constexpr int kInterfaceVersion = 3;

// The module's file name; it is looked for beside the program, then where
// an installation puts it.
QString moduleFileName();

// The Exif texts a photo's metadata is made of, as exiv2 gives them.
struct ExifFields {
    std::optional<QString> original;
    std::optional<QString> tiffDate;
    std::optional<QString> model;
    std::optional<QString> make;
    bool makerNote = false;
};

// What the read-back check of a rewritten photo compares of its metadata.
struct PhotoProperties {
    std::optional<long> orientation;
    std::map<std::string, std::string> gps;
    std::optional<std::string> model;
    std::optional<std::string> dateOriginal;
};

enum class DateWrite { written, noWriter, dateNotSet, couldNotWrite };

// How a picture read a strip at a time ended: every strip handed over; not
// a picture this reader takes (another decoder may); broken or unreadable;
// stopped by the caller.
enum class StripRead { done, notHandled, failed, stopped };

// What text recognition needs from the engine: the data names to recognise
// with ("eng+deu"; empty: recognise nothing), asked at each recognition so
// that a change of the chosen languages counts at once, and where the data is.
struct Recognition {
    std::function<QByteArray()> languages;
    QString dataFolder;
};

// A PDF's text: its own, or recognised from its first pages when it has none.
// ranOut: the time limit cut the reading short, and the text is not kept.
struct PdfText {
    QString text;
    bool recognized = false;
    bool ranOut = false;
};

class Library {
public:
    virtual ~Library() = default;

    // exiv2's one-time set-up; every call below that uses exiv2 runs it.
    virtual void initializeExiv2() = 0;
    // None when exiv2 cannot read the file.
    virtual std::optional<ExifFields> exifFields(const QString& path) = 0;
    virtual std::optional<PhotoProperties> photoProperties(const QString& path) = 0;
    // Writes the date taken and its offset into the Exif block of the photo
    // at `path`, which is only read: the photo with its new block is handed
    // to `write` piece by piece, in order. `goOn` is asked between the pieces
    // read and written; false from either stops the write (couldNotWrite).
    virtual DateWrite writeDateTaken(const QString& path, const QString& date, const QString& offset,
        const std::function<bool()>& goOn, const std::function<bool(QByteArrayView)>& write)
        = 0;
    // Decodes a JPEG as stored (no orientation applied) `rows` rows at a
    // time, top to bottom, handing each strip to `strip` in RGBX8888 with the
    // picture's own colour space, its pixels valid only during the call;
    // false from `strip` stops it. Only one strip is held at a time.
    virtual StripRead jpegStrips(const QString& path, int rows, const std::function<bool(const QImage&)>& strip) = 0;
    // The same for a PNG, interlaced or not, of any bit depth and colour
    // type, each strip in RGBA8888, RGBX8888, RGBA64, RGBX64 or Grayscale16
    // (as Qt's reader would give its pixels) with the picture's own colour space.
    virtual StripRead pngStrips(const QString& path, int rows, const std::function<bool(const QImage&)>& strip) = 0;

    // The own text of the first `pages` pages; empty when it does not open.
    virtual QString pdfOwnText(const QString& path, int pages) = 0;
    // The own text of the first `ownPages` pages, or when that is blank the
    // recognised text; each of the two readings is bounded by `timeLimit`.
    virtual PdfText pdfText(const QString& path, int ownPages, std::chrono::milliseconds timeLimit,
        const Recognition& recognition)
        = 0;
    // The recognised text of the first pages of a PDF.
    virtual QString pdfRecognizedText(const QString& path, const Recognition& recognition) = 0;
    // The recognised lines of one image, joined by "\n".
    virtual QString recognize(const QImage& image, int dotsPerInch, const Recognition& recognition) = 0;
    // A HEIF picture's primary image; null when it cannot be decoded or has
    // more than `maximumPixels`.
    virtual QImage heifImage(const QString& path, qint64 maximumPixels) = 0;
};

// The module's readers, loaded on the first call; nullptr when the module
// cannot be loaded.
Library* library();

} // namespace Engine::Readers

// The module's one entry point: its readers, or nullptr when it was built
// for another interface version.
extern "C" Engine::Readers::Library* tidewrenReaders(int interfaceVersion);
