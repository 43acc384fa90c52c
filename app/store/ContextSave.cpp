#include "app/store/Context.h"

#include "app/store/ContextParts.h"
#include "app/store/Models.h"
#include "app/store/OwnConnection.h"
#include "app/store/Schema.h"
#include "app/store/Writer.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <array>

#include <sqlite3.h>

#include <sys/stat.h>

namespace Store {

using namespace ContextParts;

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
    ++m_commitsBegun;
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
    ++m_commitsBegun;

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

namespace {

// SQLite's own limit for its automatic checkpoint: a thousand pages.
constexpr int kLongLog = 1000;

} // namespace

void Context::checkpointWhenLong()
{
    // The log's file keeps its size after a checkpoint; the frames the last
    // commit left in it tell how long it is now.
    const int frames = m_logFrames->load();
    if (frames >= 0 && frames < kLongLog)
        return;
    if (frames < 0 && !logIsLong())
        return;
    startCheckpoint("PRAGMA wal_checkpoint(PASSIVE)");
}

void Context::letGoOfStatements()
{
    settleWriter();
    m_statements.clear();
    if (m_writer)
        m_writer->finalizeStatements();
    if (m_handle)
        sqlite3_db_release_memory(m_handle);
}

bool Context::shrinkLog()
{
    if (!logIsLong())
        return false;
    return startCheckpoint("PRAGMA wal_checkpoint(TRUNCATE)");
}

bool Context::logIsLong() const
{
    struct stat log {};
    return ::stat(QFile::encodeName(m_filePath + QStringLiteral("-wal")).constData(), &log) == 0
        && log.st_size >= qint64(kLongLog) * 4096;
}

bool Context::startCheckpoint(const char* pragma)
{
    if (m_checkpointer.joinable()) {
        if (!m_checkpointDone->load())
            return false;
        m_checkpointer.join();
    }
    m_checkpointDone->store(false);
    // A connection of its own, made, used and dropped on that thread. A
    // passive checkpoint never blocks this connection's writes; one that
    // cuts the log holds them off only while it copies, and waits for no
    // reader or writer to finish: it asks once.
    m_checkpointer = std::thread([path = m_filePath, done = m_checkpointDone, sql = QString::fromLatin1(pragma)] {
        withOwnConnection(path, QStringLiteral("checkpoint"), Access::readWrite, [&sql](QSqlDatabase& db) {
            QSqlQuery query(db);
            (void)query.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
            (void)query.exec(sql);
        });
        done->store(true);
    });
    return true;
}

} // namespace Store
