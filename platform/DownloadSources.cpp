#include "platform/DownloadSources.h"

#include <QFile>
#include <QLibrary>

#include <gio/gio.h>
#include <sys/xattr.h>

namespace Platform::DownloadSources {

namespace {

// Addresses are short; a larger attribute is not an address.
constexpr ssize_t maximumAttributeSize = 64 * 1024;

QString attribute(const QByteArray& path, const char* name)
{
    const ssize_t size = ::getxattr(path.constData(), name, nullptr, 0);
    if (size <= 0 || size > maximumAttributeSize)
        return {};
    QByteArray value(size, Qt::Uninitialized);
    const ssize_t read = ::getxattr(path.constData(), name, value.data(), value.size());
    if (read <= 0)
        return {};
    value.truncate(read);
    // Some writers count the C string's terminator in the value.
    while (value.endsWith('\0'))
        value.chop(1);
    return QString::fromUtf8(value);
}

// GIO (and the libraries it brings) is loaded at the first look at a file's
// download sources, which only rules that test them ask for, not at
// start-up. Loaded once for every thread.
struct Gio {
    using NewForPath = GFile* (*)(const char*);
    using QueryInfo = GFileInfo* (*)(GFile*, const char*, GFileQueryInfoFlags, GCancellable*, GError**);
    using AttributeType = GFileAttributeType (*)(GFileInfo*, const char*);
    using AttributeString = const char* (*)(GFileInfo*, const char*);
    using Unref = void (*)(gpointer);

    Gio()
    {
        library.setFileNameAndVersion(QStringLiteral("gio-2.0"), 0);
        if (!library.load())
            return;
        newForPath = reinterpret_cast<NewForPath>(library.resolve("g_file_new_for_path"));
        queryInfo = reinterpret_cast<QueryInfo>(library.resolve("g_file_query_info"));
        attributeType = reinterpret_cast<AttributeType>(library.resolve("g_file_info_get_attribute_type"));
        attributeString = reinterpret_cast<AttributeString>(library.resolve("g_file_info_get_attribute_string"));
        // GObject's, found through GIO's own dependencies.
        unref = reinterpret_cast<Unref>(library.resolve("g_object_unref"));
    }
    bool ready() const { return newForPath && queryInfo && attributeType && attributeString && unref; }

    QLibrary library;
    NewForPath newForPath = nullptr;
    QueryInfo queryInfo = nullptr;
    AttributeType attributeType = nullptr;
    AttributeString attributeString = nullptr;
    Unref unref = nullptr;
};

QString gioDownloadUri(const QByteArray& path)
{
    static const Gio gio;
    if (!gio.ready())
        return {};
    GFile* file = gio.newForPath(path.constData());
    if (!file)
        return {};
    QString uri;
    GFileInfo* info = gio.queryInfo(file, "metadata::download-uri", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info) {
        if (gio.attributeType(info, "metadata::download-uri") == G_FILE_ATTRIBUTE_TYPE_STRING)
            uri = QString::fromUtf8(gio.attributeString(info, "metadata::download-uri"));
        gio.unref(info);
    }
    gio.unref(file);
    return uri;
}

} // namespace

QStringList of(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    QStringList sources;
    for (const QString& source : { attribute(encoded, "user.xdg.origin.url"),
             attribute(encoded, "user.xdg.referrer.url"), gioDownloadUri(encoded) }) {
        if (!source.isEmpty())
            sources.append(source);
    }
    return sources;
}

} // namespace Platform::DownloadSources
