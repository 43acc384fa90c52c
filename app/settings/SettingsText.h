#pragma once

// What the settings, About and text-recognition pages show, derived from plain
// values so that it is tested without a display. Pure; GUI thread or any.

#include "app/shell/Updates.h"
#include "app/store/StoredEnums.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Ui::SettingsText {

// A row of the "Keep moves for" picker.
struct DaysChoice {
    QString title;
    int days = 0;
};
// "One month" 30, "Six months" 182, "One year" 365, "Forever" 0.
QList<DaysChoice> historyChoices();

// The languages recognition uses: the chosen ones (or, when none are chosen,
// the desktop's) matched against the supported ones.
struct Languages {
    QStringList chosen;     // as stored; empty means "the desktop's"
    QStringList preferred;  // the desktop's preferred languages
    QStringList supported;  // installed recognition languages

    QStringList effective() const;
    bool followsDesktop() const { return chosen.isEmpty(); }
    // The list to store when "Same as This Computer" is switched on or off.
    QStringList withFollowingDesktop(bool on) const;
    // The list to store when one language is switched on or off: the languages
    // switched on earlier keep their order, a new one comes last.
    QStringList withLanguage(const QString& identifier, bool on) const;
};
using NameOf = std::function<QString(const QString& identifier)>;
// The language's name in the user's language, else the identifier itself.
QString languageName(const QString& identifier, const QLocale& locale = QLocale());
// The pull-down's label: "Same as This Computer", up to two names, or "4 languages".
QString languagesLabel(const Languages& languages, const NameOf& nameOf);
QString languagesFooter(const Languages& languages, const NameOf& nameOf);

// The About page's count: "No files yet", "1 file", "1,234 files".
QString sortedCount(qint64 count);
// "This computer is counted in the public total." or "… is not counted …".
QString publicCountLine(bool countedPublicly);
// The locale's long date, without the weekday: "December 14, 2026",
// "14. Dezember 2026".
QString longDate(const QDate& date, const QLocale& locale);
// "Since 14 December 2026. Counted on this computer; the number is not sent anywhere."
QString countCaption(const std::optional<QDateTime>& since, bool countedPublicly,
    const QLocale& locale = QLocale());

// ---- What this build does without an update feed or a count endpoint ----
// Said in place of the update switch and "Check Now".
QString updatesComeWithPackages();
// Said in place of the public-count switch.
QString noPublicCount();

// What "Check Now" answered; empty before the first check. `currentVersion`
// may be empty.
QString updateAnswer(Shell::Updates::Answer answer, const std::optional<QString>& readyVersion,
    const QString& currentVersion, const QString& problem);

} // namespace Ui::SettingsText
