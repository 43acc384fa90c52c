#pragma once

// The Magic Rules sheet: the user picks one folder, asks for suggested rules
// for it (from a sentence, or from what the folder holds), ticks the
// suggestions and starter rules wanted and adds them in one step. Opened
// window-modal by the main window for the model's Magic Rules request; it
// closes after Cancel or Add. GUI thread.

#include "app/shell/Requests.h"

#include <QCoroTask>
#include <QDialog>
#include <QSet>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace Shell {
class AppModel;
}

namespace Platform {
class LanguageModel;
}

namespace Ui {

class MagicRulesSheet : public QDialog {
    Q_OBJECT
public:
    MagicRulesSheet(const Shell::MagicRulesRequest& request, Shell::AppModel& model, QWidget* parent = nullptr);

    const QString& path() const { return m_path; }
    const QString& base() const { return m_base; }
    QString baseFolder() const { return m_base.isEmpty() ? m_path : m_base; }
    const std::optional<QList<Shell::RuleSuggestion>>& suggestions() const { return m_suggestions; }
    bool isThinking() const { return m_isThinking; }
    // Suggestions that cannot be added into the chosen base, with the reason.
    const QHash<QUuid, QString>& refused() const { return m_refused; }

    // What the folder picker and the base button do once a folder is known.
    void chooseFolder(const QString& path);
    void chooseBase(const QString& base);
    QCoro::Task<> suggest();
    void addRules();

private:
    bool isWatched() const;
    QSet<QString> existingRuleNames() const;
    void revalidate();
    void rebuildFolders();
    void rebuildSuggestions();
    void rebuildStarters();
    void refresh();
    // The first suggestion that can be ticked, else the button that asked.
    void focusAnswer();

    Shell::AppModel& m_model;
    QString m_path;
    QString m_base;
    std::optional<QList<Shell::RuleSuggestion>> m_suggestions;
    bool m_isThinking = false;
    quint64 m_serial = 0;
    QSet<QString> m_starterChosen;
    QHash<QUuid, QString> m_refused;

    QComboBox* m_folder = nullptr;
    QLabel* m_baseText = nullptr;
    QLabel* m_watchFooter = nullptr;
    QLineEdit* m_wish = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_thinking = nullptr;
    QPushButton* m_suggest = nullptr;
    QLabel* m_descriptionFooter = nullptr;
    QWidget* m_suggestionsBox = nullptr;
    QVBoxLayout* m_suggestionRows = nullptr;
    QLabel* m_empty = nullptr;
    QVBoxLayout* m_starterRows = nullptr;
    QList<QCheckBox*> m_starterBoxes;
    QPushButton* m_add = nullptr;
};

} // namespace Ui
