#pragma once

// The program's one store context, on the GUI thread: the SQLite file of
// watched folders, rules, History records and the tally, with the records
// loaded from it. A fetch hands back the same object for the same row while
// the record stays loaded (see releaseSettled()), and inserted, changed and
// deleted records count in every fetch and count before they are saved.
// save() writes all pending changes in one transaction.
// Work on other threads gets plain values copied from records, never records
// or the context.

#include "app/store/Query.h"
#include "app/store/Record.h"
#include "app/store/SavedChanges.h"
#include "app/store/Writer.h"
#include "engine/Result.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QSqlDatabase;
class QSqlQuery;

namespace Store {

class WatchedFolder;
class Rule;
class MoveRecord;
class Tally;
// The open move records' rows as a worker read them.
struct OpenRowsRead;

class Context : public QObject {
    Q_OBJECT
public:
    struct Options {
        // How long a statement waits for a lock held by another connection.
        int busyTimeoutMs = 5000;
    };

    // Opens (and creates or migrates) the store file. The folder is made when
    // missing. The error is a sentence about what failed.
    static Engine::Result<std::unique_ptr<Context>, QString> open(const QString& filePath);
    static Engine::Result<std::unique_ptr<Context>, QString> open(const QString& filePath, Options options);
    // The schema version this program writes.
    static int schemaVersion();
    // Whether the store file at filePath reads as a whole SQLite database,
    // looked at without writing anything (read-only disks included).
    static bool isWhole(const QString& filePath);

    // Unsaved changes are dropped.
    ~Context() override;

    QString filePath() const { return m_filePath; }
    // SQLite opened the store for reading only (the file was not the user's
    // to write, or its disk was read-only): no save can succeed until the
    // program opens it again.
    bool isReadOnly() const;

    // Takes the record (and the records it is related to) into the store; the
    // context owns it from now on. Inserting it again does nothing.
    void insert(Record* record);
    // Deletes the record; a folder takes its rules with it. The object stays
    // valid (isDeleted()) and owned by the context.
    void remove(Record* record);
    // Takes back the removal of a folder, a rule or a History record that no
    // save has written yet, for a removal the store could not take: the same
    // object is the store's again, as it was before remove() (a folder with
    // the rules that went with it), and the next save writes it whole.
    // Whether it was taken back; not when its delete is written already, nor
    // for a record no save ever wrote.
    bool takeBackRemoval(Record* record);
    // Deletes History records by their rows without loading them, each with
    // its facts as the store holds them (for what the save tells); a record
    // loaded meanwhile is removed as by remove(), a row deleted already is
    // passed by. The deletes go to the store's writer as a few statements.
    void removeMoveRows(const QList<std::pair<qint64, SavedChanges::MoveFacts>>& rows);

    bool hasChanges() const;

    // Lets go of the History records loaded or inserted so far whose every
    // change is committed and that no Held handle keeps: they are destroyed,
    // and a later fetch or record() loads them again as new objects. The
    // tables that followed them give back the room they grew to.
    // Deleted records stay. Nothing is let go while a change is pending or
    // being committed, or a batch is open. The caller promises that no
    // plain pointer to a History record is kept anywhere past this call
    // (held ones aside): call it from the top of the event loop, with no
    // work under way that keeps records. At most `most` go (all when
    // negative); how many went.
    int releaseSettled(int most = -1);
    // Once work has settled: a log the work left long is copied back into the
    // file and cut to nothing, on a thread of its own. Under a burst's steady
    // commits a checkpoint never catches up with the log, which grew to
    // hundreds of megabytes and kept that size on the disk after it. The cut
    // waits for no one: with a read or write under way it copies what it can
    // and leaves the rest for the next time. Whether one began.
    bool shrinkLog();
    // Once work has settled: the statements prepared for it, the values they
    // kept and the connection's cache of pages go. Made in the middle of a
    // burst, they would keep pages of the heap it grew from going back to
    // the system; the next work prepares what it needs again.
    void letGoOfStatements();
    // Whether no checkpoint is running.
    bool checkpointIdle() const { return !m_checkpointer.joinable() || m_checkpointDone->load(); }
    // The History records loaded now (deleted ones aside).
    qsizetype loadedMoveRecords() const { return m_registered[int(Model::moveRecord)].size(); }
    // Goes up whenever a record of the model is inserted, deleted or dropped:
    // a list of all its records fetched at one value holds until it changes.
    qint64 membership(Model model) const { return m_membership[int(model)]; }

