#pragma once

// The one mapping from MIME types (shared-mime-info through QMimeDatabase) to
// the standard types the engine reasons about: PDF, image, text, presentation,
// spreadsheet, composite content, archive, disk image and plain data, plus the
// office and iWork document identifiers. "Conforms to" follows the database's
// inheritance. Pure functions over tables built once; any thread.

#include <QMimeType>
#include <QString>

namespace Engine::ContentType {

enum class Standard {
    pdf,
    image,
    text,
    presentation,
    spreadsheet,
    compositeContent,
    archive,
    diskImage,
    data,
};

// Whether the type is, inherits or is an alias of one of the standard type's
// MIME types. An invalid type conforms to nothing.
bool conforms(const QMimeType& type, Standard standard);
// Whether the type is, inherits or is an alias of `other`.
bool conforms(const QMimeType& type, const QMimeType& other);

// The database's type for a document identifier such as
// "org.openxmlformats.wordprocessingml.document"; invalid when the identifier
// is unknown or the database lacks its MIME type.
QMimeType forIdentifier(const QString& identifier);

// The database's type for a MIME name; invalid when the database does not know it.
QMimeType named(const QString& mimeName);

// The type of a file name extension (without the dot) among the types that
// conform to data; invalid when the database does not know the extension.
QMimeType forExtension(const QString& extension);

} // namespace Engine::ContentType
