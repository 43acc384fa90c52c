/*
 * Keeps at most one open editor in line with the model's request, matching the two by id.
 */
#include "app/rules/RuleEditorSheet.h"

#include "app/rules/RuleEditor.h"
#include "app/shell/AppModel.h"

#include <QWidget>

namespace Ui {

RuleEditorSheet::RuleEditorSheet(Shell::AppModel& model, QWidget* window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    connect(&m_model, &Shell::AppModel::ruleEditorChanged, this, &RuleEditorSheet::follow);
    // The signal reports later changes only, so a request that is already set is picked up here.
    follow();
}

RuleEditor* RuleEditorSheet::editor() const
{
    return m_editor;
}

void RuleEditorSheet::follow()
{
    const std::optional<Shell::RuleEditorRequest>& request = m_model.ruleEditor();
    if (m_editor && request && m_editor->requestID() == request->id)
        return;
    if (m_editor) {
        // Replaced or withdrawn: the old sheet goes without touching the request.
        RuleEditor* old = m_editor;
        // Forgotten and disconnected first, so the old sheet's finished signal cannot reach the
        // handler below.
        m_editor = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    if (!request)
        return;

    m_editor = new RuleEditor(m_model, *request, m_window);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = request->id;
    connect(m_editor, &QDialog::finished, this, [this, id] {
        m_editor = nullptr;
        // By now a newer request may have taken this one's place, and only the request with the
        // captured id is withdrawn.
        if (m_model.ruleEditor() && m_model.ruleEditor()->id == id)
            m_model.setRuleEditor(std::nullopt);
    });
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_editor->open();
}

} // namespace Ui
