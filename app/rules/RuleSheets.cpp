/*
 * Ties two dialog slots, one for the rule editor and one for the tester, to two optional requests
 * in the model. Both change signals run the shared follow(), which keeps, replaces or removes a
 * sheet, and the constructor calls it once per slot for requests that already stand. When a sheet
 * finishes, its slot is cleared first and its request after that.
 */
#include "app/rules/RuleSheets.h"

#include "app/rules/RuleEditor.h"
#include "app/rules/WhichRuleSheet.h"
#include "app/shell/AppModel.h"
#include "app/theme/WindowBehavior.h"

#include <QWidget>

namespace Ui {

namespace {

// Replaced or withdrawn: the old sheet goes without touching the request.
void dropSheet(QPointer<QDialog>& sheet, QObject* owner)
{
    if (!sheet)
        return;
    QDialog* old = sheet;
    sheet = nullptr;
    // Disconnecting comes before hiding, so the old sheet can no longer clear the slot or withdraw
    // a request.
    old->disconnect(owner);
    old->hide();
    old->deleteLater();
}

} // namespace

RuleSheets::RuleSheets(Shell::AppModel& model, QWidget* window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    connect(&m_model, &Shell::AppModel::ruleEditorChanged, this, &RuleSheets::followEditor);
    connect(&m_model, &Shell::AppModel::whichRuleChanged, this, &RuleSheets::followTester);
    followEditor();
    followTester();
}

RuleEditor* RuleSheets::editor() const
{
    // The cast holds because only follow<RuleEditor> fills m_editor.
    return static_cast<RuleEditor*>(m_editor.data());
}

WhichRuleSheet* RuleSheets::tester() const
{
    return static_cast<WhichRuleSheet*>(m_tester.data());
}

template <typename Sheet, typename Request, typename Withdraw>
void RuleSheets::follow(QPointer<QDialog>& slot, const std::optional<Request>& request, Withdraw withdraw)
{
    // The same id keeps the open sheet, along with what was entered in it.
    if (slot && request && static_cast<Sheet*>(slot.data())->requestID() == request->id)
        return;
    dropSheet(slot, this);
    if (!request)
        return;
    slot = new Sheet(m_model, *request, m_window);
    // The slot is a member, so the captured reference lasts; the id is copied because the request
    // may be gone by then.
    connect(slot, &QDialog::finished, this, [&slot, withdraw, id = request->id] {
        slot = nullptr;
        withdraw(id);
    });
    present(slot);
}

// A sheet that closes withdraws only its own request: a newer one may already
// stand in the model.
void RuleSheets::followEditor()
{
    follow<RuleEditor>(m_editor, m_model.ruleEditor(), [this](const QUuid& id) {
        if (const std::optional<Shell::RuleEditorRequest>& now = m_model.ruleEditor(); now && now->id == id)
            m_model.setRuleEditor(std::nullopt);
    });
}

void RuleSheets::followTester()
{
    follow<WhichRuleSheet>(m_tester, m_model.whichRule(), [this](const QUuid& id) {
        if (const std::optional<Shell::WhichRuleRequest>& now = m_model.whichRule(); now && now->id == id)
            m_model.setWhichRule(std::nullopt);
    });
}

void RuleSheets::present(QDialog* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    SheetPlacement::install(sheet);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    sheet->open();
}

} // namespace Ui
