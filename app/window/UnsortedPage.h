#pragma once

// The Unsorted page: for every watched folder with something left in it, the
// files a rule would move (with Sort Now…), the files already filed elsewhere,
// and the files no rule catches grouped by extension with Show, Leave These
// and Add Rule…. It shows the model's surveys and computes nothing; Refresh
// reloads them. Open groups and the selected row survive every reload while
// the page lives. GUI thread.

#include "app/window/UnsortedState.h"
#include "app/window/WindowContext.h"

#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace Store {
class WatchedFolder;
}

namespace Ui {

class QuickLook;

class UnsortedPage : public QWidget {
    Q_OBJECT
public:
    explicit UnsortedPage(const WindowContext& context, QWidget* parent = nullptr);

    // Shows the files that still exist in the file manager; a notice when none does.
    void showInFileManager(const QList<Engine::Sorter::FileEntry>& files);
    // Previews the file; a notice naming it when it is gone.
    void preview(const QString& path);
    bool isExpanded(const QString& key) const { return m_expanded.contains(key); }
    void setExpanded(const QString& key, bool open);

    UnsortedState::Overlay overlay() const { return m_overlay; }
    QTreeWidget* tree() const { return m_tree; }
    QuickLook* quickLook() const { return m_quickLook; }
    // The item of a group by its key; none when the group is not shown.
    QTreeWidgetItem* groupItem(const QString& key) const;
    // The menu of a file row: Quick Look, Open, Show in the file manager.
    QMenu* fileMenu(const Engine::Sorter::FileEntry& file);

protected:
    // Leaving the page forgets its open groups and selection, as a page made anew.
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void addSection(Store::WatchedFolder& folder, const Sort::FolderSurvey& survey);
    QTreeWidgetItem* addGroup(QTreeWidgetItem* section, const QString& key, QWidget* header,
        const QList<Engine::Sorter::FileEntry>& files);
    void fillFileRows(QTreeWidgetItem* group);
    void showContextMenu(const QPoint& position);

    WindowContext m_context;
    QStackedWidget* m_stack = nullptr;
    QTreeWidget* m_tree = nullptr;
    QWidget* m_noFolders = nullptr;
    QWidget* m_checking = nullptr;
    QWidget* m_nothingLeft = nullptr;
    QuickLook* m_quickLook = nullptr;
    QSet<QString> m_expanded;
    std::optional<QString> m_selection;
    UnsortedState::Overlay m_overlay = UnsortedState::Overlay::none;
    bool m_rebuildPending = false;
    bool m_rebuilding = false;
};

} // namespace Ui
