#pragma once

// The update wrapper: checks the update feed (a build setting; no checks from a
// build without one) once a day while automatic checks are on and whenever the
// user asks, and offers a newer release in the popover. A Linux program is
// updated by its package manager, so "install" opens the release page; nothing
// downloaded is ever run. GUI thread; AppModel owns the one wrapper.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace Platform {
class Clock;
class Settings;
}

namespace Shell {

class Updates : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl feed = defaultFeed();
        QString currentVersion = QString(); // the application's version when empty
        // Opens the release page; the desktop's browser unless a test says otherwise.
        std::function<bool(const QUrl&)> openPage = {};
    };

    // The answer to the newest check the user asked for.
    enum class Answer { none, checking, found, upToDate, failed };

    static constexpr qint64 checkInterval = 86400; // seconds between automatic checks
    static constexpr qint64 retryDelay = 3600;     // seconds after a failed automatic check

    // With `startUpdater` false (or no feed) there is no controller: no check
    // ever runs and the automatic-check switch is only remembered in memory.
    Updates(Platform::Settings& settings, Platform::Clock& clock, bool startUpdater, QObject* parent = nullptr);
    Updates(Platform::Settings& settings, Platform::Clock& clock, bool startUpdater, Options options,
        QObject* parent = nullptr);
    ~Updates() override;

    // TIDEWREN_UPDATE_FEED of the build; empty when it has none.
    static QUrl defaultFeed();

    // A check can run: "Check for Updates…" and "Check Now" do something.
    bool hasController() const { return m_controller; }
    // The version of a newer release waiting to be installed; none when none waits.
    std::optional<QString> readyVersion() const { return m_readyVersion; }
    bool canInstallNow() const { return m_readyPage.has_value(); }
    // Opens the waiting release's page.
    void installNow();

    bool automaticChecks() const;
    void setAutomaticChecks(bool on);

    // A check the user asked for; does nothing without a controller. Its
    // answer is `answer()` once the check ends.
    QCoro::Task<> checkForUpdates();
    Answer answer() const { return m_answer; }
    // Why the newest check the user asked for failed; empty otherwise.
    QString answerProblem() const { return m_answerProblem; }
    QString currentVersion() const { return m_options.currentVersion; }

    // What the feed says, as the update layer reports it: a newer release is
    // waiting, or the attempt ended without one.
    void updateFound(const QString& version, const QUrl& page);
    void updateAborted();

Q_SIGNALS:
    void readyVersionChanged();
    void automaticChecksChanged();
    void answerChanged();

private:
    QCoro::Task<> check(bool userAsked);
    void scheduleNextCheck(std::optional<QDateTime> retryAt = std::nullopt);
    void setAnswer(Answer answer, const QString& problem = {});

    Platform::Settings& m_settings;
    Platform::Clock& m_clock;
    Options m_options;
    bool m_controller = false;
    bool m_automaticChecksInTestRun = true;
    std::optional<QString> m_readyVersion;
    std::optional<QUrl> m_readyPage;
    bool m_checking = false;
    // The user asked while a scheduled check was running: its end answers.
    bool m_userWaiting = false;
    Answer m_answer = Answer::none;
    QString m_answerProblem;
    std::optional<quint64> m_timer;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace Shell
