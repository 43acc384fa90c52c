/*
 * Decides by path text alone whether a file lies in a folder, and words the counts shown for one;
 * the disk is never consulted, so both paths must be spelled alike.
 */
#include "engine/FolderFacts.h"

#include <QLocale>
#include <QStringList>

namespace Engine::FolderFacts {

bool contains(const QString& file, const QString& folder, bool includeSubfolders)
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    // The parent by the desktop's rule: trailing slashes do not make a component.
    QString trimmed = file;
    // "/a/b//" becomes "/a/b", whose parent is "/a"; the size check leaves a lone "/" standing.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : trimmed.left(slash));
    if (parent == base)
        return true;
    // The added slash keeps a parent "/a/bc" from passing as below "/a/b".
    return includeSubfolders && parent.startsWith(base + QLatin1Char('/'));
}

QString summary(qint64 rules, qint64 sortedThisWeek)
{
    const QLocale locale;
    QStringList parts;
    if (rules == 0)
        parts.append(QStringLiteral("No rules yet"));
    else
        parts.append(locale.toString(rules) + (rules == 1 ? QStringLiteral(" rule") : QStringLiteral(" rules")));
    // With nothing sorted the part is left out, so join adds no separator.
    if (sortedThisWeek > 0)
        parts.append(locale.toString(sortedThisWeek) + QStringLiteral(" sorted this week"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QString> waitingText(qint64 count)
{
    if (count < 1)
        return std::nullopt;
    return QLocale().toString(count) + QStringLiteral(" waiting");
}

} // namespace Engine::FolderFacts
