#pragma once

// What rules, plans and previews may know about one file (FileFacts) and its
// coarse kind (FileKind). Plain values without identity: they hold no reference
// to the file and are copied freely between threads.

#include "engine/DateSource.h"
#include "engine/RawEnum.h"

#include <QDateTime>
#include <QMimeType>
#include <QString>
#include <QStringList>

#include <optional>

namespace Engine {

enum class FileKind { pdf, image, document, archive, other };

template <>
struct RawTable<FileKind> {
    static constexpr std::array<RawCase<FileKind>, 5> cases { {
        { FileKind::pdf, "pdf" },
        { FileKind::image, "image" },
        { FileKind::document, "document" },
        { FileKind::archive, "archive" },
        { FileKind::other, "other" },
    } };
};

// "PDF", "Image", "Document", "Archive", "Other".
QString label(FileKind kind);

// The kind of a content type; an invalid (absent) type is `other`. PDF is tested
// before the document types and images before them too, so a PDF is always a
// PDF and an image never a document.
FileKind fileKindOfType(const QMimeType& type);
// The kind of a file name from its extension alone; a name without extension is
// `other` without asking the type database.
FileKind fileKindOf(const QString& fileName);

struct FileFacts {
    QString name;
    FileKind kind = FileKind::other;
    std::optional<QDateTime> dateAdded;
    QStringList sources;
    QString pdfText;
    bool textWasRecognized = false;
    // Why the document text was not read (too large, too slow), a sentence.
    QString textNote;
    std::optional<QDateTime> documentDate;
    std::optional<QDateTime> dateTaken;
    std::optional<QString> cameraModel;
    std::optional<QDateTime> foundDate;
    std::optional<DateOrigin> foundDateOrigin;
    bool hasCameraMakerData = false;

    FileFacts() = default;
    // An absent kind is taken from the name's extension.
    explicit FileFacts(QString name, std::optional<FileKind> kind = std::nullopt,
        std::optional<QDateTime> dateAdded = std::nullopt, QStringList sources = {}, QString pdfText = {},
        bool textWasRecognized = false, std::optional<QDateTime> documentDate = std::nullopt,
        std::optional<QDateTime> dateTaken = std::nullopt, std::optional<QString> cameraModel = std::nullopt,
        std::optional<QDateTime> foundDate = std::nullopt, std::optional<DateOrigin> foundDateOrigin = std::nullopt,
        bool hasCameraMakerData = false);

    // The facts of a file of which only the name is known: everything empty but
    // the name and the kind its extension gives.
    static FileFacts fromName(const QString& name);

    // Where the best date this file has comes from: the photo's own date, else
    // a found date's origin, else the date it was added.
    DateOrigin dateOrigin() const;

    // Texts compare canonically: a name in decomposed form equals the same name composed.
    bool operator==(const FileFacts& other) const;
    bool operator!=(const FileFacts& other) const { return !(*this == other); }
};

} // namespace Engine
