#include "app/store/Context.h"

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
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <array>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Store {

namespace {

QString quoted(const char* name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

QString columnList(const Schema::ModelInfo& model)
{
    QString list = QStringLiteral("\"id\"");
    for (const auto& column : model.columns)
        list += QLatin1String(", ") + quoted(column.name);
    return list;
}

} // namespace

Context::Context(const QString& filePath, const QString& connection, Options options)
    : m_filePath(filePath)
    , m_connection(connection)
    , m_options(options)
{
}

Context::~Context()
{
    // The records go first, while the context they unregister from still stands.
    for (QObject* child : children()) {
        if (auto* record = qobject_cast<Record*>(child))
            record->m_context = nullptr;
        if (auto* folder = qobject_cast<WatchedFolder*>(child))
            folder->m_rules.clear();
        if (auto* rule = qobject_cast<Rule*>(child))
            rule->m_folder = nullptr;
    }
    qDeleteAll(children());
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
    const QString connection = QStringLiteral("tidewren-store-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<Context> context(new Context(filePath, connection, options));
    QString error;
    if (!context->openDatabase(&error) || !context->migrate(&error))
        return Engine::Result<std::unique_ptr<Context>, QString>::failure(error);
    return Engine::Result<std::unique_ptr<Context>, QString>(std::move(context));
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
    for (const char* pragma : { "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON", "PRAGMA wal_autocheckpoint=0" }) {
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

// Records and identity

Record* Context::makeRecord(Model model)
{
    switch (model) {
    case Model::watchedFolder: return new WatchedFolder();
    case Model::rule: return new Rule();
    case Model::moveRecord: return new MoveRecord();
    case Model::tally: return new Tally(Tally::Loading());
    }
    return nullptr;
}

Record* Context::registeredRecord(const PersistentID& id) const
{
    return m_registered[int(id.model)].value(id.row, nullptr);
}

Record* Context::materialize(Model model, const QSqlQuery& query)
{
    const qint64 row = query.value(0).toLongLong();
    if (Record* known = m_registered[int(model)].value(row, nullptr))
        return known;
    Record* record = makeRecord(model);
    const auto& info = Schema::info(model);
    for (std::size_t i = 0; i < info.columns.size(); ++i)
        record->loadValue(int(i), query.value(int(i) + 1));
    record->m_context = this;
    record->m_row = row;
    record->setParent(this);
    m_registered[int(model)].insert(row, record);
    return record;
}

Record* Context::recordFor(const PersistentID& id)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (Record* known = registeredRecord(id))
        return known;
    if (id.row <= 0 || !ready())
        return nullptr;
    const auto& info = Schema::info(id.model);
    QSqlQuery& query = cached(QStringLiteral("SELECT ") + columnList(info) + QStringLiteral(" FROM ")
        + quoted(info.table) + QStringLiteral(" WHERE \"id\" = ?"));
    query.bindValue(0, id.row);
    Record* record = nullptr;
    if (query.exec() && query.next())
        record = materialize(id.model, query);
    query.finish();
    return record;
}

std::optional<QList<qint64>> Context::ruleRowsOf(qint64 folderRow)
{
    if (!ready())
        return std::nullopt;
    QSqlQuery& query = cached(QStringLiteral("SELECT \"id\" FROM \"Rule\" WHERE \"folder\" = ? ORDER BY \"id\""));
    query.bindValue(0, folderRow);
    if (!query.exec())
        return std::nullopt;
    QList<qint64> rows;
    while (query.next())
        rows.append(query.value(0).toLongLong());
    query.finish();
    return rows;
}

// Fetches

std::optional<QList<Record*>> Context::fetchRecords(Model model, const FetchDescriptor& descriptor)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const auto& info = Schema::info(model);
    QString sql = QStringLiteral("SELECT ") + columnList(info) + QStringLiteral(" FROM ") + quoted(info.table)
        + QStringLiteral(" WHERE ");
    QVariantList binds;
    if (!Schema::whereClause(descriptor.predicate, info, &sql, &binds)) {
        qWarning("Store: a fetch names a field that %s does not have", info.table);
        return std::nullopt;
    }
    sql += QStringLiteral(" ORDER BY ");
    for (const SortKey& key : descriptor.sortBy) {
        const int column = Schema::columnIndex(info, key.field);
        if (column < 0) {
            qWarning("Store: a fetch sorts by a field that %s does not have", info.table);
            return std::nullopt;
        }
        sql += quoted(info.columns[column].name) + (key.ascending ? QLatin1String(" ASC, ") : QLatin1String(" DESC, "));
    }
    // Ties go in the direction of the last key, so an index on that key alone
    // (which holds the row id last) serves the whole order.
    const bool ascending = descriptor.sortBy.isEmpty() || descriptor.sortBy.last().ascending;
    sql += ascending ? QStringLiteral("\"id\" ASC") : QStringLiteral("\"id\" DESC");
    if (descriptor.limit > 0 || descriptor.offset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds.append(descriptor.limit > 0 ? qint64(descriptor.limit) : qint64(-1));
        binds.append(qint64(std::max(0, descriptor.offset)));
    }
    if (!ready())
        return std::nullopt;
    QSqlQuery& query = cached(sql);
    for (qsizetype i = 0; i < binds.size(); ++i)
        query.bindValue(int(i), binds.at(i));
    if (!query.exec()) {
        qWarning("Store: fetch failed: %s", qPrintable(query.lastError().text()));
        return std::nullopt;
    }
    QList<Record*> records;
    while (query.next())
        records.append(materialize(model, query));
    query.finish();
    return records;
}

std::optional<qint64> Context::countRecords(Model model, const Predicate& predicate)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const auto& info = Schema::info(model);
    QString sql = QStringLiteral("SELECT count(*) FROM ") + quoted(info.table) + QStringLiteral(" WHERE ");
    QVariantList binds;
    if (!Schema::whereClause(predicate, info, &sql, &binds)) {
        qWarning("Store: a count names a field that %s does not have", info.table);
        return std::nullopt;
    }
    if (!ready())
        return std::nullopt;
    QSqlQuery& query = cached(sql);
    for (qsizetype i = 0; i < binds.size(); ++i)
        query.bindValue(int(i), binds.at(i));
    if (!query.exec() || !query.next()) {
        qWarning("Store: count failed: %s", qPrintable(query.lastError().text()));
        return std::nullopt;
    }
    const qint64 count = query.value(0).toLongLong();
    query.finish();
    return count;
}

// Changes

void Context::insert(Record* record)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!record || record->m_context == this || record->m_deleted)
        return;
    if (record->m_context) {
        qWarning("Store: a record of another store cannot be inserted");
        return;
    }
    // A rule's folder is stored first; storing the folder stores its rules.
    if (auto* rule = qobject_cast<Rule*>(record)) {
        if (WatchedFolder* folder = rule->m_folder; folder && !folder->m_context) {
            insert(folder);
            if (record->m_context == this)
                return;
        }
    }
    insertOne(record);
    if (auto* folder = qobject_cast<WatchedFolder*>(record))
        for (Rule* rule : folder->m_rules)
            insert(rule);
}

