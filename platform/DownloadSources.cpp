#include "platform/DownloadSources.h"

#include <QFile>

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

QString gioDownloadUri(const QByteArray& path)
{
    GFile* file = g_file_new_for_path(path.constData());
    if (!file)
        return {};
    QString uri;
    GFileInfo* info = g_file_query_info(file, "metadata::download-uri", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info) {
        if (g_file_info_get_attribute_type(info, "metadata::download-uri") == G_FILE_ATTRIBUTE_TYPE_STRING)
            uri = QString::fromUtf8(g_file_info_get_attribute_string(info, "metadata::download-uri"));
        g_object_unref(info);
    }
    g_object_unref(file);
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
