/*
 * Turns plain values into the wording of the settings pages: picker rows, language names, dates,
 * counts and update answers. The label, the footer and both list-changing methods build on
 * effective(), which leaves the matching of languages to the text recognizer. ICU supplies
 * language names and dates, and the count caption builds on the date. Nothing is kept between
 * calls, so they can come in any order.
 */
#include "app/settings/SettingsText.h"

#include "app/theme/DesktopWords.h"
#include "engine/TextRecognizer.h"
#include "engine/Words.h"


#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace Ui::SettingsText {

QList<DaysChoice> historyChoices()
{
    // The 0 is a marker for no limit, so whoever reads days must test for it before using it as a
    // length.
    return {
        { QStringLiteral("One month"), 30 },
        { QStringLiteral("Six months"), 182 },
        { QStringLiteral("One year"), 365 },
        { QStringLiteral("Forever"), 0 },
    };
}

QStringList Languages::effective() const
{
    return Engine::TextRecognizer::languages(chosen, preferred, supported);
}

QStringList Languages::withFollowingDesktop(bool on) const
{
    // Switching off stores the languages in use at that moment, so the list no longer changes with
    // the desktop. If none is in use the list is empty, which still means following the desktop.
    return on ? QStringList {} : effective();
}

QStringList Languages::withLanguage(const QString& identifier, bool on) const
{
    // Starts from the languages in use rather than chosen, which is empty while the desktop is
    // followed: with en and de in use, ticking fr stores en, de, fr and not fr alone.
    QStringList list = effective();
    // Removed in both cases, so an identifier is never listed twice; ticking one already present
    // moves it to the end. Unticking the last one leaves an empty list, which goes back to
    // following the desktop.
    list.removeAll(identifier);
    if (on)
        list.append(identifier);
    return list;
}

QString languageName(const QString& identifier, const QLocale& locale)
{
    // ICU's own locale names use underscores, so pt-BR goes in as pt_BR.
    const icu::Locale language(identifier.toUtf8().replace('_', '-').constData());
    const icu::Locale user(locale.name().toUtf8().constData());
    icu::UnicodeString name;
    language.getDisplayName(user, name);
    // Both sides hold UTF-16 units, which is what makes the cast work. The buffer need not end in
    // a null, so the length is passed, and QString copies the text before name is gone.
    const QString text = QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
    // ICU gives the code back, in its own spelling, for a language it cannot name.
    if (text.isEmpty() || text.compare(identifier, Qt::CaseInsensitive) == 0
        || text.compare(QString(identifier).replace(QLatin1Char('-'), QLatin1Char('_')), Qt::CaseInsensitive) == 0)
        return identifier;
    return text;
}

QString languagesLabel(const Languages& languages, const NameOf& nameOf)
{
    if (languages.followsDesktop())
        return DesktopWords::sameAsThisComputer();
    const QStringList effective = languages.effective();
    if (effective.size() >= 3)
        return QString::number(effective.size()) + QStringLiteral(" languages");
    QStringList names;
    for (const QString& identifier : effective)
        names.append(nameOf(identifier));
    return names.join(QStringLiteral(", "));
}

QString languagesFooter(const Languages& languages, const NameOf& nameOf)
{
    const QString start = QStringLiteral(
        "Tidewren reads scans and photos in these languages, for Contents conditions and the date in a document. ");
    if (!languages.followsDesktop())
        return start + QStringLiteral("Tick every language your paperwork comes in.");
    QStringList names;
    for (const QString& identifier : languages.effective())
        names.append(nameOf(identifier));
    if (!names.isEmpty())
        return start + QStringLiteral("Now, from this computer: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
    // None of the desktop's languages is installed for reading: say what is read.
    const QString fallback = Engine::TextRecognizer::fallbackLanguage(languages.supported);
    if (fallback.isEmpty())
        return start + QStringLiteral("No language for reading scans is installed, so their text is not read.");
    return start + QStringLiteral("None of this computer\u2019s languages is installed for reading, so scans are read in ")
        + nameOf(fallback) + QLatin1Char('.');
}

QString sortedCount(qint64 count)
{
    return count == 0 ? QStringLiteral("No files yet") : Engine::Words::files(count);
}

QString publicCountLine(bool countedPublicly)
{
    return countedPublicly ? QStringLiteral("This computer is counted in the public total.")
                           : QStringLiteral("This computer is not counted in the public total.");
}

QString longDate(const QDate& date, const QLocale& locale)
{
    // QLocale's long format is the full one, with the weekday; ICU's long
    // style is the month spelled out without it ("December 15, 2026").
    const icu::Locale where(locale.name().toUtf8().constData());
    // The caller owns the formatter ICU returns; the time zone adopted below passes to the
    // formatter in turn and must not be deleted here.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, where));
    if (!format)
        return locale.toString(date, QStringLiteral("d MMMM yyyy"));
    // Noon UTC, read in UTC: the same day wherever the computer is.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    const QDateTime noon(date, QTime(12, 0), Qt::UTC);
    icu::UnicodeString text;
    format->format(static_cast<UDate>(noon.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString countCaption(const std::optional<QDateTime>& since, bool countedPublicly, const QLocale& locale)
{
    // Carries its own punctuation, since both sentences below end with it.
    const QString ending = countedPublicly ? QStringLiteral(".") : QStringLiteral("; the number is not sent anywhere.");
    if (!since)
        return QStringLiteral("Counted on this computer") + ending;
    // The day is taken in local time: 23:30 UTC on 14 December is already 15 December one hour
    // further east.
    return QStringLiteral("Since ") + longDate(since->toLocalTime().date(), locale)
        + QStringLiteral(". Counted on this computer") + ending;
}

QString updatesComeWithPackages()
{
    return QStringLiteral("Tidewren is updated with your system\u2019s packages. This copy never checks for "
                          "updates itself.");
}

QString noPublicCount()
{
    return QStringLiteral("This copy of Tidewren sends no count of sorted files. The number stays on this "
                          "computer.");
}

QString updateAnswer(Shell::Updates::Answer answer, const std::optional<QString>& readyVersion,
    const QString& currentVersion, const QString& problem)
{
    using Answer = Shell::Updates::Answer;
    switch (answer) {
    case Answer::none:
        return {};
    case Answer::checking:
        return QStringLiteral("Checking for updates\u2026");
    case Answer::found:
        return QStringLiteral("Tidewren ") + readyVersion.value_or(QString()) + QStringLiteral(" is available.");
    case Answer::upToDate:
        if (currentVersion.isEmpty())
            return QStringLiteral("Tidewren is up to date.");
        return QStringLiteral("Tidewren ") + currentVersion + QStringLiteral(" is the newest version.");
    case Answer::failed:
        if (problem.isEmpty())
            return QStringLiteral("Tidewren couldn\u2019t check for updates.");
        // The full stop is added here, so problem is expected without one.
        return QStringLiteral("Tidewren couldn\u2019t check for updates: ") + problem + QLatin1Char('.');
    }
    return {};
}

} // namespace Ui::SettingsText
