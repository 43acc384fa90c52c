#pragma once

// The four steps of the first-run flow, shown one at a time by the flow's
// frame: the welcome, the two privacy choices, the first folder and the preview
// of what its rules would do. Each binds the fields of the flow it shows.
// GUI thread.

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;

namespace Shell {
class Dialogs;
class OnboardingFlow;
}

namespace Ui {

class WelcomeStep : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeStep(QWidget* parent = nullptr);
};

class ChoicesStep : public QWidget {
    Q_OBJECT
public:
    explicit ChoicesStep(Shell::OnboardingFlow& flow, QWidget* parent = nullptr);

private:
    void refresh();
    Shell::OnboardingFlow& m_flow;
    // Absent from a build that cannot keep the choice.
    QCheckBox* m_updates = nullptr;
    QCheckBox* m_count = nullptr;
};

class FolderStep : public QWidget {
    Q_OBJECT
public:
    FolderStep(Shell::OnboardingFlow& flow, Shell::Dialogs& dialogs, QWidget* parent = nullptr);

    // "Choose Folder…": the folder the user picks becomes the offered one.
    void chooseFolder();

private:
    void refresh();
    Shell::OnboardingFlow& m_flow;
    Shell::Dialogs& m_dialogs;
    QLabel* m_name = nullptr;
    QLabel* m_path = nullptr;
    QCheckBox* m_starterRules = nullptr;
    // Why the chosen folder could not be added: shown only then.
    QLabel* m_notAdded = nullptr;
};

class PreviewStep : public QWidget {
    Q_OBJECT
public:
    explicit PreviewStep(Shell::OnboardingFlow& flow, QWidget* parent = nullptr);

protected:
    // Each showing asks for a fresh preview.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    QString folderName() const;
    Shell::OnboardingFlow& m_flow;
    QLabel* m_summary = nullptr;
    QWidget* m_checking = nullptr;
    QWidget* m_plan = nullptr;
    QVBoxLayout* m_planRows = nullptr;
    QWidget* m_sortChoice = nullptr;
    QLabel* m_sortHeading = nullptr;
    QRadioButton* m_leave = nullptr;
    QRadioButton* m_sort = nullptr;
    QLabel* m_sortDetail = nullptr;
    QButtonGroup* m_sortGroup = nullptr;
    QCheckBox* m_openAtLogin = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace Ui
