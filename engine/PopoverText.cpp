/*
 * Turns counts, dates, file names and paths into short display strings, and picks the template
 * group for a file. The functions keep no state and need no call order. A set title is built by
 * asking typeLabel for one label per member, and both typeLabel and group start from the extension
 * that Text::lowerExtension returns. Out-of-range input falls into an early return, so callers
 * need not check it first.
 */
#include "engine/PopoverText.h"

#include "engine/PhotoSets.h"
#include "engine/Text.h"

#include <cmath>

namespace Engine::PopoverText {

namespace {

const QString middleDot = QStringLiteral(" \u00B7 ");

} // namespace

QString watching(qint64 active, qint64 total)
{
    if (active < 1)
        return QStringLiteral("Paused");
    if (active == total)
        return QStringLiteral("Watching ") + QString::number(active)
            + (active == 1 ? QStringLiteral(" folder") : QStringLiteral(" folders"));
    // A negative total is shown as 0.
    return QStringLiteral("Watching ") + QString::number(active) + QStringLiteral(" of ")
        + QString::number(std::max<qint64>(total, 0));
}

std::optional<QString> needYou(qint64 count)
{
    if (count < 1)
        return std::nullopt;
    if (count == 1)
        return QStringLiteral("1 needs you");
    return QString::number(count) + QStringLiteral(" need you");
}

QString ago(const QDateTime& date, const QDateTime& now)
{
    if (!date.isValid() || !now.isValid())
        return QStringLiteral("just now");
    // A date later than now gives a negative number here and falls under the 60-second test, so it
    // reads "just now". The later divisions are cut down, not rounded: 7199 seconds is 1.99 hours
    // and shows "1 h ago".
    const double elapsed = double(date.msecsTo(now)) / 1000.0;
    if (std::isnan(elapsed) || elapsed < 60)
        return QStringLiteral("just now");
    if (elapsed < 3600)
        return QString::number(qint64(elapsed / 60)) + QStringLiteral(" min ago");
    if (elapsed < 86400)
        return QString::number(qint64(elapsed / 3600)) + QStringLiteral(" h ago");
    return QString::number(qint64(elapsed / 86400)) + QStringLiteral(" d ago");
}

QString setTitle(const QString& name, const QStringList& fileNames)
{
    const QString stem = Text::stem(name);
    if (fileNames.isEmpty())
        return stem;
    QStringList labels;
    labels.reserve(fileNames.size());
    // One label per file in the given order, with repeats kept: two JPEG members give "JPEG,
    // JPEG".
    for (const QString& fileName : fileNames)
        labels.append(typeLabel(fileName));
    return stem + middleDot + labels.join(QStringLiteral(", "));
}

QString typeLabel(const QString& fileName)
{
    const QString extension = Text::lowerExtension(fileName);
    if (PhotoSets::rawExtensions().contains(extension))
        return QStringLiteral("RAW");
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("JPEG");
    if (extension == QLatin1String("heic"))
        return QStringLiteral("HEIC");
    return extension.toUpper();
}

QString shortPath(const QString& path, const QString& base, qint64 maxComponents)
{
    // A base of "/" becomes empty here, and the prefix test below then still matches "/a/b" and
    // leaves "a/b".
    QString folder = base;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (path == folder)
        return {};
    QString rest = path;
    // The added slash keeps a sibling out: "/pics/2024b" is not below "/pics/2024". A path outside
    // the base is not shortened here and goes on whole.
    if (path.startsWith(folder + QLatin1Char('/')))
        rest = path.mid(folder.size() + 1);
    QStringList pieces = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty() && !rest.isEmpty())
        pieces.append(rest);
    if (maxComponents < 1)
        return {};
    // With a limit of 2, "a/b/c/d" has four pieces, so the last two are kept: "…/c/d".
    if (pieces.size() > maxComponents)
        return QStringLiteral("\u2026/") + pieces.mid(pieces.size() - maxComponents).join(QLatin1Char('/'));
    return pieces.join(QLatin1Char('/'));
}

std::optional<DefaultRule> group(const QString& fileName, const QList<DefaultRule>& templates)
{
    const QString extension = Text::lowerExtension(fileName);
    if (extension.isEmpty())
        return std::nullopt;
    // The first match wins, so the order of the templates decides when two list the same
    // extension.
    for (const DefaultRule& rule : templates)
        if (rule.extensions.contains(extension))
            return rule;
    return DefaultRule { extension.toUpper() + QStringLiteral(" files"), { extension } };
}

} // namespace Engine::PopoverText