    // While a batch is open, the writes of records reach SQLite together
    // when it closes (or before the next fetch, count or save): the records
    // inserted in multi-row inserts per model, each other record changed in
    // one update, and recordsChanged once per model touched. The store's
    // writer thread runs those statements; the next use of the connection
    // waits for it. Batches nest; the outermost writes.
    class Batch {
    public:
        explicit Batch(Context& context);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Context& m_context;
    };
    // Writes every pending change in one transaction. On success emits saved()
    // once (when there was anything to write), with what it wrote, and returns
    // true; on failure the changes stay pending for the next save.
    bool save();
    // Hands the commit of every pending change to the store's writer thread
    // and returns at once with the commit's number. committed() follows from
    // the event loop, in the order of the commits (saved() just before it
    // when the commit wrote anything); a fetch, count or save() in between
    // waits for the commit. A failed commit leaves its changes pending, as a
    // failed save() does. Until committed the changes count in hasChanges().
    // With `flushLog` the store's log is then flushed to the disk (also with
    // nothing to commit), off the GUI thread, and logFlushed() tells whether
    // what was committed until then survives a power cut.
    quint64 saveInBackground(bool flushLog = false);

    // Fetches records of one model. A failed fetch gives none (try…) or an
    // empty list.
    template <typename T>
    std::optional<QList<T*>> tryFetch(const FetchDescriptor& descriptor = {});
    template <typename T>
    QList<T*> fetch(const FetchDescriptor& descriptor = {});
    template <typename T>
    std::optional<qint64> tryCount(const Predicate& predicate = {});
    template <typename T>
    qint64 count(const Predicate& predicate = {});

    // The record with this identifier, loaded or fetched; null when there is
    // none (deleted records included).
    template <typename T>
    T* record(const PersistentID& id);
    // A record already loaded by this context, without a fetch; deleted
    // records give null.
    template <typename T>
    T* registered(const PersistentID& id) const;

    // The oldest open move record ("skipped" or "left in place") of each of
    // the source paths that has one. The first call has a worker read the
    // open rows; from then on they are kept current with every insert,
    // change and delete of a move record, so that once the read is back a
    // path without one costs no query. Until then each path is looked up on
    // its index. None when the records cannot be read.
    std::optional<QHash<QString, MoveRecord*>> openMoveRecords(const QStringList& sourcePaths);
    // Whether the open rows are read and kept: openMoveRecords() then asks
    // the file nothing.
    bool openRowsKnown() const { return m_openState == OpenRows::known; }
    // Starts the read of the open rows before anything asks for them.
    void readOpenRowsAhead() { startOpenRowsRead(); }
    // Called on the worker that reads the open rows, before its read (false)
    // and after it (true): lets a test hold it there.
    void setOpenRowsReading(std::function<void(bool read)> hook) { m_openRowsReading = std::move(hook); }

    // What saved() has not told yet: the changes pending, being committed, or
    // committed and waiting for their signal, as one merged change (a move
    // record's facts before are those the last saved() told). A count of
    // the connection's rows, which sees all of them, less what they changed
    // is the count as of the last saved().
    SavedChanges untold() const;
    // Commits begun so far, by save() or saveInBackground(). A look at the
    // file through another connection, which sees what is committed, saw
    // the state the last saved() told when every commit was told as it
    // began and none began until it ended.
    quint64 commitsBegun() const { return m_commitsBegun; }
    bool everyCommitTold() const { return m_commits.isEmpty() && m_ended.isEmpty(); }
    static SavedChanges::MoveFacts factsOf(const MoveRecord& record);

Q_SIGNALS:
    // After every save that wrote changes: which rows it wrote.
    void saved(const Store::SavedChanges& changes);
    // A record of the model was inserted, deleted or changed, saved or not:
    // lists fetched from that model may have changed.
    void recordsChanged(Store::Model model);
    // A commit of saveInBackground() ended; a save() that finds it ended
    // sends it first, before its own saved().
    void committed(quint64 number, bool ok);
    // The log was flushed after the commit of saveInBackground(true) with
    // this number, which ended well: whether everything committed until then
    // is on the disk. Comes after that commit's committed(); none follows a
    // commit that failed.
    void logFlushed(quint64 number, bool onDisk);

private:
    friend class Record;
    friend class WatchedFolder;
    friend class Rule;
    friend class MoveRecord;

