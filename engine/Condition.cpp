/*
 * Tests a file's facts against one condition, words the condition for display and converts it to
 * and from JSON. A test first asks comparisons() whether the field allows the comparison, then
 * goes through text helpers that compose both sides, so that case and Unicode form do not count.
 * Trimming and lower-casing touch only a copy inside matches; JSON and the hash use the value as
 * typed.
 */
#include "engine/Condition.h"

#include "engine/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace Engine {

namespace {

using Field = Condition::Field;
using Comparison = Condition::Comparison;

// An é stored as one code point and an e followed by a combining accent become the same string
// here.
QString composed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Equality and containment of texts that are already lower-cased where case
// must not count; canonically equivalent texts are the same text.
bool sameText(const QString& a, const QString& b)
{
    return composed(a) == composed(b);
}

bool containsText(const QString& haystack, const QString& needle)
{
    // QString::contains finds an empty needle in every text, so it is refused first. The extension
    // value "." gets this far: it passes the empty check in matches, then loses its dot.
    return !needle.isEmpty() && composed(haystack).contains(composed(needle));
}

bool containsIgnoringCase(const QString& haystack, const QString& needle)
{
    return !needle.isEmpty() && Text::containsIgnoringCase(composed(haystack), composed(needle));
}

// Anything but equals is treated as containment. That holds because matches lets only equals and
// contains through for the two fields that come here.
bool compareText(Comparison comparison, const QString& fact, const QString& value)
{
    if (comparison == Comparison::equals)
        return sameText(fact, value);
    return containsText(fact, value);
}

// A whole decimal number with an optional sign, nothing else, within 64 bits.
std::optional<qint64> wholeNumber(const QString& text)
{
    qsizetype start = 0;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')))
        start = 1;
    // Catches both an empty text (0 == 0) and a lone sign (1 == 1), neither of which has a digit.
    if (start == text.size())
        return std::nullopt;
    // toLongLong skips surrounding whitespace, so the characters are checked beforehand. After
    // this loop it can fail only on overflow, as with 9223372036854775808.
    for (qsizetype i = start; i < text.size(); ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

template <typename E>
std::optional<E> enumFromJson(const QJsonValue& value)
{
    // toString would turn a number or null into an empty string, so other JSON types are refused
    // before the lookup.
    if (!value.isString())
        return std::nullopt;
    return fromRaw<E>(value.toString());
}

} // namespace

bool Condition::matches(const FileFacts& facts, const QDateTime& now, const Calendar& calendar) const
{
    QString normal = Text::lower(Text::trimmed(value));
    // fromJson checks field and comparison separately, so a stored condition can pair kind with
    // contains. Such a pair is refused here, before the switch relies on it.
    if (!comparisons(field).contains(comparison))
        return false;
    // A value of spaces alone is empty after trimming and matches nothing. isThisYear is exempt
    // because it takes no value.
    if (normal.isEmpty() && comparison != Comparison::isThisYear)
        return false;

    switch (field) {
    case Field::fileExtension:
        // ".pdf" means "pdf"; only one dot goes.
        if (normal.startsWith(QLatin1Char('.')))
            normal.remove(0, 1);
        return compareText(comparison, Text::lowerExtension(facts.name), normal);
    case Field::name:
        return compareText(comparison, Text::lower(Text::stem(facts.name)), normal);
    case Field::kind:
        // Two spellings are tried: the kind's raw value and its lower-cased label.
        return normal == rawValue(facts.kind) || normal == Text::lower(label(facts.kind));
    case Field::pdfText:
        return containsIgnoringCase(facts.pdfText, normal);
    case Field::source:
        // One matching source is enough; a file without sources never matches.
        for (const QString& source : facts.sources)
            if (containsIgnoringCase(source, normal))
                return true;
        return false;
    case Field::dateAdded: {
        if (!facts.dateAdded)
            return false;
        // The year is read in the given calendar and zone: 23:30 UTC on 31 December already
        // belongs to the next year one hour further east.
        const int year = calendar.components(*facts.dateAdded).year;
        if (comparison == Comparison::isThisYear)
            return year == calendar.components(now).year;
        // Years are compared as numbers, so "+2024" and "02024" both mean 2024, while "2024a"
        // gives no number and the condition is false.
        const std::optional<qint64> wanted = wholeNumber(normal);
        return wanted && *wanted == year;
    }
    }
    return false;
}

bool Condition::matchesFileName(const QString& fileName) const
{
    // The current time can be passed in UTC because components moves it into the calendar's zone
    // before reading the year.
    return matches(FileFacts::fromName(fileName), QDateTime::currentDateTimeUtc(), Calendar::current());
}

QString Condition::summary(bool holds) const
{
    QString text = title(field) + QLatin1Char(' ') + (holds ? title(comparison) : negatedTitle(comparison));
    // A value may still be stored beside isThisYear; it has no effect on the test, so it is left
    // out of the text.
    if (comparison != Comparison::isThisYear)
        text += QLatin1Char(' ') + valueText();
    return text;
}

QString Condition::valueText() const
{
    // Text that names no kind falls through and is shown as typed.
    if (field == Field::kind)
        if (const std::optional<FileKind> kind = fromRaw<FileKind>(value))
            return label(*kind);
    return value;
}

QJsonObject Condition::toJson() const
{
    return QJsonObject {
        { QStringLiteral("field"), rawValue(field) },
        { QStringLiteral("comparison"), rawValue(comparison) },
        { QStringLiteral("value"), value },
    };
}

std::optional<Condition> Condition::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const std::optional<Field> field = enumFromJson<Field>(object.value(QStringLiteral("field")));
    const std::optional<Comparison> comparison = enumFromJson<Comparison>(object.value(QStringLiteral("comparison")));
    const QJsonValue value = object.value(QStringLiteral("value"));
    if (!field || !comparison || !value.isString())
        return std::nullopt;
    return Condition { *field, *comparison, value.toString() };
}

QString title(Condition::Field field)
{
    switch (field) {
    case Field::fileExtension:
        return QStringLiteral("Extension");
    case Field::name:
        return QStringLiteral("Name");
    case Field::kind:
        return QStringLiteral("Kind");
    case Field::pdfText:
        return QStringLiteral("Contents");
    case Field::source:
        return QStringLiteral("Downloaded from");
    case Field::dateAdded:
        return QStringLiteral("Date added");
    }
    return {};
}

// matches refuses whatever is missing from these lists, so they are a rule as well as a menu. A
// comparison added to a field here also needs handling in the switch of matches.
QList<Condition::Comparison> comparisons(Condition::Field field)
{
    switch (field) {
    case Field::fileExtension:
    case Field::name:
        return { Comparison::equals, Comparison::contains };
    case Field::kind:
        return { Comparison::equals };
    case Field::pdfText:
    case Field::source:
        return { Comparison::contains };
    case Field::dateAdded:
        return { Comparison::isThisYear, Comparison::isInYear };
    }
    return {};
}

QString title(Condition::Comparison comparison)
{
    switch (comparison) {
    case Comparison::equals:
        return QStringLiteral("is");
    case Comparison::contains:
        return QStringLiteral("contains");
    case Comparison::isInYear:
        return QStringLiteral("is in year");
    case Comparison::isThisYear:
        return QStringLiteral("is this year");
    }
    return {};
}

QString negatedTitle(Condition::Comparison comparison)
{
    switch (comparison) {
    case Comparison::equals:
        return QStringLiteral("is not");
    case Comparison::contains:
        return QStringLiteral("does not contain");
    case Comparison::isInYear:
        return QStringLiteral("is not in year");
    case Comparison::isThisYear:
        return QStringLiteral("is not this year");
    }
    return {};
}

bool takesValue(Condition::Comparison comparison)
{
    return comparison != Comparison::isThisYear;
}

size_t qHash(const Condition& condition, size_t seed)
{
    // Covers the same three members as the defaulted operator==, so equal conditions hash alike.
    // The value counts as typed: "PDF" and "pdf" are different conditions, although they match the
    // same files.
    return qHashMulti(seed, rawValue(condition.field), rawValue(condition.comparison), condition.value);
}

QByteArray encodeConditions(const QList<Condition>& conditions)
{
    QJsonArray array;
    for (const Condition& condition : conditions)
        array.append(condition.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// An empty result can mean a failure or a stored "[]"; the caller cannot tell them apart.
QList<Condition> decodeConditions(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<Condition> conditions;
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        const std::optional<Condition> condition = Condition::fromJson(element);
        if (!condition)
            return {};
        conditions.append(*condition);
    }
    return conditions;
}

namespace PartialDownload {

const QSet<QString>& extensions()
{
    // Entries must be lower case and without a dot, since isPartial looks up a lower-cased
    // extension.
    static const QSet<QString> set {
        QStringLiteral("crdownload"),
        QStringLiteral("download"),
        QStringLiteral("part"),
        QStringLiteral("opdownload"),
        QStringLiteral("tmp"),
    };
    return set;
}

bool isPartial(const QString& nameOrPath)
{
    // The folder part goes first, so a folder called music.part does not mark the files inside it.
    return extensions().contains(Text::lowerExtension(Text::lastComponent(nameOrPath)));
}

} // namespace PartialDownload

} // namespace Engine
