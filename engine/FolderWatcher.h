#pragma once

// The change stream of one watched folder (inotify, recursive when its
// subfolders count): it says that something changed, once per batch, and
// keeps which paths the events named, so that its owner can look at those
// alone; listing and deciding are left to the owner. It also tells the file jobs
// which files are being written (Platform::Writers). Created, stopped and
// destroyed on the GUI thread, where its notices arrive; none after stop().
//
// inotify reports the program's own moves like anyone else's, so a file job
// announces the paths it is about to touch with an OwnChanges scope (from any
// thread), and watchers that ignore their own changes drop those events.

#include "platform/Clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

class QSocketNotifier;

namespace Engine {

// While alive, and for a short grace afterwards (events are read a moment
// after they happen), events for these paths, or for anything below them,
// count as the program's own. Thread-safe; held by the file job.
class OwnChanges {
public:
    static constexpr std::chrono::milliseconds grace { 3000 };

    // Every event at or below `paths` is own; at or below `departures` (the
    // sources a job moves away) only a file leaving or an attribute change is.
    explicit OwnChanges(const QStringList& paths, Platform::Clock& clock,
                        const QStringList& departures = {});
    // Ends the scope, unless end() did.
    ~OwnChanges();
    OwnChanges(const OwnChanges&) = delete;
    OwnChanges& operator=(const OwnChanges&) = delete;

    // Ends the scope now: its grace starts, and the clock is read no more,
    // so the scope may outlive the clock's owner. Once; on the thread that
    // destroys it, while a job may still add() from another.
    void end();

    // A path found only during the job, such as a numbered free name.
    void add(const QString& path);
    // Paths and departures as the constructor takes them, for a job that
    // works them out itself (from any thread) before it touches anything.
    void add(const QStringList& paths, const QStringList& departures);

    // Whether an event for path at `now` is the program's own; `arrival` is a
    // file made, written or moved in there.
    static bool covers(const QString& path, const QDateTime& now, bool arrival = false);
    // Forgets the scopes whose grace has passed, and the room a burst of them
    // took; otherwise that happens only at the next scope or question.
    // Any thread; the registry is held a few hundred scopes at a time.
    static void forgetEnded(const QDateTime& now);

private:
    quint64 m_id;
    Platform::Clock& m_clock;
    bool m_ended = false;
};

class FolderWatcher : public QObject {
public:
    // Everything within this span after a quiet spell is one notice.
    static constexpr std::chrono::milliseconds latency { 1000 };

    // Starts at once. When the folder cannot be watched the watcher exists
    // but never calls onChange.
    FolderWatcher(const QString& path, bool ignoringSelf, bool includeSubfolders, std::function<void()> onChange,
                  Platform::Clock& clock, QObject* parent = nullptr);
    ~FolderWatcher() override;

    // For good; idempotent. No notice arrives after it returns.
    void stop();
    bool isRunning() const { return m_fd >= 0; }
    // A notice is waiting for the latency to pass.
    bool hasPendingChange() const { return m_timer != 0; }

    // What changed since the owner last took it.
    struct Changes {
        // The paths events named, the program's own changes included.
        QSet<QString> paths;
        // Events were lost, too many paths changed to keep, or something
        // happened that names no file (a folder came, went or moved, the
        // watched folder itself changed, or a name is not text): only a
        // whole listing tells what changed. True until the first take.
        bool whole = true;
    };
    // Reads the events already queued (a change made before the call is in
    // the answer), then hands over what changed since the last call.
    Changes takeChanges();
    // What the next takeChanges() hands over, as far as the events read so far tell.
    const Changes& pendingChanges() const { return m_changes; }
    // The most paths kept between two takes; more make the change whole.
    static constexpr qsizetype kMostPaths = 4096;

private:
    void readEvents();
    // Reads one bufferful; false when none was queued.
    bool readBuffer();
    void noteChanged(const QString& path);
    void addTree(const QString& folder);
    void removeTree(const QString& folder);
    void noteWriter(uint32_t mask, const QString& path);
    void noteChange();

    QString m_path;
    bool m_ignoringSelf;
    bool m_includeSubfolders;
    std::function<void()> m_onChange;
    Platform::Clock& m_clock;
    int m_fd = -1;
    int m_rootWatch = -1;
    QSocketNotifier* m_notifier = nullptr;
    Platform::Clock::TimerId m_timer = 0;
    QHash<int, QString> m_folders; // watch descriptor → folder path
    Changes m_changes;
};

} // namespace Engine
