#pragma once

// One test a rule makes of a file (Condition): a field of its facts, a
// comparison and the value the user typed, kept exactly as typed and
// normalised only when tested. Also the partial-download test and the JSON form
// stored with a rule. Pure values and functions; any thread.

#include "engine/Calendar.h"
#include "engine/FileFacts.h"
#include "engine/RawEnum.h"

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace Engine {

struct Condition {
    enum class Field { fileExtension, name, kind, pdfText, source, dateAdded };
    enum class Comparison { equals, contains, isInYear, isThisYear };

    Field field = Field::fileExtension;
    Comparison comparison = Comparison::equals;
    QString value;

    // Whether the condition holds for the file. Never fails: a missing fact or a
    // comparison the field does not allow makes it false.
    bool matches(const FileFacts& facts, const QDateTime& now, const Calendar& calendar) const;
    // The same for a file known only by its name, now, in the user's calendar.
    bool matchesFileName(const QString& fileName) const;

    // One line: "Extension is pdf" when `holds`, "Extension is not pdf" when not.
    QString summary(bool holds) const;
    // The value as a summary shows it: a kind's raw value as its display name.
    QString valueText() const;

    QJsonObject toJson() const;
    // Absent when a member is missing, not a string, or names no case.
    static std::optional<Condition> fromJson(const QJsonValue& json);

    bool operator==(const Condition& other) const = default;
};

template <>
struct RawTable<Condition::Field> {
    static constexpr std::array<RawCase<Condition::Field>, 6> cases { {
        { Condition::Field::fileExtension, "fileExtension" },
        { Condition::Field::name, "name" },
        { Condition::Field::kind, "kind" },
        { Condition::Field::pdfText, "pdfText" },
        { Condition::Field::source, "source" },
        { Condition::Field::dateAdded, "dateAdded" },
    } };
};

template <>
struct RawTable<Condition::Comparison> {
    static constexpr std::array<RawCase<Condition::Comparison>, 4> cases { {
        { Condition::Comparison::equals, "equals" },
        { Condition::Comparison::contains, "contains" },
        { Condition::Comparison::isInYear, "isInYear" },
        { Condition::Comparison::isThisYear, "isThisYear" },
    } };
};

// "Extension", "Name", "Kind", "Contents", "Downloaded from", "Date added".
QString title(Condition::Field field);
// The comparisons a field allows, its default first.
QList<Condition::Comparison> comparisons(Condition::Field field);
// "is", "contains", "is in year", "is this year".
QString title(Condition::Comparison comparison);
// "is not", "does not contain", "is not in year", "is not this year".
QString negatedTitle(Condition::Comparison comparison);
// False only for `isThisYear`, which the editor shows without a value box.
bool takesValue(Condition::Comparison comparison);

size_t qHash(const Condition& condition, size_t seed = 0);

// A stored list of conditions: one JSON array of condition objects.
QByteArray encodeConditions(const QList<Condition>& conditions);
// Any failure (empty or malformed bytes, one bad element) discards the whole
// list: stored rules are never rejected, they read back without conditions.
QList<Condition> decodeConditions(const QByteArray& data);

namespace PartialDownload {

// "crdownload", "download", "part", "opdownload", "tmp".
const QSet<QString>& extensions();
// Whether the name's or path's extension, lower-cased, marks a download still in progress.
bool isPartial(const QString& nameOrPath);

} // namespace PartialDownload

} // namespace Engine
