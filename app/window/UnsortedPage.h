#pragma once

// The Unsorted page: for every watched folder with something left in it, the
// files a rule would move (with Sort Now…), the files already filed elsewhere,
// and the files no rule catches grouped by extension with Show, Leave These
// and Add Rule…. It shows the model's surveys and computes nothing; Refresh
// reloads them. Open groups and the selected row survive every reload while
// the page lives. Its rows are an item model, so a group of thousands of
// files opens at once; while the page is hidden a change only marks it stale.
// GUI thread.

#include "app/window/UnsortedState.h"
#include "app/window/WindowContext.h"

#include <QSet>
#include <QWidget>

#include <optional>

class QMenu;
class QModelIndex;
class QStackedWidget;
class QTreeView;

namespace Store {
class WatchedFolder;
}

namespace Ui {

class QuickLook;
class RefreshWhenShown;
class UnsortedDelegate;
class UnsortedModel;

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
    QTreeView* tree() const { return m_tree; }
    UnsortedModel* model() const { return m_model; }
    QuickLook* quickLook() const { return m_quickLook; }
    // The row of a group by its key; invalid when the group is not shown.
    QModelIndex groupIndex(const QString& key) const;
    // The header of a group by its key; none when the group is not shown.
    QWidget* groupHeader(const QString& key) const;
    // The menu of a file row: Quick Look, Open, Show in the file manager.
    QMenu* fileMenu(const Engine::Sorter::FileEntry& file);

protected:
    // Leaving the page forgets its open groups and selection, as a page made anew.
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // The overlay for the model as it stands.
    UnsortedState::Overlay currentOverlay();
    void addHeader(const QModelIndex& group);
    // What the rows show of the watched folders: which, in which order, and
    // at which path (their names come from it).
    QStringList shownFolders();
    void showContextMenu(const QModelIndex& index, const QPoint& globalPosition);

    WindowContext m_context;
    QStackedWidget* m_stack = nullptr;
    QTreeView* m_tree = nullptr;
    UnsortedModel* m_model = nullptr;
    UnsortedDelegate* m_delegate = nullptr;
    QWidget* m_noFolders = nullptr;
    QWidget* m_checking = nullptr;
    QWidget* m_nothingLeft = nullptr;
    QuickLook* m_quickLook = nullptr;
    QSet<QString> m_expanded;
    std::optional<QString> m_selection;
    UnsortedState::Overlay m_overlay = UnsortedState::Overlay::none;
    RefreshWhenShown* m_refresh = nullptr;
    QStringList m_shownFolders;
    bool m_rebuilding = false;
};

} // namespace Ui
