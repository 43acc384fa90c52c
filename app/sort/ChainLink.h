#pragma once

// One link of the serial sort chain: work that joins the chain reads the
// newest link, starts its own and awaits the old one first. A link can be
// awaited by any number of coroutines, also after it has finished; waiters
// are resumed from the event loop, never from inside finish(), so a long chain
// of finished links does not nest.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <vector>

namespace Sort {

class ChainLink {
public:
    bool isFinished() const { return m_finished; }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(m_waiters);
        for (std::coroutine_handle<> handle : waiters)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    struct Awaiter {
        ChainLink& link;
        bool await_ready() const noexcept { return link.m_finished; }
        void await_suspend(std::coroutine_handle<> handle) { link.m_waiters.push_back(handle); }
        void await_resume() const noexcept { }
    };
    Awaiter operator co_await() { return Awaiter { *this }; }

private:
    bool m_finished = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

using ChainLinkPtr = std::shared_ptr<ChainLink>;

} // namespace Sort
