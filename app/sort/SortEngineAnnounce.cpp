// Announcing sorted files goes through the announcer (Announcer.h).

#include "app/sort/SortEngine.h"

namespace Sort {

void SortEngine::announceSorted(const Store::MoveRecord& record)
{
    m_announcer.announce(QList<const Store::MoveRecord*> { &record });
}

void SortEngine::announceSorted(const QList<const Store::MoveRecord*>& leads)
{
    m_announcer.announce(leads);
}

} // namespace Sort
