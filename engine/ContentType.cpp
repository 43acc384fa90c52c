/*
 * Decides which standard types a MIME type belongs to, and finds MIME types by name, extension or
 * document identifier. conforms uses one of three tests: a name prefix for data, a prefix searched
 * through the ancestors for images, and the lists of rootsOf for the rest, where one inherited
 * root is enough. The lookups return an invalid QMimeType when nothing fits, and conforms answers
 * false for that, so a result can be passed straight on.
 */
#include "engine/ContentType.h"

#include <QList>
#include <QMimeDatabase>

#include <array>
#include <utility>

namespace Engine::ContentType {

namespace {

// The MIME types each standard type stands for; a type conforms when it is one
// of them or inherits one. Archives include the single-file compressors, as the
// desktop treats a .gz or .xz like any other archive.
const QList<const char*>& rootsOf(Standard standard)
{
    // The lists are built on the first call, which the language guards between threads, and handed
    // out by reference, so later calls copy nothing.
    static const QList<const char*> pdf { "application/pdf" };
    // One root is enough because the database treats other text types, such as text/csv, as
    // children of text/plain.
    static const QList<const char*> text { "text/plain" };
    static const QList<const char*> presentation {
        "application/vnd.ms-powerpoint",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
        "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
        "application/vnd.openxmlformats-officedocument.presentationml.template",
        "application/vnd.openxmlformats-officedocument.presentationml.slide",
        "application/vnd.oasis.opendocument.presentation",
        "application/vnd.oasis.opendocument.presentation-template",
        "application/vnd.oasis.opendocument.presentation-flat-xml",
        "application/vnd.sun.xml.impress",
        "application/vnd.stardivision.impress",
        "application/vnd.apple.keynote",
        "application/x-kpresenter",
    };
    static const QList<const char*> spreadsheet {
        "application/vnd.ms-excel",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
        "application/vnd.oasis.opendocument.spreadsheet",
        "application/vnd.oasis.opendocument.spreadsheet-template",
        "application/vnd.oasis.opendocument.spreadsheet-flat-xml",
        "application/vnd.sun.xml.calc",
        "application/vnd.stardivision.calc",
        "application/vnd.apple.numbers",
        "application/vnd.lotus-1-2-3",
        "application/x-gnumeric",
        "application/x-kspread",
        "application/x-quattropro",
    };
    // Fixed-layout documents that mix text, pictures and vector graphics.
    static const QList<const char*> compositeContent {
        "application/pdf",
        "application/oxps",
        "application/vnd.ms-xpsdocument",
    };
    // The standards are not exclusive. A document format that the database derives from
    // application/zip conforms to archive as well, so code that must tell documents from archives
    // has to test for the documents first.
    static const QList<const char*> archive {
        "application/zip",
        "application/x-tar",
        "application/x-ustar",
        "application/x-7z-compressed",
        "application/vnd.rar",
        "application/gzip",
        "application/x-bzip",
        "application/x-bzip2",
        "application/x-xz",
        "application/x-lzma",
        "application/x-lzip",
        "application/x-lz4",
        "application/x-lzop",
        "application/x-lrzip",
        "application/zstd",
        "application/x-compress",
        "application/x-cpio",
        "application/x-archive",
        "application/x-arj",
        "application/x-lha",
        "application/x-lhz",
        "application/x-ace",
        "application/x-alz",
        "application/x-arc",
        "application/x-zoo",
        "application/x-stuffit",
        "application/x-xar",
        "application/x-shar",
        "application/vnd.ms-cab-compressed",
        "application/x-java-archive",
    };
    static const QList<const char*> diskImage {
        "application/x-raw-disk-image",
        "application/x-cd-image",
        "application/x-apple-diskimage",
        "application/x-compressed-iso",
        "application/x-vhd-disk",
        "application/x-vhdx-disk",
        "application/x-vmdk-disk",
        "application/x-vdi-disk",
        "application/x-qemu-disk",
        "application/x-qed-disk",
        "application/x-ms-wim",
        "application/x-raw-disk-image-xz-compressed",
        "application/vnd.squashfs",
    };
    // Images and data are settled in conforms before it comes here. Should one be asked for
    // anyway, the empty list makes the answer no instead of leaving the function without a result.
    static const QList<const char*> none;
    switch (standard) {
    case Standard::pdf:
        return pdf;
    case Standard::text:
        return text;
    case Standard::presentation:
        return presentation;
    case Standard::spreadsheet:
        return spreadsheet;
    case Standard::compositeContent:
        return compositeContent;
    case Standard::archive:
        return archive;
    case Standard::diskImage:
        return diskImage;
    case Standard::image:
    case Standard::data:
        break;
    }
    return none;
}

// The slash is part of the test. Disk images are named application/..., so they do not pass as
// pictures.
bool isImageName(const QString& name)
{
    return name.startsWith(QLatin1String("image/"));
}

// Identifiers of document formats and the MIME names the database may know them by.
constexpr std::array<std::pair<const char*, std::array<const char*, 2>>, 6> identifierTable { {
    { "org.openxmlformats.wordprocessingml.document",
        { "application/vnd.openxmlformats-officedocument.wordprocessingml.document", nullptr } },
    { "com.microsoft.word.doc", { "application/msword", nullptr } },
    { "org.oasis-open.opendocument.text", { "application/vnd.oasis.opendocument.text", nullptr } },
    { "com.apple.iwork.pages.sffpages", { "application/vnd.apple.pages", "application/x-iwork-pages-sffpages" } },
    { "com.apple.iwork.numbers.sffnumbers",
        { "application/vnd.apple.numbers", "application/x-iwork-numbers-sffnumbers" } },
    { "com.apple.iwork.keynote.sffkey", { "application/vnd.apple.keynote", "application/x-iwork-keynote-sffkey" } },
} };

} // namespace

bool conforms(const QMimeType& type, Standard standard)
{
    if (!type.isValid())
        return false;
    switch (standard) {
    case Standard::data:
        // Folders and other non-file entries are the only types that are not data.
        return !type.name().startsWith(QLatin1String("inode/"));
    case Standard::image: {
        if (isImageName(type.name()))
            return true;
        // Picture formats share a name prefix but no common root that inherits() could be asked
        // for, so direct and indirect parents are all searched by prefix.
        const QStringList ancestors = type.allAncestors();
        for (const QString& ancestor : ancestors)
            if (isImageName(ancestor))
                return true;
        return false;
    }
    default:
        break;
    }
    // inherits() also accepts the type itself and its aliases, so old and new names can stand side
    // by side in a list. A root unknown to the installed database simply does not match.
    for (const char* root : rootsOf(standard))
        if (type.inherits(QLatin1String(root)))
            return true;
    return false;
}

// The order of the arguments matters: text/csv conforms to text/plain, but not the other way
// round.
bool conforms(const QMimeType& type, const QMimeType& other)
{
    return type.isValid() && other.isValid() && type.inherits(other.name());
}

// Identifiers are compared exactly, case included. Their MIME names are tried in table order and
// the first one the installed database knows wins, so the preferred name must come first in its
// row.
QMimeType forIdentifier(const QString& identifier)
{
    for (const auto& [name, mimeNames] : identifierTable) {
        if (identifier != QLatin1String(name))
            continue;
        for (const char* mimeName : mimeNames) {
            // Rows have room for two names; a null fills the place of a missing second one.
            if (!mimeName)
                continue;
            const QMimeType type = named(QLatin1String(mimeName));
            if (type.isValid())
                return type;
        }
    }
    // Reached for an unknown identifier and also for a known one whose MIME names the database
    // lacks.
    return {};
}

QMimeType named(const QString& mimeName)
{
    // QMimeDatabase objects share their data, so a temporary one is cheap. An alias is resolved on
    // the way, so the returned type's name can differ from the one asked for.
    return QMimeDatabase().mimeTypeForName(mimeName);
}

QMimeType forExtension(const QString& extension)
{
    // Without this check the lookup would run on the bare name "file.", which has no extension to
    // judge.
    if (extension.isEmpty())
        return {};
    const QMimeDatabase database;
    // The stem is a placeholder: only the extension may decide the type.
    const QList<QMimeType> candidates = database.mimeTypesForFileName(QStringLiteral("file.") + extension);
    // Only the name is matched and no file is opened. Several types can claim one extension; the
    // first that is not an inode/ type is taken. An unknown extension gives an empty list and so
    // an invalid type, not a general binary one. "tar.gz" works too, looked up as "file.tar.gz".
    for (const QMimeType& type : candidates)
        if (conforms(type, Standard::data))
            return type;
    return {};
}

} // namespace Engine::ContentType
