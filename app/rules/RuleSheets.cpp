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

void RuleSheets::followEditor()
{
    const std::optional<Shell::RuleEditorRequest>& request = m_model.ruleEditor();
    if (editor() && request && editor()->requestID() == request->id)
        return;
    dropSheet(m_editor, this);
    if (!request)
        return;
    m_editor = new RuleEditor(m_model, *request, m_window);
    const QUuid id = request->id;
    connect(m_editor, &QDialog::finished, this, [this, id] {
        m_editor = nullptr;
        if (m_model.ruleEditor() && m_model.ruleEditor()->id == id)
            m_model.setRuleEditor(std::nullopt);
    });
    present(m_editor);
}

void RuleSheets::followTester()
{
    const std::optional<Shell::WhichRuleRequest>& request = m_model.whichRule();
    if (tester() && request && tester()->requestID() == request->id)
        return;
    dropSheet(m_tester, this);
    if (!request)
        return;
    m_tester = new WhichRuleSheet(m_model, *request, m_window);
    const QUuid id = request->id;
    connect(m_tester, &QDialog::finished, this, [this, id] {
        m_tester = nullptr;
        if (m_model.whichRule() && m_model.whichRule()->id == id)
            m_model.setWhichRule(std::nullopt);
    });
    present(m_tester);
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