void Context::insertOne(Record* record)
{
    const Model model = record->model();
    record->m_context = this;
    record->m_row = m_nextRow[int(model)]++;
    record->setParent(this);
    m_registered[int(model)].insert(record->m_row, record);
    ++m_membership[int(model)];
    record->m_insertPending = true;
    m_inserted.append(record);
    trackOpen(record);
    if (m_batchDepth > 0) {
        record->m_batchInsert = true;
        m_batchInserted.append(record);
        m_batchTouched[int(model)] = true;
        return;
    }
    writeInsert(record);
    Q_EMIT recordsChanged(model);
}

void Context::remove(Record* record)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!record || record->m_context != this || record->m_deleted)
        return;
    flushBatch();
    if (auto* folder = qobject_cast<WatchedFolder*>(record)) {
        // The relationship's delete rule: a folder's rules go with it.
        for (Rule* rule : folder->rules())
            remove(rule);
    }
    if (auto* rule = qobject_cast<Rule*>(record)) {
        if (WatchedFolder* folder = rule->folder())
            folder->m_rules.removeOne(rule);
    }
    const Model model = record->model();
    record->m_deleted = true;
    trackOpen(record);
    m_registered[int(model)].remove(record->m_row);
    ++m_membership[int(model)];
    std::optional<SavedChanges::MoveFacts> before;
    if (model == Model::moveRecord) {
        // Described as the last commit left it: what the views were told.
        before = m_factsBefore.contains(record->m_row) ? m_factsBefore.take(record->m_row)
                                                      : factsOf(*static_cast<MoveRecord*>(record));
    }
    if (record->m_insertPending) {
        record->m_insertPending = false;
        m_inserted.removeOne(record);
    } else {
        m_updated.remove(record);
        m_deleted.append(Deletion { model, record->m_row, before });
    }
    writeDelete(model, record->m_row);
    Q_EMIT recordsChanged(model);
}

