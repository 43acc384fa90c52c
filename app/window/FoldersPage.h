#pragma once

// The Folders page: every watched folder as one row, oldest first, with the
// Add Folder… button, the empty state, each folder's context menu, the Delete
// key and the dialog that removes a folder. The selection is the model's
// selected folder. Every change goes through the model. GUI thread.

#include "app/window/WindowContext.h"

#include <QPointer>
#include <QWidget>

class QListWidget;
class QMenu;
#include <QMessageBox>
class QStackedWidget;

namespace Store {
class WatchedFolder;
}

namespace Ui {

class FolderRow;
class RefreshWhenShown;

class FoldersPage : public QWidget {
    Q_OBJECT
public:
    explicit FoldersPage(const WindowContext& context, QWidget* parent = nullptr);

    FolderRow* row(int index) const;
    int rowCount() const;
    // The context menu of a folder, as a right-click builds it.
    QMenu* contextMenu(Store::WatchedFolder& folder);
    QMessageBox* removeDialog() const { return m_removeDialog; }
    bool showsEmptyState() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    // The list item of a row takes the row's height and accessible text.
    void fitItem(int index);
    void followSelection();
    void followKeyboardRow();
    void followFolderToRemove();
    void showContextMenu(const QPoint& position);

    WindowContext m_context;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QPointer<QMessageBox> m_removeDialog;
    RefreshWhenShown* m_refresher = nullptr;
    bool m_following = false;
};

} // namespace Ui
