#pragma once

// The store's writer: a thread of the store that runs the statements of a
// batch (its multi-row inserts and full updates, with the BEGIN before them)
// on the store's own connection, so the GUI thread only hands over values.
// Owned by Context, which settles it before using the connection itself:
// one thread at a time uses the connection, and every fetch sees every write.

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Store {

// Binds the values to the statement's positions from the first on, the way
// the store writes them: text as text, bytes as a blob, numbers as numbers,
// a null value as NULL. False when one does not bind.
bool bindValues(sqlite3_stmt* statement, const QVariantList& values);

class Writer {
public:
    struct Statement {
        QString sql;
        // One list of bound values per run of the statement.
        QList<QVariantList> runs;
    };
    struct Job {
        // Opens the write transaction before the statements.
        bool begins = false;
        QList<Statement> statements;
        // Commits the transaction after the statements.
        bool commits = false;
        // Called on the writer's thread once the job has run, or was skipped
        // after an earlier failure, with whether it succeeded; before a
        // settle() that waits for the job returns.
        std::function<void(bool)> done;
        // When set, the store's log is flushed to the disk once the job has
        // run well (the store commits without flushing it, so a power cut
        // may take the last commits with it), and this is told whether that
        // worked: whether everything committed until then is on the disk.
        // The flush runs on a thread of its own, after done and without the
        // connection: settle() does not wait for it, nor do later jobs. Not
        // called for a job that failed.
        std::function<void(bool onDisk)> flushed;
    };

    // `logPath`: the store's log file, which jobs with `flushed` flush.
    Writer(sqlite3* db, QString logPath);
    // Runs what is queued, then stops; its statements are finalized. The
    // flushes asked for are done first.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void post(Job job);
    // Waits until every posted job has run. False when a statement failed
    // since the last settle; the jobs after it were skipped, so the caller
    // writes everything again in a fresh transaction.
    bool settle();
    // Finalizes the statements prepared so far, with the values they kept:
    // only once settled, with no job posted since.
    void finalizeStatements();

private:
    void run();
    bool perform(const Job& job);
    sqlite3_stmt* prepared(const QString& sql);
    void flushLater(std::function<void(bool)> flushed);
    // Flushes the log for every request queued meanwhile at once.
    void runFlushes();

    sqlite3* m_db;
    QString m_logPath;
    QHash<QString, sqlite3_stmt*> m_statements;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    bool m_busy = false;
    bool m_failed = false;
    bool m_stopping = false;
    std::thread m_thread;

    std::mutex m_flushMutex;
    std::condition_variable m_flushWake;
    std::vector<std::function<void(bool)>> m_flushes;
    bool m_flushStopping = false;
    std::thread m_flusher;
};

} // namespace Store