void Context::removeMoveRows(const QList<std::pair<qint64, SavedChanges::MoveFacts>>& rows)
{
    Q_ASSERT(thread() == QThread::currentThread());
    flushBatch();
    // Rows deleted already and not yet committed are not deleted twice.
    QSet<qint64> gone;
    const auto noteGone = [&gone](const QList<Deletion>& deletions) {
        for (const Deletion& deletion : deletions)
            if (deletion.model == Model::moveRecord)
                gone.insert(deletion.row);
    };
    noteGone(m_deleted);
    for (const Commit& commit : std::as_const(m_commits))
        noteGone(commit.deleted);
    QVariantList unloaded;
    for (const auto& [row, facts] : rows) {
        if (Record* record = registeredRecord({ Model::moveRecord, row })) {
            remove(record);
            continue;
        }
        if (gone.contains(row))
            continue;
        gone.insert(row);
        m_deleted.append(Deletion { Model::moveRecord, row, facts });
        if (m_openState == OpenRows::reading)
            m_openSince.insert(row, OpenState {});
        else if (m_openState == OpenRows::known)
            setOpen(row, OpenState {});
        unloaded.append(row);
    }
    if (unloaded.isEmpty())
        return;
    ++m_membership[int(Model::moveRecord)];
    // Handed to the writer without waiting for it: a write that fails leaves
    // the connection out of step, and the next use writes every pending
    // delete again.
    if (!m_outOfSync) {
        constexpr qsizetype kRowsPerStatement = 250;
        QList<Writer::Statement> statements;
        for (qsizetype start = 0; start < unloaded.size(); start += kRowsPerStatement) {
            const QVariantList some = unloaded.mid(start, kRowsPerStatement);
            QString sql = QStringLiteral("DELETE FROM \"MoveRecord\" WHERE \"id\" IN (?");
            for (qsizetype i = 1; i < some.size(); ++i)
                sql += QStringLiteral(", ?");
            sql += QLatin1Char(')');
            statements.append(Writer::Statement { sql, { some } });
        }
        if (m_writer) {
            Writer::Job job;
            job.begins = !m_inTransaction;
            m_inTransaction = true;
            job.statements = statements;
            m_writer->post(std::move(job));
        } else {
            bool ok = ensureTransaction();
            for (const Writer::Statement& statement : std::as_const(statements)) {
                if (!ok)
                    break;
                QSqlQuery& query = cached(statement.sql);
                const QVariantList& values = statement.runs.constFirst();
                for (qsizetype i = 0; i < values.size(); ++i)
                    query.bindValue(int(i), values.at(i));
                ok = query.exec();
            }
            if (!ok)
                m_outOfSync = true;
        }
    }
    Q_EMIT recordsChanged(Model::moveRecord);
}

