/*
 * Carries out what the popover's buttons ask for and decides whether they can be pressed. The
 * offer functions share one helper, which takes the reason from the model or the caller and puts
 * it on the button.
 */
#include "app/popover/PopoverActions.h"

#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "engine/PopoverText.h"

#include <QWidget>

namespace Ui::Popover {

void openHistory(Shell::AppModel& model, bool skippedOnly, const Actions& actions)
{
    const auto scope = skippedOnly ? Store::HistoryScope::skipped : Store::HistoryScope::all;
    if (model.historyScope() != scope)
        model.setHistoryScope(scope);
    model.setSidebar(Store::SidebarItem::history);
    // The callback is optional; without it only the model's page and scope change.
    if (actions.openWindow)
        actions.openWindow();
}

void undo(Shell::AppModel& model, Store::MoveRecord* lead)
{
    if (model.refusedForStore())
        return;
    // The put-back is armed only once the engine reports that the undo succeeded.
    if (model.engine().undo(lead))
        model.armPutBack(lead);
}

namespace {

void offer(QWidget* button, bool possible, const std::optional<QString>& why)
{
    // A reason disables the button even when the action is otherwise possible; without one, the
    // old tooltip and description are cleared.
    button->setEnabled(possible && !why);
    button->setToolTip(why.value_or(QString()));
    button->setAccessibleDescription(why.value_or(QString()));
}

} // namespace

void offerUndo(QWidget* button, const Shell::AppModel& model, bool fileThere)
{
    offer(button, fileThere, model.whyNothingIsUndone());
}

void offerMove(QWidget* button, const Shell::AppModel& model)
{
    offer(button, true, model.whyNothingSorts());
}

void offerChange(QWidget* button, const std::optional<QString>& why)
{
    offer(button, true, why);
}

QString ago(const Shell::AppModel& model, const QDateTime& date)
{
    return Engine::PopoverText::ago(date, model.clock().now());
}

} // namespace Ui::Popover
