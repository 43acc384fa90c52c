// The stored form of a folder's handled-file set: a header and 8 little-endian
// bytes per file number; the headerless form and the older JSON array are
// still read.

#include "app/store/HandledSet.h"
#include "app/store/Models.h"

#include <QtEndian>

#include <limits>

namespace Store {

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A JSON array of unsigned 64-bit integers, read exactly (a general JSON
// reader keeps numbers as doubles and would round large file numbers).
std::optional<QSet<quint64>> readJsonArray(const QByteArray& data)
{
    const char* p = data.constData();
    const char* end = p + data.size();
    auto skipSpace = [&] {
        while (p < end && isJsonSpace(*p))
            ++p;
    };
    skipSpace();
    if (p == end || *p != '[')
        return std::nullopt;
    ++p;
    skipSpace();
    QSet<quint64> numbers;
    if (p < end && *p == ']') {
        ++p;
    } else {
        while (true) {
            skipSpace();
            if (p == end || *p < '0' || *p > '9')
                return std::nullopt;
            // JSON allows no leading zero before further digits.
            if (*p == '0' && p + 1 < end && p[1] >= '0' && p[1] <= '9')
                return std::nullopt;
            quint64 value = 0;
            while (p < end && *p >= '0' && *p <= '9') {
                const quint64 digit = quint64(*p - '0');
                if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
                    return std::nullopt;
                value = value * 10 + digit;
                ++p;
            }
            numbers.insert(value);
            skipSpace();
            if (p == end)
                return std::nullopt;
            if (*p == ']') {
                ++p;
                break;
            }
            if (*p != ',')
                return std::nullopt;
            ++p;
        }
    }
    skipSpace();
    if (p != end)
        return std::nullopt;
    return numbers;
}

// The header's second word for numbers made with the volume's identity.
constexpr quint64 kByVolume = 2;
constexpr qsizetype kHeaderSize = 16;

bool hasHeader(const QByteArray& data)
{
    return data.size() >= kHeaderSize && qFromLittleEndian<quint64>(data.constData()) == 0;
}

} // namespace

QByteArray WatchedFolder::handledDataFrom(const QSet<quint64>& numbers, FileNumbering numbering)
{
    return handledDataWithout(numbers, numbering, {});
}

QByteArray handledDataWithout(const QSet<quint64>& numbers, WatchedFolder::FileNumbering numbering,
                              const QSet<quint64>& leftOut)
{
    QByteArray data;
    if (numbers.isEmpty())
        return QByteArray("", 0);
    data.reserve(kHeaderSize + numbers.size() * 8);
    char bytes[8];
    if (numbering == WatchedFolder::FileNumbering::byVolume) {
        qToLittleEndian(quint64(0), bytes);
        data.append(bytes, 8);
        qToLittleEndian(kByVolume, bytes);
        data.append(bytes, 8);
    }
    const qsizetype header = data.size();
    for (quint64 number : numbers) {
        if (leftOut.contains(number))
            continue;
        qToLittleEndian(number, bytes);
        data.append(bytes, 8);
    }
    if (data.size() == header)
        return QByteArray("", 0);
    return data;
}

QSet<quint64> WatchedFolder::handledSetFrom(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    if (data.front() == '[') {
        if (auto numbers = readJsonArray(data))
            return *numbers;
    }
    QSet<quint64> numbers;
    numbers.reserve(data.size() / 8);
    for (qsizetype offset = hasHeader(data) ? kHeaderSize : 0; offset + 8 <= data.size(); offset += 8)
        numbers.insert(qFromLittleEndian<quint64>(data.constData() + offset));
    return numbers;
}

WatchedFolder::FileNumbering WatchedFolder::handledNumbering(const QByteArray& data)
{
    // An empty set has nothing to read again. A header with another
    // numbering comes from a later version, whose numbers this one cannot
    // remake; they are taken as they are.
    if (data.isEmpty() || hasHeader(data))
        return FileNumbering::byVolume;
    return FileNumbering::byDevice;
}

} // namespace Store
