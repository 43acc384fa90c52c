#pragma once

// Keeps the rules sheets in step with AppModel's requests: a rule-editor or
// rule-tester request opens its sheet window-modal over the given window (a
// request with a new id replaces the open sheet), and closing a sheet sets its
// request back to none. Lives as a child of the window; GUI thread.

#include <QObject>
#include <QPointer>

#include <optional>

class QDialog;
class QWidget;

namespace Shell {
class AppModel;
}

namespace Ui {

class RuleEditor;
class WhichRuleSheet;

class RuleSheets final : public QObject {
    Q_OBJECT
public:
    RuleSheets(Shell::AppModel& model, QWidget* window);
    RuleEditor* editor() const;
    WhichRuleSheet* tester() const;

private:
    void followEditor();
    void followTester();
    // Opens the sheet of a new request, replacing the one open, and calls
    // withdraw with the request's id when its sheet closes.
    template <typename Sheet, typename Request, typename Withdraw>
    void follow(QPointer<QDialog>& slot, const std::optional<Request>& request, Withdraw withdraw);
    // Shows the window and opens the sheet over it.
    void present(QDialog* sheet);

    Shell::AppModel& m_model;
    QWidget* m_window;
    QPointer<QDialog> m_editor;
    QPointer<QDialog> m_tester;
};

} // namespace Ui
