/*
 * Finds dates in a text with four patterns, then chooses one by the words around it. Each match
 * goes through one check that turns year, month and day into the start of a real day or drops it.
 * The choice prefers a date that follows a label such as "invoice date" and has no skip word in
 * front of it or its label; failing that, the first date in the text wins. The patterns and word
 * tables are built once, on first use, and shared by all calls.
 */
#include "engine/DocumentDate.h"

#include "engine/IcuRegex.h"
#include "engine/Text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

namespace Engine::DocumentDate {

namespace {

struct MonthName {
    const char* name;
    int month;
};

// English, Norwegian and Dutch names, in lower case because a matched name is lower-cased before
// the lookup. The array's size must equal the number of entries: a spare one would have a null
// name and put an empty alternative into the patterns.
constexpr std::array<MonthName, 40> monthNames { {
    { "january", 1 }, { "januar", 1 }, { "januari", 1 }, { "jan", 1 },
    { "february", 2 }, { "februar", 2 }, { "februari", 2 }, { "feb", 2 },
    { "march", 3 }, { "mars", 3 }, { "maart", 3 }, { "mar", 3 }, { "mrt", 3 },
    { "april", 4 }, { "apr", 4 },
    { "may", 5 }, { "mai", 5 }, { "mei", 5 },
    { "june", 6 }, { "juni", 6 }, { "jun", 6 },
    { "july", 7 }, { "juli", 7 }, { "jul", 7 },
    { "august", 8 }, { "augustus", 8 }, { "aug", 8 },
    { "september", 9 }, { "sept", 9 }, { "sep", 9 },
    { "october", 10 }, { "oktober", 10 }, { "oct", 10 }, { "okt", 10 },
    { "november", 11 }, { "nov", 11 },
    { "december", 12 }, { "desember", 12 }, { "dec", 12 }, { "des", 12 },
} };

// A date right after one of these words, or after a label that follows one, does not count as
// labelled: in "due date: 2024-05-01" the label "date" is turned down because of "due".
constexpr std::array<const char*, 12> skipWordList {
    "due", "forfall", "forfallsdato", "betalingsfrist", "vervaldatum", "born",
    "født", "fødselsdato", "geboren", "geboortedatum", "printed", "utskrift",
};

constexpr std::array<const char*, 13> labelWords {
    "invoice date", "date of invoice", "issue date", "issued", "date", "dated",
    "fakturadato", "dato", "utstedt", "utstedelsesdato", "factuurdatum", "datum",
    "gedateerd",
};

// Built once: the month table, the skip words, the label pattern and the four
// date patterns (immutable compiled patterns; each search makes its own matcher).
struct Tables {
    QHash<QString, int> months;
    QSet<QString> skipWords;
    IcuRegex label;
    std::array<IcuRegex, 4> patterns;
};

// A regular expression takes the first alternative that fits, so longer words must come first:
// otherwise "date of invoice" would match as just "date". Words of equal length keep their order.
QString byLengthDescending(QStringList words)
{
    std::stable_sort(words.begin(), words.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return words.join(QLatin1Char('|'));
}

QString monthAlternation()
{
    QStringList names;
    for (const MonthName& m : monthNames)
        names.append(QString::fromUtf8(m.name));
    return byLengthDescending(names);
}

// The word boundaries keep "date" from being found inside "update".
QString labelPattern()
{
    QStringList words;
    for (const char* word : labelWords)
        words.append(QString::fromUtf8(word));
    return QStringLiteral("\\b(?:") + byLengthDescending(words) + QStringLiteral(")\\b");
}

const Tables& tables()
{
    static const Tables built = [] {
        const QString months = monthAlternation();
        // The patterns, in order: 2024-05-03; 3.5.2024 or 03/05/24, where \2 demands the same
        // separator twice; 3. mai 2024; May 3rd, 2024. In the numeric ones, the checks at both
        // ends refuse a piece of a longer number such as 1.2.3.2024, yet let a full stop end the
        // sentence after the date. The group numbers are relied on in candidates().
        Tables t {
            {},
            {},
            IcuRegex(labelPattern()),
            { {
                IcuRegex(QStringLiteral("(?<![\\d.\\-/])(\\d{4})-(\\d{1,2})-(\\d{1,2})(?![\\d\\-/]|\\.\\d)")),
                IcuRegex(QStringLiteral("(?<![\\d.\\-/])(\\d{1,2})([./\\-])(\\d{1,2})\\2(\\d{4}|\\d{2})(?![\\d\\-/]|\\.\\d)")),
                IcuRegex(QStringLiteral("(?<![\\d.])(\\d{1,2})\\.?\\s+(") + months
                    + QStringLiteral(")\\b\\.?,?\\s+(\\d{4})(?!\\d)")),
                IcuRegex(QStringLiteral("\\b(") + months
                    + QStringLiteral(")\\b\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?,?\\s+(\\d{4})(?!\\d)")),
            } },
        };
        for (const MonthName& m : monthNames)
            t.months.insert(QString::fromUtf8(m.name), m.month);
        for (const char* word : skipWordList)
            t.skipWords.insert(QString::fromUtf8(word));
        return t;
    }();
    return built;
}


// Combining marks count, so a word with separately stored accents stays whole. Half of a surrogate
// pair does not, so a letter outside the basic plane ends a word.
bool isLetterUnit(QChar c)
{
    if (c.isSurrogate())
        return false;
    return c.isLetter() || c.isMark();
}

bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

bool isSkipWord(const std::optional<QString>& word)
{
    return word && tables().skipWords.contains(*word);
}

// Offsets of a label in the text; end is where the text after it begins.
struct Label {
    qsizetype start;
    qsizetype end;
};

// True when the label stands before the date with at most 39 units between them, all letters,
// spaces, colons, full stops or hyphens. In "invoice date: 2024-03-05" the label ends at 12 and
// the date begins at 14, a gap of 2. A digit or line break in the gap ends the label's reach, so
// it does not carry over one numeric date to the next.
bool labels(const Label& label, const Found& candidate, const QString& text)
{
    const qsizetype gap = candidate.location - label.end;
    if (gap < 0 || gap > 39)
        return false;
    for (qsizetype i = label.end; i < candidate.location; ++i) {
        const QChar c = text.at(i);
        const bool allowed = isLetterUnit(c) || c == QLatin1Char(' ') || c == QLatin1Char(':')
            || c == QLatin1Char('.') || c == QLatin1Char('-');
        if (!allowed)
            return false;
    }
    return !isSkipWord(wordBefore(label.start, text));
}

// The candidates come in pattern order, not text order, so the smallest location has to be
// searched for. On a tie the one found first stays.
std::optional<QDateTime> earliestLocation(const QList<Found>& found)
{
    const Found* best = nullptr;
    for (const Found& f : found)
        if (!best || f.location < best->location)
            best = &f;
    if (!best)
        return std::nullopt;
    return best->date;
}

} // namespace

QList<Found> candidates(const QString& text, const QDateTime& now, const Calendar& calendar)
{
    const Tables& t = tables();
    const Calendar gregorian = Calendar::gregorian(calendar.zone);
    // Dates up to the end of next year are accepted.
    const int yearLimit = gregorian.components(now).year + 1;

    QList<Found> found;
    const auto consider = [&](qsizetype location, std::optional<int> year, std::optional<int> month,
                              std::optional<int> day) {
        if (!year || !month || !day)
            return;
        if (*year < 1990 || *year > yearLimit || *month < 1 || *month > 12 || *day < 1 || *day > 31)
            return;
        // Catches days the month does not have, such as 31 February, which pass the range check
        // above.
        const QDate date(*year, *month, *day, gregorian.system);
        if (!date.isValid())
            return;
        const QDateTime moment = date.startOfDay(gregorian.zone);
        // Reading the moment back makes sure it still falls on the written day in this zone, even
        // where a clock change removes midnight or the whole day.
        const Calendar::Components back = gregorian.components(moment);
        if (!moment.isValid() || back.year != *year || back.month != *month || back.day != *day)
            return;
        found.append({ location, moment });
    };
    const auto month = [&](const QString& name) -> std::optional<int> {
        const auto it = t.months.constFind(Text::lower(name));
        if (it == t.months.constEnd())
            return std::nullopt;
        return it.value();
    };

    for (const IcuRegex::Match& m : t.patterns[0].allMatches(text))
        consider(m.start, Text::asciiInteger(m.groups[1]), Text::asciiInteger(m.groups[2]), Text::asciiInteger(m.groups[3]));
    for (const IcuRegex::Match& m : t.patterns[1].allMatches(text)) {
        std::optional<int> year = Text::asciiInteger(m.groups[4]);
        // With a limit of 2025, "25" becomes 2025 and "98" becomes 1998, while "26" becomes 1926
        // and is then dropped as earlier than 1990.
        if (year && m.groups[4].size() == 2)
            year = 2000 + *year <= yearLimit ? 2000 + *year : 1900 + *year;
        // Day first: 03/04/2024 is 3 April, and 04/25/2024 is dropped because there is no month
        // 25.
        consider(m.start, year, Text::asciiInteger(m.groups[3]), Text::asciiInteger(m.groups[1]));
    }
    for (const IcuRegex::Match& m : t.patterns[2].allMatches(text))
        consider(m.start, Text::asciiInteger(m.groups[3]), month(m.groups[2]), Text::asciiInteger(m.groups[1]));
    for (const IcuRegex::Match& m : t.patterns[3].allMatches(text))
        consider(m.start, Text::asciiInteger(m.groups[3]), month(m.groups[1]), Text::asciiInteger(m.groups[2]));
    return found;
}

std::optional<QDateTime> firstDate(const QString& text, const QDateTime& now, const Calendar& calendar)
{
    return earliestLocation(candidates(text, now, calendar));
}

std::optional<QString> wordBefore(qsizetype location, const QString& text)
{
    // Walks back over everything that is not a letter, digits included, so in "due: 2024-05-01"
    // the date at 5 finds "due". A location past the end is pulled back to the text's size.
    for (qsizetype i = std::min(location, text.size()) - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (isLineEnd(c))
            return std::nullopt;
        if (!isLetterUnit(c))
            continue;
        qsizetype start = i;
        while (start > 0 && isLetterUnit(text.at(start - 1)))
            --start;
        return Text::lower(text.mid(start, i - start + 1));
    }
    return std::nullopt;
}

std::optional<QDateTime> find(const QString& text, const QDateTime& now, const Calendar& calendar)
{
    const QList<Found> all = candidates(text, now, calendar);
    if (all.isEmpty())
        return std::nullopt;

    QList<Label> labelMatches;
    for (const IcuRegex::Match& m : tables().label.allMatches(text))
        labelMatches.append({ m.start, m.end });

    QList<Found> labelled;
    for (const Found& candidate : all) {
        // The label test looks only at the word before the label; this catches a skip word between
        // label and date, as in "date due: 2024-05-01".
        if (isSkipWord(wordBefore(candidate.location, text)))
            continue;
        const bool isLabelled = std::any_of(labelMatches.cbegin(), labelMatches.cend(),
            [&](const Label& label) { return labels(label, candidate, text); });
        if (isLabelled)
            labelled.append(candidate);
    }
    if (!labelled.isEmpty())
        return earliestLocation(labelled);
    // Skip words play no part here: a text whose only date follows "due" still gives that date.
    return earliestLocation(all);
}

} // namespace Engine::DocumentDate
