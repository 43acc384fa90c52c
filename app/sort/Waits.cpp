#include "app/sort/Waits.h"

#include <QMetaObject>

namespace Sort {

Waits::~Waits()
{
    // A coroutine resumed here ends at once, its object gone; a wait it
    // opens meanwhile does not suspend, so this ends.
    m_closing = true;
    while (!m_open.empty())
        resumeNow(m_open.begin()->first);
}

Waits::Id Waits::open(std::coroutine_handle<> handle)
{
    const Id id = ++m_lastId;
    m_open.emplace(id, handle);
    return id;
}

void Waits::resumeNow(Id id)
{
    const auto it = m_open.find(id);
    if (it == m_open.end())
        return;
    const std::coroutine_handle<> handle = it->second;
    m_open.erase(it);
    handle.resume();
}

void Waits::resumeLater(Id id)
{
    QMetaObject::invokeMethod(&m_context, [this, id] { resumeNow(id); }, Qt::QueuedConnection);
}

} // namespace Sort
