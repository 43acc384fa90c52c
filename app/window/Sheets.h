#pragma once

// The one place where each sheet the model can request is made for the main
// window. The window opens the dialog window-modal, replaces it when a new
// request comes and clears the request when it closes. A sheet that is not
// built yet gives none, and its request stays unanswered. The rule editor and
// the rule tester follow their requests by themselves (app/rules/RuleSheets.h).

#include "app/window/WindowContext.h"

class QDialog;
class QWidget;

namespace Shell {
struct MagicRulesRequest;
}

namespace Store {
class WatchedFolder;
}

namespace Ui {

QDialog* makeMagicRulesSheet(const Shell::MagicRulesRequest& request, const WindowContext& context, QWidget* parent);
QDialog* makeSortExistingSheet(Store::WatchedFolder& folder, const WindowContext& context, QWidget* parent);

} // namespace Ui
