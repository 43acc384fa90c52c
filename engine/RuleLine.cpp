/*
 * Builds the short texts shown for a rule from plain strings, counts and dates, and checks a
 * remembered choice against the valid ones. A rule's description comes in two halves: an if clause
 * shortened from a finished conditions summary, and an action clause put together from verb, path
 * and tags. The usage line takes its age from `ago`, which counts calendar days, while the
 * staleness test measures elapsed time. The caller passes in the current time.
 */
#include "engine/RuleLine.h"

#include <QLocale>

namespace Engine::RuleLine {

namespace {

// Three pieces are shown as they are; a fourth turns the end into "and 1 more".
constexpr qsizetype shownPieces = 3;

QString pathText(const QString& destination, const QString& homePath, const std::optional<QString>& subfolder)
{
    QString home = homePath;
    // A home of "/" becomes empty here, which turns the "~" form off below.
    if (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    // The slash in the prefix test keeps siblings out: with home /home/ann, /home/ann/Docs becomes
    // ~/Docs but /home/anna/Docs stays whole.
    QString text = destination;
    if (!home.isEmpty()) {
        if (destination == home)
            text = QStringLiteral("~");
        else if (destination.startsWith(home + QLatin1Char('/')))
            text = QLatin1Char('~') + destination.mid(home.size());
    }
    if (subfolder)
        text += QLatin1Char('/') + *subfolder;
    return text;
}

QString taggedSuffix(const QStringList& tags)
{
    if (tags.isEmpty())
        return {};
    return QStringLiteral(" \u00B7 tagged ") + tags.join(QStringLiteral(", "));
}

} // namespace

QString ifClause(const QString& conditionsText)
{
    QString shortened = conditionsText;
    const QString comma = QStringLiteral(", ");
    // Only a single list is cut; commas in a text with " and " or " or " may separate more than
    // list items. "Extension is pdf, docx, txt, md" gives four pieces, the first being "Extension
    // is pdf".
    if (!conditionsText.contains(QLatin1String(" and ")) && !conditionsText.contains(QLatin1String(" or "))
        && conditionsText.contains(comma)) {
        const QStringList pieces = conditionsText.split(comma);
        if (pieces.size() > shownPieces)
            shortened = pieces.mid(0, shownPieces).join(comma) + QStringLiteral(" and ")
                + QString::number(pieces.size() - shownPieces) + QStringLiteral(" more");
    }
    if (shortened.isEmpty())
        return QStringLiteral("if ");
    // The first character may lie outside the basic plane.
    const qsizetype firstLength = shortened.at(0).isHighSurrogate() && shortened.size() > 1 ? 2 : 1;
    return QStringLiteral("if ") + shortened.left(firstLength).toLower() + shortened.mid(firstLength);
}

QString actionText(const QString& action, const QString& destination, const QString& home,
    const std::optional<QString>& subfolder, const QStringList& tags)
{
    if (action == QLatin1String("keep"))
        return QStringLiteral("rename in place") + taggedSuffix(tags);
    // Any action text other than "keep" and "copy" reads as a move.
    const QString verb = action == QLatin1String("copy") ? QStringLiteral("copy") : QStringLiteral("move");
    return verb + QStringLiteral(" to ") + pathText(destination, home, subfolder) + taggedSuffix(tags);
}

} // namespace Engine::RuleLine

namespace Engine::RuleUse {

QString text(qint64 count, const std::optional<QDateTime>& lastUsed, const QDateTime& now, const Calendar& calendar)
{
    // A count without a date also reads as not used.
    if (count > 0 && lastUsed)
        return QLocale().toString(count) + QStringLiteral(" sorted \u00B7 ") + ago(*lastUsed, now, calendar);
    return QStringLiteral("Not used yet");
}

QString ago(const QDateTime& date, const QDateTime& now, const Calendar& calendar)
{
    const QDate day = date.toTimeZone(calendar.zone).date();
    const QDate today = now.toTimeZone(calendar.zone).date();
    // An invalid date counts as 0 days, and a future one is negative; both read "today".
    const qint64 days = day.isValid() && today.isValid() ? day.daysTo(today) : 0;
    if (days < 1)
        return QStringLiteral("today");
    if (days == 1)
        return QStringLiteral("yesterday");
    if (days < 14)
        return QString::number(days) + QStringLiteral(" days ago");
    // The bounds keep every number at two or more, so the plural fits: 14 / 7 = 2 weeks, 60 / 30 =
    // 2 months, 720 / 360 = 2 years.
    if (days < 60)
        return QString::number(days / 7) + QStringLiteral(" weeks ago");
    if (days < 720)
        return QString::number(days / 30) + QStringLiteral(" months ago");
    return QString::number(days / 360) + QStringLiteral(" years ago");
}

bool isStale(const std::optional<QDateTime>& lastUsed, const QDateTime& now, qint64 days)
{
    if (!lastUsed)
        return false;
    // Strictly more: with 30 days, exactly 2,592,000 seconds is not yet stale.
    return double(lastUsed->msecsTo(now)) / 1000.0 > double(days) * 86400.0;
}

} // namespace Engine::RuleUse

namespace Engine::SidebarMemory {

QString restore(const std::optional<QString>& remembered, const QStringList& valid, const QString& fallback)
{
    // The fallback is returned as given, without a look at the valid list.
    if (remembered && valid.contains(*remembered, Qt::CaseSensitive))
        return *remembered;
    return fallback;
}

} // namespace Engine::SidebarMemory
