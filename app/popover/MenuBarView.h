#pragma once

// The popover: a frameless tool window under the tray icon with the crash
// notice, the header, the newest move, the tabs with the moved or skipped
// list, the watched folders, the update row and the menu. Each section is
// made once and changes in place; a change of the model marks the sections it
// touches (a save: only those its changes concern), which refresh once per
// turn of the event loop while the popover is shown; closed, it does no work
// and refreshes those sections when it opens. It hides when it loses
// activation, except to a chooser it opened. Owned by main(); GUI thread.

#include "platform/Clock.h"

#include <QWidget>

#include <chrono>
#include <optional>

class QAction;
class QMenu;

namespace Shell {
class AppModel;
}

namespace Ui {

class RefreshWhenShown;

namespace Popover {
class CrashNotice;
class EmptyState;
class HeaderView;
class Hairline;
class KeepPopoverOpen;
class PopoverList;
class PopoverMenu;
class UpdateRow;
class WatchedFoldersView;
}

class MenuBarView : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarView(Shell::AppModel& model, QWidget* parent = nullptr);

    // Shows the popover under `anchor` (the tray icon's place on screen) when
    // it is known, else near the pointer, and makes it active.
    void popUp(const QRect& anchor);
    void toggle(const QRect& anchor);
    // Without a tray the popover is reached from the window's File menu: an
    // item at its top opens it under the top right of `window`. Returns the item.
    QAction* addToMenu(QMenu* fileMenu, QWidget* window);
    // Brings every stale section up to date now instead of at the next turn;
    // the first time, makes the sections.
    void refreshNow();
    // Whether the sections have been made: the popover is made empty, and
    // filled when first brought up to date.
    bool isBuilt() const { return m_menu != nullptr; }

    static constexpr int popoverWidth = 340;
    // How long after the popover closed on losing the activation a toggle
    // keeps it closed: the click on the tray icon that took the activation.
    static constexpr std::chrono::milliseconds clickAfterClose { 300 };
    // How long after a chooser it opened closed the popover takes losing the
    // activation for the window manager still handing the focus on.
    static constexpr std::chrono::milliseconds settleAfterChooser { 500 };

Q_SIGNALS:
    // The main window should come forward.
    void openWindowRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class Popover::KeepPopoverOpen;

    enum Section : unsigned {
        crash = 1,
        header = 2,
        list = 4,
        folders = 8,
        update = 16,
        menu = 32,
        all = 63,
    };
    void invalidate(unsigned sections);
    void build();

    Shell::AppModel& m_model;
    Popover::CrashNotice* m_crash = nullptr;
    Popover::EmptyState* m_empty = nullptr;
    Popover::HeaderView* m_header = nullptr;
    Popover::PopoverList* m_list = nullptr;
    Popover::Hairline* m_foldersLine = nullptr;
    Popover::WatchedFoldersView* m_folders = nullptr;
    Popover::UpdateRow* m_update = nullptr;
    Popover::PopoverMenu* m_menu = nullptr;
    unsigned m_stale = all;
    RefreshWhenShown* m_refresh;
    // Choosers opened from inside the popover that are still up.
    int m_choosers = 0;
    // Set while the popover closed on losing the activation less than
    // clickAfterClose ago.
    std::optional<Platform::Clock::TimerId> m_justHidden;
    void forgetHiding();
    // Set from a chooser's closing until settleAfterChooser has passed or
    // the activation lost meanwhile was asked back.
    std::optional<Platform::Clock::TimerId> m_returning;
    void returnFromChooser();
    void askForActivation();
    void forgetReturn();
    // Set while the popover may still take the activation back after a
    // chooser: a click on another of the program's windows then wins.
    std::optional<Platform::Clock::TimerId> m_clickWatch;
    void watchClicks();
    void stopWatchingClicks();
};

} // namespace Ui
