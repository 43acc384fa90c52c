#pragma once

// The handled files of each watched folder: the file numbers its scans pass
// by (sorted, left in place, or there when the folder was added). A folder's
// set is read from its stored record the first time it is needed, changed
// here, and written back to the record by flush() (which the group commits
// and saves call). The files of a folder on the sort chain are pending: they
// count as handled for the scans, but are never stored as handled until
// their set is done, so that after a stop or a crash they are looked at again.
// Files the chain moved out of the folder are not stored either: the scans
// pass them by until one lists the folder without them, and after a restart
// they are not there to be listed.
//
// GUI thread only, like the stored folders it writes to. Scans hand their
// workers a copy of a set, never the set itself.

#include "app/store/HandledSet.h"
#include "app/store/Models.h"
#include "engine/PhotoSets.h"
#include "platform/FileSystem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>

namespace Sort {

class HandledFiles {
public:
    // The stored folders, as each flush and each pending clear looks them up.
    explicit HandledFiles(std::function<QList<Store::WatchedFolder*>()> folders);

    QSet<quint64> handledSet(const Store::WatchedFolder& folder);
    void markHandled(const QSet<quint64>& set, const Store::WatchedFolder& folder);
    // Adds one file number to the folder's set in place.
    void addHandled(quint64 number, const Store::WatchedFolder& folder);
    // Takes files out of the folder's set by their numbers of both forms, so
    // that the next scan sees them as new.
    void unmarkHandled(const QList<Platform::FileSystem::FileNumbers>& files, const Store::WatchedFolder& folder);
    // The folder's set becomes the files there now, and is stored at once.
    void markExisting(Store::WatchedFolder& folder, const QList<Engine::Sorter::FileEntry>& filesNow);
    static QList<Platform::FileSystem::FileNumbers> numbersOf(const Engine::PhotoSet& set);

    // The form the folder's set is stored in: the earlier form (numbers made
    // with the device number) until a scan has read its files again.
    Store::WatchedFolder::FileNumbering numbering(const QUuid& folderID) const;
    bool readByDevice(const QUuid& folderID) const { return m_byDevice.contains(folderID); }
    // A scan has read the folder's files again; true when its set was of the earlier form.
    bool readAgain(const QUuid& folderID) { return m_byDevice.remove(folderID); }

    // The files of these sets are on the chain now.
    void addPending(const QUuid& folderID, const QList<Engine::PhotoSet>& sets);
    // These files' sets are done: stored as handled at the next flush.
    void clearPending(const QList<quint64>& ids, const QUuid& folderID);
    // These files were moved out of the folder. Its scans still pass them by
    // until one lists the folder without them (one whose listing began before
    // the move would list them yet), but the record no longer holds them: a
    // burst moves tens of thousands of files away between two scans, and the
    // record, written after every group of moves, grew by each of them.
    void noteGone(const QList<quint64>& ids, const QUuid& folderID);
    bool hasGone(const QUuid& folderID) const { return m_gone.contains(folderID); }

    // Writes the changed sets into their folders' records.
    void flush();
    // Lets go of every set read (memory pressure); each is read again when needed.
    void forgetSets();
    // Makes every set afresh here, in one go. Scans decide a folder's set on
    // a worker and it comes back in that worker's memory, where a set kept
    // after the work would hold on to the pages of the work's short-lived
    // memory around it. For when the work is over; the sets stay the same.
    void layOut();

private:
    // What a folder's record was last given, kept to be changed by what
    // changed since: a burst stores a folder's set after every group of
    // moves, and made again whole each time the set cost the burst's square.
    struct Written {
        Store::HandledForm form;
        // Numbers added to or taken from the set or the pending ones since.
        QSet<quint64> changed;
    };
    // Before a change of the folder's set or pending numbers.
    void changing(const QUuid& folderID, quint64 number);
    // The folder's cached set, read from its record when it was let go.
    void load(const QUuid& folderID);
    // Numbers of the set that are not stored: pending or gone.
    QSet<quint64> notStored(const QUuid& folderID) const;
    // The set's form as it is to be stored: changed where it changed, or
    // made whole when the record holds another one.
    const QByteArray& written(const Store::WatchedFolder& folder, const QSet<quint64>& set);

    std::function<QList<Store::WatchedFolder*>()> m_folders;
    QHash<QUuid, QSet<quint64>> m_sets;
    QHash<QUuid, Written> m_written;
    // Folders whose cached set was read in the earlier form (file numbers
    // made with the device number) and not yet read again by a scan.
    QSet<QUuid> m_byDevice;
    QSet<QUuid> m_dirty;
    QHash<QUuid, QSet<quint64>> m_pending;
    // Numbers of the set whose files the chain moved out of the folder; kept
    // when the sets are let go, as the record no longer holds them.
    QHash<QUuid, QSet<quint64>> m_gone;
};

} // namespace Sort
