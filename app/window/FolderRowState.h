#pragma once

// What one row of the Folders page shows for a watched folder, and the texts
// of the dialog that removes one. Pure functions of plain values; any thread.

#include "app/store/StoredEnums.h"

#include <QString>

#include <optional>

namespace Ui {

struct FolderRowInput {
    QString displayName;
    // The home-relative path text of the folder.
    QString pathText;
    Store::FolderStatus status = Store::FolderStatus::watching;
    bool isPaused = false;
    bool includesSubfolders = false;
    qint64 ruleCount = 0;
    qint64 sortedThisWeek = 0;
    // Files the rules would move plus files no rule catches; 0 without a survey.
    qint64 waiting = 0;
    // The store could only be opened for reading: nothing is sorted anywhere.
    bool storeReadOnly = false;

    bool operator==(const FolderRowInput&) const = default;
};

struct FolderRowView {
    QString pathLine;
    // The problem line replaces the summary line of a folder that is not sorted.
    bool hasProblem = false;
    QString problemText;
    QString summary;
    // The link to the Unsorted page; none with nothing waiting.
    std::optional<QString> waitingLink;
    QString pauseTitle;
    QString pauseSymbol;
    QString pauseHelp;
    bool sortNowEnabled = true;
    bool showsDelayMenu = true;
    // "Downloads, Watching": the row as one element for screen readers.
    QString accessibleName;

    bool operator==(const FolderRowView&) const = default;
};

FolderRowView folderRowView(const FolderRowInput& input);

struct RemoveDialogTexts {
    QString title;
    QString message;
};

RemoveDialogTexts removeDialogTexts(const QString& displayName, qint64 ruleCount);

} // namespace Ui
