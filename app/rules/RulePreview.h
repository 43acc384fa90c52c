#pragma once

// The rule editor's preview section and its example bar. The preview runs on
// request: it surveys the rule's watched folder with the edited rule alone, off
// the GUI thread, and lists what the rule would catch now, moving nothing. The
// example bar says in one sentence what the rule would do with "Invoice.pdf".
// Both follow the editor's draft; GUI thread.

#include "app/sort/FolderSurvey.h"
#include "app/store/RuleDraft.h"

#include <QCoroTask>
#include <QFrame>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Shell {
class AppModel;
}

namespace Ui {

class ElidedLabel;
class PlannedMoveList;

class RulePreview final : public QWidget {
    Q_OBJECT
public:
    RulePreview(Shell::AppModel& model, QWidget* parent = nullptr);

    // The folder name follows the draft at once. A result of another folder
    // than the draft's is dropped, and a run for it is no longer awaited, so
    // no list ever stands under a folder it was not made for.
    void setDraft(const Store::RuleDraft& draft);
    // Surveys the draft's folder; nothing without a watched folder. Each run
    // supersedes the one before: only the newest run's result is shown and
    // the indicator runs until that run ends.
    void runPreview();

    const std::optional<QList<Sort::PlannedMove>>& preview() const { return m_preview; }
    const std::optional<QString>& nonMatchLine() const { return m_nonMatchLine; }
    bool isLoading() const { return m_loading; }

Q_SIGNALS:
    // A run ended and its result is shown.
    void previewShown();

private:
    QCoro::Task<> survey(quint64 run, QList<Engine::RuleSpec> rules, QString folderPath, bool includesSubfolders,
        QStringList excluded, bool keepsPhotoSets, bool skipIdentical, Sort::CancelToken cancel);
    void dropResult();
    void refresh();
    QString folderName() const;

    Shell::AppModel& m_model;
    Store::RuleDraft m_draft;
    std::optional<QList<Sort::PlannedMove>> m_preview;
    std::optional<QString> m_nonMatchLine;
    bool m_loading = false;
    // The folder the shown result or the awaited run is about.
    std::optional<QUuid> m_resultFolder;
    quint64 m_run = 0;
    Sort::CancelToken m_cancel;

    QPushButton* m_button = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_resultLine = nullptr;
    PlannedMoveList* m_list = nullptr;
    QLabel* m_nonMatch = nullptr;
};

class ExampleBar final : public QFrame {
    Q_OBJECT
public:
    ExampleBar(Shell::AppModel& model, QWidget* parent = nullptr);
    void setDraft(const Store::RuleDraft& draft);
    QString text() const;

private:
    Shell::AppModel& m_model;
    ElidedLabel* m_label = nullptr;
};

} // namespace Ui
