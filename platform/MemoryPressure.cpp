#include "platform/MemoryPressure.h"

#include "platform/Clock.h"

#include <QByteArrayList>
#include <QFile>
#include <QSocketNotifier>

#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace Platform {

namespace {

// 150 ms of stall within the window.
constexpr char warningTrigger[] = "some 150000 2000000";
constexpr char criticalTrigger[] = "full 150000 2000000";
constexpr double stalledPercent = 5.0;

struct LineFigures {
    double avg10 = 0;
    quint64 total = 0;
};

std::optional<LineFigures> figuresOf(const QByteArray& line)
{
    std::optional<double> avg10;
    std::optional<quint64> total;
    for (const QByteArray& part : line.split(' ')) {
        bool ok = false;
        if (part.startsWith("avg10=")) {
            const double value = part.mid(6).toDouble(&ok);
            if (ok)
                avg10 = value;
        } else if (part.startsWith("total=")) {
            const quint64 value = part.mid(6).trimmed().toULongLong(&ok);
            if (ok)
                total = value;
        }
    }
    if (!avg10 || !total)
        return std::nullopt;
    return LineFigures { *avg10, *total };
}

double percentOf(quint64 before, quint64 after, std::chrono::milliseconds over)
{
    if (after <= before || over.count() <= 0)
        return 0;
    // Totals are in microseconds.
    return 100.0 * static_cast<double>(after - before) / (static_cast<double>(over.count()) * 1000.0);
}

} // namespace

std::optional<PressureFigures> parsePressure(const QByteArray& text)
{
    std::optional<LineFigures> some;
    std::optional<LineFigures> full;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("some "))
            some = figuresOf(line);
        else if (line.startsWith("full "))
            full = figuresOf(line);
    }
    if (!some || !full)
        return std::nullopt;
    return PressureFigures { { some->avg10, full->avg10 }, some->total, full->total };
}

PressureAverages stallShare(const PressureFigures& before, const PressureFigures& after,
                            std::chrono::milliseconds over)
{
    return { percentOf(before.someTotal, after.someTotal, over), percentOf(before.fullTotal, after.fullTotal, over) };
}

MemoryEvent memoryEventOf(const PressureAverages& share)
{
    if (share.full >= stalledPercent)
        return MemoryEvent::critical;
    if (share.some >= stalledPercent)
        return MemoryEvent::warning;
    return MemoryEvent::normal;
}

PsiTriggers::PsiTriggers(const QString& path, QObject* parent)
    : PressureTriggers(parent)
{
    m_warningFd = arm(path, warningTrigger);
    m_criticalFd = arm(path, criticalTrigger);
    if (m_warningFd >= 0) {
        m_warningNotifier = new QSocketNotifier(m_warningFd, QSocketNotifier::Exception, this);
        connect(m_warningNotifier, &QSocketNotifier::activated, this,
            [this] { Q_EMIT fired(MemoryEvent::warning); });
    }
    if (m_criticalFd >= 0) {
        m_criticalNotifier = new QSocketNotifier(m_criticalFd, QSocketNotifier::Exception, this);
        connect(m_criticalNotifier, &QSocketNotifier::activated, this,
            [this] { Q_EMIT fired(MemoryEvent::critical); });
    }
}

PsiTriggers::~PsiTriggers()
{
    delete m_warningNotifier;
    delete m_criticalNotifier;
    if (m_warningFd >= 0)
        ::close(m_warningFd);
    if (m_criticalFd >= 0)
        ::close(m_criticalFd);
}

int PsiTriggers::arm(const QString& path, const char* trigger)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The trigger text is written with its terminating zero, as the kernel expects.
    if (::write(fd, trigger, std::strlen(trigger) + 1) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PsiMemoryPressure::PsiMemoryPressure(Clock& clock, QString path, QObject* parent)
    : MemoryPressureSource(parent)
    , m_clock(clock)
    , m_path(std::move(path))
    , m_triggers(new PsiTriggers(m_path, this))
{
    listen();
}

PsiMemoryPressure::PsiMemoryPressure(Clock& clock, QString path, PressureTriggers& triggers, QObject* parent)
    : MemoryPressureSource(parent)
    , m_clock(clock)
    , m_path(std::move(path))
    , m_triggers(&triggers)
{
    listen();
}

void PsiMemoryPressure::listen()
{
    connect(m_triggers, &PressureTriggers::fired, this, [this] { triggered(); });
}

void PsiMemoryPressure::triggered()
{
    m_triggeredSince = true;
    // A look is due within a window: it covers the stall that fired this.
    if (!m_lookArmed)
        look(false);
}

void PsiMemoryPressure::look(bool followsLook)
{
    m_lookArmed = false;
    std::optional<PressureFigures> figures;
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly))
        figures = parsePressure(file.read(4096));
    MemoryEvent level = MemoryEvent::normal;
    if (figures) {
        // One window after the last look its totals' growth is the stall of
        // that window; after a quiet time only the averages cover it.
        level = followsLook && m_last ? memoryEventOf(stallShare(*m_last, *figures, kWindow))
                                      : memoryEventOf(figures->averages);
    }
    const bool woken = std::exchange(m_triggeredSince, false);
    if (level != m_level)
        report(level);
    else if (woken && level != MemoryEvent::normal)
        Q_EMIT pressureEvent(level); // pressure rose again at the same level
    m_last = figures;
    if (figures && (level != MemoryEvent::normal || woken)) {
        m_lookArmed = true;
        m_clock.schedule(kWindow, this, [this] { look(true); });
    } else {
        m_last.reset();
    }
}

void PsiMemoryPressure::report(MemoryEvent level)
{
    m_level = level;
    Q_EMIT pressureEvent(level);
}

void relieveAllocator()
{
    ::malloc_trim(0);
}

void keepHeapsTrimmed()
{
    // glibc raises its trim threshold to twice the largest block it has
    // unmapped, up to 64 MB, and malloc_trim() trims the top of the main
    // heap only: a worker thread's heap kept the free memory at its top
    // below that threshold for good, tens of megabytes after a burst. A
    // fixed threshold (which also keeps blocks from 128 KB up mapped on
    // their own) lets every heap's top go as soon as it is freed.
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

} // namespace Platform
