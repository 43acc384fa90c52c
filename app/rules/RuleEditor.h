#pragma once

// The sheet in which the user writes a new rule or changes one: name and
// folder, the conditions ("If"), what happens to a caught file ("Then"), the
// preview and, along the bottom, the example. It edits its own copy of the
// request's draft; nothing is stored until a save succeeds. Window-modal over
// the main window; GUI thread.

#include "app/shell/Requests.h"
#include "app/store/RuleDraft.h"
#include "app/theme/Quitting.h"

#include <QDialog>
#include <QList>

#include <functional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace Shell {
class AppModel;
}

namespace Ui {

class ConditionRow;
class FitsContent;
class ElidedLabel;
class ExampleBar;
class RulePreview;

class RuleEditor final : public QDialog, public AsksBeforeQuit {
    Q_OBJECT
public:
    RuleEditor(Shell::AppModel& model, const Shell::RuleEditorRequest& request, QWidget* parent = nullptr);

    QUuid requestID() const { return m_requestID; }
    bool isNew() const { return !m_ruleID.has_value(); }
    const Store::RuleDraft& draft() const { return m_draft; }
    bool showsProblems() const { return m_showProblems; }
    RulePreview* preview() const { return m_preview; }
    // The discard question while it is up.
    QMessageBox* discardDialog() const { return m_discard; }

    void addCondition();
    void removeCondition(int index);
    void chooseDestination();
    void insertToken(const QString& token);
    void cancel();
    void save();

    // Escape and the window's close button go through Cancel.
    void reject() override;
    // A quit the user asked for asks as Cancel does; "Discard Rule" then
    // carries it on. Any other quit puts the sheet away without asking.
    bool askBeforeQuit(std::function<void()> quit) override;

private:
    void buildNameSection(QVBoxLayout* form);
    void buildIfSection(QVBoxLayout* form);
    void buildThenSection(QVBoxLayout* form);
    void fillFolders();
    void syncConditionRows();
    // Everything shown follows the draft: called after each edit.
    void refresh();
    // The example bar and the buttons below the scrolling form.
    int chromeHeight() const;
    void changeDraft(const std::function<void(Store::RuleDraft&)>& change);

    Shell::AppModel& m_model;
    const QUuid m_requestID;
    const std::optional<QUuid> m_ruleID;
    Store::RuleDraft m_draft;
    bool m_showProblems = false;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_formWidget = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameProblem = nullptr;
    QComboBox* m_folder = nullptr;
    QFormLayout* m_ifForm = nullptr;
    QComboBox* m_match = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QToolButton* m_addCondition = nullptr;
    QList<ConditionRow*> m_rows;
    QLabel* m_conditionProblem = nullptr;
    QComboBox* m_action = nullptr;
    ElidedLabel* m_destination = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_destinationProblem = nullptr;
    QLabel* m_keepNote = nullptr;
    QFormLayout* m_thenForm = nullptr;
    QComboBox* m_subfolder = nullptr;
    QComboBox* m_dateSource = nullptr;
    QCheckBox* m_fillDate = nullptr;
    QLineEdit* m_rename = nullptr;
    QToolButton* m_insert = nullptr;
    QLineEdit* m_tags = nullptr;
    QLabel* m_titleNotice = nullptr;
    RulePreview* m_preview = nullptr;
    ExampleBar* m_exampleBar = nullptr;
    QMessageBox* m_discard = nullptr;
    // The quit that "Discard Rule" carries on, while the question is up for one.
    std::function<void()> m_quitOnDiscard;
    QDialogButtonBox* m_buttons = nullptr;
    FitsContent* m_fits = nullptr;
};

} // namespace Ui
