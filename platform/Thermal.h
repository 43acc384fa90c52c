#pragma once

// How hot the computer runs, as one of four states: the kernel's thermal zones
// (/sys/class/thermal) measured against their own trip points. The sort engine
// slows down when the state is serious and pauses planned sorts while it is
// critical. GUI thread; the system source polls through the injected clock,
// since sysfs temperatures give no change notice.

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace Platform {

class Clock;

enum class ThermalState { nominal, fair, serious, critical };

// One thermal zone: its temperature and its trip points (millidegrees Celsius).
struct ThermalZone {
    struct Trip {
        QString type; // "active", "passive", "hot", "critical"
        qint64 temp = 0;
    };
    qint64 temp = 0;
    QList<Trip> trips;
};

// The state of one zone: critical at or above a "hot" trip or within 5 °C of
// its "critical" trip (the kernel shuts down there); serious at or above a
// "passive" trip (the kernel throttles); fair at or above the lowest "active"
// trip (fans running) or within 10 °C of a passive trip; nominal otherwise,
// also for a zone without trip points.
ThermalState thermalStateOf(const ThermalZone& zone);
// The hottest state of all zones; nominal without zones.
ThermalState thermalStateOf(const QList<ThermalZone>& zones);
// Reads every "thermal_zone*" folder under root; a zone whose temperature
// cannot be read is left out, a trip point that cannot be read is ignored.
QList<ThermalZone> readThermalZones(const QString& root = QStringLiteral("/sys/class/thermal"));

// Where the engine gets the thermal state; tests pass a fake.
class ThermalSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ThermalState thermalState() const = 0;

Q_SIGNALS:
    // Emitted once per change of the state.
    void thermalStateChanged();
};

// The kernel's zones, read every few seconds; a computer without zones stays nominal.
class SystemThermal final : public ThermalSource {
    Q_OBJECT
public:
    SystemThermal(Clock& clock, QString root = QStringLiteral("/sys/class/thermal"), QObject* parent = nullptr);
    ThermalState thermalState() const override { return m_state; }
    // Reads the zones now and tells when the state differs.
    void refresh();

private:
    void poll();

    Clock& m_clock;
    QString m_root;
    ThermalState m_state = ThermalState::nominal;
};

} // namespace Platform
