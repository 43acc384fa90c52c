#include "engine/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace Engine {

namespace {

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

} // namespace

struct IcuRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

IcuRegex::IcuRegex(const QString& pattern, bool caseInsensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        toIcu(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_SUCCESS(status) && compiled)
        m_pattern = std::make_unique<Compiled>(Compiled { std::move(compiled) });
}

IcuRegex::~IcuRegex() = default;
IcuRegex::IcuRegex(IcuRegex&&) noexcept = default;
IcuRegex& IcuRegex::operator=(IcuRegex&&) noexcept = default;

std::optional<IcuRegex::Match> IcuRegex::firstMatch(const QString& text) const
{
    const QList<Match> found = matches(text, true);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<IcuRegex::Match> IcuRegex::allMatches(const QString& text) const
{
    return matches(text, false);
}

QList<IcuRegex::Match> IcuRegex::matches(const QString& text, bool onlyFirst) const
{
    QList<Match> result;
    if (!m_pattern)
        return result;
    // The matcher keeps a reference to its input, which must outlive it.
    const icu::UnicodeString input = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return result;
    const int32_t groupCount = matcher->groupCount();
    while (matcher->find(status) && U_SUCCESS(status)) {
        Match match;
        match.start = matcher->start(status);
        match.end = matcher->end(status);
        for (int32_t g = 0; g <= groupCount; ++g) {
            UErrorCode groupStatus = U_ZERO_ERROR;
            const int32_t start = matcher->start(g, groupStatus);
            if (U_FAILURE(groupStatus) || start < 0) {
                match.groups.append(QString());
                continue;
            }
            match.groups.append(fromIcu(matcher->group(g, groupStatus)));
        }
        if (U_FAILURE(status))
            break;
        result.append(match);
        if (onlyFirst)
            break;
    }
    return result;
}

QString IcuRegex::escaped(const QString& literal)
{
    static const QString metacharacters = QStringLiteral("\\^$.|?*+()[]{}/");
    QString out;
    out.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        if (metacharacters.contains(c))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

} // namespace Engine
