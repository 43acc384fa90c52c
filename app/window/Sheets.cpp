/*
 * Turns a sheet request into a new dialog under the given parent; the magic rules sheet is handed
 * only the model, the sort sheet the whole context.
 */
#include "app/window/Sheets.h"

#include "app/shell/Requests.h"
#include "app/suggestions/MagicRulesSheet.h"
#include "app/window/SortExistingSheet.h"

namespace Ui {

QDialog* makeMagicRulesSheet(const Shell::MagicRulesRequest& request, const WindowContext& context, QWidget* parent)
{
    return new MagicRulesSheet(request, context.model, parent);
}

QDialog* makeSortExistingSheet(Store::WatchedFolder& folder, const WindowContext& context, QWidget* parent)
{
    return new SortExistingSheet(folder, context, parent);
}

} // namespace Ui
