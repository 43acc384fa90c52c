#include "engine/HistoryDay.h"

#include <QLocale>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cfloat>
#include <memory>

namespace Engine::HistoryDay {

namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

const char* icuCalendarKeyword(const QCalendar& system)
{
    const QString name = system.name();
    if (name == QLatin1String("Jalali"))
        return "persian";
    if (name == QLatin1String("Islamic Civil"))
        return "islamic-civil";
    return "gregorian";
}

// Month and year in the locale's own order and words ("March 2025"). The
// formatter works on a wall-clock date in GMT, so the calendar's time zone has
// already been applied when the date reaches it.
std::unique_ptr<icu::DateFormat> makeMonthFormat(const QLocale& locale, const QCalendar& system)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale icuLocale = icu::Locale::forLanguageTag(locale.bcp47Name().toLatin1().constData(), status);
    if (U_FAILURE(status))
        return nullptr;
    icuLocale.setKeywordValue("calendar", icuCalendarKeyword(system), status);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status) || !generator)
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"yMMMM"), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
    if (U_FAILURE(status))
        return nullptr;
    if (system.name() == QLatin1String("Julian")) {
        auto julian = std::make_unique<icu::GregorianCalendar>(icuLocale, status);
        julian->setGregorianChange(DBL_MAX, status);
        if (U_SUCCESS(status))
            format->adoptCalendar(julian.release());
    }
    format->setTimeZone(*icu::TimeZone::getGMT());
    return format;
}

QString monthTitle(const QDate& day, const QCalendar& system)
{
    // Building a formatter costs far more than using one; History pages ask
    // for a title per row.
    struct Cache {
        QString key;
        std::unique_ptr<icu::DateFormat> format;
    };
    thread_local Cache cache;
    const QLocale locale;
    const QString key = locale.bcp47Name() + QLatin1Char('|') + system.name();
    if (cache.key != key || !cache.format) {
        cache.format = makeMonthFormat(locale, system);
        cache.key = key;
    }
    if (!cache.format)
        return locale.toString(day, u"MMMM yyyy", system);
    const UDate when = double(QDateTime(day, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString text;
    cache.format->format(when, text);
    return fromIcu(text);
}

} // namespace

QString title(const QDateTime& date, const QDateTime& now, const Calendar& calendar)
{
    const QDate day = date.toTimeZone(calendar.zone).date();
    const QDate today = now.toTimeZone(calendar.zone).date();
    if (day == today)
        return QStringLiteral("Today");
    const QDateTime dayBefore = calendar.addDays(now, -1);
    if (dayBefore.isValid() && day == dayBefore.toTimeZone(calendar.zone).date())
        return QStringLiteral("Yesterday");

    const int weekday = calendar.components(now).weekday;
    const int intoWeek = (weekday - calendar.firstWeekday + 7) % 7;
    const QDate weekStart = today.addDays(-intoWeek);
    if (day >= weekStart && day < weekStart.addDays(7) && date < now)
        return QStringLiteral("Earlier This Week");

    return monthTitle(day, calendar.system);
}

bool isRecent(const QString& title)
{
    return title == QLatin1String("Today") || title == QLatin1String("Yesterday");
}

} // namespace Engine::HistoryDay
