#include "app/store/Context.h"

#include "app/store/ContextParts.h"
#include "app/store/Models.h"
#include "app/store/OwnConnection.h"
#include "app/store/Schema.h"
#include "app/store/Writer.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Store {

using namespace ContextParts;

Context::Context(const QString& filePath, const QString& connection, Options options)
    : m_filePath(filePath)
    , m_connection(connection)
    , m_options(options)
{
}

Context::~Context()
{
    // The records go first, while the context they unregister from still stands.
    const QSet<Record*> owned = std::exchange(m_owned, {});
    for (Record* record : owned) {
        record->m_context = nullptr;
        if (auto* folder = qobject_cast<WatchedFolder*>(record))
            folder->m_rules.clear();
        if (auto* rule = qobject_cast<Rule*>(record))
            rule->m_folder = nullptr;
    }
    qDeleteAll(owned);
    // The writer's last statements run and are finalized before the
    // connection closes.
    m_writer.reset();
    m_statements.clear();
    if (m_checkpointer.joinable())
        m_checkpointer.join();
    {
        QSqlDatabase db = database();
        if (db.isOpen()) {
            if (m_inTransaction)
                exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connection);
}

int Context::schemaVersion()
{
    return Schema::latestVersion();
}

bool Context::isWhole(const QString& filePath)
{
    // Immutable: nothing is written, not even the log's index, so that the
    // look works where the disk is full or read-only. The log is passed by;
    // the database file alone is whole or not.
    QUrl uri = QUrl::fromLocalFile(filePath);
    uri.setQuery(QStringLiteral("immutable=1"));
    sqlite3* db = nullptr;
    bool whole = false;
    if (sqlite3_open_v2(uri.toString(QUrl::FullyEncoded).toUtf8().constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK
            && sqlite3_step(check) == SQLITE_ROW) {
            const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            whole = answer && qstrcmp(answer, "ok") == 0;
        }
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return whole;
}

Engine::Result<std::unique_ptr<Context>, QString> Context::open(const QString& filePath)
{
    return open(filePath, Options());
}

Engine::Result<std::unique_ptr<Context>, QString> Context::open(const QString& filePath, Options options)
{
    // Before SQLite's first use in the process (else it refuses, harmlessly):
    // no bulk allocation for a new page cache. Every temporary table of a
    // statement (the values of an IN, a sort) has a page cache of its own,
    // and the bulk made each such statement fill tens of fresh pages.
    static const int bulkless = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    (void)bulkless;
    // What undoes one statement stays in memory up to a few megabytes, where
    // SQLite writes it to a temporary file past 64 KB, a call for each page:
    // a statement that inserts several History rows touches the pages of
    // every index, and each group of new records paid for that file.
    static const int statementUndoInMemory = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 4 << 20);
    (void)statementUndoInMemory;
    const QString connection = QStringLiteral("tidewren-store-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<Context> context(new Context(filePath, connection, options));
    QString error;
    if (!context->openDatabase(&error) || !context->migrate(&error))
        return Engine::Result<std::unique_ptr<Context>, QString>::failure(error);
    return Engine::Result<std::unique_ptr<Context>, QString>(std::move(context));
}

bool Context::isReadOnly() const
{
    return m_handle && sqlite3_db_readonly(m_handle, "main") == 1;
}

QSqlDatabase Context::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool Context::openDatabase(QString* error)
{
    const QFileInfo info(m_filePath);
    if (!Platform::FileSystem::makePrivateFolder(info.absolutePath())) {
        *error = QStringLiteral("The folder %1 could not be created.").arg(info.absolutePath());
        return false;
    }
    // Every path the user sorted is in it: the owner's alone. SQLite gives its
    // -wal and -shm files the store's own mode.
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : { "", "-wal", "-shm" })
        Platform::FileSystem::makePrivateFile(m_filePath + QLatin1String(suffix));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_filePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_options.busyTimeoutMs));
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    // The writer runs the statements of batches on this very connection,
    // never at the same time as this thread; SQLite must allow that.
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
        m_handle = connection;
        if (sqlite3_threadsafe() != 0)
            m_writer = std::make_unique<Writer>(connection, m_filePath + QStringLiteral("-wal"));
        // Called after every commit of this connection, on the thread that
        // committed, with the frames now in the log: a checkpoint that
        // copied them all lets the next commit start the log from its
        // beginning, though the file keeps its size.
        sqlite3_wal_hook(
            connection,
            [](void* frames, sqlite3*, const char*, int count) {
                static_cast<std::atomic<int>*>(frames)->store(count);
                return SQLITE_OK;
            },
            m_logFrames.get());
    } else {
        m_logFrames->store(-1);
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    // Checkpoints flush the file to disk: checkpointWhenLong() runs them on a
    // thread of its own instead of in the commit that happens to fill the log.
    // A log started again from its beginning is cut back to a few megabytes
    // of its file: what one long commit made it stays on the disk otherwise.
    for (const char* pragma : { "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON", "PRAGMA wal_autocheckpoint=0",
             "PRAGMA journal_size_limit=4194304" }) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

bool Context::migrate(QString* error)
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    const int version = query.value(0).toInt();
    query.finish();
    if (version > Schema::latestVersion()) {
        *error = QStringLiteral("The store was written by a newer version of Tidewren.");
        return false;
    }
    for (int step = version + 1; step <= Schema::latestVersion(); ++step) {
        bool ok = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
        for (const QString& statement : Schema::migrationStep(step))
            ok = ok && query.exec(statement);
        // The version is one of the program's own numbers; pragmas take no bound values.
        ok = ok && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(step));
        ok = ok && query.exec(QStringLiteral("COMMIT"));
        if (!ok) {
            *error = query.lastError().text();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }

    if (!checkSchema(error))
        return false;

    // Row ids continue after the highest ever used, so none is handed out twice.
    for (int m = 0; m < 4; ++m) {
        const auto& model = Schema::info(Model(m));
        qint64 highest = 0;
        QSqlQuery sequence(db);
        sequence.prepare(QStringLiteral("SELECT \"seq\" FROM sqlite_sequence WHERE \"name\" = ?"));
        sequence.addBindValue(QString::fromLatin1(model.table));
        if (sequence.exec() && sequence.next())
            highest = sequence.value(0).toLongLong();
        QSqlQuery maximum(db);
        if (!maximum.exec(QStringLiteral("SELECT max(\"id\") FROM ") + quoted(model.table)) || !maximum.next()) {
            *error = maximum.lastError().text();
            return false;
        }
        highest = std::max(highest, maximum.value(0).toLongLong());
        m_nextRow[m] = highest + 1;
    }
    return true;
}

