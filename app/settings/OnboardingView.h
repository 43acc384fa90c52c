#pragma once

// The frame of the first-run flow, shown by the main window in place of its
// pages while a step is set: "Skip setup", the step shown, and the bottom bar
// with the step indicator, "Back" and the main button. GUI thread.

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace Shell {
class Dialogs;
class OnboardingFlow;
}

namespace Ui {

class StepDots;

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(Shell::OnboardingFlow& flow, Shell::Dialogs& dialogs, QWidget* parent = nullptr);
    ~OnboardingView() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // Return and Enter: the main button.
    void pressReturn();
    void focusMainButton();
    // The main button: the step's own operation.
    void advance();

    Shell::OnboardingFlow& m_flow;
    QPushButton* m_skip = nullptr;
    QStackedWidget* m_steps = nullptr;
    StepDots* m_dots = nullptr;
    QLabel* m_stepLabel = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_main = nullptr;
    QProgressBar* m_busy = nullptr;
};

} // namespace Ui
