#pragma once

// Keeps the rule editor sheet in step with AppModel's rule-editor request: a
// request opens the editor window-modal over the given window (a request with
// a new id replaces an open editor), and closing the editor sets the request
// back to none. Lives as a child of the window; GUI thread.

#include <QObject>
#include <QPointer>

class QWidget;

namespace Shell {
class AppModel;
}

namespace Ui {

class RuleEditor;

class RuleEditorSheet final : public QObject {
    Q_OBJECT
public:
    RuleEditorSheet(Shell::AppModel& model, QWidget* window);
    RuleEditor* editor() const;

private:
    void follow();

    Shell::AppModel& m_model;
    QWidget* m_window;
    QPointer<RuleEditor> m_editor;
};

} // namespace Ui
