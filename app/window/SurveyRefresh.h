#pragma once

// Keeps the Unsorted surveys fresh while the main window shows its two
// columns: whenever the change key (the engine's unsorted counter, the rules'
// keys, the folders' paths and switches) takes a new value, the surveys are
// reloaded half a second later, so a burst of changes leads to one reload.
// Owned by the main window; GUI thread; waits on the model's clock.

#include "platform/Clock.h"

#include <QObject>
#include <QString>

#include <optional>

namespace Shell {
class AppModel;
}

namespace Ui {

class SurveyRefresh : public QObject {
    Q_OBJECT
public:
    explicit SurveyRefresh(Shell::AppModel& model, QObject* parent = nullptr);
    ~SurveyRefresh() override;

    // Started when the two columns are shown (a first reload follows), stopped
    // when they go away; a stop cancels the wait under way.
    void setActive(bool active);
    QString key() const { return m_key; }

    // The key of the model as it stands.
    static QString currentKey(Shell::AppModel& model);

Q_SIGNALS:
    // A reload of the surveys has begun.
    void reloadStarted();

private:
    void keyMayHaveChanged();
    void restart();

    Shell::AppModel& m_model;
    bool m_active = false;
    QString m_key;
    std::optional<Platform::Clock::TimerId> m_wait;
};

} // namespace Ui
