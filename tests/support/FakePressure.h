#pragma once

// Heat, power saving and memory pressure set by hand, for the engine's tests.

#include "platform/MemoryPressure.h"
#include "platform/PowerProfile.h"
#include "platform/Thermal.h"

namespace TestSupport {

class FakeThermal final : public Platform::ThermalSource {
public:
    Platform::ThermalState thermalState() const override { return m_state; }
    // Changes the state and tells, as the system does, only on a change.
    void set(Platform::ThermalState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        Q_EMIT thermalStateChanged();
    }

private:
    Platform::ThermalState m_state = Platform::ThermalState::nominal;
};

class FakePowerProfile final : public Platform::PowerProfileSource {
public:
    bool isLowPower() const override { return m_lowPower; }
    void set(bool lowPower) { m_lowPower = lowPower; }

private:
    bool m_lowPower = false;
};

class FakeMemoryPressure final : public Platform::MemoryPressureSource {
public:
    void send(Platform::MemoryEvents events) { Q_EMIT pressureEvent(events); }
};

// The kernel's stall triggers, fired by hand.
class FakePressureTriggers final : public Platform::PressureTriggers {
public:
    bool isArmed() const override { return true; }
    void fire(Platform::MemoryEvent level) { Q_EMIT fired(level); }
};

// The text of /proc/pressure/memory: ten-second averages in percent, totals
// in microseconds.
inline QByteArray pressureFile(double someAvg, double fullAvg, quint64 someTotal, quint64 fullTotal)
{
    return "some avg10=" + QByteArray::number(someAvg, 'f', 2) + " avg60=0.00 avg300=0.00 total="
        + QByteArray::number(someTotal) + "\nfull avg10=" + QByteArray::number(fullAvg, 'f', 2)
        + " avg60=0.00 avg300=0.00 total=" + QByteArray::number(fullTotal) + "\n";
}

} // namespace TestSupport
