/*
 * Carries out the user's commands on folders, rules, pauses and moves, and opens the sheets for
 * them by setting a request. Selections are held as ids and looked up afresh, so one whose folder
 * or rule is gone gives null and the command does nothing or falls back. Changes to folders and
 * rules are refused while the store cannot keep them, either here or in the method that makes the
 * change.
 */
#include "app/shell/AppModel.h"

#include "app/sort/SortEngine.h"
#include "app/shell/CountService.h"
#include "app/shell/Dialogs.h"
#include "app/shell/Updates.h"
#include "platform/Settings.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace Shell {

namespace {

// The same key is written by startBreak and read by restoreBreak under a constant of their own, so
// the two texts must stay equal.
const QString kPauseUntil = QStringLiteral("pause.until");

} // namespace

void AppModel::chooseFolderToWatch()
{
    setSidebar(Store::SidebarItem::folders);
    // Said before the chooser: a folder picked there could not be kept.
    if (refusedForStore(whyNoFolderChanges()))
        return;
    const std::optional<QString> path = m_dialogs.pickFolder(
        tr("Choose a folder to watch for new files."), tr("Watch"), std::nullopt);
    if (!path)
        return;
    // Detached on purpose: adding runs on its own, after the chooser has returned.
    QTimer::singleShot(0, this, [this, chosen = *path] { addPickedFolder(chosen); });
}

Store::Rule* AppModel::findSelectedRule()
{
    if (!m_selectedRule)
        return nullptr;
    for (Store::Rule* rule : rules())
        if (rule->id() == *m_selectedRule)
            return rule;
    return nullptr;
}

void AppModel::newRule()
{
    setSidebar(Store::SidebarItem::rules);
    if (refusedForStore(whyNoRuleChanges()))
        return;
    Store::RuleDraft draft;
    // The new rule starts in the folder of the selected rule; without one the draft names no
    // folder.
    if (const Store::Rule* rule = findSelectedRule(); rule && rule->folder())
        draft.folderID = rule->folder()->uuid();
    // The fresh id makes this request differ from the one before, even when the draft is the same.
    setRuleEditor(RuleEditorRequest { QUuid::createUuid(), draft, std::nullopt });
}

void AppModel::openMagicRules(Store::WatchedFolder* folder)
{
    setSidebar(Store::SidebarItem::rules);
    setMagicRules(MagicRulesRequest { QUuid::createUuid(),
        folder ? std::optional<QString>(folder->path()) : std::nullopt, {} });
}

void AppModel::moveSelectedRule(int by)
{
    Store::Rule* rule = findSelectedRule();
    if (!rule || !rule->folder())
        return;
    Store::WatchedFolder* folder = rule->folder();
    const QList<Store::Rule*> siblings = folder->sortedRules();
    const auto it = std::find_if(siblings.cbegin(), siblings.cend(),
        [rule](const Store::Rule* other) { return other->id() == rule->id(); });
    if (it == siblings.cend())
        return;
    const int position = static_cast<int>(it - siblings.cbegin());
    const int target = position + by;
    // A step past either end is dropped, not cut down to the end.
    if (target < 0 || target >= siblings.size())
        return;
    // The destination is a gap in the list as it stands before the move, with the rule still in
    // it. In A B C D, moving B (position 1) down by 1 gives target 2 and gap 3, hence A C B D;
    // moving it up by 1 gives gap 0, hence B A C D.
    moveRules(folder, { position }, by > 0 ? target + 1 : target);
}

void AppModel::chooseFileForWhichRule()
{
    const QList<Store::WatchedFolder*> watched = folders();
    const std::optional<QString> start = watched.isEmpty()
        ? std::nullopt
        : std::optional<QString>(watched.constFirst()->path());
    const std::optional<QString> path = m_dialogs.pickFile(
        tr("Choose a file to see which rule catches it. Nothing is moved."), tr("Check"), start);
    if (path)
        showWhichRule(*path);
}

void AppModel::showWhichRule(const QString& filePath)
{
    setSidebar(Store::SidebarItem::rules);
    setWhichRule(WhichRuleRequest { QUuid::createUuid(), filePath });
}

Store::WatchedFolder* AppModel::selectedFolderModel()
{
    if (!m_selectedFolder)
        return nullptr;
    for (Store::WatchedFolder* folder : folders())
        if (folder->id() == *m_selectedFolder)
            return folder;
    return nullptr;
}

bool AppModel::allPaused()
{
    const QList<Store::WatchedFolder*> watched = folders();
    // Without folders the answer is no, where all_of alone would say yes.
    return !watched.isEmpty()
        && std::all_of(watched.cbegin(), watched.cend(), [](const Store::WatchedFolder* f) { return f->isPaused(); });
}

void AppModel::togglePauseAll()
{
    if (refusedForStore(whyNoFolderChanges()))
        return;
    // Settled before the loop, since each setPaused can change the answer. With one of three
    // folders paused, the target is true and all three end up paused; the next call resumes them.
    const bool target = !allPaused();
    for (Store::WatchedFolder* folder : folders())
        setPaused(target, folder);
}

void AppModel::setPaused(bool paused, Store::WatchedFolder* folder)
{
    if (!folder || refusedForStore(whyNoFolderChanges()))
        return;
    // The earlier state is kept rather than derived from the new one: togglePauseAll also pauses
    // folders that are paused already, and a failed save must leave those paused.
    const bool was = folder->isPaused();
    folder->setPaused(paused);
    const QPointer<Store::WatchedFolder> changed(folder);
    saveOrTakeBack(paused ? QStringLiteral("the folder is not paused.") : QStringLiteral("the folder is not resumed."),
        [changed, was] {
            if (changed)
                changed->setPaused(was);
        });
    // The engine follows what the folder holds now.
    m_engine->watch(folder);
}

void AppModel::endBreak()
{
    if (m_breakEnd)
        m_clock.cancel(*m_breakEnd);
    m_engine->setPausedUntil(std::nullopt);
    // Left in place, the time would let restoreBreak start the break again if it is still ahead.
    m_settings.remove(kPauseUntil);
    // Files that arrived during the pause are sorted now.
    rescanAllFolders();
}

void AppModel::undoLatest()
{
    if (refusedForStore())
        return;
    if (m_selectedMove) {
        // Loaded when it is not: the store lets go of records nothing holds.
        Store::MoveRecord* record = m_container.record<Store::MoveRecord>(*m_selectedMove);
        // A selected move that is no longer in the moved state, or no longer in the store, does
        // not end the command: the latest undoable move is taken instead.
        if (record && record->status() == Store::MoveStatus::moved) {
            m_engine->undo(record);
            return;
        }
    }
    if (Store::MoveRecord* latest = latestUndoable())
        m_engine->undo(latest);
}

} // namespace Shell
