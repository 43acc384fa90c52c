#pragma once

// The optional once-a-day anonymous count of sorted files: its switch, the
// unsent count and the last send, kept in the settings. GUI thread; owned by
// AppModel.

#include <QDateTime>
#include <QObject>

#include <optional>

namespace Platform {
class Clock;
class Settings;
}

namespace Shell {

class CountService : public QObject {
    Q_OBJECT
public:
    CountService(Platform::Settings& settings, Platform::Clock& clock, QObject* parent = nullptr);

    bool isOn() const { return m_isOn; }
    qint64 pending() const { return m_pending; }
    std::optional<QDateTime> lastSent() const { return m_lastSent; }

    // Adds sorted files to the unsent count while the count is switched on.
    void add(qint64 sorted);
    // Sends the unsent count when a day has passed since the last send.
    void sendIfDue(const QDateTime& now);

Q_SIGNALS:
    void changed();

private:
    Platform::Settings& m_settings;
    Platform::Clock& m_clock;
    bool m_isOn = false;
    qint64 m_pending = 0;
    std::optional<QDateTime> m_lastSent;
};

} // namespace Shell
