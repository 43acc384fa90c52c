#pragma once

// Watching the stored folders: each folder's status (watching, paused,
// missing, no access), the watcher of its changes, a watch above a missing
// folder until it appears, finding a moved folder again by its bookmark, the
// re-check every minute while a problem lasts, and the review of History's
// skipped and offline rows (rows of files gone are dropped, folders whose
// offline destination is back are scanned again).
//
// GUI thread: every field is touched there, and each watcher's callback
// reaches it through the event loop. The review reads the store file on a
// worker and hands back plain paths; the rows are checked again here before
// they go. What a change means for the folder is the scans' business: the
// watch only asks the engine for a scan.

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/StoredEnums.h"
#include "engine/SorterFiles.h"
#include "platform/Clock.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace Engine {
class FolderWatcher;
}

namespace Platform {
class MountWatcher;
}

namespace Sort {

class SortEngine;

class FolderWatch final : public QObject {
    Q_OBJECT

public:
    explicit FolderWatch(SortEngine& engine);
    ~FolderWatch() override;

    // What the folder is now, read from the disk.
    static Store::FolderStatus state(const Store::WatchedFolder& folder);
    // The status the engine shows: the last one read, else the stored pause.
    Store::FolderStatus status(const Store::WatchedFolder& folder) const;

    // Starts (again) watching the folder, or notes why it cannot be watched;
    // a folder watched asks for its scan.
    void watch(Store::WatchedFolder* folder);
    void unwatch(const QString& path);
    // Looks at every folder again: moved, mounted, back, or gone.
    void refreshFolders();
    // Follows the system's mounts, once.
    void installMountWatcher();

    // Deletes the skipped rows (under `within`) whose file has gone, and
    // rescans the folders whose offline destination came back (except the
    // one `scanning`). The rows are looked at on a worker and the outcome
    // applied when it is back; reviews asked for meanwhile are run once after.
    void reviewOfflineRows(const std::optional<QString>& scanning = std::nullopt,
                           const std::optional<QString>& within = std::nullopt);
    // The same at start: the folders in `except` look at their own rows
    // beside their first listing.
    void reviewAtStart(const QStringList& except);
    // Rescans the folders whose offline destination is back (off the GUI thread).
    void rescanOffline(const std::optional<QString>& scanning);
    // Deletes the skipped rows of these files, still skipped and still gone
    // now, a chunk per turn of the event loop.
    QCoro::Task<> dropVanishedRowsInTurns(QStringList gone);
    bool isReviewing() const { return m_reviewing; }

    void scheduleProblemRecheck();
    bool problemRecheckRunning() const { return m_problemRecheck.has_value(); }

    // The running watcher of the folder path, if any.
    std::shared_ptr<Engine::FolderWatcher> watcher(const QString& path) const;
    const std::map<QString, std::shared_ptr<Engine::FolderWatcher>>& watchers() const { return m_watchers; }
    const QHash<QString, Store::FolderStatus>& statuses() const { return m_statuses; }
    const QSet<QString>& offlineRescans() const { return m_offlineRescans; }

Q_SIGNALS:
    void watchersChanged();
    void statusesChanged();
    void offlineRescansChanged();

private:
    struct ReviewAsk {
        // The folder whose scan asks: it is not asked to scan again.
        std::optional<QString> scanning;
        // Only the skipped rows of this folder; all when none.
        std::optional<QString> within;
        // Whether the skipped rows are looked at, or the offline ones only.
        bool rows = true;
        // Folders whose skipped rows are left out: their scans look at them
        // beside their listing.
        QStringList except;
    };
    struct Review {
        // The paths of skipped rows, as the store file had them, whose file is not there.
        QStringList gone;
        // The folders holding offline rows whose destination is available.
        QStringList destinationBack;
    };
    void askReview(const ReviewAsk& ask);
    QCoro::Task<> reviewLoop(ReviewAsk ask);
    static Review reviewStore(const QString& storePath, const ReviewAsk& ask);
    // Deletes the skipped rows of the files gone, still skipped and still
    // gone now, and saves; false when it deleted none.
    bool deleteVanishedRows(const QStringList& gone);
    // Asks for a scan of the watched folders holding these paths, once
    // until the next refresh, except the folder `scanning`.
    void rescanFolders(const QStringList& holding, const std::optional<QString>& scanning);
    void stopWatcher(const QString& path);
    void watchForArrival(const QString& path);
    void problemRecheckFired();

    SortEngine& m_engine;
    Store::Context& m_container;
    Platform::Clock& m_clock;
    std::map<QString, std::shared_ptr<Engine::FolderWatcher>> m_watchers;
    // Above each missing folder, until it appears.
    std::map<QString, std::shared_ptr<Engine::FolderWatcher>> m_arrivalWatchers;
    QHash<QString, Store::FolderStatus> m_statuses;
    QSet<QString> m_offlineRescans;
    // A review of the rows is running; what was asked for since, merged.
    bool m_reviewing = false;
    std::optional<ReviewAsk> m_reviewAgain;
    std::optional<Platform::Clock::TimerId> m_problemRecheck;
    Platform::MountWatcher* m_mountWatcher = nullptr;
};

} // namespace Sort
