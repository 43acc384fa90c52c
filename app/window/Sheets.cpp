#include "app/window/Sheets.h"

#include "app/shell/Requests.h"
#include "app/window/SortExistingSheet.h"

namespace Ui {

QDialog* makeMagicRulesSheet(const Shell::MagicRulesRequest&, const WindowContext&, QWidget*)
{
    return nullptr;
}

QDialog* makeSortExistingSheet(Store::WatchedFolder& folder, const WindowContext& context, QWidget* parent)
{
    return new SortExistingSheet(folder, context, parent);
}

} // namespace Ui