void Context::forget(Record* record)
{
    // Called while the record is destroyed: its model is known only from the map.
    for (int m = 0; m < 4; ++m) {
        if (m_registered[m].value(record->m_row) == record) {
            m_registered[m].remove(record->m_row);
            ++m_membership[m];
            // Its unsaved changes go with it, and may have been written into
            // the open transaction already: the open rows are read afresh.
            if (Model(m) == Model::moveRecord && (record->m_insertPending || m_updated.contains(record)))
                dropOpenRows();
            if (Model(m) == Model::moveRecord)
                m_factsBefore.remove(record->m_row);
        }
    }
    if (record->m_insertPending)
        m_inserted.removeOne(record);
    m_updated.remove(record);
    if (record->m_batchInsert)
        m_batchInserted.removeOne(record);
    if (record->m_batchUpdate)
        m_batchUpdated.removeOne(record);
    for (Commit& commit : m_commits) {
        commit.inserted.removeOne(record);
        commit.updated.removeOne(record);
    }
}

bool Context::hasChanges() const
{
    return hasPending() || !m_commits.isEmpty();
}

bool Context::hasPending() const
{
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

void Context::fieldWritten(Record* record, int column)
{
    if (record->m_deleted)
        return;
    if (!record->m_insertPending)
        m_updated.insert(record);
    trackOpen(record, column);
    if (m_batchDepth > 0) {
        // A record the batch inserts carries its values in the insert.
        if (!record->m_batchInsert && !record->m_batchUpdate) {
            record->m_batchUpdate = true;
            m_batchUpdated.append(record);
        }
        m_batchTouched[int(record->model())] = true;
        return;
    }
    writeUpdate(record, column);
    Q_EMIT recordsChanged(record->model());
}

Context::Batch::Batch(Context& context)
    : m_context(context)
{
    Q_ASSERT(context.thread() == QThread::currentThread());
    ++m_context.m_batchDepth;
}

Context::Batch::~Batch()
{
    if (--m_context.m_batchDepth == 0)
        m_context.flushBatch();
}

void Context::flushBatch()
{
    if (m_batchInserted.isEmpty() && m_batchUpdated.isEmpty())
        return;
    const QList<Record*> inserted = std::exchange(m_batchInserted, {});
    const QList<Record*> updated = std::exchange(m_batchUpdated, {});
    for (Record* record : inserted)
        record->m_batchInsert = false;
    for (Record* record : updated)
        record->m_batchUpdate = false;
    // A failed write leaves the connection out of step; the records still
    // hold every change, and the next save writes them all again.
    settleWriter();
    if (!m_outOfSync) {
        if (!m_writer) {
            bool ok = ensureTransaction();
            for (Record* record : inserted)
                ok = ok && writeInsert(record);
            for (Record* record : updated)
                ok = ok && writeFullUpdate(record);
            if (!ok)
                m_outOfSync = true;
        } else {
            // The values are taken now; the writer binds and runs them.
            Writer::Job job;
            job.begins = !m_inTransaction;
            m_inTransaction = true;
            for (int m = 0; m < 4; ++m)
                job.statements.append(insertStatements(Model(m), inserted));
            for (Record* record : updated) {
                Writer::Statement update { fullUpdateSql(record->model()), {} };
                QVariantList values;
                const auto& info = Schema::info(record->model());
                values.reserve(qsizetype(info.columns.size()) + 1);
                for (std::size_t i = 0; i < info.columns.size(); ++i)
                    values.append(record->sqlValue(int(i)));
                values.append(record->m_row);
                update.runs.append(values);
                job.statements.append(update);
            }
            m_writer->post(std::move(job));
        }
    }
    for (int m = 0; m < 4; ++m) {
        if (!std::exchange(m_batchTouched[m], false))
            continue;
        Q_EMIT recordsChanged(Model(m));
    }
}

QList<Writer::Statement> Context::insertStatements(Model model, const QList<Record*>& records)
{
    // Up to this many rows to a statement: far fewer statements to run, and
    // few enough that a statement stays short to prepare and cache.
    constexpr qsizetype kRowsPerStatement = 16;
    QList<Record*> rows;
    for (Record* record : records)
        if (record->model() == model)
            rows.append(record);
    QList<Writer::Statement> statements;
    if (rows.isEmpty())
        return statements;
    const auto& info = Schema::info(model);
    for (qsizetype start = 0; start < rows.size();) {
        const qsizetype count = std::min(rows.size() - start, kRowsPerStatement);
        QString& sql = m_insertSql[int(model) * (kRowsPerStatement + 1) + int(count)];
        if (sql.isEmpty()) {
            QString tuple = QStringLiteral("(?");
            for (std::size_t i = 0; i < info.columns.size(); ++i)
                tuple += QStringLiteral(", ?");
            tuple += QLatin1Char(')');
            sql = QStringLiteral("INSERT INTO ") + quoted(info.table) + QStringLiteral(" (") + columnList(info)
                + QStringLiteral(") VALUES ") + tuple;
            for (qsizetype i = 1; i < count; ++i)
                sql += QStringLiteral(", ") + tuple;
        }
        QVariantList values;
        values.reserve(count * (qsizetype(info.columns.size()) + 1));
        for (qsizetype r = start; r < start + count; ++r) {
            const Record* record = rows.at(r);
            values.append(record->m_row);
            for (std::size_t i = 0; i < info.columns.size(); ++i)
                values.append(record->sqlValue(int(i)));
        }
        // Runs of the same statement in a row share its text.
        if (!statements.isEmpty() && statements.last().sql == sql)
            statements.last().runs.append(values);
        else
            statements.append(Writer::Statement { sql, { values } });
        start += count;
    }
    return statements;
}

void Context::settleWriter()
{
    if (m_writer && !m_writer->settle())
        m_outOfSync = true;
    takeEndedCommits();
}

bool Context::save()
{
    Q_ASSERT(thread() == QThread::currentThread());
    flushBatch();
    settleWriter();
    // Commits handed to the writer before this one are told of first.
    announceCommits();
    if (!hasPending()) {
        // Rows inserted and deleted again leave nothing to write.
        if (m_inTransaction && exec(QStringLiteral("COMMIT")))
            m_inTransaction = false;
        return true;
    }
    if ((m_outOfSync || !m_inTransaction) && !resync())
        return false;
    if (!exec(QStringLiteral("COMMIT"))) {
        // The changes stay pending; the next fetch or save writes them again.
        exec(QStringLiteral("ROLLBACK"));
        m_inTransaction = false;
        m_outOfSync = true;
        return false;
    }
    m_inTransaction = false;
    const SavedChanges changes = pendingChanges();
    for (Record* record : std::as_const(m_inserted))
        record->m_insertPending = false;
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_factsBefore.clear();
    checkpointWhenLong();
    Q_EMIT saved(changes);
    return true;
}

quint64 Context::saveInBackground(bool flushLog)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const quint64 number = ++m_lastCommit;
    flushBatch();
    if (!m_writer) {
        const bool saved = save();
        announceLater(number, saved);
        // Without a writer no thread but this one could flush the log.
        if (flushLog && saved)
            QMetaObject::invokeMethod(
                this, [this, number] { Q_EMIT logFlushed(number, false); }, Qt::QueuedConnection);
        return number;
    }
    // After a failed write or commit the pending changes are written again
    // first, here: a commit after it must hold everything the failed one did.
    if ((m_outOfSync || !m_inTransaction) && hasPending() && !resync()) {
        announceLater(number, false);
        return number;
    }
    if (!m_inTransaction && !hasPending() && m_commits.isEmpty() && !flushLog) {
        announceLater(number, true);
        return number;
    }
    Commit commit;
    commit.number = number;
    commit.changes = pendingChanges();
    commit.inserted = std::exchange(m_inserted, {});
    for (Record* record : std::as_const(commit.inserted))
        record->m_insertPending = false;
    commit.updated = QList<Record*>(m_updated.cbegin(), m_updated.cend());
    m_updated.clear();
    commit.deleted = std::exchange(m_deleted, {});
    m_factsBefore.clear();
    commit.result = std::make_shared<std::atomic<int>>(0);

    // Without a transaction the job only keeps the order: its end is told
    // after the commits before it.
    Writer::Job job;
    job.commits = m_inTransaction;
    m_inTransaction = false;
    job.done = [this, result = commit.result](bool ok) {
        result->store(ok ? 1 : 2);
        QMetaObject::invokeMethod(
            this,
            [this] {
                takeEndedCommits();
                announceCommits();
            },
            Qt::QueuedConnection);
    };
    // Told after the commit's own end: queued later from the same thread's
    // work, it comes after the commit's committed().
    if (flushLog)
        job.flushed = [this, number](bool onDisk) {
            QMetaObject::invokeMethod(
                this, [this, number, onDisk] { Q_EMIT logFlushed(number, onDisk); }, Qt::QueuedConnection);
        };
    m_commits.append(std::move(commit));
    m_writer->post(std::move(job));
    return number;
}

