#pragma once

// Whether the desktop has a tray host, and word when one comes or goes: an
// item host on the session bus (org.kde.StatusNotifierWatcher with a host
// registered) or an X11 system tray (the owner of the _NET_SYSTEM_TRAY_S<n>
// selection). Qt's tray icon settles once per process, at its first use,
// which of the two it talks to, and uses neither when none was there then:
// this asks the desktop itself, so that the program can put off that first
// use until a host exists. Owned by the tray item; GUI thread.

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <memory>

namespace Platform {

class TrayHosts : public QObject {
    Q_OBJECT
public:
    // Starts watching at once; the answer from the bus comes a moment later.
    explicit TrayHosts(const QDBusConnection& bus, QObject* parent = nullptr);
    ~TrayHosts() override;

    // Asked of the desktop now, waiting briefly for the bus's answer.
    static bool presentNow(const QDBusConnection& bus);

    bool itemHost() const { return m_itemHost; }
    bool xTray() const { return m_xOwner != 0; }
    bool present() const { return itemHost() || xTray(); }

Q_SIGNALS:
    // Either host came or went.
    void presentChanged();

private Q_SLOTS:
    void askItemHost();

private:
    class XEvents;
    void setItemHost(bool present);
    void watchXOwner(std::uint32_t owner);

    QDBusConnection m_bus;
    bool m_itemHost = false;
    // Replies to earlier questions are dropped: only the latest counts.
    quint64 m_asked = 0;
    std::uint32_t m_xOwner = 0;
    std::unique_ptr<XEvents> m_xEvents;
};

} // namespace Platform
