#pragma once

// The opt-in, anonymous once-a-day count of sorted files: keeps the switch,
// the unsent count and the last accepted send in the settings, and sends the
// count as {"sorted":N,"version":"V"} to the count endpoint (a build setting;
// nothing is sent from a build without one). GUI thread; AppModel owns the one
// live service.

#include "engine/PublicCount.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace Platform {
class Settings;
}

namespace Shell {

class CountService : public QObject {
    Q_OBJECT
public:
    struct Options {
        // A service that is not live keeps nothing, reads and writes no
        // settings and never sends.
        bool live = true;
        // The program's version sent with the count.
        QString version = defaultVersion();
        // The full address the count is posted to; empty sends nothing.
        QUrl endpoint = defaultEndpoint();
    };

    explicit CountService(Platform::Settings& settings, QObject* parent = nullptr);
    CountService(Platform::Settings& settings, Options options, QObject* parent = nullptr);
    ~CountService() override;

    // The build's endpoint with the path "/api/count"; empty when the build has none.
    static QUrl defaultEndpoint();
    // The application's version, else "0".
    static QString defaultVersion();

    bool isLive() const { return m_live; }
    const Engine::PublicCount& state() const { return m_state; }
    bool isOn() const { return m_state.isOn(); }

    // Counts files just sorted while the count is on.
    void add(qint64 sorted);
    void setOn(bool on);
    // Sends at most one request when a send is due; a failure changes nothing,
    // so the next call tries again. Returns when the answer is in.
    QCoro::Task<> sendIfDue(QDateTime now);

Q_SIGNALS:
    void stateChanged();

private:
    void persist();
    void setState(const Engine::PublicCount& state);

    Platform::Settings& m_settings;
    const bool m_live;
    const QString m_version;
    const QUrl m_endpoint;
    Engine::PublicCount m_state;
    bool m_sending = false;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace Shell
