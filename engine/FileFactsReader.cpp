/*
 * Gathers what can be learned of one file in layers: the file system's report first, then the
 * content type, then text, photo metadata and download sources as the Reading flags ask. The
 * shorter read overloads fill in defaults and hand on to the last one, which does the work. Its
 * order matters, because the kind steers the text and photo steps and the text feeds the document
 * date. addText runs the text step later, on facts that were read without it. A step that finds
 * nothing leaves its field empty and the read goes on.
 */
#include "engine/FileFactsReader.h"

#include "engine/ContentType.h"
#include "engine/DocumentDate.h"
#include "engine/NameDate.h"
#include "engine/PhotoSets.h"
#include "engine/Readers.h"
#include "engine/TakeoutSidecar.h"
#include "engine/Text.h"
#include "engine/TextRecognizer.h"
#include "platform/DownloadSources.h"
#include "platform/FileSystem.h"

#include <QMimeDatabase>

#include <algorithm>

namespace Engine::FileFactsReader {

namespace {

// Used by both documentText and pdfText, so the two look at the same number of pages.
constexpr int maximumTextPages = 5;

// The ancestors are asked as well, since a type can inherit from a video type without having
// "video/" in its own name. An invalid type, such as the one read holds when the file could not be
// reached, is no movie.
bool isMovie(const QMimeType& type)
{
    if (!type.isValid())
        return false;
    const auto video = [](const QString& name) { return name.startsWith(QLatin1String("video/")); };
    if (video(type.name()))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(), video);
}

} // namespace

FileFacts read(const QString& path, bool readText, bool readPhotoInfo)
{
    return read(path, readText, readPhotoInfo, QDateTime::currentDateTimeUtc(), Calendar::current());
}

// The content type is asked for here, so the kind comes from the content even when both flags are
// false.
FileFacts read(const QString& path, bool readText, bool readPhotoInfo, const QDateTime& now, const Calendar& calendar)
{
    return read(path, Reading { readText, readPhotoInfo, true, true }, now, calendar);
}

FileFacts read(const QString& path, const Reading& reading, const QDateTime& now, const Calendar& calendar)
{
    return read(path, reading, now, calendar, nullptr);
}

FileFacts read(const QString& path, const Reading& reading, const QDateTime& now, const Calendar& calendar,
               const Platform::FileSystem::FileStat* listed)
{
    // What the file system reports: its content type and dates. A file that
    // cannot be reached reports none of them.
    const std::optional<Platform::FileSystem::FileStat> stat = listed && listed->isFile
        ? std::optional(*listed)
        : Platform::FileSystem::statWithoutGeneration(path, true);
    // The text and photo steps depend on the kind, so either of them turns the content lookup on
    // even when contentType is false.
    const bool byContent = reading.contentType || reading.text || reading.photoInfo;
    QMimeType reportedType;
    std::optional<QDateTime> added;
    std::optional<QDateTime> created;
    // Only regular files are opened: reading a named pipe or a device that
    // happens to carry a photo's or a PDF's name would block the read forever.
    const bool regular = stat && stat->isFile;
    if (stat) {
        if (byContent) {
            const QMimeDatabase database;
            // MatchDefault may open the file to look at its first bytes, so a pipe, socket or
            // device gets the generic type by name and is not opened.
            reportedType = regular || stat->isDirectory
                ? database.mimeTypeForFile(path, QMimeDatabase::MatchDefault)
                : database.mimeTypeForName(QStringLiteral("application/octet-stream"));
        }
        // The change time wins as the date added. The birth time, or the modification time where
        // no birth time is reported, is only the fallback used further down.
        if (stat->changed.isValid())
            added = stat->changed;
        created = stat->birthTime ? stat->birthTime : std::optional<QDateTime>(stat->modified);
        // An invalid time is dropped, so dateAdded ends up as a usable moment or absent.
        if (created && !created->isValid())
            created.reset();
    }

    FileFacts facts;
    facts.name = Text::lastComponent(path);
    if (byContent) {
        // A path that could not be reached has no reported type and is judged by its extension
        // instead.
        const QMimeType type
            = reportedType.isValid() ? reportedType : ContentType::forExtension(Text::extension(facts.name));
        facts.kind = fileKindOfType(type);
    } else {
        facts.kind = fileKindOf(facts.name);
    }

    if (reading.text && regular) {
        const DocumentText text = documentText(path, facts.kind);
        facts.pdfText = text.text;
        // Recognition that found nothing does not count: the flag is set only together with text.
        facts.textWasRecognized = text.recognized && !text.text.isEmpty();
        facts.textNote = text.note;
    }

    const bool photo = isPhotoFile(facts.name, facts.kind);
    if (reading.photoInfo && photo && regular) {
        const ImageMetadata::Metadata metadata = imageMetadata(path);
        facts.dateTaken = metadata.dateTaken;
        facts.cameraModel = metadata.cameraModel;
        facts.hasCameraMakerData = metadata.hasCameraMakerData;
    }

    // This must follow the metadata step, whose dateTaken rules the fallback out. Movies skip that
    // step, so the name or the sidecar is their only source here. They are told by reportedType
    // because FileKind has no value for them.
    if (reading.photoInfo && (photo || isMovie(reportedType)) && !facts.dateTaken) {
        // The name wins over a sidecar; the photo's own date wins over both.
        if (const auto found = NameDate::find(facts.name, calendar, now)) {
            facts.foundDate = found->moment;
            facts.foundDateOrigin = found->origin;
        } else if (const auto sidecar = TakeoutSidecar::date(path, now)) {
            facts.foundDate = *sidecar;
            facts.foundDateOrigin = DateOrigin::takeout;
        }
    }

    facts.dateAdded = added ? added : created;
    if (reading.sources)
        facts.sources = whereFroms(path);
    if (!facts.pdfText.isEmpty())
        facts.documentDate = DocumentDate::find(facts.pdfText, now, calendar);
    return facts;
}

