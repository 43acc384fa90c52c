/*
 * Turns a folder's plain facts into the texts and switches its row shows, and words the dialog
 * that asks before removing it. The status and a read-only store together decide whether a problem
 * is shown and whether sorting is offered. The paused flag picks the pause button's texts and
 * nothing else.
 */
#include "app/window/FolderRowState.h"

#include "app/theme/DesktopWords.h"
#include "engine/FolderFacts.h"

namespace Ui {

namespace {

// The literals hold characters beyond ASCII, such as “ and ·, so their bytes must be read as
// UTF-8.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

FolderRowView folderRowView(const FolderRowInput& input)
{
    FolderRowView view;
    view.pathLine = input.pathText + (input.includesSubfolders ? s(" · with subfolders") : QString());
    // A paused folder is not unreachable: it keeps its summary, Sort Now and the delay menu.
    const bool unreachable
        = input.status == Store::FolderStatus::noAccess || input.status == Store::FolderStatus::missing;
    view.hasProblem = unreachable || input.storeReadOnly;
    // The folder's own trouble goes before the store's: a missing folder in a read-only store
    // reads "Moved or deleted…".
    if (input.status == Store::FolderStatus::noAccess)
        view.problemText = s("No access, so nothing here is sorted.");
    else if (input.status == Store::FolderStatus::missing)
        view.problemText = s("Moved or deleted, so nothing here is sorted.");
    else if (input.storeReadOnly)
        view.problemText = s("Tidewren can't save History, so nothing here is sorted.");
    // Filled in even with a problem; hasProblem tells which line counts.
    view.summary = Engine::FolderFacts::summary(input.ruleCount, input.sortedThisWeek);
    view.waitingLink = Engine::FolderFacts::waitingText(input.waiting);
    // The title names what a click will do, not the present state.
    if (input.isPaused) {
        view.pauseTitle = s("Resume");
        view.pauseSymbol = s("play");
        view.pauseHelp = s("Sort new files in this folder again (") + DesktopWords::keys(Qt::ControlModifier | Qt::AltModifier | Qt::Key_P) + s(")");
    } else {
        view.pauseTitle = s("Pause");
        view.pauseSymbol = s("pause");
        view.pauseHelp = s("Stop sorting new files in this folder (") + DesktopWords::keys(Qt::ControlModifier | Qt::AltModifier | Qt::Key_P) + s(")");
    }
    // Files moved now could not be recorded, nor undone.
    view.sortNowEnabled = !unreachable && !input.storeReadOnly;
    view.showsDelayMenu = !unreachable && !input.storeReadOnly;
    view.accessibleName = input.displayName + s(", ") + Store::label(input.status);
    return view;
}

RemoveDialogTexts removeDialogTexts(const QString& displayName, qint64 ruleCount)
{
    // With 3 rules the message says "removes its 3 rules"; with none it leaves rules out.
    RemoveDialogTexts texts;
    texts.title = s("Remove “") + displayName + s("” from Tidewren?");
    texts.message = ruleCount > 0
        ? s("Tidewren stops watching it and removes its ") + QString::number(ruleCount)
            + s(" rules. No file is touched, and History is kept.")
        : s("Tidewren stops watching it. No file is touched, and History is kept.");
    return texts;
}

} // namespace Ui
