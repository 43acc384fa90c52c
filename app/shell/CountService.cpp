#include "app/shell/CountService.h"

#include "platform/Settings.h"

namespace Shell {

namespace {

const QString kOn = QStringLiteral("publicCount.on");
const QString kPending = QStringLiteral("publicCount.pending");
const QString kLastSent = QStringLiteral("publicCount.lastSent");

} // namespace

CountService::CountService(Platform::Settings& settings, Platform::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(clock)
{
    m_isOn = m_settings.boolValue(kOn).value_or(false);
    const qint64 pending = m_settings.intValue(kPending).value_or(0);
    m_pending = m_isOn && pending >= 0 ? pending : 0;
    m_lastSent = m_settings.dateValue(kLastSent);
}

void CountService::add(qint64 sorted)
{
    if (!m_isOn)
        return;
    m_pending += sorted;
    m_settings.setInt(kPending, m_pending);
    Q_EMIT changed();
}

void CountService::sendIfDue(const QDateTime&)
{
    // Sending comes with the public-count service; until then nothing leaves
    // the computer.
}

} // namespace Shell
