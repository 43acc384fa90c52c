#include "app/settings/SettingsText.h"

#include "app/theme/DesktopWords.h"
#include "engine/TextRecognizer.h"
#include "engine/Words.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace Ui::SettingsText {

QList<DaysChoice> historyChoices()
{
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
    return on ? QStringList {} : effective();
}

QStringList Languages::withLanguage(const QString& identifier, bool on) const
{
    QStringList list = effective();
    list.removeAll(identifier);
    if (on)
        list.append(identifier);
    return list;
}

QString languageName(const QString& identifier, const QLocale& locale)
{
    const icu::Locale language(identifier.toUtf8().replace('_', '-').constData());
    const icu::Locale user(locale.name().toUtf8().constData());
    icu::UnicodeString name;
    language.getDisplayName(user, name);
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
    return start + QStringLiteral("Now, from this computer: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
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

QString countCaption(const std::optional<QDateTime>& since, bool countedPublicly, const QLocale& locale)
{
    const QString ending = countedPublicly ? QStringLiteral(".") : QStringLiteral("; the number is not sent anywhere.");
    if (!since)
        return QStringLiteral("Counted on this computer") + ending;
    return QStringLiteral("Since ") + locale.toString(since->toLocalTime().date(), QLocale::LongFormat)
        + QStringLiteral(". Counted on this computer") + ending;
}

} // namespace Ui::SettingsText