void Context::takeEndedCommits()
{
    QList<Record*> restored;
    // A move record's facts before the first failed commit that holds it: a
    // later failed commit started from that one's facts after, never told.
    QHash<qint64, std::optional<SavedChanges::MoveFacts>> factsRestored;
    while (!m_commits.isEmpty()) {
        const int result = m_commits.constFirst().result->load();
        if (result == 0)
            break;
        Commit commit = m_commits.takeFirst();
        if (result == 1) {
            checkpointWhenLong();
            m_ended.append(Ended { commit.number, true, commit.changes });
            continue;
        }
        // The writer skips every job after a failure, so the commits that
        // follow fail too; all their changes are pending again, and the
        // connection is written afresh before its next use.
        for (Record* record : std::as_const(commit.inserted)) {
            if (record->m_deleted)
                continue;
            record->m_insertPending = true;
            m_updated.remove(record);
            restored.append(record);
        }
        for (Record* record : std::as_const(commit.updated))
            if (!record->m_deleted && !record->m_insertPending)
                m_updated.insert(record);
        for (const SavedChanges::Move& move : commit.changes.moves()) {
            if (factsRestored.contains(move.row))
                continue;
            factsRestored.insert(move.row, move.before);
            const Record* record = m_registered[int(Model::moveRecord)].value(move.row, nullptr);
            if (record && !record->m_insertPending && move.before)
                m_factsBefore.insert(move.row, *move.before);
        }
        for (Deletion& deletion : commit.deleted)
            if (deletion.model == Model::moveRecord)
                deletion.before = factsRestored.value(deletion.row);
        m_deleted = commit.deleted + m_deleted;
        m_outOfSync = true;
        m_ended.append(Ended { commit.number, false, {} });
    }
    if (!restored.isEmpty())
        m_inserted = restored + m_inserted;
}

