/*
 * Sorts files into broad kinds and holds what is known about one file as a comparable value. A
 * name leads to its extension, the extension to a content type, and the type to a kind through a
 * fixed series of tests; the answers are shared between threads in a small cache under a mutex.
 * The constructor uses that path when no kind is given. Comparison treats differently composed
 * forms of the same text as equal.
 */
#include "engine/FileFacts.h"

#include "engine/ContentType.h"
#include "engine/Text.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>

#include <utility>

namespace Engine {

namespace {

// Tried in this order after PDF and image; the identifiers the database does
// not know are left out. Built once and only read afterwards.
struct DocumentTest {
    // When set, it decides and `type` is ignored; when absent, `type` must be valid.
    std::optional<ContentType::Standard> standard;
    QMimeType type;

    bool holds(const QMimeType& candidate) const
    {
        return standard ? ContentType::conforms(candidate, *standard) : ContentType::conforms(candidate, type);
    }
};

const QList<DocumentTest>& documentTests()
{
    static const QList<DocumentTest> tests = [] {
        using ContentType::Standard;
        QList<DocumentTest> list {
            { Standard::text, {} },
            { Standard::presentation, {} },
            { Standard::spreadsheet, {} },
            { Standard::compositeContent, {} },
        };
        const char* const identifiers[] = {
            "org.openxmlformats.wordprocessingml.document",
            "com.microsoft.word.doc",
            "org.oasis-open.opendocument.text",
            "com.apple.iwork.pages.sffpages",
            "com.apple.iwork.numbers.sffnumbers",
            "com.apple.iwork.keynote.sffkey",
        };
        // Looked up once, when the list is first needed; a type that becomes known later is not
        // added.
        for (const char* identifier : identifiers) {
            const QMimeType type = ContentType::forIdentifier(QLatin1String(identifier));
            if (type.isValid())
                list.append({ std::nullopt, type });
        }
        return list;
    }();
    return tests;
}

// An "é" stored as one character equals an "e" followed by a combining accent. The plain
// comparison comes first, so identical texts need no normalizing.
bool sameText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// An absent text differs from an empty one; two absent ones are equal.
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}

} // namespace

QString label(FileKind kind)
{
    switch (kind) {
    case FileKind::pdf:
        return QStringLiteral("PDF");
    case FileKind::image:
        return QStringLiteral("Image");
    case FileKind::document:
        return QStringLiteral("Document");
    case FileKind::archive:
        return QStringLiteral("Archive");
    case FileKind::other:
        return QStringLiteral("Other");
    }
    return {};
}

// The first test that fits wins, so the order decides for a type that fits several: one that is
// both image and text is an image, and one that is both document and archive is a document. Disk
// images count as archives.
FileKind fileKindOfType(const QMimeType& type)
{
    using ContentType::Standard;
    if (!type.isValid())
        return FileKind::other;
    if (ContentType::conforms(type, Standard::pdf))
        return FileKind::pdf;
    if (ContentType::conforms(type, Standard::image))
        return FileKind::image;
    for (const DocumentTest& test : documentTests())
        if (test.holds(type))
            return FileKind::document;
    if (ContentType::conforms(type, Standard::archive))
        return FileKind::archive;
    if (ContentType::conforms(type, Standard::diskImage))
        return FileKind::archive;
    return FileKind::other;
}

FileKind fileKindOf(const QString& fileName)
{
    // Taking the last component first lets a path be passed and keeps a dot in a folder's name
    // from being read as an extension.
    const QString extension = Text::extension(Text::lastComponent(fileName));
    if (extension.isEmpty())
        return FileKind::other;
    // Each question to the content types' database walks its name patterns
    // under a lock every thread shares, and a sort asks it for every file:
    // the answers for an extension are kept for a minute (the database is
    // read again about as often), and never for more than a few hundred.
    // Never taken down: a worker may still ask while the program ends.
    struct Kinds {
        QMutex mutex;
        QHash<QString, FileKind> byExtension;
        QElapsedTimer age;
    };
    static Kinds* const kinds = new Kinds;
    QMutexLocker lock(&kinds->mutex);
    // The age runs from the last clearing, not from each entry, so an answer added 50 seconds in
    // lives about 10 more. It is invalid before the first call, which starts it. A full table is
    // emptied whole, not entry by entry.
    if (!kinds->age.isValid() || kinds->age.hasExpired(60'000) || kinds->byExtension.size() >= 512) {
        kinds->byExtension.clear();
        kinds->age.start();
    }
    if (const auto known = kinds->byExtension.constFind(extension); known != kinds->byExtension.constEnd())
        return *known;
    // The lookup runs unlocked so that other threads can read known answers meanwhile. Two threads
    // may then work out the same extension; the later insert just replaces the earlier one.
    // `known` must not be used past this point, as another thread may change the table.
    lock.unlock();
    const FileKind kind = fileKindOfType(ContentType::forExtension(extension));
    lock.relock();
    kinds->byExtension.insert(extension, kind);
    return kind;
}

// The kind is worked out from the member `name`, because `name_` has been moved from by then.
// Members are initialized in the order the class declares them, so `name` must stay declared
// before `kind`.
FileFacts::FileFacts(QString name_, std::optional<FileKind> kind_, std::optional<QDateTime> dateAdded_,
    QStringList sources_, QString pdfText_, bool textWasRecognized_, std::optional<QDateTime> documentDate_,
    std::optional<QDateTime> dateTaken_, std::optional<QString> cameraModel_, std::optional<QDateTime> foundDate_,
    std::optional<DateOrigin> foundDateOrigin_, bool hasCameraMakerData_)
    : name(std::move(name_))
    , kind(kind_ ? *kind_ : fileKindOf(name))
    , dateAdded(std::move(dateAdded_))
    , sources(std::move(sources_))
    , pdfText(std::move(pdfText_))
    , textWasRecognized(textWasRecognized_)
    , documentDate(std::move(documentDate_))
    , dateTaken(std::move(dateTaken_))
    , cameraModel(std::move(cameraModel_))
    , foundDate(std::move(foundDate_))
    , foundDateOrigin(foundDateOrigin_)
    , hasCameraMakerData(hasCameraMakerData_)
{
}

FileFacts FileFacts::fromName(const QString& name)
{
    return FileFacts(name);
}

// The date taken outranks a found date, whose origin is then ignored. A found date without an
// origin is reported as `added`, just as when there is neither date.
DateOrigin FileFacts::dateOrigin() const
{
    if (dateTaken)
        return DateOrigin::taken;
    if (foundDate)
        return foundDateOrigin.value_or(DateOrigin::added);
    return DateOrigin::added;
}

// Written by hand because the texts need sameText; a new field has to be added here too, or two
// values differing only in it compare equal.
bool FileFacts::operator==(const FileFacts& other) const
{
    if (!sameText(name, other.name) || kind != other.kind || dateAdded != other.dateAdded)
        return false;
    // Equal sizes keep the index below within both lists; the sources must also agree in order.
    if (sources.size() != other.sources.size())
        return false;
    for (qsizetype i = 0; i < sources.size(); ++i)
        if (!sameText(sources.at(i), other.sources.at(i)))
            return false;
    return sameText(pdfText, other.pdfText) && textWasRecognized == other.textWasRecognized
        && textNote == other.textNote && documentDate == other.documentDate && dateTaken == other.dateTaken
        && sameText(cameraModel, other.cameraModel) && foundDate == other.foundDate
        && foundDateOrigin == other.foundDateOrigin && hasCameraMakerData == other.hasCameraMakerData;
}

} // namespace Engine
