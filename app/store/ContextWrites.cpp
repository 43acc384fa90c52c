/*
 * Carries changes to records into the SQL database, inside one transaction that the first write
 * opens and later writes join. Outside a batch a field change is written at once; inside one the
 * record is only noted for later. A failed insert, update or delete marks the context out of sync,
 * and ensureTransaction() then refuses further writes. ready() is the way back: it runs resync(),
 * which rolls back and writes all pending deletions, inserts and updates again from memory.
 */
#include "app/store/Context.h"

#include "app/store/ContextParts.h"
#include "app/store/Models.h"
#include "app/store/Schema.h"
#include "app/store/Writer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <array>

namespace Store {

using namespace ContextParts;

void Context::fieldWritten(Record* record, int column)
{
    // A deleted record takes no more writes: its row is gone or about to go, and an entry in
    // m_updated would outlive it.
    if (record->m_deleted)
        return;
    // A record still waiting for its insert stays out of m_updated, because resync() replays it
    // through writeInsert(), which reads every column as it stands then.
    if (!record->m_insertPending)
        m_updated.insert(record);
    trackOpen(record, column);
    if (m_batchDepth > 0) {
        // A record the batch inserts carries its values in the insert.
        if (!record->m_batchInsert && !record->m_batchUpdate) {
            // The flag keeps the list free of duplicates: three setters called on one record in a
            // batch append it once.
            record->m_batchUpdate = true;
            m_batchUpdated.append(record);
        }
        m_batchTouched[int(record->model())] = true;
        return;
    }
    // The result can be dropped, since a failure leaves m_outOfSync set and the new value stays in
    // the record for resync() to write.
    writeUpdate(record, column);
    Q_EMIT recordsChanged(record->model());
}

// Write-through

bool Context::ensureTransaction()
{
    settleWriter();
    // Going on here would add statements to a transaction that lacks an earlier one, so nothing is
    // written until resync() has cleared the flag.
    if (m_outOfSync)
        return false;
    if (m_inTransaction)
        return true;
    // IMMEDIATE takes the write lock now, so no later write of this
    // transaction can find the file locked by another connection.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        // Later writes then fail at once instead of each trying the BEGIN again.
        m_outOfSync = true;
        return false;
    }
    m_inTransaction = true;
    return true;
}

// Placeholder 0 takes the row id and column i takes placeholder i + 1, so columnList() has to name
// the id first. A table of two columns ends in VALUES (?, ?, ?).
bool Context::writeInsert(Record* record)
{
    if (!ensureTransaction())
        return false;
    const auto& info = Schema::info(record->model());
    QString sql = QStringLiteral("INSERT INTO ") + quoted(info.table) + QStringLiteral(" (") + columnList(info)
        + QStringLiteral(") VALUES (?");
    for (std::size_t i = 0; i < info.columns.size(); ++i)
        sql += QStringLiteral(", ?");
    sql += QLatin1Char(')');
    QSqlQuery& query = cached(sql);
    query.bindValue(0, record->m_row);
    for (std::size_t i = 0; i < info.columns.size(); ++i)
        query.bindValue(int(i) + 1, record->sqlValue(int(i)));
    if (!query.exec()) {
        qWarning("Store: insert failed: %s", qPrintable(query.lastError().text()));
        m_outOfSync = true;
        return false;
    }
    return true;
}

// The column number picks both the name from the schema and the value from sqlValue(), so the two
// must count columns in the same order.
bool Context::writeUpdate(Record* record, int column)
{
    if (!ensureTransaction())
        return false;
    const auto& info = Schema::info(record->model());
    QSqlQuery& query = cached(QStringLiteral("UPDATE ") + quoted(info.table) + QStringLiteral(" SET ")
        + quoted(info.columns[column].name) + QStringLiteral(" = ? WHERE \"id\" = ?"));
    query.bindValue(0, record->sqlValue(column));
    query.bindValue(1, record->m_row);
    if (!query.exec()) {
        qWarning("Store: update failed: %s", qPrintable(query.lastError().text()));
        m_outOfSync = true;
        return false;
    }
    return true;
}

