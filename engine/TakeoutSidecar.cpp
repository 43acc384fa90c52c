/*
 * Finds the JSON file that lies beside a photo and reads from it when the photo was taken. The
 * photo's name is turned into an ordered list of possible sidecar names, the first that exists is
 * parsed, and its title, if it has one, must fit the photo before the date is used. Any step that
 * fails gives no date, and later candidates are not tried once one exists.
 */
#include "engine/TakeoutSidecar.h"

#include "engine/IcuRegex.h"
#include "engine/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>

namespace Engine::TakeoutSidecar {

namespace {

// In bytes; a file of exactly this size is still read.
constexpr qint64 maximumSidecarSize = 1'048'576;
constexpr double earliestSeconds = 631'152'000; // 1990-01-01 00:00:00 UTC
constexpr qsizetype longItem = 46;

// Grapheme-cluster boundaries of a text: the offsets where each
// user-perceived character ends.
QList<qsizetype> graphemeEnds(const QString& text)
{
    // Offsets count UTF-16 units, so an "e" followed by a combining accent is one character ending
    // at 2. Empty text gives an empty list.
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = finder.toNextBoundary();
    while (position > 0) {
        ends.append(position);
        position = finder.toNextBoundary();
    }
    return ends;
}

QStringList variants(const QString& item)
{
    const QList<qsizetype> ends = graphemeEnds(item);
    if (ends.size() <= longItem)
        return { item };
    // The offset at index n - 1 ends the nth character, so a cut never splits one. Asking for 47
    // is within range because shorter items have returned above.
    const auto prefix = [&](qsizetype characters) { return item.left(ends.at(characters - 1)); };
    // The order is the order of trial: 46 characters, then 45, then 47, then the uncut item.
    return { prefix(longItem), prefix(longItem - 1), prefix(longItem + 1), item };
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The slash is kept so that a file name can be appended directly; a bare name gives an empty
    // folder and stays relative.
    return slash < 0 ? QString() : path.left(slash + 1);
}

std::optional<double> timestampValue(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    // The C locale keeps the reading of the number independent of the user's settings.
    const double number = QLocale::c().toDouble(Text::trimmed(value.toString()), &ok);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

BaseName stripEdited(const QString& name)
{
    static const IcuRegex copyMarkPattern(QStringLiteral("\\(\\d+\\)$"), false);
    const QString extension = Text::extension(name);
    QString stem = Text::stem(name);
    BaseName result;
    // The mark stands at the very end of the stem, so it has to come off before "-edited" can be
    // seen: "IMG_1-edited(2).jpg" gives base "IMG_1.jpg" and mark "(2)".
    if (const auto mark = copyMarkPattern.firstMatch(stem)) {
        result.copyMark = mark->groups.first();
        stem.truncate(mark->start);
    }
    if (Text::lower(stem).endsWith(QLatin1String("-edited")))
        stem.chop(7);
    result.base = extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
    return result;
}

QStringList candidates(const QString& name)
{
    const BaseName stripped = stripEdited(name);
    const QString items[] = {
        stripped.base + QStringLiteral(".supplemental-metadata"),
        stripped.base,
        name,
    };
    QStringList result;
    for (const QString& item : items) {
        // The suffix is added after the cut, so the mark and ".json" stay whole. "IMG_1(2).jpg"
        // gives "IMG_1.jpg.supplemental-metadata(2).json", "IMG_1.jpg(2).json" and
        // "IMG_1(2).jpg.json"; the full name already holds its mark and gets none.
        const QString suffix = item == name ? QStringLiteral(".json") : stripped.copyMark + QStringLiteral(".json");
        for (const QString& variant : variants(item)) {
            const QString candidate = variant + suffix;
            // Repeats arise when nothing was stripped, or when an item of 47 characters equals its
            // own longest cut.
            if (!result.contains(candidate))
                result.append(candidate);
        }
    }
    return result;
}

std::optional<QString> sidecarPath(const QString& photoPath, const std::function<bool(const QString&)>& exists)
{
    const QString folder = folderOf(photoPath);
    for (const QString& candidate : candidates(Text::lastComponent(photoPath))) {
        const QString path = folder + candidate;
        if (exists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> sidecarPath(const QString& photoPath)
{
    return sidecarPath(photoPath, [](const QString& path) { return QFileInfo::exists(path); });
}

std::optional<Sidecar> parse(const QString& path, const QDateTime& now)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maximumSidecarSize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read no more than the limit even if the file grew after the size check.
    const QByteArray bytes = file.read(maximumSidecarSize + 1);
    // The one byte asked for beyond the limit is what tells an oversized file from one that just
    // fits.
    if (bytes.size() > maximumSidecarSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    const QJsonValue taken = top.value(QLatin1String("photoTakenTime"));
    if (!taken.isObject())
        return std::nullopt;
    const std::optional<double> seconds = timestampValue(taken.toObject().value(QLatin1String("timestamp")));
    // Written as a negated comparison so that NaN is refused too.
    if (!seconds || !(*seconds > 0) || !std::isfinite(*seconds))
        return std::nullopt;
    // One day past now is allowed.
    const double latest = static_cast<double>(now.toSecsSinceEpoch()) + 86'400.0;
    if (*seconds < earliestSeconds || *seconds > latest)
        return std::nullopt;
    Sidecar sidecar;
    // Rounded to milliseconds, so a fraction of a second in the timestamp is kept to that
    // precision.
    sidecar.moment = QDateTime::fromMSecsSinceEpoch(std::llround(*seconds * 1000.0), Qt::UTC);
    const QJsonValue title = top.value(QLatin1String("title"));
    if (title.isString())
        sidecar.title = title.toString();
    return sidecar;
}

// Takes the sidecar's own path and has no photo name, so the title is not compared here as it is
// in date().
std::optional<QDateTime> dateFromSidecar(const QString& path, const QDateTime& now)
{
    const std::optional<Sidecar> sidecar = parse(path, now);
    if (!sidecar)
        return std::nullopt;
    return sidecar->moment;
}

std::optional<QDateTime> date(const QString& photoPath, const QDateTime& now)
{
    const std::optional<QString> path = sidecarPath(photoPath);
    if (!path)
        return std::nullopt;
    const std::optional<Sidecar> sidecar = parse(*path, now);
    if (!sidecar)
        return std::nullopt;
    // A cut sidecar name can belong to another photo with the same beginning, which the title
    // reveals. A sidecar without a title is accepted.
    if (sidecar->title) {
        // Composed and decomposed accents must compare equal, so both sides are brought to the
        // same form.
        const QString title = sidecar->title->normalized(QString::NormalizationForm_C);
        const QString name = Text::lastComponent(photoPath).normalized(QString::NormalizationForm_C);
        // For "IMG_1-edited.jpg" both "IMG_1.jpg" and the full name are accepted as title.
        if (title != stripEdited(name).base && title != name)
            return std::nullopt;
    }
    return sidecar->moment;
}

} // namespace Engine::TakeoutSidecar
