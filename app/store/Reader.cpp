#include "app/store/Reader.h"

#include "app/store/Schema.h"
#include "app/store/Writer.h"

#include <QFile>
#include <QHash>
#include <QLocale>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace Store::Reader {

namespace {

// The calling thread's read-only connection, kept open between reads:
// opening one (the file, its log's shared memory, the schema read and
// parsed) cost several times the small reads a scan makes, and a new file
// is scanned twice. Its prepared statements are kept with it. It goes with
// its thread, or when the thread reads another store file or the file at
// the path is no longer the one it opened.
class KeptConnection {
public:
    KeptConnection() = default;
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
    ~KeptConnection() { close(); }

    // The statement, reset and ready to bind; null when the file cannot be
    // opened (a missing file stays missing: read-only never creates one) or
    // the statement does not prepare.
    sqlite3_stmt* statement(const QString& storePath, const QString& sql)
    {
        struct stat file {};
        if (::stat(QFile::encodeName(storePath).constData(), &file) != 0) {
            close();
            return nullptr;
        }
        if (m_db && (storePath != m_path || file.st_dev != m_device || file.st_ino != m_inode))
            close();
        if (!m_db && !open(storePath, file))
            return nullptr;
        if (sqlite3_stmt* kept = m_statements.value(sql, nullptr)) {
            sqlite3_reset(kept);
            sqlite3_clear_bindings(kept);
            return kept;
        }
        // The statements vary with the number of paths and prefixes they
        // name: a thread that read many kinds starts its collection again.
        constexpr qsizetype kMostStatements = 32;
        if (m_statements.size() >= kMostStatements)
            finalizeStatements();
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &prepared, nullptr) != SQLITE_OK) {
            sqlite3_finalize(prepared);
            return nullptr;
        }
        m_statements.insert(sql, prepared);
        return prepared;
    }

private:
    bool open(const QString& storePath, const struct stat& file)
    {
        // One thread at a time uses it: no lock per call.
        if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &m_db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            return false;
        }
        // A busy file is waited for up to a second, as a connection of its own did.
        sqlite3_busy_timeout(m_db, 1000);
        // Kept on every worker thread that reads: its cache stays small.
        sqlite3_exec(m_db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
        m_path = storePath;
        m_device = file.st_dev;
        m_inode = file.st_ino;
        return true;
    }

    void finalizeStatements()
    {
        for (sqlite3_stmt* statement : std::as_const(m_statements))
            sqlite3_finalize(statement);
        m_statements.clear();
    }

    void close()
    {
        finalizeStatements();
        sqlite3_close(m_db);
        m_db = nullptr;
        m_path.clear();
    }

    sqlite3* m_db = nullptr;
    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QHash<QString, sqlite3_stmt*> m_statements;
};

thread_local KeptConnection t_connection;

// A column as text, the way the store's values read as text.
QString columnText(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return QString::number(sqlite3_column_double(statement, column), 'g', QLocale::FloatingPointShortest);
    case SQLITE_NULL:
        return QString();
    case SQLITE_BLOB:
        return QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    default:
        return QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_text16(statement, column)),
                                  sqlite3_column_bytes16(statement, column) / qsizetype(sizeof(char16_t)));
    }
}

// Runs the statement on the calling thread's kept connection and hands
// `take` each row; false when it does not run to its end.
bool run(const QString& storePath, const QString& sql, const QVariantList& binds,
         const std::function<void(sqlite3_stmt*)>& take)
{
    sqlite3_stmt* statement = t_connection.statement(storePath, sql);
    if (!statement)
        return false;
    bool done = false;
    if (bindValues(statement, binds)) {
        int stepped = SQLITE_ROW;
        while ((stepped = sqlite3_step(statement)) == SQLITE_ROW)
            take(statement);
        done = stepped == SQLITE_DONE;
    }
    // Reset at once: a statement left stepping would hold its read open,
    // and keep the log from being checkpointed past it.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return done;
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

    const int width = static_cast<int>(fields.size());
    QList<QStringList> values;
    const bool done = run(storePath, sql, binds, [&](sqlite3_stmt* statement) {
        QStringList row;
        row.reserve(width);
        for (int column = 0; column < width; ++column)
            row.append(columnText(statement, column));
        values.append(std::move(row));
    });
    if (!done)
        return std::nullopt;
    return values;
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
    const bool done = run(storePath, sql, binds, [&](sqlite3_stmt* statement) {
        if (!counted)
            counted = sqlite3_column_int64(statement, 0);
    });
    return done ? counted : std::nullopt;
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
