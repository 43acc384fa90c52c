/*
 * Splits names and paths, trims and compares text, and orders names for listing. Case mapping goes
 * through QString and ignores the locale, while name order comes from an ICU collator for the
 * user's locale. That collator is built once as a prototype, and each thread that orders names
 * works on its own clone. Comparison and sort keys use the same clone, so both give one order;
 * without a collator, comparison falls back to QString and keys are empty.
 */
#include "engine/Text.h"

#include <QLocale>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace Engine::Text {

namespace {

// Every Unicode space separator (no-break, thin, ideographic, ...) and the tab:
// a value typed with a no-break space must still match.
bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

icu::UnicodeString toIcu(const QString& s)
{
    // The explicit length keeps an embedded null character from ending the text, and this
    // constructor copies the units, so the result does not depend on s staying alive.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

// A collator is not safe to share between threads; each thread clones its own
// from one prototype built once.
const icu::Collator* prototypeCollator()
{
    static std::once_flag once;
    static std::unique_ptr<icu::Collator> prototype;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray localeName = QLocale().name().toLatin1();
        std::unique_ptr<icu::Collator> collator(
            icu::Collator::createInstance(icu::Locale(localeName.constData()), status));
        if (U_FAILURE(status) || !collator) {
            // ICU calls do nothing when handed a status that already reports failure, so it is
            // cleared before the root collation is tried.
            status = U_ZERO_ERROR;
            collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (collator) {
            status = U_ZERO_ERROR;
            collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
            // Secondary strength ignores case but tells accents apart: "a" equals "A" and differs
            // from "á".
            collator->setStrength(icu::Collator::SECONDARY);
        }
        prototype = std::move(collator);
    });
    return prototype.get();
}

icu::Collator* threadCollator()
{
    // Cloned on the thread's first call; null when no prototype could be built.
    thread_local std::unique_ptr<icu::Collator> collator(
        prototypeCollator() ? prototypeCollator()->clone() : nullptr);
    return collator.get();
}

} // namespace

QString extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Refuses a missing dot (-1), a leading one (0) and a closing one: "notes." has no extension,
    // so stem() keeps it whole.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

QString stem(const QString& name)
{
    const QString ext = extension(name);
    if (ext.isEmpty())
        return name;
    return name.left(name.size() - ext.size() - 1);
}

QString lowerExtension(const QString& name)
{
    return lower(extension(name));
}

QString lastComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    // The root's own name is "/", as the file manager shows it.
    if (p == QLatin1String("/"))
        return p;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path without a slash also gives "/". A closing slash is not removed first: "/a/b/" gives
    // "/a/b".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString trimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString trimmedWhitespace(const QString& text)
{
    return text.trimmed();
}

QString lower(const QString& text)
{
    // QString's mapping is the Unicode default one and ignores the locale.
    return text.toLower();
}

bool equalsIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool containsIgnoringCase(const QString& haystack, const QString& needle)
{
    return haystack.contains(needle, Qt::CaseInsensitive);
}

bool startsWithIgnoringCase(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

bool endsWithIgnoringCase(const QString& text, const QString& suffix)
{
    return text.endsWith(suffix, Qt::CaseInsensitive);
}

int compareNames(const QString& a, const QString& b)
{
    if (icu::Collator* collator = threadCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator->compare(toIcu(a), toIcu(b), status);
        if (U_SUCCESS(status))
            return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }
    // Numbers are not compared by value here, so "File 10" comes before "File 2".
    return a.compare(b, Qt::CaseInsensitive);
}

QByteArray nameKey(const QString& name)
{
    icu::Collator* collator = threadCollator();
    if (!collator)
        return {};
    const icu::UnicodeString text = toIcu(name);
    QByteArray key(64, Qt::Uninitialized);
    int32_t length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    // getSortKey returns the length it needs even when the buffer is too small, so a long key
    // costs a second call.
    if (length > key.size()) {
        key.resize(length);
        length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    // The length counts the key's closing zero, which is left out.
    if (length <= 1 || length > key.size())
        return {};
    // At least one byte remains, so an empty result can only mean that there is no key.
    key.truncate(length - 1);
    return key;
}

bool nameLess(const QString& a, const QString& b)
{
    return compareNames(a, b) < 0;
}

void sortNames(QStringList& names)
{
    std::stable_sort(names.begin(), names.end(), nameLess);
}

std::optional<int> asciiInteger(const QString& text)
{
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

QString numberedName(const QString& name, int number)
{
    const QString ext = extension(name);
    // Only the last extension is set apart: "a.tar.gz" numbered 2 becomes "a.tar 2.gz".
    const QString numbered = stem(name) + QLatin1Char(' ') + QString::number(number);
    return ext.isEmpty() ? numbered : numbered + QLatin1Char('.') + ext;
}

} // namespace Engine::Text
