/*
 * Reads the moment a photo, video or screenshot was taken out of its file name. find() normalizes
 * the name and tries a fixed list of patterns in order; the first that matches hands its captured
 * groups to its own reader, which returns raw numbers as Parts, and date() turns these into a
 * moment or refuses them. The readers check form only, while ranges, the calendar day and the
 * plausible span of years are left to date(). The list and its compiled patterns are built once,
 * on first use, and shared by later calls.
 */
#include "engine/NameDate.h"

#include "engine/IcuRegex.h"
#include "engine/Text.h"
#include "engine/WallClock.h"

#include <array>

namespace Engine::NameDate {

namespace {

// The one capturing group here: in both patterns that append it, it comes fifth, where
// dateWithClock() reads it. copyNumberGroup captures nothing, so it shifts no group number.
const QString meridiemGroup = QStringLiteral("(?: ?(AM|PM|a\\.m\\.|p\\.m\\.))?");
const QString copyNumberGroup = QStringLiteral("(?: \\(\\d+\\))?");

// UTF-8 text, compared with a name that normalizedName() has composed, so an accented letter must
// be spelled here as one composed character. Spellings with a straight and a curly apostrophe are
// separate entries.
constexpr std::array<const char*, 26> screenPrefixes {
    "Screenshot", "Screen Shot", "Screen Recording", "Skjermbilde", "Skjermopptak",
    "Bildschirmfoto", "Bildschirmaufnahme", "Schermafbeelding", "Schermopname",
    "Skärmavbild", "Skärminspelning", "Skærmbillede", "Skærmoptagelse",
    "Capture d\u2019écran", "Capture d'écran", "Enregistrement de l\u2019écran",
    "Enregistrement d\u2019écran", "Captura de pantalla", "Grabación de pantalla",
    "Registrazione schermo", "Näyttökuva", "Näyttötallennus", "Zrzut ekranu",
    "Nagranie z ekranu", "Captura de Tela", "Gravação de Tela",
};

// The pattern requires a space after the word, so "o" standing before or after "om" makes no
// difference to what matches.
constexpr std::array<const char*, 11> linkingWords {
    "at", "kl.", "um", "om", "à", "a las", "a la(s)", "alle", "kello", "o", "às",
};


// Numbers as read, not yet checked against a calendar: "2024-13-45" gives month 13 here and is
// refused in date().
struct Ymd {
    int year;
    int month;
    int day;
};

// "2024-03-15" or "20240315": eight digits once separators are dropped.
std::optional<Ymd> readDate(const QString& text)
{
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits.append(c);
    if (digits.size() != 8)
        return std::nullopt;
    const auto year = Text::asciiInteger(digits.mid(0, 4));
    const auto month = Text::asciiInteger(digits.mid(4, 2));
    const auto day = Text::asciiInteger(digits.mid(6, 2));
    if (!year || !month || !day)
        return std::nullopt;
    return Ymd { *year, *month, *day };
}

struct Hms {
    int hour;
    int minute;
    int second;
};

// Takes exactly six characters without separators: "101530" gives 10, 15 and 30. Times whose parts
// the pattern has already captured separately, perhaps with a one-digit hour, go through hms()
// instead.
std::optional<Hms> readTime(const QString& text)
{
    if (text.size() != 6)
        return std::nullopt;
    const auto hour = Text::asciiInteger(text.mid(0, 2));
    const auto minute = Text::asciiInteger(text.mid(2, 2));
    const auto second = Text::asciiInteger(text.mid(4, 2));
    if (!hour || !minute || !second)
        return std::nullopt;
    return Hms { *hour, *minute, *second };
}

Parts make(const Ymd& date, const Hms& time)
{
    Parts parts;
    parts.year = date.year;
    parts.month = date.month;
    parts.day = date.day;
    parts.hour = time.hour;
    parts.minute = time.minute;
    parts.second = time.second;
    return parts;
}

std::optional<Hms> hms(const QString& hour, const QString& minute, const QString& second)
{
    const auto h = Text::asciiInteger(hour);
    const auto m = Text::asciiInteger(minute);
    const auto s = Text::asciiInteger(second);
    if (!h || !m || !s)
        return std::nullopt;
    return Hms { *h, *m, *s };
}

// Date group 1, time groups 2–4, meridiem group 5.
std::optional<Parts> dateWithClock(const QStringList& g)
{
    const auto date = readDate(g[1]);
    const auto time = hms(g[2], g[3], g[4]);
    if (!date || !time)
        return std::nullopt;
    Parts parts = make(*date, *time);
    // The group list must reach index 5 even when the name has no AM or PM; the entry is then
    // empty, meridiem stays unset, and date() reads the hour on the 24-hour clock.
    if (!g[5].isEmpty())
        parts.meridiem = g[5];
    return parts;
}

// Date group 1 and six-digit time group 2.
std::optional<Parts> compactDateTime(const QStringList& g)
{
    const auto date = readDate(g[1]);
    const auto time = readTime(g[2]);
    if (!date || !time)
        return std::nullopt;
    return make(*date, *time);
}

// Escaping keeps the dot of "kl." and the parentheses of "a la(s)" literal; unescaped, the latter
// would match "a las" and not its own spelling. The result has no group around it, so the caller
// must enclose it.
QString joinedEscaped(const auto& words)
{
    QStringList escaped;
    for (const char* word : words)
        escaped.append(IcuRegex::escaped(QString::fromUtf8(word)));
    return escaped.join(QLatin1Char('|'));
}

// Order matters, since find() stops at the first pattern that matches. The patterns are anchored
// at the start and not at the end, so further text after the matched part does not prevent a
// match.
std::vector<Shape> buildShapes()
{
    std::vector<Shape> list;
    // 1. Messenger attachment: the day it was received and a counter.
    list.push_back({ QStringLiteral("^(?:IMG|VID|AUD|PTT|STK|DOC)-(\\d{8})-WA(\\d{1,5})"),
        [](const QStringList& g) -> std::optional<Parts> {
            const auto date = readDate(g[1]);
            const auto counter = Text::asciiInteger(g[2]);
            if (!date || !counter)
                return std::nullopt;
            // The name holds no time of day, so noon stands in and the counter is added as
            // seconds, which keeps files of one day in counter order. Counter 75 gives 12:01:15;
            // it goes in extraSeconds because date() refuses a second above 59.
            Parts parts = make(*date, { 12, 0, 0 });
            parts.extraSeconds = *counter;
            parts.origin = DateOrigin::whatsApp;
            return parts;
        } });
    // 2. Messenger desktop export.
    list.push_back({ QStringLiteral("^WhatsApp (?:Image|Video) (\\d{4}-\\d{2}-\\d{2}) at (\\d{1,2})\\.(\\d{2})\\.(\\d{2})")
            + meridiemGroup + copyNumberGroup,
        dateWithClock });
    // 3.
    list.push_back({ QStringLiteral("^signal-(\\d{4}-\\d{2}-\\d{2})-(\\d{6})(?:[-_]\\d+)?"), compactDateTime });
    // 4.
    list.push_back({ QStringLiteral("^(?:photo|video)_(\\d{4}-\\d{2}-\\d{2})_(\\d{2})-(\\d{2})-(\\d{2})"),
        [](const QStringList& g) -> std::optional<Parts> {
            const auto date = readDate(g[1]);
            const auto time = hms(g[2], g[3], g[4]);
            if (!date || !time)
                return std::nullopt;
            return make(*date, *time);
        } });
    // 5. Day first.
    list.push_back({ QStringLiteral("^(?:photo|video)_\\d+@(\\d{2})-(\\d{2})-(\\d{4})_(\\d{2})-(\\d{2})-(\\d{2})"),
        [](const QStringList& g) -> std::optional<Parts> {
            // Groups 1 to 3 run day, month, year, so readDate(), which expects the year first,
            // cannot be used.
            const auto day = Text::asciiInteger(g[1]);
            const auto month = Text::asciiInteger(g[2]);
            const auto year = Text::asciiInteger(g[3]);
            const auto time = hms(g[4], g[5], g[6]);
            if (!day || !month || !year || !time)
                return std::nullopt;
            return make({ *year, *month, *day }, *time);
        } });
    // 6. The one scheme whose clock is UTC.
    list.push_back({ QStringLiteral("^PXL_(\\d{8})_(\\d{6})\\d{0,3}"),
        [](const QStringList& g) -> std::optional<Parts> {
            auto parts = compactDateTime(g);
            // With the mark set, date() forms the moment in UTC instead of the calendar's zone:
            // 23:30 on the 15th is 01:30 on the 16th for a user two hours ahead.
            if (parts)
                parts->isUTC = true;
            return parts;
        } });
    // 7–9.
    list.push_back({ QStringLiteral("^(\\d{8})_(\\d{6})"), compactDateTime });
    list.push_back({ QStringLiteral("^(?:IMG|VID)_(\\d{8})_(\\d{6})"), compactDateTime });
    list.push_back({ QStringLiteral("^Screenshot_(\\d{8})-(\\d{6})"), compactDateTime });
    // 10.
    list.push_back({ QStringLiteral("^Screenshot_(\\d{4})-(\\d{2})-(\\d{2})-(\\d{2})-(\\d{2})-(\\d{2})"),
        [](const QStringList& g) -> std::optional<Parts> {
            const auto year = Text::asciiInteger(g[1]);
            const auto month = Text::asciiInteger(g[2]);
            const auto day = Text::asciiInteger(g[3]);
            const auto time = hms(g[4], g[5], g[6]);
            if (!year || !month || !day || !time)
                return std::nullopt;
            return make({ *year, *month, *day }, *time);
        } });
    // 11. Drone: fourteen digits in one run.
    list.push_back({ QStringLiteral("^DJI_(\\d{14})_\\d+"),
        [](const QStringList& g) -> std::optional<Parts> {
            const auto date = readDate(g[1].left(8));
            const auto time = readTime(g[1].right(6));
            if (!date || !time)
                return std::nullopt;
            return make(*date, *time);
        } });
    // 12. Screenshots and screen recordings in the desktop languages.
    list.push_back({ QStringLiteral("^(?:") + joinedEscaped(screenPrefixes)
            + QStringLiteral(") (\\d{4}-\\d{2}-\\d{2}) (?:") + joinedEscaped(linkingWords)
            + QStringLiteral(") (\\d{1,2})[.:](\\d{2})[.:](\\d{2})") + meridiemGroup + copyNumberGroup,
        dateWithClock });
    return list;
}

// The two lists run in parallel: patterns[i] is compiled from shapes[i], and find() relies on the
// shared index.
struct CompiledShapes {
    std::vector<Shape> shapes;
    std::vector<IcuRegex> patterns;
};

const CompiledShapes& compiled()
{
    static const CompiledShapes built = [] {
        CompiledShapes c;
        c.shapes = buildShapes();
        for (const Shape& shape : c.shapes)
            c.patterns.emplace_back(shape.pattern);
        return c;
    }();
    return built;
}

// The patterns contain plain spaces only. Were a no-break space left before "PM", the optional
// meridiem group would simply not match, and "3.04.05 PM" would be read as four minutes past three
// in the morning.
QString normalizedName(const QString& name)
{
    QString text = Text::stem(name).normalized(QString::NormalizationForm_C);
    text.remove(QChar(0x00AD));
    text.replace(QChar(0x202F), QLatin1Char(' '));
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}

} // namespace

const std::vector<Shape>& shapes()
{
    return compiled().shapes;
}

std::optional<QDateTime> date(const Parts& parts, const Calendar& calendar, const QDateTime& now)
{
    int hour = parts.hour;
    if (parts.meridiem) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // Twelve counts as zero before the afternoon's twelve hours are added: 12 AM becomes 0, 12
        // PM becomes 12 and 3 PM becomes 15.
        if (hour == 12)
            hour = 0;
        if (Text::lower(*parts.meridiem).startsWith(QLatin1Char('p')))
            hour += 12;
    } else if (hour < 0 || hour > 23) {
        return std::nullopt;
    }
    if (parts.minute < 0 || parts.minute > 59 || parts.second < 0 || parts.second > 59
        || parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > 31)
        return std::nullopt;

