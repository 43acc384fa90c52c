#pragma once

// What every page and sheet of the main window is built with: the program,
// its model, the window's undo stack and the window itself. Plain references
// that outlive every page; GUI thread.

class QUndoStack;
class QWidget;

namespace Shell {
class App;
class AppModel;
}

namespace Ui {

class Appearance;
class ThemeStore;

struct WindowContext {
    Shell::App& app;
    Shell::AppModel& model;
    // The accent the settings choose.
    ThemeStore& themes;
    // Edit ▸ Undo and Redo follow it.
    QUndoStack& undoStack;
    // The parent of sheets and alerts.
    QWidget* window = nullptr;
    // The desktop's dark and contrast settings; none in tests that do not ask.
    Appearance* appearance = nullptr;
};

} // namespace Ui
