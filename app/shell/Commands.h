#pragma once

// The menu commands of the main window: their titles, shortcuts and enabled
// state, computed from a snapshot of the model's state each time the menus are
// shown. Pure values, so the rules can be checked without a window.

#include <QKeyCombination>
#include <QList>
#include <QString>

#include <optional>

namespace Shell {

enum class Command {
    about,
    checkForUpdates,
    settings,
    addFolder,
    addRule,
    magicRules,
    whichRule,
    moveRuleUp,
    moveRuleDown,
    pauseAll,
    pauseForHour,
    sortFolderNow,
    pauseFolder,
    undoMove,
    findInHistory,
    showWelcome,
    sendProblemReport,
};

// Where an item sits in the menu bar, after the desktop's own conventions:
// settings under Edit, About and updates at the end of Help.
enum class CommandMenu {
    file,
    edit,
    help,
};

// What the commands read of the model when the menus are built.
struct CommandInputs {
    bool onRulesPage = false;
    // The selected folder counts as the target only on the Folders page.
    bool onFoldersPage = false;
    bool hasSelectedRule = false;
    int folderCount = 0;
    bool anyFolderHasRules = false;
    bool allPaused = false;
    bool sortingPaused = false;
    bool hasSelectedFolder = false;
    // The selected folder's status is watching or paused (not noAccess or missing).
    bool selectedFolderReachable = false;
    bool selectedFolderPaused = false;
    // Moves can be recorded: the store was not opened for reading only.
    // Without it nothing moves or goes back: Sort Folder Now and Undo Move are off.
    bool storeWritable = true;
    bool hasUndoableMove = false;
    // The build has an update feed to check.
    bool canCheckForUpdates = true;
};

struct CommandState {
    Command command;
    CommandMenu menu;
    QString title;
    std::optional<QKeyCombination> shortcut;
    bool enabled = true;
    // A separator goes before this item.
    bool separatorBefore = false;
    // Shown in its menu at all: a command this build cannot carry out is not offered.
    bool offered = true;
};

// Every command in menu order (File, Edit, Help), with its title, shortcut and enabled state.
QList<CommandState> commandStates(const CommandInputs& inputs);

// The one state of `command` among `states`.
const CommandState& stateOf(const QList<CommandState>& states, Command command);

} // namespace Shell
