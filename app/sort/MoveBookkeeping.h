#pragma once

// The bookkeeping of finished moves: plain rows a worker prepared become
// History records in one store batch (one fetch of the rows' open records,
// one multi-row insert), records are committed in groups, and each journal
// goes, off the GUI thread, only once the records it covers are committed.
// Also finds the watched folder holding a path through a map from real path
// to folder, kept current with the folders. Lives on the GUI thread, as the
// store does.

#include "app/store/Context.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Store {
class MoveRecord;
class WatchedFolder;
}

namespace Sort {

// One History record of a finished set, as the worker that moved it
// prepares it: plain values only.
struct RecordRow {
    QString fileName;
    QString sourcePath;
    QString destinationPath;
    QString ruleName;
    QString setID;
    // The sentences this outcome adds to the record's note.
    QString note;
    QString tagsAdded;
    // The number of the file now at the destination, for telling later
    // whether another file took its place; 0 for a copy or when unread.
    qint64 movedFileID = 0;
    // The set's own journal (its part of a batch journal), which a start
    // finds the record by; empty when none was written.
    QString journalID;
    bool isCopy = false;
    bool isSmartNamed = false;
    // The file's open record ("skipped" or "left in place"), when it has
    // one, becomes this record: one record per file.
    bool reusesOpen = false;

    bool operator==(const RecordRow&) const = default;
};

class MoveBookkeeping final : public QObject {
    Q_OBJECT
public:
    // The records of finished sets are committed together, at most kGroupSets
    // sets or kGroupSpan after the first, and whenever the caller asks.
    static constexpr int kGroupSets = 64;
    static constexpr std::chrono::milliseconds kGroupSpan { 250 };
    static constexpr std::chrono::milliseconds kSaveRetry { 5000 };

    // `beforeSave` writes what the caller keeps outside the store's records
    // (the handled sets) just before each commit.
    MoveBookkeeping(Store::Context& store, Platform::Clock& clock, QString journalFolder,
                    std::function<void()> beforeSave, QObject* parent = nullptr);
    ~MoveBookkeeping() override;

    // ---- Records ---------------------------------------------------------
    struct Recorded {
        // One per row, in row order.
        QList<Store::MoveRecord*> records;
        // The sources whose open record was reused.
        QStringList reusedSources;
    };
    // Writes the rows as records dated `now`, in one store batch.
    Recorded record(const QList<RecordRow>& rows, const QDateTime& now);

    // ---- Watched folders -------------------------------------------------
    // Every stored folder, fetched again only when one came or went.
    const QList<Store::WatchedFolder*>& folders();
    // The deepest watched folder at or above the path, or above its real
    // path when given (resolved by the caller, off the GUI thread); null when
    // none is.
    Store::WatchedFolder* folderHolding(const QString& path, const QString& realPath = {});
    // Symbolic links on the way to a folder may have changed: the real paths
    // are read again at the next look-up.
    void forgetRealPaths();

    // ---- Journals and group commits --------------------------------------
    // The store commits without flushing its log (a commit stays cheap, and
    // the store whole after a power cut), so a power cut can still take the
    // last commits' records. A journal is all that says where its files went
    // until their records are on the disk: it goes only once the log that
    // holds them has been flushed, by the store's writer thread after the
    // commit, never on the GUI thread. When that flush fails the journals
    // stay, for the next commit's flush or the next start.
    enum class Removal {
        // The store's writer flushes the log after the commit, off the GUI
        // thread; the journals go then, on a worker (removals() tells when).
        afterFlush,
        // The log is flushed here and the journals go before commit() returns:
        // at the program's end, when no later flush would come.
        now,
        // Kept until removeFlushed(): several commits share one flush.
        held,
    };
    // A batch journal covering `sets` sets: its file stays until the last of
    // them is taken and committed.
    void shareJournal(const QString& id, int sets);
    // Takes one set's journal (or share of a batch journal) into the group.
    void takeJournal(const QString& id);
    // A journal whose records a commit before this run holds: it goes with
    // the next flush of the log.
    void takeRecorded(const QString& id);
    // `sets` finished sets joined the group; commits when it is full or old,
    // on the store's writer thread: the group's journals go once the store
    // tells that commit has ended well and its log is flushed.
    void finished(int sets);
    // Commits the group (the caller's beforeSave first); on success the
    // group's journals go as `removal` says. A failed commit keeps
    // everything for the next try (one is scheduled) and sets saveProblem().
    // True when all is committed.
    bool commit(Removal removal = Removal::afterFlush);
    // Flushes the log here and removes the journals whose records are
    // committed; false when the flush failed and they stay.
    bool removeFlushed();
    int uncommittedJournals() const;
    bool isShared(const QString& id) const { return m_shares.contains(id); }
    const std::optional<QString>& saveProblem() const { return m_saveProblem; }
    // Removals still to come or running on a worker, the flushes before
    // them included. Each of them finishes: one the program's end dropped
    // before it ran finishes cancelled.
    QList<QFuture<void>> removals() const;

Q_SIGNALS:
    void saveProblemChanged();

private:
    // The oldest open record of each path, read from the file.
    QHash<QString, Store::MoveRecord*> fetchOpen(const QStringList& paths);
    void indexFolders();
    // Commits the group on the store's writer thread.
    void commitInBackground();
    void committed(quint64 number, bool ok);
    void logFlushed(quint64 number, bool onDisk);
    // Takes the journals the group's commit covers out of the uncommitted
    // ones, with those committed earlier whose log is not yet flushed.
    QStringList takeRemovable();
    // The store flushes its log off the GUI thread (after the commit
    // numbered `number`, when there is one) and the journals go then.
    void removeAfterFlush(const QStringList& ids, std::optional<quint64> number = {});
    void removeJournals(const QStringList& ids, bool now);
    // Lets go of the removals that ended well.
    void forgetRemoved();
    // A new group starts; the caller's beforeSave runs.
    void startCommit();
    // Clears the save problem and its retry, or sets them.
    void saveSucceeded();
    void saveFailed();

    Store::Context& m_store;
    Platform::Clock& m_clock;
    QString m_journalFolder;
    std::function<void()> m_beforeSave;

    QList<Store::WatchedFolder*> m_allFolders;
    std::optional<qint64> m_allFoldersAt;
    // Folder paths, as stored and resolved, to their folders.
    QHash<QString, Store::WatchedFolder*> m_folders;
    QStringList m_indexedPaths;
    bool m_foldersDirty = true;
    bool m_realPathsStale = true;

    QStringList m_uncommitted;
    // The journals each commit on the writer thread covers, by its number,
    // with the promise of their removal that removals() waits for.
    struct Committing {
        QStringList ids;
        std::shared_ptr<QPromise<void>> removed;
    };
    QHash<quint64, Committing> m_committing;
    // Journals whose records are committed, the log not yet known flushed.
    QStringList m_unflushed;
    QHash<QString, int> m_shares;
    int m_groupSets = 0;
    QElapsedTimer m_groupAge;
    // The commit of the group kGroupSpan after its first set.
    std::optional<Platform::Clock::TimerId> m_groupDue;
    std::optional<Platform::Clock::TimerId> m_saveRetry;
    std::optional<QString> m_saveProblem;
    // A removal and the journals it takes (none while it waits for a flush):
    // what a worker never got to, this object removes itself as it goes.
    struct Removing {
        QFuture<void> done;
        QStringList ids;
    };
    QList<Removing> m_removing;
};

} // namespace Sort
