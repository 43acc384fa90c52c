/*
 * Finds a crash report on disk, hides personal names in its text and builds the mail body.
 * newestCrashReport lists a folder and uses fileDate to compare candidates. mask works on plain
 * text in a fixed order: the home folder first, then volumes, then the roots in kRoots, then
 * identifier values. text only assembles lines and does no masking, so the crash text has to go
 * through mask before it is passed in.
 */
#include "engine/ProblemReport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace Engine::ProblemReport {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// Replaces every match with `replace(match)`.
template <typename Replace>
QString replaceEach(const QString& text, const QRegularExpression& expression, Replace replace)
{
    // Copies the text between matches unchanged and puts the callback's result in place of each
    // match. Matches are found in the original text, so inserted text is not searched again.
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += replace(match);
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

// Folder names under which Linux puts one user's or one disk's name, each with
// how many components after it name a person or a disk: /home/USER,
// /media/USER/LABEL, /run/media/USER/LABEL, /mnt/LABEL. The folder must start a
// path (not "/usr/share/media/…").
struct NamedRoot {
    const char* pattern; // the root's components, escaped for a regular expression
    const char* plain;   // the root as written
    int hidden;
};

// The optional "run/" lets one entry cover both /media and /run/media. Two components are hidden
// there because a user name can be followed by a disk label.
constexpr NamedRoot kRoots[] = {
    { "(?:run/)?media", nullptr, 2 },
    { "home", "home", 1 },
    { "mnt", "mnt", 1 },
};

QString maskRoots(QString text)
{
    for (const NamedRoot& root : kRoots) {
        const QString pattern = QString::fromLatin1(root.pattern);
        // Plain paths: each named component up to the next "/".
        {
            // The lookbehind rejects a root in the middle of a path: in "/usr/share/media/x" the
            // "e" before "/media" blocks the match. It also lists "~", so a folder such as
            // "~/media" left by the home step in mask is not taken for a root.
            QString expression = QStringLiteral("(?<![\\w.\\-/\\\\~])(/") + pattern + QStringLiteral(")");
            // The first component is required and a second is optional. A component may contain
            // spaces and ends at a slash, backslash, quote or line end, so a name with spaces is
            // hidden whole. "/media/ann/USB/a.txt" becomes "/media/…/…/a.txt".
            for (int i = 0; i < root.hidden; ++i)
                expression += i == 0 ? QStringLiteral("/[^/\\\\\"\\n]+") : QStringLiteral("(/[^/\\\\\"\\n]+)?");
            const QRegularExpression re(expression);
            text = replaceEach(text, re, [](const QRegularExpressionMatch& m) {
                QString out = m.captured(1) + QStringLiteral("/") + kEllipsis;
                // When the optional group took no part, as in "/media/ann", only one ellipsis is
                // written.
                if (m.lastCapturedIndex() >= 2 && m.capturedLength(2) > 0)
                    out += QStringLiteral("/") + kEllipsis;
                return out;
            });
        }
        // The same inside JSON, where every "/" is written "\/".
        {
            QString jsonRoot = pattern;
            // The pattern needs an escaped backslash before each slash, so the root's own "run/"
            // is rewritten to match "run\/" too.
            jsonRoot.replace(QStringLiteral("/"), QStringLiteral("\\\\/"));
            QString expression = QStringLiteral("(?<![\\w.\\-/\\\\~])(\\\\/") + jsonRoot + QStringLiteral(")");
            for (int i = 0; i < root.hidden; ++i)
                expression += i == 0 ? QStringLiteral("\\\\/[^\\\\\"\\n]+") : QStringLiteral("(\\\\/[^\\\\\"\\n]+)?");
            const QRegularExpression re(expression);
            text = replaceEach(text, re, [](const QRegularExpressionMatch& m) {
                QString out = m.captured(1) + QStringLiteral("\\/") + kEllipsis;
                if (m.lastCapturedIndex() >= 2 && m.capturedLength(2) > 0)
                    out += QStringLiteral("\\/") + kEllipsis;
                return out;
            });
        }
    }
    return text;
}

} // namespace

