#pragma once

// The system's memory pressure as events normal, warning and critical, from
// the kernel's pressure stall information (/proc/pressure/memory). A trigger
// only wakes the source: the level is taken from the kernel's own figures
// (the ten-second averages, or the stall totals' growth over the trigger's
// window), which are read again every window while pressure lasts and drop
// the level as soon as they read normal. Also the allocator's relief, which
// hands free heap memory back to the system. GUI thread.

#include <QFlags>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QSocketNotifier;

namespace Platform {

class Clock;

enum class MemoryEvent : unsigned { normal = 1, warning = 2, critical = 4 };
Q_DECLARE_FLAGS(MemoryEvents, MemoryEvent)
Q_DECLARE_OPERATORS_FOR_FLAGS(MemoryEvents)

// Shares of time stalled on memory, in percent: the kernel's ten-second
// averages, or a share worked out from the growth of its totals.
struct PressureAverages {
    double some = 0; // some task waited for memory
    double full = 0; // every task waited for memory
    bool operator==(const PressureAverages&) const = default;
};

// What /proc/pressure/memory says at one moment: the ten-second averages and
// the stall totals since boot, in microseconds.
struct PressureFigures {
    PressureAverages averages;
    quint64 someTotal = 0;
    quint64 fullTotal = 0;
    bool operator==(const PressureFigures&) const = default;
};

// Parses the "some avg10=… total=… / full avg10=… total=…" lines; none when
// either line or either figure is missing.
std::optional<PressureFigures> parsePressure(const QByteArray& text);
// The share of `over` that the totals grew by from `before` to `after`; a
// total that went back counts as no growth.
PressureAverages stallShare(const PressureFigures& before, const PressureFigures& after,
                            std::chrono::milliseconds over);
// The level a share of time stalled stands for: critical when all tasks
// stalled at least 5 % of the time, warning when some did, normal otherwise.
MemoryEvent memoryEventOf(const PressureAverages& share);

// Where the engine learns of memory pressure; tests pass a fake.
class MemoryPressureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // One event of the system; the flags hold the level it reached.
    void pressureEvent(Platform::MemoryEvents events);
};

// What wakes a look at the pressure figures: the kernel's stall triggers.
class PressureTriggers : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Whether at least one trigger can fire.
    virtual bool isArmed() const = 0;

Q_SIGNALS:
    // The trigger of that level fired. On a loaded machine or in a virtual
    // machine one fires with no stall the kernel accounts: it only says
    // "look now".
    void fired(Platform::MemoryEvent level);
};

// The kernel's triggers on a pressure file: `some` stall for the warning,
// `full` stall for the critical one, 150 ms within the window.
class PsiTriggers final : public PressureTriggers {
    Q_OBJECT
public:
    explicit PsiTriggers(const QString& path, QObject* parent = nullptr);
    ~PsiTriggers() override;
    bool isArmed() const override { return m_warningFd >= 0 || m_criticalFd >= 0; }

private:
    int arm(const QString& path, const char* trigger);

    int m_warningFd = -1;
    int m_criticalFd = -1;
    QSocketNotifier* m_warningNotifier = nullptr;
    QSocketNotifier* m_criticalNotifier = nullptr;
};

// The level from the pressure file, looked at when a trigger fires. The
// first look after a quiet time judges by the averages (nothing fresher
// covers the stall that fired it); every look after that judges by how much
// the totals grew since the one before, one window earlier, and the looks go
// on while the level is raised or a trigger fired meanwhile. A level never
// outlives the figures that gave it by more than one look.
class PsiMemoryPressure final : public MemoryPressureSource {
    Q_OBJECT
public:
    // The triggers' window: unprivileged processes may only ask for whole
    // multiples of 2 s.
    static constexpr std::chrono::seconds kWindow { 2 };

    explicit PsiMemoryPressure(Clock& clock, QString path = QStringLiteral("/proc/pressure/memory"),
        QObject* parent = nullptr);
    // With the triggers of the caller's choice (a test's); the source does
    // not own them.
    PsiMemoryPressure(Clock& clock, QString path, PressureTriggers& triggers, QObject* parent = nullptr);

    bool isArmed() const { return m_triggers && m_triggers->isArmed(); }
    MemoryEvent level() const { return m_level; }

private:
    void listen();
    void triggered();
    void look(bool followsLook);
    void report(MemoryEvent level);

    Clock& m_clock;
    QString m_path;
    PressureTriggers* m_triggers = nullptr;
    MemoryEvent m_level = MemoryEvent::normal;
    // The figures of the last look, while the next one is due a window after it.
    std::optional<PressureFigures> m_last;
    bool m_lookArmed = false;
    // A trigger fired since the last look.
    bool m_triggeredSince = false;
};

// Hands the allocator's free memory back to the system (malloc_trim).
void relieveAllocator();

// Lets the allocator hand the free memory at the end of every thread's heap
// back to the system as soon as it is freed. Called once, at start.
void keepHeapsTrimmed();

} // namespace Platform
