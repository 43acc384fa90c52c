#include "app/history/HistoryRows.h"

#include <QFile>
#include <QHash>

#include <sqlite3.h>

#include <array>
#include <cstring>

namespace Ui {

namespace {

// The SQL is constant: nothing from outside ever reaches it.
constexpr const char* rowsQuery = R"(SELECT "id", "fileName", "sourcePath", "destinationPath", "ruleName", "date",
    "statusRaw", "skipReasonRaw", "setID", "isCopy", "isSmartNamed", "note"
    FROM "MoveRecord" ORDER BY "date" DESC, "id" DESC)";

QString text(sqlite3_stmt* statement, int column)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
}

// Rule names, set identifiers and statuses repeat across many records: one
// copy of each keeps 100,000 rows small.
class Shared {
public:
    QString operator()(sqlite3_stmt* statement, int column)
    {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        if (!bytes)
            return {};
        const int size = sqlite3_column_bytes(statement, column);
        // Neighbouring records mostly share them: the last one of the column
        // is checked before the table.
        Last& last = m_last.at(size_t(column));
        if (last.bytes.size() == size && std::memcmp(last.bytes.constData(), bytes, size_t(size)) == 0)
            return last.text;
        // The key only looks at SQLite's buffer; a new entry copies it.
        auto it = m_strings.constFind(QByteArray::fromRawData(bytes, size));
        if (it == m_strings.constEnd())
            it = m_strings.insert(QByteArray(bytes, size), QString::fromUtf8(bytes, size));
        last = { it.key(), *it };
        return *it;
    }

private:
    struct Last {
        QByteArray bytes;
        QString text;
    };
    QHash<QByteArray, QString> m_strings;
    std::array<Last, 12> m_last;
};

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

} // namespace

HistoryRowReader::HistoryRowReader(const QString& storePath)
    : m_storePath(storePath)
{
}

HistoryRowReader::~HistoryRowReader()
{
    sqlite3_close(m_db);
}

std::optional<QList<HistoryRow>> HistoryRowReader::load()
{
    if (!m_db) {
        if (sqlite3_open_v2(QFile::encodeName(m_storePath).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            return std::nullopt;
        }
        sqlite3_busy_timeout(m_db, 2000);
    }
    // One read transaction, so that the count and the rows agree.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::nullopt;
    const auto rows = read();
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    return rows;
}

std::optional<QList<HistoryRow>> HistoryRowReader::read()
{
    Statement count;
    if (sqlite3_prepare_v2(m_db, R"(SELECT count(*) FROM "MoveRecord")", -1, &count.handle, nullptr) != SQLITE_OK
        || sqlite3_step(count.handle) != SQLITE_ROW)
        return std::nullopt;
    QList<HistoryRow> rows;
    rows.reserve(sqlite3_column_int64(count.handle, 0));

    Statement query;
    if (sqlite3_prepare_v2(m_db, rowsQuery, -1, &query.handle, nullptr) != SQLITE_OK)
        return std::nullopt;
    Shared shared;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(query.handle)) == SQLITE_ROW) {
        sqlite3_stmt* statement = query.handle;
        HistoryRow& row = rows.emplace_back();
        row.id = { Store::Model::moveRecord, sqlite3_column_int64(statement, 0) };
        row.fileName = text(statement, 1);
        row.sourcePath = text(statement, 2);
        row.destinationPath = text(statement, 3);
        row.ruleName = shared(statement, 4);
        // In UTC without a zone object: far smaller and quicker to compare.
        row.date = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, 5), Qt::UTC);
        row.status = Store::moveStatusFrom(shared(statement, 6));
        const QString reason = shared(statement, 7);
        row.skipReason = Engine::fromRaw<Engine::SkipReason>(reason);
        row.setID = shared(statement, 8);
        row.isCopy = sqlite3_column_int64(statement, 9) != 0;
        row.isSmartNamed = sqlite3_column_int64(statement, 10) != 0;
        row.note = text(statement, 11);
    }
    if (step != SQLITE_DONE)
        return std::nullopt;
    return rows;
}

} // namespace Ui
