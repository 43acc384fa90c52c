#pragma once

// Where a downloaded file came from, as the desktop's downloaders record it:
// the extended attributes user.xdg.origin.url and user.xdg.referrer.url
// (wget, curl, yt-dlp), then GIO's metadata::download-uri (Firefox, GNOME Web).
// Never fails: nothing recorded gives an empty list. Any thread.

#include <QString>
#include <QStringList>

namespace Platform::DownloadSources {

// The recorded addresses in that order, empty entries dropped. Symbolic links
// are followed.
QStringList of(const QString& path);

} // namespace Platform::DownloadSources
