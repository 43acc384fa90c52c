#include "app/store/Reader.h"

#include "app/store/OwnConnection.h"
#include "app/store/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace Store::Reader {

namespace {

// Runs the statement on a connection of the calling thread's own and hands
// the executed query to `take`; nothing when it does not run.
void run(const QString& storePath, const QString& sql, const QVariantList& binds,
         const std::function<void(QSqlQuery&)>& take)
{
    // A missing file stays missing: read-only never creates one.
    withOwnConnection(storePath, QStringLiteral("reader"), Access::readOnly, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            return;
        for (qsizetype i = 0; i < binds.size(); ++i)
            query.bindValue(int(i), binds.at(i));
        if (query.exec())
            take(query);
    });
}

std::optional<QList<QStringList>> read(const QString& storePath, Model model, const QStringList& fields,
                                       const Predicate& predicate, Order order, const QString& orderBy, int limit,
                                       bool descending = false)
{
    const Schema::ModelInfo& info = Schema::info(model);
    if (fields.isEmpty() || storePath.isEmpty())
        return std::nullopt;
    QString sql = QStringLiteral("SELECT ");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            sql += QStringLiteral(", ");
        if (fields.at(i) == QLatin1String("id")) {
            sql += QStringLiteral("\"id\"");
            continue;
        }
        const int column = Schema::columnIndex(info, fields.at(i));
        if (column < 0)
            return std::nullopt;
        sql += QLatin1Char('"') + QLatin1String(info.columns[column].name) + QLatin1Char('"');
    }
    sql += QStringLiteral(" FROM \"") + QLatin1String(info.table) + QStringLiteral("\" WHERE ");
    QVariantList binds;
    if (!Schema::whereClause(predicate, info, &sql, &binds))
        return std::nullopt;
    if (!orderBy.isEmpty()) {
        const int column = Schema::columnIndex(info, orderBy);
        if (column < 0)
            return std::nullopt;
        const QString direction = descending ? QStringLiteral(" DESC") : QString();
        sql += QStringLiteral(" ORDER BY \"") + QLatin1String(info.columns[column].name) + QLatin1Char('"') + direction
            + QStringLiteral(", \"id\"") + direction;
    } else if (order == Order::inserted) {
        sql += QStringLiteral(" ORDER BY \"id\"");
    }
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        binds.append(qint64(limit));
    }

    std::optional<QList<QStringList>> found;
    const int width = static_cast<int>(fields.size());
    run(storePath, sql, binds, [&](QSqlQuery& query) {
        QList<QStringList> values;
        while (query.next()) {
            QStringList row;
            row.reserve(width);
            for (int column = 0; column < width; ++column)
                row.append(query.value(column).toString());
            values.append(std::move(row));
        }
        if (query.lastError().type() == QSqlError::NoError)
            found = std::move(values);
    });
    return found;
}

} // namespace

std::optional<QList<QStringList>> rows(const QString& storePath, Model model, const QStringList& fields,
                                       const Predicate& predicate, Order order)
{
    return read(storePath, model, fields, predicate, order, {}, 0);
}

std::optional<QList<QStringList>> firstRows(const QString& storePath, Model model, const QStringList& fields,
                                            const Predicate& predicate, const QString& orderBy, int limit)
{
    return read(storePath, model, fields, predicate, Order::any, orderBy, limit);
}

std::optional<QList<QStringList>> lastRows(const QString& storePath, Model model, const QStringList& fields,
                                           const Predicate& predicate, const QString& orderBy, int limit)
{
    if (orderBy.isEmpty())
        return std::nullopt;
    return read(storePath, model, fields, predicate, Order::any, orderBy, limit, true);
}

std::optional<qint64> count(const QString& storePath, Model model, const Predicate& predicate)
{
    const Schema::ModelInfo& info = Schema::info(model);
    if (storePath.isEmpty())
        return std::nullopt;
    QString sql = QStringLiteral("SELECT count(*) FROM \"") + QLatin1String(info.table) + QStringLiteral("\" WHERE ");
    QVariantList binds;
    if (!Schema::whereClause(predicate, info, &sql, &binds))
        return std::nullopt;
    std::optional<qint64> counted;
    run(storePath, sql, binds, [&](QSqlQuery& query) {
        if (query.next())
            counted = query.value(0).toLongLong();
    });
    return counted;
}

std::optional<QStringList> texts(const QString& storePath, Model model, const QString& field,
                                 const Predicate& predicate)
{
    const std::optional<QList<QStringList>> found = rows(storePath, model, { field }, predicate);
    if (!found)
        return std::nullopt;
    QStringList values;
    values.reserve(found->size());
    for (const QStringList& row : *found)
        values.append(row.first());
    return values;
}

QList<qsizetype> inOrderMade(const QList<QStringList>& rows, qsizetype idColumn)
{
    std::vector<std::pair<qint64, qsizetype>> made;
    made.reserve(std::size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        made.emplace_back(rows.at(i).at(idColumn).toLongLong(), i);
    std::sort(made.begin(), made.end());
    QList<qsizetype> places;
    places.reserve(rows.size());
    for (const auto& [id, i] : made)
        places.append(i);
    return places;
}

} // namespace Store::Reader
