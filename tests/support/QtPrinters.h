#pragma once

// Readable failures for the Qt values tests compare: GoogleTest prints a
// QString or a QByteArray as a list of its units, and a QHash as its values
// alone. Found by argument-dependent lookup (Qt's types live in the global
// namespace). Every test file is compiled with this header included first,
// so that each printer is the same in all of them.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest-printers.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << "b\"" << bytes.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            *out << ", ";
        PrintTo(list.at(i), out);
    }
    *out << ']';
}

inline void PrintTo(const QDateTime& moment, std::ostream* out)
{
    *out << (moment.isValid() ? moment.toString(Qt::ISODateWithMs).toStdString() : std::string("(invalid date-time)"));
}

inline void PrintTo(const QDate& day, std::ostream* out)
{
    *out << (day.isValid() ? day.toString(Qt::ISODate).toStdString() : std::string("(invalid date)"));
}

inline void PrintTo(const QTime& time, std::ostream* out)
{
    *out << (time.isValid() ? time.toString(Qt::ISODateWithMs).toStdString() : std::string("(invalid time)"));
}

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << '<' << url.toString().toStdString() << '>';
}

inline void PrintTo(const QVariant& value, std::ostream* out)
{
    *out << "QVariant(" << value.typeName() << ", ";
    PrintTo(value.toString(), out);
    *out << ')';
}

namespace TestSupport::Printing {

// Keys and values go through GoogleTest's own printer, which finds the ones
// above.
template<typename Map>
void printMap(const Map& map, std::ostream* out)
{
    *out << '{';
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            *out << ", ";
        first = false;
        *out << ::testing::PrintToString(it.key()) << ": " << ::testing::PrintToString(it.value());
    }
    *out << '}';
}

} // namespace TestSupport::Printing

template<typename K, typename V>
void PrintTo(const QHash<K, V>& hash, std::ostream* out)
{
    TestSupport::Printing::printMap(hash, out);
}

template<typename K, typename V>
void PrintTo(const QMap<K, V>& map, std::ostream* out)
{
    TestSupport::Printing::printMap(map, out);
}
