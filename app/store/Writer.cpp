/*
 * Runs queued write jobs on one thread and flushes the log on a second, both started on first use.
 * A posted job is taken from the queue, its statements are prepared or reused, run and perhaps
 * committed, and its callback is told the outcome; a flush request then goes on to the second
 * thread. The first failure makes later jobs be skipped until settle() reports and clears it. The
 * two queues have a mutex each, and neither is held during the slow work.
 */
#include "app/store/Writer.h"

#include "platform/SafeFile.h"

#include <QByteArray>
#include <QtGlobal>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace Store {

bool bindValues(sqlite3_stmt* statement, const QVariantList& values)
{
    // Positional values: SQLite looks names up one by one, so a statement of
    // many rows would cost more per row than one of a few.
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        // SQLite counts positions from 1, so values.at(0) goes to position 1.
        const int at = int(i) + 1;
        int result = SQLITE_OK;
        if (value.isNull()) {
            result = sqlite3_bind_null(statement, at);
        } else if (value.userType() == QMetaType::QString) {
            const QString text = value.toString();
            // The length is in bytes, not characters: three UTF-16 units give 6. SQLITE_TRANSIENT
            // makes SQLite take its own copy, needed because `text` ends with this branch.
            result = sqlite3_bind_text16(statement, at, text.utf16(), int(text.size() * sizeof(QChar)),
                                         SQLITE_TRANSIENT);
        } else if (value.userType() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            result = sqlite3_bind_blob(statement, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else if (value.userType() == QMetaType::Double) {
            result = sqlite3_bind_double(statement, at, value.toDouble());
        } else {
            // Booleans and whole numbers both end here, so true is stored as 1.
            result = sqlite3_bind_int64(statement, at, value.toLongLong());
        }
        if (result != SQLITE_OK)
            return false;
    }
    return true;
}

Writer::Writer(sqlite3* db, QString logPath)
    : m_db(db)
    , m_logPath(std::move(logPath))
{
}

// The writer thread has to end first, because its last jobs may still ask for flushes. Only then
// is the flusher told to stop, and the statements are finalized once no thread of this class can
// use them.
Writer::~Writer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard lock(m_flushMutex);
        m_flushStopping = true;
    }
    m_flushWake.notify_all();
    if (m_flusher.joinable())
        m_flusher.join();
    for (sqlite3_stmt* statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
}

void Writer::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
        // Started with the first job: most contexts never write a batch.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

// Must not be called from a job's `done`: that runs on the writer thread while m_busy is set, so
// the wait would never end. Reading the failure also clears it, and jobs posted afterwards run
// again.
bool Writer::settle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    return !std::exchange(m_failed, false);
}

void Writer::finalizeStatements()
{
    std::lock_guard lock(m_mutex);
    Q_ASSERT(m_queue.empty() && !m_busy);
    for (sqlite3_stmt* statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
}

void Writer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Stopping alone does not end the loop: it returns only with an empty queue, so jobs
        // posted before the destructor still run.
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // Read while the lock is held. A skipped job also ends with ok false, so the failure stays
        // set for the jobs behind it.
        const bool skip = m_failed;
        lock.unlock();
        const bool ok = !skip && perform(job);
        if (job.done)
            job.done(ok);
        if (ok && job.flushed)
            flushLater(std::move(job.flushed));
        // The values go here, off the thread that waits for the writer.
        job = Job();
        // m_busy falls only after the callback has run and the job's values are released, which is
        // why settle() cannot return before either. A failure is recorded under the same lock,
        // before the waiting thread is woken.
        lock.lock();
        m_busy = false;
        if (!ok)
            m_failed = true;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

void Writer::flushLater(std::function<void(bool)> flushed)
{
    {
        std::lock_guard lock(m_flushMutex);
        m_flushes.push_back(std::move(flushed));
        if (!m_flusher.joinable())
            m_flusher = std::thread([this] { runFlushes(); });
    }
    m_flushWake.notify_one();
}

void Writer::runFlushes()
{
    std::unique_lock lock(m_flushMutex);
    for (;;) {
        m_flushWake.wait(lock, [this] { return m_flushStopping || !m_flushes.empty(); });
        if (m_flushes.empty())
            return;
        // One flush holds every commit before it: the requests that came
        // while the last one ran share the next.
        std::vector<std::function<void(bool)>> waiting = std::exchange(m_flushes, {});
        // Unlocked during the flush, so flushLater() can queue more requests without waiting for
        // the disk.
        lock.unlock();
        const int error = Platform::SafeFile::flushFile(m_logPath);
        // A log that is not there holds nothing: every commit is in the store.
        const bool onDisk = error == 0 || error == ENOENT;
        if (!onDisk)
            qWarning("Store: cannot flush the log: %s", std::strerror(error));
        for (const auto& flushed : waiting)
            flushed(onDisk);
        lock.lock();
    }
}

sqlite3_stmt* Writer::prepared(const QString& sql)
{
    // The reference points into the hash, so a successful prepare stores the statement under its
    // SQL text for the next job. A failed one removes the empty entry again.
    sqlite3_stmt*& statement = m_statements[sql];
    if (!statement) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
            qWarning("Store: cannot prepare a write: %s", sqlite3_errmsg(m_db));
            m_statements.remove(sql);
            return nullptr;
        }
    }
    return statement;
}

// Stops at the first failure and issues no ROLLBACK, so a transaction may still be open when
// settle() returns false.
bool Writer::perform(const Job& job)
{
    if (job.begins) {
        // IMMEDIATE takes the write lock now, so no later write of this
        // transaction can find the file locked by another connection.
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            qWarning("Store: cannot begin a write: %s", sqlite3_errmsg(m_db));
            return false;
        }
    }
    for (const Statement& write : job.statements) {
        sqlite3_stmt* statement = prepared(write.sql);
        if (!statement)
            return false;
        for (const QVariantList& values : write.runs) {
            // SQLite refuses to bind to a statement that has been stepped and not reset.
            sqlite3_reset(statement);
            // A value that does not bind counts as a failed step, so the statement never runs with
            // part of its values. Only SQLITE_DONE is success; a statement that returned a row
            // would be treated as failed.
            const int stepped = bindValues(statement, values) ? sqlite3_step(statement) : SQLITE_ERROR;
            sqlite3_clear_bindings(statement);
            sqlite3_reset(statement);
            if (stepped != SQLITE_DONE) {
                qWarning("Store: a write failed: %s", sqlite3_errmsg(m_db));
                return false;
            }
        }
    }
    if (job.commits && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        qWarning("Store: cannot commit: %s", sqlite3_errmsg(m_db));
        return false;
    }
    return true;
}

} // namespace Store
