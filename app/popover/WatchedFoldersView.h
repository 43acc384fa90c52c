#pragma once

// The popover's bottom block: one row per watched folder with whether it is
// watched, paused, without access or missing, and a button to show a folder
// whose permissions need fixing. Rows change in place. GUI thread.

#include <QList>
#include <QWidget>

namespace Shell {
class AppModel;
}
namespace Store {
class WatchedFolder;
enum class FolderStatus;
}

namespace Ui::Popover {

// What a folder's row says: while all sorting is paused nothing is being
// watched, so a green "Watching" would tell the user their files still move.
// A folder without access or missing still says so: that needs the user.
Store::FolderStatus shownStatus(Store::FolderStatus status, bool allPaused);

class RoleText;
class PopoverButton;

class WatchedFolderRow : public QWidget {
    Q_OBJECT
public:
    explicit WatchedFolderRow(QWidget* parent = nullptr);
    void setFolder(const Store::WatchedFolder& folder, int status);

private:
    RoleText* m_name;
    QWidget* m_status = nullptr;
    int m_shownStatus = -1;
};

class WatchedFoldersView : public QWidget {
    Q_OBJECT
public:
    explicit WatchedFoldersView(Shell::AppModel& model, QWidget* parent = nullptr);
    // The folders in the order they were added.
    void setFolders(const QList<Store::WatchedFolder*>& folders);

private:
    Shell::AppModel& m_model;
    QList<WatchedFolderRow*> m_rows;
    QWidget* m_fixAccess;
};

} // namespace Ui::Popover
