#pragma once

// The first-run flow: its four steps, the choices made on them and the
// operations that move between them, from the welcome to a first watched
// folder and, when chosen, a first sort of what it holds. The flow's views bind
// to this object; `AppModel` owns it for the run. GUI thread only.

#include "app/sort/FolderSurvey.h"
#include "app/shell/Onboarding.h"
#include "app/store/Models.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <memory>
#include <optional>

namespace Shell {

class AppModel;

class OnboardingFlow final : public QObject {
    Q_OBJECT

public:
    // `autostartFolder` is where the login item is written (the desktop's own
    // unless a test says otherwise).
    OnboardingFlow(AppModel& model, QString autostartFolder = {}, QObject* parent = nullptr);
    ~OnboardingFlow() override;

    // The user's Downloads folder, else "Downloads" in the home folder.
    static QString downloadsPath();

    // ---- What the steps show and bind -----------------------------------
    std::optional<OnboardingStep> step() const { return m_step; }
    void setStep(std::optional<OnboardingStep> step);
    QString path() const { return m_path; }
    void setPath(const QString& path);
    bool autoUpdates() const { return m_autoUpdates; }
    void setAutoUpdates(bool on);
    bool publicCount() const { return m_publicCount; }
    // What this build can keep of the two choices: one without an update feed
    // or a count endpoint asks for neither.
    bool asksAboutUpdates() const;
    bool asksAboutCount() const;
    void setPublicCount(bool on);
    bool starterRules() const { return m_starterRules; }
    void setStarterRules(bool on);
    // The folder this flow added or chose; none once it is gone from the store.
    Store::WatchedFolder* folder() const { return m_folder; }
    QSet<QString> preFlowPaths() const { return m_preFlowPaths; }
    const QList<Sort::PlannedMove>& planned() const { return m_planned; }
    bool previewing() const { return m_previewing; }
    bool sortNow() const { return m_sortNow; }
    void setSortNow(bool on);
    bool openAtLogin() const { return m_openAtLogin; }
    void setOpenAtLogin(bool on);
    bool sorting() const { return m_sorting; }
    // While the store cannot be written, why the flow keeps nothing it would
    // store: the chosen folder when it is not watched yet, the starter rules,
    // the sort of what the folder holds. None when it can.
    std::optional<QString> whyFolderNotAdded() const;
    std::optional<QString> whyNoStarterRules() const;
    std::optional<QString> whyNotSorted() const;

    // ---- Moving through the flow ----------------------------------------
    // At start: the flow begins when it was never finished and nothing is
    // watched, and the main window is shown for it.
    void startIfNeeded();
    // "Show Welcome…": every choice back to its start, at the welcome step.
    void restart();
    void continueFromWelcome();
    // Hands the two choices to the update checks and the public count.
    void applyChoices();
    // Adds (or picks) the offered folder and moves on to the preview.
    void useFolder();
    // The step before; nothing from the welcome step.
    void back();
    // What the folder's rules would do with what it holds. Only the newest run
    // sets the plan.
    QCoro::Task<> preview();
    // The preview step went away: a running preview is dropped.
    void cancelPreview() { stopPreview(); }
    // The login item and the chosen sort, then the end of the flow.
    QCoro::Task<> finish();
    // "Skip setup" and the last step of `finish`.
    void end();

Q_SIGNALS:
    void stepChanged();
    void pathChanged();
    void autoUpdatesChanged();
    void publicCountChanged();
    void starterRulesChanged();
    void folderChanged();
    void preFlowPathsChanged();
    void plannedChanged();
    void previewingChanged();
    void sortNowChanged();
    void openAtLoginChanged();
    void sortingChanged();

private:
    void setFolder(Store::WatchedFolder* folder);
    void setPreFlowPaths(const QSet<QString>& paths);
    void setPlanned(const QList<Sort::PlannedMove>& planned);
    void setPreviewing(bool on);
    void setSorting(bool on);
    // Drops a running preview, so that it never sets the plan.
    void stopPreview();
    QSet<QString> watchedPaths() const;

    AppModel& m_model;
    const QString m_autostartFolder;
    std::optional<OnboardingStep> m_step;
    QString m_path;
    bool m_autoUpdates = true;
    bool m_publicCount = false;
    bool m_starterRules = true;
    // Guarded: the Folders page may remove the folder while the flow holds it.
    QPointer<Store::WatchedFolder> m_folder;
    QSet<QString> m_preFlowPaths;
    QList<Sort::PlannedMove> m_planned;
    bool m_previewing = false;
    bool m_sortNow = false;
    bool m_openAtLogin = true;
    bool m_sorting = false;
    quint64 m_previewRun = 0;
    // Counts the flows begun by "Show Welcome…".
    quint64 m_flowRun = 0;
    Sort::CancelToken m_previewCancel;
};

} // namespace Shell