// Relies on facts.kind as an earlier read left it. If the path no longer leads to a regular file,
// the facts stay as they were, text and date included.
void addText(const QString& path, FileFacts& facts, const QDateTime& now, const Calendar& calendar)
{
    const auto stat = Platform::FileSystem::statWithoutGeneration(path, true);
    if (!stat || !stat->isFile)
        return;
    const DocumentText text = documentText(path, facts.kind);
    facts.pdfText = text.text;
    facts.textWasRecognized = text.recognized && !text.text.isEmpty();
    facts.textNote = text.note;
    // Cleared first, so that a date found in an earlier text does not outlive it when the new text
    // is empty.
    facts.documentDate.reset();
    if (!facts.pdfText.isEmpty())
        facts.documentDate = DocumentDate::find(facts.pdfText, now, calendar);
}

QStringList whereFroms(const QString& path)
{
    return Platform::DownloadSources::of(path);
}

namespace {

DocumentText tooSlow()
{
    return { {}, false, QStringLiteral("Tidewren stopped reading the text of this file: it took too long.") };
}

// Without a reader library the result is empty and carries no note; running out of time gives a
// note.
DocumentText pdfDocumentText(const QString& path, const TextLimits& limits)
{
    Readers::Library* readers = Readers::library();
    if (!readers)
        return {};
    // The time limit bounds the reading of the file, where a huge or broken
    // file costs minutes; recognition is bounded by its page count and size.
    const Readers::PdfText text
        = readers->pdfText(path, maximumTextPages, limits.timeLimit, TextRecognizer::recognition());
    // Text gathered before the limit struck is dropped, so a caller never takes part of the text
    // for the whole.
    if (text.ranOut)
        return tooSlow();
    return { text.text, text.recognized, {} };
}

} // namespace

DocumentText documentText(const QString& path, FileKind kind, const TextLimits& limits)
{
    if (kind != FileKind::image && kind != FileKind::pdf)
        return {};
    const auto stat = Platform::FileSystem::statWithoutGeneration(path, true);
    // Checked before anything is read. A file of exactly the limit still passes.
    if (stat && stat->size > limits.maximumBytes) {
        // The shift turns bytes into whole megabytes: the default 256 << 20 gives 256. A limit of
        // 500000 bytes gives 0, and the sentence then names no number.
        const qint64 megabytes = limits.maximumBytes >> 20;
        return { {}, false,
                 megabytes > 0
                     ? QStringLiteral("Tidewren didn't read the text of this file: it is larger than %1 MB.").arg(megabytes)
                     : QStringLiteral("Tidewren didn't read the text of this file: it is too large.") };
    }
    if (kind == FileKind::pdf)
        return pdfDocumentText(path, limits);
    const QString text = TextRecognizer::textOfImage(path);
    // A picture has no text of its own, so whatever text there is was recognised. The time limit
    // plays no part on this path.
    return { text, !text.isEmpty(), {} };
}

// Unlike documentText, this hands the reader neither a time limit nor a recogniser, and it checks
// no size.
QString pdfText(const QString& path)
{
    Readers::Library* readers = Readers::library();
    return readers ? readers->pdfOwnText(path, maximumTextPages) : QString();
}

ImageMetadata::Metadata imageMetadata(const QString& path)
{
    return ImageMetadata::read(path);
}

const QSet<QString>& rawExtensions()
{
    return PhotoSets::rawExtensions();
}

bool isPhotoFile(const QString& name, FileKind kind)
{
    return kind == FileKind::image || rawExtensions().contains(Text::lowerExtension(name));
}

} // namespace Engine::FileFactsReader
