#pragma once

// The update wrapper: scheduled and manual update checks. GUI thread; owned by
// AppModel.

#include <QObject>

namespace Platform {
class Settings;
}

namespace Shell {

class Updates : public QObject {
    Q_OBJECT
public:
    Updates(Platform::Settings& settings, bool startUpdater, QObject* parent = nullptr);

    // Whether the updater checks on its own schedule.
    bool automaticallyChecks() const { return m_automaticallyChecks; }
    // Whether a user-initiated check can run (an update feed is configured).
    bool hasController() const { return m_hasController; }
    void checkForUpdates();

private:
    Platform::Settings& m_settings;
    bool m_automaticallyChecks = true;
    bool m_hasController = false;
};

} // namespace Shell
