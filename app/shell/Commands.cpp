/*
 * Builds the main window's menu items from a plain snapshot of the model. commandStates() derives
 * a few shared conditions and then writes out the whole list, so shortcuts and enabled states
 * follow from the input alone, and titles from the input and the translation in use. Nothing is
 * kept between calls: a changed input needs a new call, and stateOf() looks up one entry in the
 * list it gave.
 */
#include "app/shell/Commands.h"

#include <QCoreApplication>

#include <algorithm>

namespace Shell {

namespace {

// Looked up at call time, so a list built after a language change has the new texts.
QString tr(const char* text)
{
    return QCoreApplication::translate("Commands", text);
}

QKeyCombination keys(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    return QKeyCombination(modifiers, key);
}

} // namespace

QList<CommandState> commandStates(const CommandInputs& in)
{
    const bool hasFolders = in.folderCount > 0;
    // A folder still selected while another page is in front is no target: Sort Folder Now and
    // Pause Folder are off, and the latter keeps the title "Pause Folder" even if that folder is
    // paused.
    const bool hasTarget = in.onFoldersPage && in.hasSelectedFolder;
    const bool ruleMovable = in.onRulesPage && in.hasSelectedRule;
    // Ctrl+N adds the thing of the page in front: a rule on the Rules page, a
    // folder elsewhere; the other item takes Shift+Ctrl+N.
    const QKeyCombination plainNew = keys(Qt::ControlModifier, Qt::Key_N);
    const QKeyCombination shiftNew = keys(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_N);

    // Only the update check sets the last field, offered, so without an update feed it is both off
    // and not offered. On the Rules page with no folders, Add Rule holds Ctrl+N but is off, while
    // Add Folder has Shift+Ctrl+N. Pause for 1 Hour does not ask for a writable store, unlike
    // Pause All Folders.
    return {
        { Command::addFolder, CommandMenu::file, tr("Add Folder…"), in.onRulesPage ? shiftNew : plainNew, in.storeWritable,
            false },
        { Command::addRule, CommandMenu::file, tr("Add Rule…"), in.onRulesPage ? plainNew : shiftNew,
            hasFolders && in.storeWritable, false },
        { Command::magicRules, CommandMenu::file, tr("Magic Rules…"),
            keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_N), hasFolders, false },
        { Command::whichRule, CommandMenu::file, tr("Which Rule Catches a File…"),
            keys(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_T), in.anyFolderHasRules, false },

        { Command::moveRuleUp, CommandMenu::file, tr("Move Rule Up"),
            keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Up), ruleMovable && in.storeWritable, true },
        { Command::moveRuleDown, CommandMenu::file, tr("Move Rule Down"),
            keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Down), ruleMovable && in.storeWritable, false },

        { Command::pauseAll, CommandMenu::file, in.allPaused ? tr("Resume All Folders") : tr("Pause All Folders"),
            std::nullopt, hasFolders && in.storeWritable, true },
        { Command::pauseForHour, CommandMenu::file, in.sortingPaused ? tr("Resume Sorting") : tr("Pause for 1 Hour"),
            keys(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, Qt::Key_P), hasFolders, false },
        { Command::sortFolderNow, CommandMenu::file, tr("Sort Folder Now…"),
            keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_S),
            hasTarget && in.selectedFolderReachable && in.storeWritable, false },
        { Command::pauseFolder, CommandMenu::file,
            hasTarget && in.selectedFolderPaused ? tr("Resume Folder") : tr("Pause Folder"),
            keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_P), hasTarget && in.storeWritable, false },
        { Command::undoMove, CommandMenu::file, tr("Undo Move"),
            keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Z), in.hasUndoableMove && in.storeWritable, false },

        { Command::findInHistory, CommandMenu::edit, tr("Find in History"), keys(Qt::ControlModifier, Qt::Key_F), true, false },
        { Command::settings, CommandMenu::edit, tr("Settings…"), keys(Qt::ControlModifier, Qt::Key_Comma), true, true },

        { Command::showWelcome, CommandMenu::help, tr("Show Welcome…"), std::nullopt, true, false },
        { Command::sendProblemReport, CommandMenu::help, tr("Send a Problem Report…"), std::nullopt, true, false },
        { Command::checkForUpdates, CommandMenu::help, tr("Check for Updates…"), std::nullopt,
            in.canCheckForUpdates, true, in.canCheckForUpdates },
        { Command::about, CommandMenu::help, tr("About Tidewren"), std::nullopt, true, true },
    };
}

// The reference points into states, so the list must outlive it. The command has to be in the
// list; the assertion checks this only in builds that keep Q_ASSERT.
const CommandState& stateOf(const QList<CommandState>& states, Command command)
{
    const auto it = std::find_if(states.cbegin(), states.cend(),
        [command](const CommandState& state) { return state.command == command; });
    Q_ASSERT(it != states.cend());
    return *it;
}

} // namespace Shell
