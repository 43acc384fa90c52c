#include "app/shell/AppModel.h"

#include "app/engine/SortEngine.h"
#include "app/shell/CountService.h"
#include "platform/Settings.h"

#include <QPointer>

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
    // A wall-clock deadline: the pause ends on time also after the computer slept.
    m_breakEnd = m_clock.scheduleAt(until, this, [this] { endBreak(); });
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
    m_serviceTimer = m_clock.scheduleAt(m_clock.now().addSecs(kServiceIntervalSeconds), this,
        [this] { hourlyServiceTick(); });
}

void AppModel::hourlyServiceTick()
{
    m_count->sendIfDue(m_clock.now()); // detached on purpose: the count service keeps its own state
    startHourlyServiceLoop();
}

} // namespace Shell
