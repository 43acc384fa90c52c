#include "app/store/Reader.h"

#include "app/store/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace Store::Reader {

std::optional<QStringList> texts(const QString& storePath, Model model, const QString& field,
                                 const Predicate& predicate)
{
    const Schema::ModelInfo& info = Schema::info(model);
    const int column = Schema::columnIndex(info, field);
    if (column < 0 || storePath.isEmpty())
        return std::nullopt;
    QString sql = QStringLiteral("SELECT \"") + QLatin1String(info.columns[column].name) + QStringLiteral("\" FROM \"")
        + QLatin1String(info.table) + QStringLiteral("\" WHERE ");
    QVariantList binds;
    if (!Schema::whereClause(predicate, info, &sql, &binds))
        return std::nullopt;
    sql += QStringLiteral(" ORDER BY \"id\"");

    std::optional<QStringList> found;
    // A connection is bound to the thread that made it: this one is made,
    // used and dropped here.
    const QString name = QStringLiteral("tidewren-reader-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(storePath);
        // A missing file stays missing: read-only never creates one.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open()) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (query.prepare(sql)) {
                for (qsizetype i = 0; i < binds.size(); ++i)
                    query.bindValue(int(i), binds.at(i));
                if (query.exec()) {
                    QStringList values;
                    while (query.next())
                        values.append(query.value(0).toString());
                    if (query.lastError().type() == QSqlError::NoError)
                        found = std::move(values);
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

} // namespace Store::Reader
