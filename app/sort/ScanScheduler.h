#pragma once

// Scans: which files of a watched folder are new and ready for the sort
// chain. Asks for a scan are coalesced per folder (one scan of a folder runs
// at a time; what is asked meanwhile runs once after it). A scan lists the
// folder on a worker, decides readiness on a worker from a snapshot, and
// applies the answer here: the waiting rows a chunk per turn of the event
// loop, then the handled set, the sets handed to the chain, and a re-check
// when a file must settle first.
//
// A folder without subfolders keeps its last listing: the next scan reads
// again only the files its watcher named since and those not handled yet,
// and lists it whole again now and then. A listing is taken by its scan,
// changed on the scan's workers and handed back; a later take of the
// watcher's changes makes an earlier one stale.
//
// GUI thread: every field here is touched there. The workers get copies
// (the snapshot, the kept listing while the scan holds it) and hand back
// plain values. Sizes seen and re-check timers run on the engine's clock.

#include "app/sort/Readiness.h"
#include "app/store/Models.h"
#include "engine/SorterFiles.h"
#include "platform/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Engine {
class FolderWatcher;
}

namespace Sort {

class SortEngine;

class ScanScheduler final : public QObject {
    Q_OBJECT

public:
    using FileEntry = Engine::Sorter::FileEntry;

    explicit ScanScheduler(SortEngine& engine);
    ~ScanScheduler() override;

    // The most records a scan writes in one turn of the event loop: a burst
    // of thousands of new files never holds the GUI thread for long.
    static constexpr qsizetype kRecordsPerTurn = 100;

    // Asks for a scan of the folder path, started from the event loop.
    // `userAsked`: files the user asked to sort again, looked at at once.
    void scheduleScan(const QString& path, const QSet<QString>& userAsked = {});
    bool isScanning() const { return !m_scans.isEmpty(); }
    bool isScanning(const QString& path) const { return m_scans.contains(path); }
    // The folders whose ready files critical memory pressure held back are
    // scanned again now. Such a scan still lists its folder and records
    // what waits: a listing is cheap, and a file must show up as waiting.
    void resumeDeferred();

    // The folder's kept listing is no longer any good (its watcher stopped).
    void forgetListing(const QString& path) { m_kept.remove(path); }
    // A volume mounted or gone, or a folder moved: every folder is listed
    // whole at its next scan, also those whose scan runs now.
    void forgetListings();
    // Memory is short: the kept listings go; scans running keep theirs.
    void releaseListings();
    // After work: the kept listings drop the files their next scan reads
    // again anyway (the paths their watcher named since, the files the
    // program moved away among them), and a listing the next scan lists
    // whole goes; the room they grew to in a burst goes with them.
    void giveBackListings();
    void cancelRecheck(const QString& path);
    // Looks at the folder again after the delay, instead of at any re-check armed.
    void recheck(const QString& path, std::chrono::milliseconds delay);
    // The file is still being written: its open row (or a new one) says so.
    void writeWaitingRecord(const FileEntry& lead);

    // How much of a folder its last scan read from the disk: all of it, or
    // the files its watcher named and those not handled yet.
    struct ScanReach {
        bool whole = true;
        qsizetype filesRead = 0;
        bool operator==(const ScanReach&) const = default;
    };
    // The remembered sizes of every folder's waiting files, by path.
    QHash<QString, SeenSize> seenSizes() const;
    const QSet<QString>& deferredScans() const { return m_deferredScans; }
    bool hasRecheck(const QString& folderPath) const { return m_recheck.contains(folderPath); }
    const QHash<QString, ScanReach>& scanReaches() const { return m_scanReaches; }
    // The files the folder's kept listing holds; none while it has none.
    qsizetype keptFiles(const QString& folderPath) const;

Q_SIGNALS:
    void seenSizesChanged();
    // A scan of the folder path has decided (or ended early).
    void scanFinished(const QString& path);

private:
    struct KeptListing;
    // A scan asked for while one runs; coalesced per folder.
    struct PendingScan {
        bool again = false;
        QSet<QString> userAsked;
    };
    // What the listing of a scan hands back.
    struct Listing {
        // The folder's files, when it was listed whole; else they are in `kept`.
        QList<FileEntry> entries;
        QHash<QString, QDateTime> arrivals;
        // The paths of skipped rows, as the store file had them, whose file
        // is not there.
        QStringList gone;
        // The listing kept for the next scan, when the folder's is kept.
        std::shared_ptr<KeptListing> kept;
        bool whole = true;
        qsizetype filesRead = 0;
    };
    // What a scan reads before its listing.
    struct ScanInput {
        QString folderPath;
        bool includesSubfolders = false;
        int delaySeconds = 0;
        QStringList excluded;
        // Watched folders inside this one that take in no subfolders: their
        // own files are theirs, those of their subfolders this folder's.
        QStringList filesOwnedBy;
        QSet<quint64> handledBefore;
        // Where the listing reads the folder's skipped rows: the store file,
        // and the folder whose rows they are.
        QString storePath;
        QString rowsWithin;
        // The listing is kept for the next scan, following this watcher.
        std::weak_ptr<Engine::FolderWatcher> keptFor;
        // Only what changed is read: the files the watcher named since the
        // listing kept by the scan before, and those not handled yet.
        std::shared_ptr<KeptListing> kept;
        QSet<QString> changed;
        // Which of the folder's takes of its watcher's changes this scan's is.
        quint64 keptTake = 0;
        QDateTime now;
    };
    // The readiness decision, made on a worker from a snapshot, and whether
    // the folder's remembered sizes changed with it.
    struct ScanDecision {
        ReadinessDecision readiness;
        bool seenChanged = false;
    };

