#pragma once

// Reads what is known about one file on disk into FileFacts: name, kind, date
// added, download sources, and, when asked, its document text (recognised for
// scans and pictures) with the date in it, and its photo date and camera with
// the fallbacks to a date in the name and to an export sidecar. Never fails:
// whatever cannot be read stays empty. Blocks while it reads; any thread,
// several reads at once; never on the GUI thread when text or photos are asked.

#include "engine/Calendar.h"
#include "engine/FileFacts.h"
#include "engine/ImageMetadata.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>

namespace Engine::FileFactsReader {

// Which facts a read takes the time for. The name and the file system's
// dates are always read. The kind comes from the file's content when the
// content type is asked for (and always for text or photo information), else
// from the name's extension; download sources are read only when asked for.
struct Reading {
    bool text = false;
    bool photoInfo = false;
    bool contentType = true;
    bool sources = true;
};

// Reads with the current time and the user's current calendar.
FileFacts read(const QString& path, bool readText, bool readPhotoInfo);
FileFacts read(const QString& path, bool readText, bool readPhotoInfo, const QDateTime& now, const Calendar& calendar);
FileFacts read(const QString& path, const Reading& reading, const QDateTime& now, const Calendar& calendar);
// The same with the facts a listing just read of the file, asked again only
// when the listing found no regular file there.
FileFacts read(const QString& path, const Reading& reading, const QDateTime& now, const Calendar& calendar,
               const Platform::FileSystem::FileStat* listed);
// Adds the document text, and the date found in it, to facts read without.
void addText(const QString& path, FileFacts& facts, const QDateTime& now, const Calendar& calendar);

// The addresses the file was downloaded from, in recorded order.
QStringList whereFroms(const QString& path);

struct DocumentText {
    QString text;
    bool recognized = false;
    // Why the text was not read, a sentence; empty when it was.
    QString note;

    bool operator==(const DocumentText&) const = default;
};

// How much reading one file's text may cost: a larger file is not read, and
// reading a PDF stops at the time limit (once for its own text, once more for
// its recognition), so that the files after it wait seconds.
struct TextLimits {
    qint64 maximumBytes = qint64(256) << 20;
    std::chrono::milliseconds timeLimit { 10'000 };
};

// A PDF's own text, or the recognised text of a scanned PDF or a picture;
// empty for every other kind. A file beyond the limits gives no text and a note.
DocumentText documentText(const QString& path, FileKind kind, const TextLimits& limits = {});

// The text of the PDF's first five pages joined by "\n"; empty when the file
// does not open as a PDF.
QString pdfText(const QString& path);

// The photo's own date taken, camera model and maker data (exiv2).
ImageMetadata::Metadata imageMetadata(const QString& path);

// Camera-raw extensions, lower case.
const QSet<QString>& rawExtensions();
// Pictures and camera-raw files, whatever kind the type database gave them.
bool isPhotoFile(const QString& name, FileKind kind);

} // namespace Engine::FileFactsReader
