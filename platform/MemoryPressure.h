#pragma once

// The system's memory pressure as events normal, warning and critical, from
// the kernel's pressure stall information (/proc/pressure/memory): a trigger
// for each raised level wakes the source, and while pressure lasts the
// averages are read again until they fall. Also the allocator's relief, which
// hands free heap memory back to the system. GUI thread.

#include <QFlags>
#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

namespace Platform {

class Clock;

enum class MemoryEvent : unsigned { normal = 1, warning = 2, critical = 4 };
Q_DECLARE_FLAGS(MemoryEvents, MemoryEvent)
Q_DECLARE_OPERATORS_FOR_FLAGS(MemoryEvents)

// The ten-second averages of /proc/pressure/memory, in percent of time stalled.
struct PressureAverages {
    double some = 0; // some task waited for memory
    double full = 0; // every task waited for memory
    bool operator==(const PressureAverages&) const = default;
};

// Parses the "some avg10=… / full avg10=…" lines; none when either is missing.
std::optional<PressureAverages> parsePressure(const QByteArray& text);
// The level the averages stand for: critical when all tasks stalled at least
// 5 % of the time, warning when some did, normal otherwise.
MemoryEvent memoryEventOf(const PressureAverages& averages);

// Where the engine learns of memory pressure; tests pass a fake.
class MemoryPressureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // One event of the system; the flags hold the level it reached.
    void pressureEvent(Platform::MemoryEvents events);
};

// Pressure stall triggers; a kernel without them never reports anything.
class PsiMemoryPressure final : public MemoryPressureSource {
    Q_OBJECT
public:
    explicit PsiMemoryPressure(Clock& clock, QString path = QStringLiteral("/proc/pressure/memory"),
        QObject* parent = nullptr);
    ~PsiMemoryPressure() override;

    // Whether at least one trigger is armed.
    bool isArmed() const { return m_warningFd >= 0 || m_criticalFd >= 0; }

private:
    int arm(const char* trigger);
    void triggered(MemoryEvent level);
    void recheck();
    void report(MemoryEvent level);

    Clock& m_clock;
    QString m_path;
    int m_warningFd = -1;
    int m_criticalFd = -1;
    QSocketNotifier* m_warningNotifier = nullptr;
    QSocketNotifier* m_criticalNotifier = nullptr;
    MemoryEvent m_level = MemoryEvent::normal;
    // The highest level a trigger reported since the last re-read; the ten-
    // second averages lag behind a sudden stall.
    MemoryEvent m_triggeredSince = MemoryEvent::normal;
    bool m_recheckArmed = false;
};

// Hands the allocator's free memory back to the system (malloc_trim).
void relieveAllocator();

// Lets the allocator hand the free memory at the end of every thread's heap
// back to the system as soon as it is freed. Called once, at start.
void keepHeapsTrimmed();

} // namespace Platform