    QCoro::Task<> scanLoop(QString path, QSet<QString> userAsked);
    QCoro::Task<> scan(QString path, QSet<QString> userAsked);
    bool takeRerun(const QString& path, QSet<QString>& userAsked);
    std::optional<ScanInput> beginScan(const QString& path);
    static QFuture<Listing> startListing(const ScanInput& input);
    static Listing listFiles(const QString& folderPath, bool includesSubfolders, const QStringList& excluded,
                             int delaySeconds, const QStringList& filesOwnedBy = {});
    static QDateTime arrivalDate(const QString& path);
    // What a folder's scan leaves to other watched folders inside it (a
    // file belongs to the innermost watched folder that looks at it): the
    // folders whose whole tree is theirs, and those whose own files are.
    void leaveToNestedFolders(const Store::WatchedFolder& folder, QStringList& trees, QStringList& files);

    // The watcher's changes, and the kept listing when they are all it takes.
    void takeChanges(const Store::WatchedFolder& stored, ScanInput& input);
    // Keeps a scan's listing for the next, unless a later scan took the changes.
    void returnKept(const QString& folderPath, quint64 take, std::shared_ptr<KeptListing> kept);
    static std::optional<Listing> listChanged(const ScanInput& input);
    static std::shared_ptr<KeptListing> keptFrom(const ScanInput& input, const Listing& listing);
    static void narrowToChanged(ReadinessInput& seen, const KeptListing& kept);

    // What the decision starts from, read here once the listing is back;
    // none when the scan ends here.
    std::optional<ReadinessInput> readinessInput(const QString& path, const QSet<QString>& userAsked,
                                                 const ScanInput& input, const Listing& listing);
    // Given the kept listing of a scan that read only what changed, only the
    // sets with a file not handled yet are decided.
    static QFuture<ScanDecision> startDecision(const ReadinessInput& seen,
                                               std::shared_ptr<const KeptListing> changedOnly);
    // Applies a decision: its records a chunk per turn of the event loop,
    // then the handled set, the chain and the re-check.
    QCoro::Task<> applyDecision(QString path, QSet<QString> userAsked, ReadinessInput seen, ScanDecision decided);
    // Writes the waiting and unreadable records of one chunk and hands their
    // commit to the store's writer: the commit's number, 0 when there was
    // nothing to write, none when the folder has gone or is paused.
    std::optional<quint64> writeRecordsChunk(const QString& path, const ReadinessInput& seen,
                                             const QList<std::pair<FileEntry, bool>>& chunk);
    void finishDecision(const QString& path, const QSet<QString>& userAsked, const ReadinessInput& seen,
                        ScanDecision& decided);
    void recordUnreadableName(const FileEntry& file);
    void armRecheck(const QString& path, std::chrono::milliseconds delay, const QSet<QString>& userAsked);

    // Resumes from the event loop once the store's commit has ended (or,
    // for 0, at the next turn).
    QCoro::Task<> commitEnded(quint64 number);
    struct CommitWait {
        ScanScheduler& scans;
        quint64 number;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept { }
    };
    void commitHasEnded(quint64 number);

    SortEngine& m_engine;
    Store::Context& m_container;
    Platform::Clock& m_clock;
    QHash<QString, PendingScan> m_scans;
    // The remembered sizes by folder: one scan of a folder runs at a time,
    // so its decision's sizes replace the folder's whole. Merged into one
    // table, a burst's tens of thousands took the GUI thread a long turn.
    QHash<QString, QHash<QString, SeenSize>> m_seenSizes;
    QHash<QString, Platform::Clock::TimerId> m_recheck;
    QSet<QString> m_deferredScans;
    // By folder path: what the last scan listed, and how much it read.
    QHash<QString, std::shared_ptr<KeptListing>> m_kept;
    QHash<QString, quint64> m_keptTakes;
    QHash<QString, ScanReach> m_scanReaches;
    // The store's last commit known to have ended, and the scans that wait
    // for a later one (their waits in the engine's).
    quint64 m_commitsEnded = 0;
    std::vector<std::pair<quint64, quint64>> m_commitWaiters;
};

} // namespace Sort
