#pragma once

// What the main window's sidebar derives from the model: the count of the
// Unsorted row, the number of folders being watched, and the change key whose
// changes reload the Unsorted surveys. Pure functions; any thread.

#include "app/sort/FolderSurvey.h"
#include "app/store/StoredEnums.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace Ui::SidebarState {

// Files the rules would move plus files no rule catches, over every survey;
// files already filed elsewhere do not count.
qint64 unsortedCount(const QHash<QUuid, Sort::FolderSurvey>& surveys);

// Folders whose status is watching; none while all sorting is paused.
qint64 watchingCount(bool sortingPaused, const QList<Store::FolderStatus>& statuses);

// What of a folder makes the surveys stale when it changes.
struct FolderKey {
    QString path;
    bool isPaused = false;
    bool includesSubfolders = false;
    // Neither missing nor without access: a folder that went has no survey,
    // and one that came back needs one.
    bool reachable = true;
};

// "generation-hash(rule keys)-hash(folder keys)": rule keys joined with U+001E,
// folder keys ("path|paused|subfolders|reachable") joined with ";", oldest
// folder first.
QString watchKey(qint64 unsortedGeneration, const QStringList& ruleKeys, const QList<FolderKey>& folders);

} // namespace Ui::SidebarState