    // The digits are read as a Gregorian date whatever calendar the caller passes; only its zone
    // is used, and not even that for a UTC name.
    const Calendar gregorian = Calendar::gregorian(parts.isUTC ? QTimeZone::utc() : calendar.zone);
    const QDateTime formed = wallClockMoment(QDate(parts.year, parts.month, parts.day, gregorian.system),
        QTime(hour, parts.minute, parts.second), gregorian.zone);
    if (!formed.isValid())
        return std::nullopt;
    // The formed moment must fall on the day the name gave. Only the day is compared, so a moment
    // whose hour was shifted within the same day still passes.
    const Calendar::Components back = gregorian.components(formed);
    if (back.year != parts.year || back.month != parts.month || back.day != parts.day)
        return std::nullopt;
    const QDateTime moment = formed.addSecs(parts.extraSeconds);
    // Accepts moments from the start of 1990 up to 86,400 seconds, one day, after now, both ends
    // included. The extra seconds are already added, so the limits apply to the final result.
    const QDateTime floor = gregorian.moment(1990, 1, 1);
    if (!floor.isValid() || moment < floor || moment > now.addSecs(86'400))
        return std::nullopt;
    return moment;
}

// Gives nothing when no pattern matches or when the matching one yields no valid date. For
// "IMG_20240315_101530.jpg" the result is 15 March 2024, 10:15:30 in the calendar's zone.
std::optional<Found> find(const QString& name, const Calendar& calendar, const QDateTime& now)
{
    const QString text = normalizedName(name);
    const CompiledShapes& c = compiled();
    for (std::size_t i = 0; i < c.shapes.size(); ++i) {
        const auto match = c.patterns[i].firstMatch(text);
        if (!match)
            continue;
        const std::optional<Parts> parts = c.shapes[i].parts(match->groups);
        // A match with unusable numbers ends the search; later patterns are not tried on the same
        // name.
        if (!parts)
            return std::nullopt;
        const std::optional<QDateTime> moment = date(*parts, calendar, now);
        if (!moment)
            return std::nullopt;
        return Found { *moment, parts->origin };
    }
    return std::nullopt;
}

} // namespace Engine::NameDate
