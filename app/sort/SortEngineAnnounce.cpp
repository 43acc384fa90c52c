// Announcing sorted files: the menu-bar flash, one sound per burst and one
// notification for the sets of a burst.

#include "app/sort/SortEngine.h"
#include "platform/Observed.h"

namespace Sort {

namespace {

constexpr std::chrono::milliseconds kFlash { 2000 };
constexpr std::chrono::milliseconds kAnnounce { 1500 };

} // namespace

void SortEngine::announceSorted(const Store::MoveRecord& record)
{
    announceSorted(QList<const Store::MoveRecord*> { &record });
}

void SortEngine::announceSorted(const QList<const Store::MoveRecord*>& leads)
{
    if (leads.isEmpty())
        return;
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

void SortEngine::flashTask()
{
    m_flash.reset();
    Platform::setObserved(this, m_justSorted, false, &SortEngine::justSortedChanged);
}

void SortEngine::announceTask()
{
    m_announce.reset();
    // Handed over and emptied in one step: a later note goes to the next notification.
    const QList<SortedNote> notes = std::exchange(m_unannounced, {});
    if (m_notifier)
        m_notifier->postSorted(notes);
    Q_EMIT unannouncedChanged();
}

} // namespace Sort
