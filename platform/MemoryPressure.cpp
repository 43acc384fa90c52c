#include "platform/MemoryPressure.h"

#include "platform/Clock.h"

#include <QByteArrayList>
#include <QFile>
#include <QSocketNotifier>

#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace Platform {

namespace {

using namespace std::chrono_literals;

// 150 ms of stall within 2 s. Unprivileged processes may only ask for
// windows in whole multiples of 2 s.
constexpr char warningTrigger[] = "some 150000 2000000";
constexpr char criticalTrigger[] = "full 150000 2000000";
constexpr double stalledPercent = 5.0;
constexpr auto recheckInterval = 5s;

std::optional<double> avg10(const QByteArray& line)
{
    for (const QByteArray& part : line.split(' ')) {
        if (!part.startsWith("avg10="))
            continue;
        bool ok = false;
        const double value = part.mid(6).toDouble(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

unsigned rank(MemoryEvent level)
{
    return static_cast<unsigned>(level);
}

} // namespace

std::optional<PressureAverages> parsePressure(const QByteArray& text)
{
    std::optional<double> some;
    std::optional<double> full;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("some "))
            some = avg10(line);
        else if (line.startsWith("full "))
            full = avg10(line);
    }
    if (!some || !full)
        return std::nullopt;
    return PressureAverages { *some, *full };
}

MemoryEvent memoryEventOf(const PressureAverages& averages)
{
    if (averages.full >= stalledPercent)
        return MemoryEvent::critical;
    if (averages.some >= stalledPercent)
        return MemoryEvent::warning;
    return MemoryEvent::normal;
}

PsiMemoryPressure::PsiMemoryPressure(Clock& clock, QString path, QObject* parent)
    : MemoryPressureSource(parent)
    , m_clock(clock)
    , m_path(std::move(path))
{
    m_warningFd = arm(warningTrigger);
    m_criticalFd = arm(criticalTrigger);
    if (m_warningFd >= 0) {
        m_warningNotifier = new QSocketNotifier(m_warningFd, QSocketNotifier::Exception, this);
        connect(m_warningNotifier, &QSocketNotifier::activated, this,
            [this] { triggered(MemoryEvent::warning); });
    }
    if (m_criticalFd >= 0) {
        m_criticalNotifier = new QSocketNotifier(m_criticalFd, QSocketNotifier::Exception, this);
        connect(m_criticalNotifier, &QSocketNotifier::activated, this,
            [this] { triggered(MemoryEvent::critical); });
    }
}

PsiMemoryPressure::~PsiMemoryPressure()
{
    delete m_warningNotifier;
    delete m_criticalNotifier;
    if (m_warningFd >= 0)
        ::close(m_warningFd);
    if (m_criticalFd >= 0)
        ::close(m_criticalFd);
}

int PsiMemoryPressure::arm(const char* trigger)
{
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The trigger text is written with its terminating zero, as the kernel expects.
    if (::write(fd, trigger, std::strlen(trigger) + 1) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void PsiMemoryPressure::triggered(MemoryEvent level)
{
    if (rank(level) > rank(m_triggeredSince))
        m_triggeredSince = level;
    if (rank(level) > rank(m_level))
        report(level);
    else if (level == m_level)
        Q_EMIT pressureEvent(level); // pressure rose again at the same level
    if (!m_recheckArmed) {
        m_recheckArmed = true;
        m_clock.schedule(recheckInterval, this, [this] { recheck(); });
    }
}

void PsiMemoryPressure::recheck()
{
    m_recheckArmed = false;
    MemoryEvent level = MemoryEvent::normal;
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        if (const auto averages = parsePressure(file.read(4096)))
            level = memoryEventOf(*averages);
    }
    if (rank(m_triggeredSince) > rank(level))
        level = m_triggeredSince;
    m_triggeredSince = MemoryEvent::normal;
    if (level != m_level)
        report(level);
    if (m_level != MemoryEvent::normal) {
        m_recheckArmed = true;
        m_clock.schedule(recheckInterval, this, [this] { recheck(); });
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
