#pragma once

// Problem reports: where the program's crash reports lie, which one is new,
// masking the user name, disk names and computer identifiers out of a report,
// and the text of the report the user mails. Pure functions apart from reading
// a folder listing and file dates; any thread.

#include <QDateTime>
#include <QString>

#include <optional>

namespace Engine::ProblemReport {

// ~/.local/state/Tidewren/DiagnosticReports ($XDG_STATE_HOME when set).
QString reportsFolder();

// The newest report of `app` directly in `folder` ("<app>-….ips", case as
// given) modified after `since` (any date when absent); of equal dates the
// first in name order. None when the folder cannot be read or nothing fits.
std::optional<QString> newestCrashReport(const QString& folder, const QString& app,
    const std::optional<QDateTime>& since);

// The file's modification date; none when it cannot be read.
std::optional<QDateTime> fileDate(const QString& path);

// Hides the home folder (as "~"), other users' home folders, removable and
// network volume names, and identifier values, in plain and in JSON-escaped
// paths. A home of "/" (or none) is never used as a prefix.
QString mask(const QString& text, const QString& home);

// The report: version and system lines, the privacy note, then the masked
// crash text or the request to describe what happened.
QString text(const std::optional<QString>& crash, const QString& version, const QString& os);

} // namespace Engine::ProblemReport
