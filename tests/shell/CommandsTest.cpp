/*
 * Checks how commandStates turns a CommandInputs value into the enabled flag, shortcut, title and
 * offered flag of each command. Small builders describe a page, a selection and a store; the table
 * then lists for each situation the commands expected to be disabled. The tests at the end look up
 * single commands with stateOf. Builders leave the fields they do not name at their defaults, so a
 * changed default in CommandInputs can change what these tests mean.
 */
#include "app/shell/Commands.h"

#include <QKeySequence>

#include <gtest/gtest.h>

using namespace Shell;

namespace {

// PortableText keeps the expected strings the same on every platform; native text would differ on
// macOS. A command without a shortcut gives an empty string.
QString keysOf(const CommandState& state)
{
    return state.shortcut ? QKeySequence(*state.shortcut).toString(QKeySequence::PortableText) : QString();
}

struct EnabledCase {
    const char* name;
    CommandInputs inputs;
    // Commands that are disabled in this state; every other one is enabled.
    QList<Command> disabled;
};

// Base of the page builders below. Rules are given apart from the count because whichRule stays
// disabled with two folders and no rules, and is enabled once one of them has some.
CommandInputs withFolders(int count, bool rules)
{
    CommandInputs in;
    in.folderCount = count;
    in.anyFolderHasRules = rules;
    return in;
}

const QList<Command> kFolderCommands { Command::sortFolderNow, Command::pauseFolder };
// Disabled in each table case but RulesPageRuleSelected, which has the rules page in front, a rule
// selected and a writable store.
const QList<Command> kRuleMoves { Command::moveRuleUp, Command::moveRuleDown };
// What a store that cannot be written could not keep, on any page.
const QList<Command> kStoreChanges { Command::addFolder, Command::addRule, Command::pauseAll };

// Lets a case combine the named groups with a braced list of its own. A command listed twice does
// no harm, since the result is only searched with contains.
QList<Command> join(std::initializer_list<QList<Command>> lists)
{
    QList<Command> all;
    for (const auto& list : lists)
        all += list;
    return all;
}

// GoogleTest finds this overload through the namespace of EnabledCase. Without it a failing case
// would be printed as raw bytes.
void PrintTo(const EnabledCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandEnabled : public ::testing::TestWithParam<EnabledCase> { };

// The loop follows the returned states, not the disabled list, so a command added to commandStates
// is expected to be enabled in each case until it is listed there.
TEST_P(CommandEnabled, FollowsTheModelState)
{
    const EnabledCase& c = GetParam();
    for (const CommandState& state : commandStates(c.inputs)) {
        const bool expected = !c.disabled.contains(state.command);
        EXPECT_EQ(state.enabled, expected) << state.title.toStdString();
    }
}

CommandInputs foldersPage(bool selected, bool reachable, bool paused)
{
    CommandInputs in = withFolders(2, true);
    in.onFoldersPage = true;
    in.hasSelectedFolder = selected;
    in.selectedFolderReachable = reachable;
    in.selectedFolderPaused = paused;
    return in;
}

CommandInputs rulesPage(bool ruleSelected)
{
    CommandInputs in = withFolders(1, true);
    in.onRulesPage = true;
    in.hasSelectedRule = ruleSelected;
    return in;
}

CommandInputs readOnlyStore(bool onFoldersPage)
{
    // A store the user cannot write: a reachable folder selected and a move
    // to undo, yet nothing may move or go back.
    CommandInputs in = foldersPage(true, true, false);
    // Overrides what foldersPage has set. With false the selection stays but its page is no longer
    // in front, which gives the ReadOnlyStoreElsewhere case.
    in.onFoldersPage = onFoldersPage;
    // The history case enables undoMove with this flag, so its being disabled here is down to
    // storeWritable.
    in.hasUndoableMove = true;
    in.storeWritable = false;
    return in;
}

CommandInputs readOnlyStoreRulesPage()
{
    CommandInputs in = rulesPage(true);
    in.storeWritable = false;
    return in;
}

CommandInputs historyPageWithLeftovers()
{
    // A folder and a rule selected on earlier visits count for nothing here.
    CommandInputs in = withFolders(1, true);
    in.hasSelectedFolder = true;
    in.selectedFolderReachable = true;
    in.hasSelectedRule = true;
    in.hasUndoableMove = true;
    return in;
}

// Each case lists what is disabled. For example FolderSelectedWithoutAccess names sortFolderNow
// but not pauseFolder: an unreachable folder can still be paused. The lambda makes the case name
// part of the test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CommandEnabled,
    ::testing::Values(
        EnabledCase { "NoFolder", withFolders(0, false),
            join({ { Command::addRule, Command::magicRules, Command::whichRule, Command::pauseAll,
                       Command::pauseForHour, Command::undoMove },
                kRuleMoves, kFolderCommands }) },
        EnabledCase { "FoldersWithoutRules", withFolders(2, false),
            join({ { Command::whichRule, Command::undoMove }, kRuleMoves, kFolderCommands }) },
        EnabledCase { "FoldersWithRules", withFolders(2, true),
            join({ { Command::undoMove }, kRuleMoves, kFolderCommands }) },
        EnabledCase { "FolderSelectedWatching", foldersPage(true, true, false),
            join({ { Command::undoMove }, kRuleMoves }) },
        EnabledCase { "FolderSelectedPausedCanStillSort", foldersPage(true, true, true),
            join({ { Command::undoMove }, kRuleMoves }) },
        EnabledCase { "FolderSelectedWithoutAccess", foldersPage(true, false, false),
            join({ { Command::undoMove, Command::sortFolderNow }, kRuleMoves }) },
        EnabledCase { "FoldersPageNothingSelected", foldersPage(false, false, false),
            join({ { Command::undoMove }, kRuleMoves, kFolderCommands }) },
        EnabledCase { "RulesPageRuleSelected", rulesPage(true),
            join({ { Command::undoMove }, kFolderCommands }) },
        EnabledCase { "RulesPageNoRuleSelected", rulesPage(false),
            join({ { Command::undoMove }, kRuleMoves, kFolderCommands }) },
        EnabledCase { "HistoryPageIgnoresOldSelections", historyPageWithLeftovers(),
            join({ kRuleMoves, kFolderCommands }) },
        EnabledCase { "ReadOnlyStoreFolderSelected", readOnlyStore(true),
            join({ { Command::undoMove }, kStoreChanges, kRuleMoves, kFolderCommands }) },
        EnabledCase { "ReadOnlyStoreElsewhere", readOnlyStore(false),
            join({ { Command::undoMove }, kStoreChanges, kRuleMoves, kFolderCommands }) },
        EnabledCase { "ReadOnlyStoreRuleSelected", readOnlyStoreRulesPage(),
            join({ { Command::undoMove }, kStoreChanges, kRuleMoves, kFolderCommands }) }),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Commands, AddShortcutsFollowThePageInFront)
{
    const auto elsewhere = commandStates(withFolders(1, true));
    EXPECT_EQ(keysOf(stateOf(elsewhere, Command::addFolder)), QStringLiteral("Ctrl+N"));
    EXPECT_EQ(keysOf(stateOf(elsewhere, Command::addRule)), QStringLiteral("Ctrl+Shift+N"));

    const auto rules = commandStates(rulesPage(false));
    EXPECT_EQ(keysOf(stateOf(rules, Command::addFolder)), QStringLiteral("Ctrl+Shift+N"));
    EXPECT_EQ(keysOf(stateOf(rules, Command::addRule)), QStringLiteral("Ctrl+N"));

    EXPECT_EQ(keysOf(stateOf(rules, Command::pauseForHour)), QStringLiteral("Ctrl+Alt+Shift+P"));
    EXPECT_EQ(keysOf(stateOf(rules, Command::moveRuleUp)), QStringLiteral("Ctrl+Alt+Up"));
    EXPECT_EQ(keysOf(stateOf(rules, Command::settings)), QStringLiteral("Ctrl+,"));
    EXPECT_TRUE(keysOf(stateOf(rules, Command::about)).isEmpty());

    // No two enabled commands share a shortcut, on any page.
    for (const auto& states : { elsewhere, rules, commandStates(foldersPage(true, true, false)) }) {
        QStringList seen;
        // The enabled flag is not looked at, so the shortcut of a disabled command counts as taken
        // too.
        for (const CommandState& state : states) {
            const QString keys = keysOf(state);
            // Commands without a shortcut, such as about, would otherwise clash with each other on
            // the empty string.
            if (keys.isEmpty())
                continue;
            EXPECT_FALSE(seen.contains(keys)) << keys.toStdString();
            seen << keys;
        }
    }
}

TEST(Commands, TitlesWithTwoForms)
{
    // The folder's own pause comes from the third argument, the other two are set below. All three
    // are on here and off in the second half, so each title is seen in both forms.
    CommandInputs in = foldersPage(true, true, true);
    in.allPaused = true;
    in.sortingPaused = true;
    auto states = commandStates(in);
    EXPECT_EQ(stateOf(states, Command::pauseAll).title, QStringLiteral("Resume All Folders"));
    EXPECT_EQ(stateOf(states, Command::pauseForHour).title, QStringLiteral("Resume Sorting"));
    EXPECT_EQ(stateOf(states, Command::pauseFolder).title, QStringLiteral("Resume Folder"));

    states = commandStates(foldersPage(true, true, false));
    EXPECT_EQ(stateOf(states, Command::pauseAll).title, QStringLiteral("Pause All Folders"));
    EXPECT_EQ(stateOf(states, Command::pauseForHour).title, QStringLiteral("Pause for 1 Hour"));
    EXPECT_EQ(stateOf(states, Command::pauseFolder).title, QStringLiteral("Pause Folder"));
}

// A build without an update feed does not offer a check it cannot make.
TEST(Commands, UpdateCheckOfferedOnlyWithAFeed)
{
    // canCheckForUpdates is left at its default, which the next line relies on being true.
    CommandInputs in = foldersPage(true, true, false);
    EXPECT_TRUE(stateOf(commandStates(in), Command::checkForUpdates).offered);
    in.canCheckForUpdates = false;
    const auto states = commandStates(in);
    EXPECT_FALSE(stateOf(states, Command::checkForUpdates).offered);
    // Both flags must drop together: hiding the command alone would still leave it enabled.
    EXPECT_FALSE(stateOf(states, Command::checkForUpdates).enabled);
    // Every other command stays.
    for (const CommandState& state : states)
        EXPECT_TRUE(state.offered || state.command == Command::checkForUpdates);
}

} // namespace