void Context::announceCommits()
{
    const QList<Ended> ended = std::exchange(m_ended, {});
    for (const Ended& commit : ended) {
        if (commit.ok && !commit.changes.isEmpty())
            Q_EMIT saved(commit.changes);
        Q_EMIT committed(commit.number, commit.ok);
    }
}

void Context::announceLater(quint64 number, bool ok)
{
    QMetaObject::invokeMethod(
        this, [this, number, ok] { Q_EMIT committed(number, ok); }, Qt::QueuedConnection);
}

SavedChanges Context::pendingChanges() const
{
    SavedChanges changes;
    changes.reserve(m_inserted.size() + m_updated.size() + m_deleted.size());
    const auto note = [this, &changes](const Record* record, SavedChanges::Kind kind) {
        if (record->model() != Model::moveRecord) {
            changes.add(record->id(), kind);
            return;
        }
        const SavedChanges::MoveFacts now = factsOf(*static_cast<const MoveRecord*>(record));
        std::optional<SavedChanges::MoveFacts> before;
        if (kind == SavedChanges::Kind::changed)
            before = m_factsBefore.value(record->m_row, now);
        changes.addMove({ record->m_row, kind, before, now });
    };
    for (const Record* record : m_inserted)
        note(record, SavedChanges::Kind::inserted);
    for (const Record* record : m_updated)
        note(record, SavedChanges::Kind::changed);
    for (const Deletion& deletion : m_deleted) {
        if (deletion.model == Model::moveRecord)
            changes.addMove({ deletion.row, SavedChanges::Kind::deleted, deletion.before, std::nullopt });
        else
            changes.add({ deletion.model, deletion.row }, SavedChanges::Kind::deleted);
    }
    return changes;
}