// The four texts are built once, on the first call, and indexed by Model, whose values therefore
// have to run from 0 to 3; a fifth model needs both the array and the loop enlarged.
QString Context::fullUpdateSql(Model model)
{
    static const std::array<QString, 4> texts = [] {
        std::array<QString, 4> made;
        for (int m = 0; m < 4; ++m) {
            const auto& info = Schema::info(Model(m));
            QString sql = QStringLiteral("UPDATE ") + quoted(info.table) + QStringLiteral(" SET ");
            for (std::size_t i = 0; i < info.columns.size(); ++i)
                sql += (i == 0 ? QString() : QStringLiteral(", ")) + quoted(info.columns[i].name)
                    + QStringLiteral(" = ?");
            sql += QStringLiteral(" WHERE \"id\" = ?");
            made[std::size_t(m)] = sql;
        }
        return made;
    }();
    return texts[std::size_t(model)];
}

// Opens no transaction and does not mark the context out of sync on failure; the caller does both,
// as resync() does. With 8 columns the values take placeholders 0 to 7 and the id takes 8.
bool Context::writeFullUpdate(Record* record)
{
    const auto& info = Schema::info(record->model());
    QSqlQuery& query = cached(fullUpdateSql(record->model()));
    for (std::size_t i = 0; i < info.columns.size(); ++i)
        query.bindValue(int(i), record->sqlValue(int(i)));
    query.bindValue(int(info.columns.size()), record->m_row);
    return query.exec();
}

// Takes a model and a row instead of a record, so that resync() can repeat a deletion from its
// Deletion entry alone. Deleting a row that is not there counts as success.
bool Context::writeDelete(Model model, qint64 row)
{
    if (!ensureTransaction())
        return false;
    QSqlQuery& query = cached(QStringLiteral("DELETE FROM ") + quoted(Schema::info(model).table)
        + QStringLiteral(" WHERE \"id\" = ?"));
    query.bindValue(0, row);
    if (!query.exec()) {
        qWarning("Store: delete failed: %s", qPrintable(query.lastError().text()));
        m_outOfSync = true;
        return false;
    }
    return true;
}

bool Context::ready()
{
    // A fetch sees every change, also those an open batch holds back.
    flushBatch();
    settleWriter();
    if (!m_outOfSync || resync())
        return true;
    // A store opened for reading only takes no change until it is opened
    // again: what it holds is read as it stands, beside the records' own
    // unsaved values, rather than nothing at all.
    return isReadOnly();
}

bool Context::resync()
{
    settleWriter();
    // The result is ignored because there may be no transaction to roll back, for instance when
    // the BEGIN itself failed. Both flags are cleared next, as ensureTransaction() would otherwise
    // refuse or skip the new BEGIN.
    exec(QStringLiteral("ROLLBACK"));
    m_inTransaction = false;
    m_outOfSync = false;
    if (!hasPending())
        return true;
    if (!ensureTransaction())
        return false;
    // After the first failure ok stays false and the && keeps the remaining statements from
    // running.
    bool ok = true;
    for (const Deletion& deletion : std::as_const(m_deleted))
        ok = ok && writeDelete(deletion.model, deletion.row);
    for (Record* record : std::as_const(m_inserted))
        ok = ok && writeInsert(record);
    for (Record* record : std::as_const(m_updated))
        ok = ok && writeFullUpdate(record);
    // A replay that got only halfway is undone as a whole. The flag is set here too because
    // writeFullUpdate() does not set it, and the next ready() then tries again.
    if (!ok) {
        exec(QStringLiteral("ROLLBACK"));
        m_inTransaction = false;
        m_outOfSync = true;
    }
    return ok;
}

} // namespace Store