QString reportsFolder()
{
    // Qt 6.4 knows no state location: $XDG_STATE_HOME, else ~/.local/state.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is ignored like an empty one, so the result does not depend on the current
    // directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Tidewren/DiagnosticReports");
}

std::optional<QDateTime> fileDate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return modified.toUTC();
}

std::optional<QString> newestCrashReport(const QString& folder, const QString& app,
    const std::optional<QDateTime>& since)
{
    const QDir dir(folder);
    // Sorting by name matters for ties: the loop replaces its choice only for a strictly later
    // date, so the first name among equal dates stays. An unreadable folder gives an empty list
    // and so no report.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const QString prefix = app + QStringLiteral("-");
    std::optional<QString> newest;
    QDateTime newestDate;
    for (const QString& name : names) {
        if (!name.startsWith(prefix) || !name.endsWith(QStringLiteral(".ips")))
            continue;
        const QString path = dir.filePath(name);
        const std::optional<QDateTime> date = fileDate(path);
        // A report dated exactly at `since` is skipped, so passing the date of the last report
        // seen does not return that report again.
        if (!date || (since && *date <= *since))
            continue;
        if (!newest || *date > newestDate) {
            newest = path;
            newestDate = *date;
        }
    }
    return newest;
}

QString mask(const QString& text, const QString& home)
{
    QString result = text;
    QString base = home;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // A home of "/" would turn every path into "~…"; such a home hides nothing.
    if (!base.isEmpty()) {
        // JSON text writes "/home/ann" as "\/home\/ann", which the plain search would not find, so
        // both spellings are replaced.
        QString escaped = base;
        escaped.replace(QStringLiteral("/"), QStringLiteral("\\/"));
        result.replace(escaped, QStringLiteral("~"));
        result.replace(base, QStringLiteral("~"));
    }

    static const QRegularExpression escapedVolumes(QStringLiteral("\\\\/Volumes\\\\/[^\\\\\"\\n]+"));
    result.replace(escapedVolumes, QStringLiteral("\\/Volumes\\/") + kEllipsis);
    static const QRegularExpression plainVolumes(QStringLiteral("/Volumes/[^/\\\\\"\\n]+"));
    result.replace(plainVolumes, QStringLiteral("/Volumes/") + kEllipsis);

    // This has to follow the home replacement. Run earlier, it would turn the user's own
    // "/home/ann" into "/home/…", and the home would no longer be found and shown as "~".
    result = maskRoots(result);

    // Each key is matched together with its quotes, so "incident" does not match inside
    // "incident_id".
    static const char* const keys[] = { "crashReporterKey", "bootSessionUUID", "sleepWakeUUID", "incident_id",
        "incident", "userID", "coalitionID", "modelCode", "machine_id", "boot_id" };
    for (const char* key : keys) {
        // The value may be a quoted string or a run of digits. The key and its spacing are
        // captured and put back, and a number becomes a string so that the JSON stays well formed:
        // "userID" : 501 turns into "userID" : "masked".
        const QRegularExpression re(QStringLiteral("(\"") + QString::fromLatin1(key)
            + QStringLiteral("\"\\s*:\\s*)(\"[^\"]*\"|[0-9]+)"));
        result.replace(re, QStringLiteral("\\1\"masked\""));
    }
    return result;
}

QString text(const std::optional<QString>& crash, const QString& version, const QString& os)
{
    // The empty last entry becomes a blank line between the privacy note and what follows.
    QStringList lines {
        QStringLiteral("Tidewren problem report"),
        QStringLiteral("Tidewren ") + version + QStringLiteral(", ") + os,
        QStringLiteral("Your user name, disk names and this computer's identifiers are hidden. "
                       "File names can still show: read it before you send it."),
        QString(),
    };
    if (crash) {
        lines << QStringLiteral("Crash report (user name, disk names and computer identifiers masked):") << QString()
              << *crash;
    } else {
        lines << QStringLiteral("No crash report. Please describe what happened in the mail.");
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace Engine::ProblemReport
