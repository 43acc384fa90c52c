/*
 * Gives out two shared objects for language work: a model that answers nothing, and a recogniser
 * that guesses the language of a text from its letters and, failing that, from its frequent words.
 * The recogniser counts scripts first and compares words just when no script it tests for holds a
 * majority, as with Latin text. Neither object keeps state between calls, so one instance of each
 * is enough. A separate function turns a language code into an English name through QLocale.
 */
#include "platform/LanguageModel.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace Platform {

namespace {

class UnavailableModel final : public LanguageModel {
public:
    bool isAvailable() const override { return false; }
    std::optional<QString> respond(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QJsonObject> generate(const QString&, const QString&, const QJsonObject&) override
    {
        return std::nullopt;
    }
};

struct CommonWords {
    const char* code;
    const char* words; // space separated, lower case
};

// A handful of the most frequent short words per language; enough to tell
// the languages of ordinary letters and invoices apart.
const CommonWords kCommonWords[] = {
    { "en", "the and of to in is for that with this from your you are on be by" },
    { "de", "der die das und ist nicht mit von zu den ein eine für auf sie wir ihr" },
    { "nb", "og ikke det er til på med av som en et for har du vi fra deg" },
    { "sv", "och inte det är till på med av som en ett för har du vi från dig" },
    { "da", "og ikke det er til på med af som en et for har du vi fra dig" },
    { "nl", "de het een en van is niet met op voor dat zijn wij u uw" },
    { "fr", "le la les et de des est pas avec pour une un vous nous sur dans" },
    { "es", "el la los las y de es no con para una un usted nosotros en por" },
    { "it", "il la le e di è non con per una un voi noi in che del" },
};

class SimpleRecognizer final : public LanguageRecognizer {
public:
    std::optional<QString> dominantLanguage(const QString& text) const override
    {
        // Scripts first: a text mostly in one script names its language.
        int han = 0, kana = 0, hangul = 0, cyrillic = 0, greek = 0, arabic = 0, hebrew = 0, letters = 0;
        for (const QChar c : text) {
            // Digits, spaces and punctuation stay out of the total, so the many numbers of an
            // invoice do not dilute a script's share.
            if (!c.isLetter())
                continue;
            ++letters;
            switch (c.script()) {
            case QChar::Script_Han: ++han; break;
            case QChar::Script_Hiragana:
            case QChar::Script_Katakana: ++kana; break;
            case QChar::Script_Hangul: ++hangul; break;
            case QChar::Script_Cyrillic: ++cyrillic; break;
            case QChar::Script_Greek: ++greek; break;
            case QChar::Script_Arabic: ++arabic; break;
            case QChar::Script_Hebrew: ++hebrew; break;
            default: break;
            }
        }
        if (letters == 0)
            return std::nullopt;
        // Strictly more than half: of 10 letters, 5 are too few and 6 are enough.
        const auto most = [letters](int n) { return n * 2 > letters; };
        // Must come before the Han test, because Japanese mixes both scripts: 3 kana and 5 Han of
        // 8 letters give "ja" here, while the Han test alone would pass with 5 and say "zh".
        if (kana > 0 && most(kana + han))
            return QStringLiteral("ja");
        if (most(han))
            return QStringLiteral("zh");
        if (most(hangul))
            return QStringLiteral("ko");
        if (most(cyrillic))
            return QStringLiteral("ru");
        if (most(greek))
            return QStringLiteral("el");
        if (most(arabic))
            return QStringLiteral("ar");
        if (most(hebrew))
            return QStringLiteral("he");

        // Splits at each run of non-letters, so an apostrophe parts words too: "l'eau" becomes "l"
        // and "eau".
        static const QRegularExpression separators(QStringLiteral("[^\\p{L}]+"));
        const QStringList words = text.toLower().split(separators, Qt::SkipEmptyParts);
        int bestScore = 0;
        QString best;
        for (const CommonWords& language : kCommonWords) {
            const QStringList common = QString::fromUtf8(language.words).split(QLatin1Char(' '));
            int score = 0;
            // Each occurrence counts, so a repeated word adds to the score again: "die Rechnung
            // für die Wohnung" scores 3 for "de".
            for (const QString& word : words)
                if (common.contains(word))
                    ++score;
            // On a tie the earlier table row wins, so the order of the rows matters: "og ikke"
            // scores 2 for both "nb" and "da" and gives "nb", while adding "af" lifts "da" to 3.
            if (score > bestScore) {
                bestScore = score;
                best = QString::fromLatin1(language.code);
            }
        }
        if (best.isEmpty())
            return std::nullopt;
        return best;
    }
};

} // namespace

// The default for a model without structured answers, which then need not override it.
std::optional<QJsonObject> LanguageModel::generate(const QString&, const QString&, const QJsonObject&)
{
    return std::nullopt;
}

LanguageModel& LanguageModel::system()
{
    static UnavailableModel model;
    return model;
}

const LanguageRecognizer& LanguageRecognizer::system()
{
    static SimpleRecognizer recognizer;
    return recognizer;
}

std::optional<QString> englishLanguageName(const QString& code)
{
    if (code.isEmpty())
        return std::nullopt;
    const QLocale locale(code);
    // QLocale falls back to the C locale for a code it does not know.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return std::nullopt;
    // Compares the part before the first "-" or "_" with the code QLocale settled on, case
    // included: "de" passes, "DE" is turned down. A code longer than three characters is not
    // rejected by this test.
    if (QLocale::languageToCode(locale.language()) != code.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0)
        && code.size() <= 3)
        return std::nullopt;
    return QLocale::languageToString(locale.language());
}

} // namespace Platform
