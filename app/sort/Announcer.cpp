/*
 * Turns sorted sets into one sound per burst, a flash and a combined notification. Each announce()
 * with leads restarts both timers, so they count from the latest sets: flashTask() ends the flash,
 * and announceTask() posts the notes gathered until then. The two timers run independently of each
 * other.
 */
#include "app/sort/Announcer.h"

#include "app/sort/Detached.h"
#include "platform/Observed.h"

#include <utility>

namespace Sort {

namespace {

constexpr std::chrono::milliseconds kFlash { 2000 };
constexpr std::chrono::milliseconds kAnnounce { 1500 };

} // namespace

Announcer::Announcer(Platform::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

Announcer::~Announcer()
{
    // Both callbacks capture a bare this, so none may stay scheduled.
    for (const auto& timer : { m_flash, m_announce })
        if (timer)
            m_clock.cancel(*timer);
}

void Announcer::announce(const QList<const Store::MoveRecord*>& leads)
{
    if (leads.isEmpty())
        return;
    // The flash state also gates the sound. It outlasts the notification delay, so sets landing
    // 1700 ms after the last ones get a second notification but no second sound.
    if (!m_justSorted) {
        if (m_notifier)
            m_notifier->playSortedSound();
        m_justSorted = true;
        Q_EMIT justSortedChanged();
    }
    if (m_flash)
        m_clock.cancel(*m_flash);
    m_flash = m_clock.schedule(kFlash, this, [this] { flashTask(); });

    for (const Store::MoveRecord* record : leads)
        m_unannounced.append(SortedNote { record->uuid().toString(QUuid::WithoutBraces), record->fileName(),
                                          record->shortDestinationFolder(), std::nullopt });
    Q_EMIT unannouncedChanged();
    if (m_announce)
        m_clock.cancel(*m_announce);
    m_announce = m_clock.schedule(kAnnounce, this, [this] { announceTask(); });
}

void Announcer::flashTask()
{
    // This timer has fired: the next announce() must not cancel its old id.
    m_flash.reset();
    Platform::setObserved(this, m_justSorted, false, &Announcer::justSortedChanged);
}

void Announcer::announceTask()
{
    m_announce.reset();
    // Handed over and emptied in one step: a later note goes to the next notification.
    QList<SortedNote> notes = std::exchange(m_unannounced, {});
    if (m_notifier)
        m_notifier->postSorted(notes);
    Q_EMIT unannouncedChanged();
    // A burst's notes are tens of thousands of names: freed on a worker.
    releaseOnWorker(std::move(notes));
}

} // namespace Sort
