#pragma once

// The popover: a frameless tool window under the tray icon with the crash
// notice, the header, the newest move, the tabs with the moved or skipped
// list, the watched folders, the update row and the menu. It is rebuilt from
// the model at most once per turn of the event loop whenever what it shows
// changes, and hides when it loses activation. Owned by main(); GUI thread.

#include "app/popover/RuleDraftCard.h"
#include "app/store/Record.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QMenu;
class QVBoxLayout;

namespace Shell {
class AppModel;
}

namespace Ui {

class MenuBarView : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarView(Shell::AppModel& model, QWidget* parent = nullptr);

    // Shows the popover under `anchor` (the tray icon's place on screen) when
    // it is known, else near the pointer, and makes it active.
    void popUp(const QRect& anchor);
    void toggle(const QRect& anchor);
    // Without a tray the popover is reached from the window's File menu: an
    // item at its top opens it under the top right of `window`.
    void addToMenu(QMenu* menu, QWidget* window);
    // Builds the content now instead of at the next turn of the event loop.
    void rebuildNow();

    static constexpr int popoverWidth = 340;

Q_SIGNALS:
    // The main window should come forward.
    void openWindowRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    QWidget* buildContent();

    Shell::AppModel& m_model;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    bool m_rebuildPending = false;
    // What was typed into the open rule card, and for which record.
    std::optional<Store::PersistentID> m_cardRecord;
    Popover::RuleDraftCardState m_cardState;
    qint64 m_hiddenAt = 0;
};

} // namespace Ui