    Context(const QString& filePath, const QString& connection, Options options);

    bool openDatabase(QString* error);
    bool migrate(QString* error);
    bool checkSchema(QString* error);
    QSqlDatabase database() const;

    std::optional<QList<Record*>> fetchRecords(Model model, const FetchDescriptor& descriptor);
    std::optional<qint64> countRecords(Model model, const Predicate& predicate);
    Record* recordFor(const PersistentID& id);
    Record* registeredRecord(const PersistentID& id) const;
    Record* materialize(Model model, const QSqlQuery& query);
    Record* makeRecord(Model model);
    std::optional<QList<qint64>> ruleRowsOf(qint64 folderRow);

    // Write-through of changes into the open transaction.
    void fieldWritten(Record* record, int column);
    bool ensureTransaction();
    bool writeInsert(Record* record);
    bool writeUpdate(Record* record, int column);
    bool writeFullUpdate(Record* record);
    static QString fullUpdateSql(Model model);
    QList<Writer::Statement> insertStatements(Model model, const QList<Record*>& records);
    bool writeDelete(Model model, qint64 row);
    // Hands what the open batch holds back to the writer.
    void flushBatch();
    // Waits for the writer; a failed write leaves the connection out of step.
    void settleWriter();
    // After a failed write or commit: rolls back and writes every pending
    // change again, so the connection holds exactly what the records hold.
    bool resync();
    bool ready();
    bool exec(const QString& sql);
    QSqlQuery& cached(const QString& sql);

    void insertOne(Record* record);
    void forget(Record* record);
    // Before the first write since the last commit of a field the History's
    // figures look at: keeps what the record held, as the commit left it.
    void moveFactsWillChange(const MoveRecord& record);
    // Copies a long write-ahead log back into the file on a thread of its own.
    void checkpointWhenLong();
    // Whether the log's file is longer than a checkpoint lets it grow.
    bool logIsLong() const;
    // Runs the checkpoint `pragma` on a thread of its own, unless one runs.
    bool startCheckpoint(const char* pragma);

    // The open move records' rows: by source path (oldest first), and each
    // row's path. A worker reads them from the file on first use, through a
    // connection of its own that sees only what is committed; what the
    // records hold that differs (pending and committing changes when the
    // read starts, every change while it runs) is noted meanwhile and laid
    // over the rows read when they are back. From then on every change of a
    // record's status or source path, its insert and its delete keep them
    // current.
    enum class OpenRows { unknown, reading, known };
    void startOpenRowsRead();
    void openRowsRead(quint64 reading, const std::shared_ptr<OpenRowsRead>& read);
    // Forgets the rows, and any read under way; the next use reads again.
    void dropOpenRows();
    // Until the rows are known: the oldest open record of each path, looked
    // up on the path's index.
    std::optional<QHash<QString, MoveRecord*>> queryOpenMoveRecords(const QStringList& sourcePaths);
    // A write of `column` (any column when negative) of the record.
    void trackOpen(const Record* record, int column = -1);
    struct OpenState {
        bool open = false;
        QString path;
    };
    static OpenState openState(const MoveRecord& record);
    void setOpen(qint64 row, const OpenState& state);
    void untrackOpen(qint64 row);
    OpenRows m_openState = OpenRows::unknown;
    // The read under way; a read whose number is no longer this is dropped.
    quint64 m_openReading = 0;
    // While reading: what each row changed since is, open under a path or not.
    QHash<qint64, OpenState> m_openSince;
    std::function<void(bool read)> m_openRowsReading;
    QHash<QString, QList<qint64>> m_openByPath;
    QHash<qint64, QString> m_openPaths;

