#include "app/shell/AppModel.h"

#include "app/sort/SortEngine.h"
#include "app/shell/CountService.h"
#include "platform/Settings.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace Shell {

namespace {

const QString kPauseUntil = QStringLiteral("pause.until");
constexpr qint64 kServiceIntervalSeconds = 3600;

} // namespace

void AppModel::startBreak(const QDateTime& until)
{
    m_engine->setPausedUntil(until);
    m_settings.setDate(kPauseUntil, until);
    if (m_breakEnd)
        m_clock.cancel(*m_breakEnd);
    // Counted on the boot-time clock: the pause lasts its hour also across
    // sleep, and setting the wall clock neither ends nor stretches it.
    const qint64 left = std::max<qint64>(0, m_clock.now().msecsTo(until));
    m_breakEnd = m_clock.scheduleThroughSleep(std::chrono::milliseconds(left), this, [this] { endBreak(); });
    Q_EMIT breakEndChanged();
}

void AppModel::restoreBreak()
{
    const std::optional<QDateTime> until = m_settings.dateValue(kPauseUntil);
    if (!until)
        return;
    if (*until > m_clock.now())
        startBreak(*until);
    else
        m_settings.remove(kPauseUntil);
}

void AppModel::startHourlyServiceLoop()
{
    m_serviceTimer = m_clock.scheduleThroughSleep(std::chrono::seconds(kServiceIntervalSeconds), this,
        [this] { hourlyServiceTick(); });
}

void AppModel::hourlyServiceTick()
{
    m_count->sendIfDue(m_clock.now()); // detached on purpose: the count service keeps its own state
    startHourlyServiceLoop();
}

} // namespace Shell
