#pragma once

// The rule tester sheet: one file against the rules of one watched folder,
// which rule catches it and where it would go, and every rule's verdict from
// top to bottom. Nothing is moved. Only the result of the newest evaluation,
// for the file and folder shown, ever reaches the screen. Window-modal over
// the main window; GUI thread.

#include "app/rules/WhichRule.h"
#include "app/shell/Requests.h"

#include <QDialog>
#include <QUuid>

#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace Shell {
class AppModel;
}

namespace Store {
class Rule;
}

namespace Ui {

class ElidedLabel;

class WhichRuleSheet final : public QDialog {
    Q_OBJECT
public:
    WhichRuleSheet(Shell::AppModel& model, const Shell::WhichRuleRequest& request, QWidget* parent = nullptr);

    QUuid requestID() const { return m_requestID; }
    const QString& filePath() const { return m_filePath; }
    const std::optional<QUuid>& folderID() const { return m_folderID; }
    const std::optional<WhichRule::Result>& result() const { return m_result; }

    void chooseFile();
    void chooseFolder(const std::optional<QUuid>& folderID);
    // "Edit Rule…" of a verdict row: the very rule the verdict is about, not
    // the first of its name; none when it was renamed or removed since.
    Store::Rule* verdictRule(int verdictIndex) const;
    void editRule(int verdictIndex);

Q_SIGNALS:
    // An evaluation ended and its result is shown.
    void resultShown();

private:
    std::optional<WhichRule::FolderEntry> chosenFolder() const;
    void setKey(const QString& filePath, const std::optional<QUuid>& folderID);
    void runEvaluation();
    QCoro::Task<> evaluate(quint64 run, QString filePath, WhichRule::Rules rules, QString folderPath);
    void fillFolders();
    void refresh();

    Shell::AppModel& m_model;
    const QUuid m_requestID;
    QString m_filePath;
    std::optional<QUuid> m_folderID;
    std::optional<WhichRule::Result> m_result;
    quint64 m_run = 0;

    ElidedLabel* m_fileName = nullptr;
    QComboBox* m_folders = nullptr;
    QProgressBar* m_spinner = nullptr;
    QWidget* m_resultRow = nullptr;
    QLabel* m_resultIcon = nullptr;
    QLabel* m_resultTitle = nullptr;
    ElidedLabel* m_resultDetail = nullptr;
    QWidget* m_verdictSection = nullptr;
    QVBoxLayout* m_verdictRows = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace Ui
