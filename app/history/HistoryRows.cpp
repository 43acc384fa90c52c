#include "app/history/HistoryRows.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimeZone>

#include <atomic>

namespace Ui {

namespace {

std::atomic<int> readerCount { 0 };

} // namespace

HistoryRowReader::HistoryRowReader(const QString& storePath)
    : m_storePath(storePath)
    , m_connection(QStringLiteral("tw-history-rows-%1").arg(++readerCount))
{
}

HistoryRowReader::~HistoryRowReader()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

std::optional<QList<HistoryRow>> HistoryRowReader::load()
{
    QSqlDatabase db = QSqlDatabase::contains(m_connection) ? QSqlDatabase::database(m_connection, false)
                                                             : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isOpen()) {
        db.setDatabaseName(m_storePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open())
            return std::nullopt;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            R"(SELECT "id", "fileName", "sourcePath", "destinationPath", "ruleName", "date", "statusRaw",
                "skipReasonRaw", "setID", "isCopy", "isSmartNamed", "note"
            FROM "MoveRecord" ORDER BY "date" DESC, "id" DESC)")))
        return std::nullopt;
    QList<HistoryRow> rows;
    while (query.next()) {
        HistoryRow row;
        row.id = { Store::Model::moveRecord, query.value(0).toLongLong() };
        row.fileName = query.value(1).toString();
        row.sourcePath = query.value(2).toString();
        row.destinationPath = query.value(3).toString();
        row.ruleName = query.value(4).toString();
        row.date = QDateTime::fromMSecsSinceEpoch(query.value(5).toLongLong(), QTimeZone::utc());
        row.status = Store::moveStatusFrom(query.value(6).toString());
        row.skipReason = Engine::fromRaw<Engine::SkipReason>(query.value(7).toString());
        row.setID = query.value(8).toString();
        row.isCopy = query.value(9).toLongLong() != 0;
        row.isSmartNamed = query.value(10).toLongLong() != 0;
        row.note = query.value(11).toString();
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace Ui
