#include "app/popover/PopoverActions.h"

#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "engine/PopoverText.h"

namespace Ui::Popover {

void openHistory(Shell::AppModel& model, bool skippedOnly, const Actions& actions)
{
    const auto scope = skippedOnly ? Store::HistoryScope::skipped : Store::HistoryScope::all;
    if (model.historyScope() != scope)
        model.setHistoryScope(scope);
    model.setSidebar(Store::SidebarItem::history);
    if (actions.openWindow)
        actions.openWindow();
}

void undo(Shell::AppModel& model, Store::MoveRecord* lead)
{
    if (model.engine().undo(lead))
        model.armPutBack(lead);
}

QString ago(const Shell::AppModel& model, const QDateTime& date)
{
    return Engine::PopoverText::ago(date, model.clock().now());
}

} // namespace Ui::Popover
