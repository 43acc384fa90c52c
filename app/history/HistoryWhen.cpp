#include "app/history/HistoryWhen.h"

#include <QRegularExpression>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace Ui::HistoryWhen {

namespace {

// ICU's skeletons: the locale's hour ("j": 12 or 24 hours, with its day
// period where it uses one) and minute; before them the abbreviated
// weekday, the day and the abbreviated month.
constexpr const char16_t* timeSkeleton = u"jmm";
constexpr const char16_t* dateSkeleton = u"EEEdMMMjmm";

// The formatter works on the wall-clock time in GMT: the local zone has been
// applied by the time a date reaches it, as Qt sees the zone.
std::unique_ptr<icu::DateFormat> makeFormat(const QLocale& locale, bool timeOnly)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale = icu::Locale::forLanguageTag(locale.bcp47Name().toLatin1().constData(), status);
    if (U_FAILURE(status))
        return nullptr;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status) || !generator)
        return nullptr;
    const icu::UnicodeString pattern
        = generator->getBestPattern(icu::UnicodeString(timeOnly ? timeSkeleton : dateSkeleton), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->setTimeZone(*icu::TimeZone::getGMT());
    return format;
}

// Without ICU's data for the locale: Qt's short time without seconds, and a
// fixed order before it.
QString fallback(const QDateTime& local, bool timeOnly, const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    const QString time = locale.toString(local.time(), locale.timeFormat(QLocale::ShortFormat).remove(seconds));
    if (timeOnly)
        return time;
    return locale.toString(local.date(), QStringLiteral("ddd d MMM")) + QLatin1Char(' ') + time;
}

} // namespace

QString text(const QDateTime& date, bool timeOnly, const QLocale& locale)
{
    // A formatter costs far more to build than to use, and the table asks
    // for a text per painted row.
    struct Cache {
        QString key;
        std::unique_ptr<icu::DateFormat> format;
    };
    thread_local Cache caches[2];
    Cache& cache = caches[timeOnly ? 1 : 0];
    const QString key = locale.bcp47Name();
    if (cache.key != key) {
        cache.format = makeFormat(locale, timeOnly);
        cache.key = key;
    }
    const QDateTime local = date.toLocalTime();
    if (!cache.format)
        return fallback(local, timeOnly, locale);
    const QDateTime wallClock(local.date(), local.time(), Qt::UTC);
    icu::UnicodeString out;
    cache.format->format(UDate(wallClock.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace Ui::HistoryWhen
