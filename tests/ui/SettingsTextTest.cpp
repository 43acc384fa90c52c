/*
 * Checks the wording and the language list logic behind the settings pages as plain functions of
 * their arguments, with no widget and no settings store. A Languages value combines the stored
 * choice, the desktop's languages and the supported ones; the effective list, the label and the
 * footer all follow from those three. Language names reach the label and footer through a function
 * the caller passes in. The date and caption texts take a locale, while the file count uses the
 * default one.
 */
#include "app/settings/SettingsText.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using Ui::SettingsText::Languages;

namespace {

// The brackets show that a name went through this function: a raw identifier in the text would
// appear as en, not <en>. They also keep the expected texts free of Qt's locale data.
QString nameOf(const QString& identifier)
{
    return QStringLiteral("<") + identifier + QStringLiteral(">");
}

// German stands first, so a fallback to English cannot be mistaken for a fallback to the first
// entry.
const QStringList kSupported { QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"),
    QStringLiteral("zh-Hans") };

} // namespace

TEST(RecognitionLanguages, NothingStoredFollowsTheDesktop)
{
    // The three lists are stored, desktop and supported. en-GB becomes "en" and de-DE becomes
    // "de", in the desktop's order; the supported list has them the other way round.
    const Languages languages { {}, { QStringLiteral("en-GB"), QStringLiteral("de-DE") }, kSupported };
    EXPECT_EQ(languages.effective(), (QStringList { QStringLiteral("en"), QStringLiteral("de") }));
    EXPECT_EQ(Ui::SettingsText::languagesLabel(languages, nameOf), QStringLiteral("Same as This Computer"));
    EXPECT_EQ(Ui::SettingsText::languagesFooter(languages, nameOf),
        QStringLiteral("Tidewren reads scans and photos in these languages, for Contents conditions and the date "
                       "in a document. Now, from this computer: <en>, <de>."));
    // Switching the desktop's languages off stores them as the explicit choice.
    EXPECT_EQ(languages.withFollowingDesktop(false), languages.effective());
    // An empty list is the stored form of following the desktop.
    EXPECT_EQ(languages.withFollowingDesktop(true), QStringList {});
    // A language switched on comes after the desktop's.
    EXPECT_EQ(languages.withLanguage(QStringLiteral("fr"), true),
        (QStringList { QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr") }));
}

TEST(RecognitionLanguages, SwitchingOffTheOnlyDesktopLanguageLeavesItFollowing)
{
    const Languages languages { {}, { QStringLiteral("en-US") }, kSupported };
    // Taking "en" out of the effective list leaves nothing, and an empty list means following, so
    // English stays in effect. The last language cannot be switched off this way.
    EXPECT_EQ(languages.withLanguage(QStringLiteral("en"), false), QStringList {});
}

TEST(RecognitionLanguages, NoSupportedDesktopLanguage)
{
    // Japanese matches no supported language, so there is nothing to store as an explicit choice
    // and the result stays empty.
    const Languages languages { {}, { QStringLiteral("ja-JP") }, kSupported };
    EXPECT_EQ(languages.withFollowingDesktop(false), QStringList {});
    // Never an empty list: the footer says what recognition reads instead.
    EXPECT_TRUE(Ui::SettingsText::languagesFooter(languages, nameOf)
                    .endsWith(QStringLiteral("so scans are read in <en>.")));
    // With no English to fall back on, the first supported language is named: "fr", ahead of "de".
    const Languages noEnglish { {}, { QStringLiteral("ja-JP") }, { QStringLiteral("fr"), QStringLiteral("de") } };
    EXPECT_TRUE(Ui::SettingsText::languagesFooter(noEnglish, nameOf).endsWith(QStringLiteral("read in <fr>.")));
    const Languages none { {}, { QStringLiteral("ja-JP") }, {} };
    EXPECT_TRUE(Ui::SettingsText::languagesFooter(none, nameOf).endsWith(QStringLiteral("their text is not read.")));
}

TEST(RecognitionLanguages, LabelNamesTwoAndCountsThree)
{
    struct Case {
        QStringList chosen;
        QString label;
    };
    // Up to two languages are named, in the order chosen; from three on only their number is
    // shown.
    const Case cases[] = {
        { { QStringLiteral("fr") }, QStringLiteral("<fr>") },
        { { QStringLiteral("fr"), QStringLiteral("de") }, QStringLiteral("<fr>, <de>") },
        { { QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("en") }, QStringLiteral("3 languages") },
        // Stored, but none installed: nothing to name.
        { { QStringLiteral("xx") }, QString() },
    };
    for (const Case& c : cases) {
        // The desktop's "en" is present in every case but must not count once something is stored.
        // So "xx" gives an empty label rather than "Same as This Computer".
        const Languages languages { c.chosen, { QStringLiteral("en") }, kSupported };
        EXPECT_EQ(Ui::SettingsText::languagesLabel(languages, nameOf), c.label) << c.chosen.join(u',').toStdString();
        EXPECT_TRUE(Ui::SettingsText::languagesFooter(languages, nameOf)
                        .endsWith(QStringLiteral("Tick every language your paperwork comes in.")));
    }
}

TEST(RecognitionLanguages, NamesComeFromTheUsersLanguage)
{
    const QLocale english(QStringLiteral("en_US"));
    EXPECT_EQ(Ui::SettingsText::languageName(QStringLiteral("de"), english), QStringLiteral("German"));
    EXPECT_EQ(Ui::SettingsText::languageName(QStringLiteral("de"), QLocale(QStringLiteral("de_DE"))),
        QStringLiteral("Deutsch"));
    // Only the start is compared, because how the script is named after it depends on the locale
    // data Qt carries.
    EXPECT_TRUE(Ui::SettingsText::languageName(QStringLiteral("zh-Hans"), english).startsWith(QStringLiteral("Chinese")));
    // An identifier without a known name comes back as it is, so a row is never left blank.
    EXPECT_EQ(Ui::SettingsText::languageName(QStringLiteral("qqq"), english), QStringLiteral("qqq"));
}

TEST(AboutText, LongDateWithoutWeekday)
{
    // Written out as each locale's long style reads, not built from a format.
    const QDate date(2026, 12, 15); // a Tuesday
    struct Case {
        const char* locale;
        const char* text;
    };
    for (const Case& c : { Case { "en_US", "December 15, 2026" }, Case { "en_GB", "15 December 2026" },
             Case { "de_DE", "15. Dezember 2026" }, Case { "fr_FR", "15 d\u00e9cembre 2026" } }) {
        const QLocale locale(QString::fromLatin1(c.locale));
        const QString text = Ui::SettingsText::longDate(date, locale);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.locale;
        // The day name comes from the same locale as the text, so the German date is searched for
        // Dienstag and the French one for mardi.
        EXPECT_FALSE(text.contains(locale.dayName(date.dayOfWeek()), Qt::CaseInsensitive)) << c.locale;
    }
}

TEST(AboutText, CountAndCaption)
{
    const QLocale locale(QStringLiteral("en_US"));
    // sortedCount() takes no locale, so the comma in "12,345" comes from this default. It is set
    // for the whole process and also holds for tests that run later in it.
    QLocale::setDefault(locale);
    EXPECT_EQ(Ui::SettingsText::sortedCount(0), QStringLiteral("No files yet"));
    EXPECT_EQ(Ui::SettingsText::sortedCount(1), QStringLiteral("1 file"));
    EXPECT_EQ(Ui::SettingsText::sortedCount(12345), QStringLiteral("12,345 files"));

    // The second argument says whether the computer is in the public count. When it is, the
    // caption must drop the words about the number not being sent.
    EXPECT_EQ(Ui::SettingsText::countCaption(std::nullopt, true, locale), QStringLiteral("Counted on this computer."));
    EXPECT_EQ(Ui::SettingsText::countCaption(std::nullopt, false, locale),
        QStringLiteral("Counted on this computer; the number is not sent anywhere."));
    // Noon in the system's own time zone keeps the local date at March 5 wherever the test runs.
    const QDateTime since(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::systemTimeZone());
    EXPECT_EQ(Ui::SettingsText::countCaption(since, false, locale),
        QStringLiteral("Since March 5, 2026. Counted on this computer; the number is not sent anywhere."));
    EXPECT_EQ(Ui::SettingsText::publicCountLine(true), QStringLiteral("This computer is counted in the public total."));
}