    QString m_filePath;
    QString m_connection;
    Options m_options;
    QHash<qint64, Record*> m_registered[4];
    // Every record the context owns, deleted ones included. Not its QObject
    // children: a child leaves its parent's list by a search and a shift of
    // the whole list, which letting go of thousands of records cannot afford.
    QSet<Record*> m_owned;
    qint64 m_nextRow[4] = { 1, 1, 1, 1 };
    qint64 m_membership[4] = { 0, 0, 0, 0 };

    bool m_inTransaction = false;
    bool m_outOfSync = false;
    QList<Record*> m_inserted;
    QSet<Record*> m_updated;
    struct Deletion {
        Model model;
        qint64 row;
        // A move record's facts as last committed, for what the save says it deleted.
        std::optional<SavedChanges::MoveFacts> before;
    };
    SavedChanges pendingChanges() const;
    // The move records changed since the last commit: their facts before.
    QHash<qint64, SavedChanges::MoveFacts> m_factsBefore;
    QList<Deletion> m_deleted;
    bool hasPending() const;

    // Commits handed to the writer, in order, with the changes each carries
    // until it ends; a failed one gives them back to the pending ones.
    struct Commit {
        quint64 number = 0;
        QList<Record*> inserted;
        QList<Record*> updated;
        QList<Deletion> deleted;
        SavedChanges changes;
        // 0 while running, then 1 committed or 2 failed; set by the writer.
        std::shared_ptr<std::atomic<int>> result;
    };
    QList<Commit> m_commits;
    // Ended commits whose signals are still to be sent.
    struct Ended {
        quint64 number = 0;
        bool ok = false;
        SavedChanges changes;
    };
    QList<Ended> m_ended;
    quint64 m_lastCommit = 0;
    quint64 m_commitsBegun = 0;
    // Takes the commits the writer has ended; settleWriter() does, so that
    // no use of the connection sees a failed commit's changes as written.
    void takeEndedCommits();
    // Sends saved() and committed() for the ended commits.
    void announceCommits();
    void announceLater(quint64 number, bool ok);
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
    // Runs the writes of batches on this connection, off the GUI thread.
    std::unique_ptr<Writer> m_writer;
    // SQLite's own handle of the connection, when the driver gives it.
    sqlite3* m_handle = nullptr;
    // The texts of multi-row inserts, by model and number of rows.
    QHash<int, QString> m_insertSql;

    // Frames in the write-ahead log after the last commit, as SQLite tells.
    std::shared_ptr<std::atomic<int>> m_logFrames = std::make_shared<std::atomic<int>>(0);
    std::thread m_checkpointer;
    std::shared_ptr<std::atomic<bool>> m_checkpointDone = std::make_shared<std::atomic<bool>>(true);

    int m_batchDepth = 0;
    QList<Record*> m_batchInserted;
    QList<Record*> m_batchUpdated;
    bool m_batchTouched[4] = { false, false, false, false };
};

template <typename T>
std::optional<QList<T*>> Context::tryFetch(const FetchDescriptor& descriptor)
{
    const auto records = fetchRecords(T::staticModel, descriptor);
    if (!records)
        return std::nullopt;
    QList<T*> list;
    list.reserve(records->size());
    for (Record* r : *records)
        list.append(static_cast<T*>(r));
    return list;
}

template <typename T>
QList<T*> Context::fetch(const FetchDescriptor& descriptor)
{
    return tryFetch<T>(descriptor).value_or(QList<T*>());
}

template <typename T>
std::optional<qint64> Context::tryCount(const Predicate& predicate)
{
    return countRecords(T::staticModel, predicate);
}

template <typename T>
qint64 Context::count(const Predicate& predicate)
{
    return countRecords(T::staticModel, predicate).value_or(0);
}

template <typename T>
T* Context::record(const PersistentID& id)
{
    if (id.model != T::staticModel)
        return nullptr;
    return static_cast<T*>(recordFor(id));
}

template <typename T>
T* Context::registered(const PersistentID& id) const
{
    if (id.model != T::staticModel)
        return nullptr;
    return static_cast<T*>(registeredRecord(id));
}

} // namespace Store
