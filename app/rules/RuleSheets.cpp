#include "app/rules/RuleSheets.h"

#include "app/rules/RuleEditor.h"
#include "app/rules/WhichRuleSheet.h"
#include "app/shell/AppModel.h"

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
    return static_cast<RuleEditor*>(m_editor.data());
}

WhichRuleSheet* RuleSheets::tester() const
{
    return static_cast<WhichRuleSheet*>(m_tester.data());
}

template <typename Sheet, typename Request>
void RuleSheets::follow(QPointer<QDialog>& slot, const std::optional<Request>& (Shell::AppModel::*current)() const,
    void (Shell::AppModel::*set)(std::optional<Request>))
{
    const std::optional<Request>& request = (m_model.*current)();
    if (slot && request && static_cast<Sheet*>(slot.data())->requestID() == request->id)
        return;
    dropSheet(slot, this);
    if (!request)
        return;
    slot = new Sheet(m_model, *request, m_window);
    const QUuid id = request->id;
    connect(slot, &QDialog::finished, this, [this, &slot, current, set, id] {
        slot = nullptr;
        if (const std::optional<Request>& now = (m_model.*current)(); now && now->id == id)
            (m_model.*set)(std::nullopt);
    });
    present(slot);
}

void RuleSheets::followEditor()
{
    follow<RuleEditor>(m_editor, &Shell::AppModel::ruleEditor, &Shell::AppModel::setRuleEditor);
}

void RuleSheets::followTester()
{
    follow<WhichRuleSheet>(m_tester, &Shell::AppModel::whichRule, &Shell::AppModel::setWhichRule);
}

void RuleSheets::present(QDialog* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    sheet->open();
}

} // namespace Ui
