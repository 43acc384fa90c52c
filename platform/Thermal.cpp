/*
 * Rates how hot the machine is from the kernel's thermal zones, whose temperatures are in
 * thousandths of a degree Celsius. Each pass reads the zone folders under a root afresh, rates
 * every zone against its own trip points and keeps the worst rating. The constructor takes the
 * first rating silently; after that a poll that schedules its own successor repeats the pass, and
 * a signal goes out only when the rating differs from the stored one.
 */
#include "platform/Thermal.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>

namespace Platform {

namespace {

using namespace std::chrono_literals;

constexpr qint64 criticalMargin = 5000;
constexpr qint64 passiveMargin = 10000;
constexpr auto pollInterval = 5s;

// An empty file gives an empty line, not an absent one. Trimming drops the newline, without which
// no trip type would match its name.
std::optional<QByteArray> readLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readLine(256).trimmed();
}

std::optional<qint64> readNumber(const QString& path)
{
    const auto line = readLine(path);
    if (!line)
        return std::nullopt;
    bool ok = false;
    const qint64 value = line->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

ThermalState thermalStateOf(const ThermalZone& zone)
{
    ThermalState state = ThermalState::nominal;
    // The state only ever rises, so the order of the trips doesn't matter; this relies on
    // ThermalState's values growing with severity.
    const auto atLeast = [&state](ThermalState s) { state = std::max(state, s); };
    std::optional<qint64> lowestActive;
    for (const ThermalZone::Trip& trip : zone.trips) {
        // Zones report unused trips as 0 or below; they mean nothing.
        if (trip.temp <= 0)
            continue;
        if (trip.type == QLatin1String("critical")) {
            if (zone.temp >= trip.temp - criticalMargin)
                atLeast(ThermalState::critical);
        } else if (trip.type == QLatin1String("hot")) {
            if (zone.temp >= trip.temp)
                atLeast(ThermalState::critical);
        } else if (trip.type == QLatin1String("passive")) {
            // With a passive trip at 95000, a zone is fair from 85000 and serious from 95000.
            if (zone.temp >= trip.temp)
                atLeast(ThermalState::serious);
            else if (zone.temp >= trip.temp - passiveMargin)
                atLeast(ThermalState::fair);
        } else if (trip.type == QLatin1String("active")) {
            lowestActive = lowestActive ? std::min(*lowestActive, trip.temp) : trip.temp;
        }
    }
    // Active trips alone never give more than fair: with trips at 50000 and 70000, both 55000 and
    // 75000 are fair.
    if (lowestActive && zone.temp >= *lowestActive)
        atLeast(ThermalState::fair);
    return state;
}

ThermalState thermalStateOf(const QList<ThermalZone>& zones)
{
    ThermalState state = ThermalState::nominal;
    for (const ThermalZone& zone : zones)
        state = std::max(state, thermalStateOf(zone));
    return state;
}

QList<ThermalZone> readThermalZones(const QString& root)
{
    QList<ThermalZone> zones;
    const QDir dir(root);
    const QStringList names = dir.entryList({ QStringLiteral("thermal_zone*") }, QDir::Dirs | QDir::NoDotAndDotDot,
        QDir::Name);
    for (const QString& name : names) {
        const QString base = dir.filePath(name) + QLatin1Char('/');
        const auto temp = readNumber(base + QStringLiteral("temp"));
        if (!temp)
            continue;
        ThermalZone zone;
        zone.temp = *temp;
        // Trips are numbered from 0, and the first missing type file ends the list; an unreadable
        // temperature drops just its own trip.
        for (int i = 0;; ++i) {
            const QString prefix = base + QStringLiteral("trip_point_") + QString::number(i);
            const auto type = readLine(prefix + QStringLiteral("_type"));
            if (!type)
                break;
            const auto tripTemp = readNumber(prefix + QStringLiteral("_temp"));
            if (tripTemp)
                zone.trips.append({ QString::fromLatin1(*type), *tripTemp });
        }
        zones.append(zone);
    }
    return zones;
}

SystemThermal::SystemThermal(Clock& clock, QString root, QObject* parent)
    : ThermalSource(parent)
    , m_clock(clock)
    , m_root(std::move(root))
{
    m_state = thermalStateOf(readThermalZones(m_root));
    // Without zones there is nothing that could ever change.
    if (QDir(m_root).entryList({ QStringLiteral("thermal_zone*") }, QDir::Dirs).isEmpty())
        return;
    m_clock.schedule(pollInterval, this, [this] { poll(); });
}

void SystemThermal::refresh()
{
    const ThermalState state = thermalStateOf(readThermalZones(m_root));
    if (state == m_state)
        return;
    // Stored before the signal, so a slot that calls refresh() compares against the new state and
    // doesn't signal the same change again.
    m_state = state;
    Q_EMIT thermalStateChanged();
}

void SystemThermal::poll()
{
    refresh();
    m_clock.schedule(pollInterval, this, [this] { poll(); });
}

} // namespace Platform
