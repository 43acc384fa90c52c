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

struct sqlite3;
struct sqlite3_stmt;

namespace Store {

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
    };

    explicit Writer(sqlite3* db);
    // Runs what is queued, then stops; its statements are finalized.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void post(Job job);
    // Waits until every posted job has run. False when a statement failed
    // since the last settle; the jobs after it were skipped, so the caller
    // writes everything again in a fresh transaction.
    bool settle();

private:
    void run();
    bool perform(const Job& job);
    sqlite3_stmt* prepared(const QString& sql);

    sqlite3* m_db;
    QHash<QString, sqlite3_stmt*> m_statements;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    bool m_busy = false;
    bool m_failed = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace Store
