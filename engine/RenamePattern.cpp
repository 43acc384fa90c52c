/*
 * Builds dated subfolder paths and new file names. folderFor appends year and month folders to a
 * destination. apply cleans the camera model, looks for a free counter by calling expand with
 * rising numbers, then puts the old extension back on the chosen stem. expand does the token
 * replacement alone and tests nothing, so the same inputs and counter give the stem that was
 * tested.
 */
#include "engine/RenamePattern.h"

#include "engine/Text.h"

#include <algorithm>

namespace Engine {

namespace {

const QString cameraToken = QStringLiteral("{camera}");
const QString counterToken = QStringLiteral("{counter}");

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

QString withoutSlashesAndColons(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
    return text;
}

// A missing camera takes one neighbouring separator with it, so
// "IMG {camera} {date}" does not leave a double space.
QString removeCameraTokens(QString text)
{
    // The separator before the token is preferred, and the one after it is used only when none
    // stands before. "IMG {camera} {date}" becomes "IMG {date}", and "{camera}_{name}" becomes
    // "{name}". The search restarts after each removal because the positions have shifted.
    for (qsizetype at = text.indexOf(cameraToken); at >= 0; at = text.indexOf(cameraToken)) {
        const qsizetype end = at + cameraToken.size();
        if (at > 0 && isSeparator(text.at(at - 1)))
            text.remove(at - 1, cameraToken.size() + 1);
        else if (end < text.size() && isSeparator(text.at(end)))
            text.remove(at, cameraToken.size() + 1);
        else
            text.remove(at, cameraToken.size());
    }
    return text;
}

QString joinPath(const QString& folder, const QString& component)
{
    // Avoids a double slash when the destination is "/" or was given with a trailing slash.
    if (folder.endsWith(QLatin1Char('/')))
        return folder + component;
    return folder + QLatin1Char('/') + component;
}

} // namespace

QString label(SubfolderPattern pattern)
{
    switch (pattern) {
    case SubfolderPattern::none:
        return QStringLiteral("None");
    case SubfolderPattern::year:
        return QStringLiteral("Year");
    case SubfolderPattern::yearMonth:
        return QStringLiteral("Year and month");
    }
    return {};
}

QString folderFor(SubfolderPattern pattern, const QString& destination, const QDateTime& date,
    const Calendar& calendar)
{
    if (pattern == SubfolderPattern::none)
        return destination;
    const DateParts parts(date, calendar);
    const QString yearFolder = joinPath(destination, parts.year);
    if (pattern == SubfolderPattern::year)
        return yearFolder;
    return joinPath(yearFolder, parts.year + QLatin1Char('-') + parts.month);
}

namespace RenamePattern {

QString expand(int counter, const std::optional<QString>& cameraModel, const QString& pattern,
    const DateParts& parts, const QString& currentName)
{
    QString text = cameraModel ? QString(pattern).replace(cameraToken, *cameraModel) : removeCameraTokens(pattern);
    // The order matters: a replacement that produces text looking like a later
    // token is expanded again, and "{name}" comes last so braces in a file name stay.
    const QString dateText = parts.year + QLatin1Char('-') + parts.month + QLatin1Char('-') + parts.day;
    text.replace(QStringLiteral("{date}"), dateText);
    text.replace(QStringLiteral("{time}"), parts.time);
    text.replace(QStringLiteral("{year}"), parts.year);
    text.replace(QStringLiteral("{month}"), parts.month);
    // Pads to at least three digits, so 7 becomes "007".
    text.replace(counterToken, QString::asprintf("%03d", counter));
    text.replace(QStringLiteral("{name}"), Text::stem(currentName));
    // Runs after the replacements, so slashes from the pattern or a token's value become hyphens
    // and the result stays one path component.
    return Text::trimmed(withoutSlashesAndColons(text));
}

QString apply(const QString& pattern, const QString& currentName, const QDateTime& date, const Calendar& calendar,
    const std::optional<QString>& cameraModel, const StemTest& stemTaken)
{
    if (Text::trimmed(pattern).isEmpty())
        return currentName;
    const QString extension = Text::extension(currentName);
    const DateParts parts(date, calendar);

    // A model that is blank after cleaning counts as missing, so expand also removes the separator
    // beside its token instead of inserting spaces.
    std::optional<QString> camera;
    if (cameraModel) {
        const QString cleaned = withoutSlashesAndColons(*cameraModel);
        if (!Text::trimmed(cleaned).isEmpty())
            camera = cleaned;
    }

    int counter = 1;
    // Without a counter token each candidate would give the same stem, so the search is skipped.
    // Without a test the counter stays 1.
    if (pattern.contains(counterToken) && stemTaken && stemTaken(expand(1, camera, pattern, parts, currentName))) {
        // 999 stands unless a free number is found. With 001 and 002 taken the loop stops at 3;
        // with 1 to 999 all taken the result is a taken name, which the caller must handle.
        counter = 999;
        for (int candidate = 2; candidate <= 999; ++candidate) {
            if (!stemTaken(expand(candidate, camera, pattern, parts, currentName))) {
                counter = candidate;
                break;
            }
        }
    }

    const QString stem = expand(counter, camera, pattern, parts, currentName);
    // This is also true for an empty stem, so a name is never just an extension.
    if (std::all_of(stem.begin(), stem.end(), isSeparator))
        return currentName;
    return extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
}

} // namespace RenamePattern

} // namespace Engine
