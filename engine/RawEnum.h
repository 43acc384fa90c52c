#pragma once

// Enumerations stored and shown by their raw text. Each enumeration keeps its
// table of cases and raw texts beside its declaration by specialising
// `RawTable`:
//
//   enum class FileKind { pdf, image };
//   template <> struct RawTable<FileKind> {
//       static constexpr std::array<RawCase<FileKind>, 2> cases { { { FileKind::pdf, "pdf" }, … } };
//   };
//
// The order of the table is the order of allCases(). Reading is exact (same
// letters, same case); a text outside the table gives no value.

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace Engine {

template <typename E>
struct RawCase {
    E value;
    const char* raw;
};

template <typename E>
struct RawTable;

template <typename E>
QString rawValue(E value)
{
    for (const auto& c : RawTable<E>::cases)
        if (c.value == value)
            return QString::fromLatin1(c.raw);
    return {};
}

template <typename E>
std::optional<E> fromRaw(const QString& raw)
{
    for (const auto& c : RawTable<E>::cases)
        if (raw == QLatin1String(c.raw))
            return c.value;
    return std::nullopt;
}

template <typename E>
QList<E> allCases()
{
    QList<E> list;
    for (const auto& c : RawTable<E>::cases)
        list.append(c.value);
    return list;
}

} // namespace Engine