bool Context::checkSchema(QString* error)
{
    // A store whose tables lost a column (edited by hand, or by another
    // program) would open and then fail every write: it counts as unreadable.
    QSqlDatabase db = database();
    for (int m = 0; m < 4; ++m) {
        const auto& model = Schema::info(Model(m));
        QSqlQuery query(db);
        // The table name is one of the program's own; pragmas take no bound values.
        if (!query.exec(QStringLiteral("PRAGMA table_info(") + quoted(model.table) + QLatin1Char(')'))) {
            *error = query.lastError().text();
            return false;
        }
        QSet<QString> present;
        while (query.next())
            present.insert(query.value(1).toString());
        QStringList wanted { QStringLiteral("id") };
        for (const Schema::Column& column : model.columns)
            wanted.append(QString::fromLatin1(column.name));
        for (const QString& column : std::as_const(wanted)) {
            if (present.contains(column))
                continue;
            *error = present.isEmpty()
                ? QStringLiteral("The store has no table %1.").arg(QString::fromLatin1(model.table))
                : QStringLiteral("The store's table %1 has no column %2.").arg(QString::fromLatin1(model.table), column);
            return false;
        }
    }
    return true;
}

bool Context::exec(const QString& sql)
{
    settleWriter();
    QSqlQuery query(database());
    return query.exec(sql);
}

QSqlQuery& Context::cached(const QString& sql)
{
    settleWriter();
    auto& slot = m_statements[sql];
    if (!slot) {
        slot = std::make_shared<QSqlQuery>(database());
        slot->setForwardOnly(true);
        if (!slot->prepare(sql))
            qWarning("Store: cannot prepare %s: %s", qPrintable(sql), qPrintable(slot->lastError().text()));
    }
    return *slot;
}

} // namespace Store
