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

void appendNumber(QByteArray& data, quint64 number)
{
    char bytes[8];
    qToLittleEndian(number, bytes);
    data.append(bytes, 8);
}

void appendHeader(QByteArray& data, WatchedFolder::FileNumbering numbering)
{
    if (numbering != WatchedFolder::FileNumbering::byVolume)
        return;
    appendNumber(data, 0);
    appendNumber(data, kByVolume);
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
    appendHeader(data, numbering);
    const qsizetype header = data.size();
    for (quint64 number : numbers) {
        if (leftOut.contains(number))
            continue;
        appendNumber(data, number);
    }
    if (data.size() == header)
        return QByteArray("", 0);
    return data;
}

HandledForm::HandledForm(const QSet<quint64>& numbers, WatchedFolder::FileNumbering numbering,
                         const QSet<quint64>& leftOut)
    : m_data(handledDataWithout(numbers, numbering, leftOut))
    , m_numbering(numbering)
{
    m_at.reserve((m_data.size() - headerSize()) / 8);
    for (qsizetype offset = headerSize(); offset + 8 <= m_data.size(); offset += 8)
        m_at.insert(qFromLittleEndian<quint64>(m_data.constData() + offset), offset);
}

qsizetype HandledForm::headerSize() const
{
    // The empty set is stored without its header.
    return m_numbering == WatchedFolder::FileNumbering::byVolume && !m_data.isEmpty() ? kHeaderSize : 0;
}

void HandledForm::insert(quint64 number)
{
    if (m_at.contains(number))
        return;
    if (m_data.isEmpty())
        appendHeader(m_data, m_numbering);
    m_at.insert(number, m_data.size());
    appendNumber(m_data, number);
}

void HandledForm::shareWith(const QByteArray& same)
{
    if (same == m_data)
        m_data = same;
}

void HandledForm::remove(quint64 number)
{
    const auto it = m_at.constFind(number);
    if (it == m_at.constEnd())
        return;
    const qsizetype offset = *it;
    m_at.erase(it);
    const qsizetype last = m_data.size() - 8;
    if (offset != last) {
        const quint64 moved = qFromLittleEndian<quint64>(m_data.constData() + last);
        qToLittleEndian(moved, m_data.data() + offset);
        m_at[moved] = offset;
    }
    if (m_at.isEmpty())
        m_data = QByteArray("", 0);
    else
        m_data.truncate(last);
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