SavedChanges::MoveFacts Context::factsOf(const MoveRecord& record)
{
    // In UTC: comparing a moment in local time looks at the zone each time.
    return { record.statusRaw(), record.skipReasonRaw(), record.date().toUTC(), record.ruleName(), record.sourcePath() };
}

void Context::moveFactsWillChange(const MoveRecord& record)
{
    if (record.m_insertPending || record.m_deleted || m_factsBefore.contains(record.m_row))
        return;
    m_factsBefore.insert(record.m_row, factsOf(record));
}

SavedChanges Context::untold() const
{
    // In the order they will be told: ended commits, those under way, then
    // what is pending.
    SavedChanges changes;
    for (const Ended& commit : m_ended)
        if (commit.ok)
            changes.merge(commit.changes);
    for (const Commit& commit : m_commits)
        changes.merge(commit.changes);
    changes.merge(pendingChanges());
    return changes;
}

void Context::checkpointWhenLong()
{
    // SQLite's own limit for its automatic checkpoint: a thousand pages.
    constexpr int kLongLog = 1000;
    if (m_checkpointer.joinable()) {
        if (!m_checkpointDone->load())
            return;
        m_checkpointer.join();
    }
    // The log's file keeps its size after a checkpoint; the frames the last
    // commit left in it tell how long it is now.
    const int frames = m_logFrames->load();
    if (frames >= 0 && frames < kLongLog)
        return;
    struct stat log {};
    if (frames < 0
        && (::stat(QFile::encodeName(m_filePath + QStringLiteral("-wal")).constData(), &log) != 0
            || log.st_size < qint64(kLongLog) * 4096))
        return;
    m_checkpointDone->store(false);
    // A connection of its own, made, used and dropped on that thread; a
    // passive checkpoint never blocks this connection's writes.
    m_checkpointer = std::thread([path = m_filePath, done = m_checkpointDone] {
        withOwnConnection(path, QStringLiteral("checkpoint"), Access::readWrite, [](QSqlDatabase& db) {
            QSqlQuery query(db);
            (void)query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        });
        done->store(true);
    });
}

// Write-through

bool Context::ensureTransaction()
{
    settleWriter();
    if (m_outOfSync)
        return false;
    if (m_inTransaction)
        return true;
    // IMMEDIATE takes the write lock now, so no later write of this
    // transaction can find the file locked by another connection.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        m_outOfSync = true;
        return false;
    }
    m_inTransaction = true;
    return true;
}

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

bool Context::writeFullUpdate(Record* record)
{
    const auto& info = Schema::info(record->model());
    QSqlQuery& query = cached(fullUpdateSql(record->model()));
    for (std::size_t i = 0; i < info.columns.size(); ++i)
        query.bindValue(int(i), record->sqlValue(int(i)));
    query.bindValue(int(info.columns.size()), record->m_row);
    return query.exec();
}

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
    return !m_outOfSync || resync();
}

bool Context::resync()
{
    settleWriter();
    exec(QStringLiteral("ROLLBACK"));
    m_inTransaction = false;
    m_outOfSync = false;
    if (!hasPending())
        return true;
    if (!ensureTransaction())
        return false;
    bool ok = true;
    for (const Deletion& deletion : std::as_const(m_deleted))
        ok = ok && writeDelete(deletion.model, deletion.row);
    for (Record* record : std::as_const(m_inserted))
        ok = ok && writeInsert(record);
    for (Record* record : std::as_const(m_updated))
        ok = ok && writeFullUpdate(record);
    if (!ok) {
        exec(QStringLiteral("ROLLBACK"));
        m_inTransaction = false;
        m_outOfSync = true;
    }
    return ok;
}

} // namespace Store
