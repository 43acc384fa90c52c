#pragma once

// The open waits of the engine's scans, reviews and loads: on detached work,
// on the next turn of the event loop, on a commit. Nothing else would end
// them once their object is gone: work dropped at quit never finishes, and a
// turn or a commit that never comes holds its coroutine's frame for good.
// The engine makes this before the parts whose coroutines wait here, so it
// goes after them and then resumes every wait still open, its value empty:
// each coroutine finds its object gone, ends, and its frame is freed.
//
// GUI thread: waits are opened and resumed there.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <coroutine>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace Sort {

class Waits final {
public:
    Waits() = default;
    Waits(const Waits&) = delete;
    Waits& operator=(const Waits&) = delete;
    ~Waits();

    using Id = quint64;

    // Whether the waits are being let go: a wait opened now does not suspend.
    bool closing() const { return m_closing; }
    // The coroutine waits until resumeNow() or resumeLater() with the id.
    Id open(std::coroutine_handle<> handle);
    // Resumes the wait if it is still open.
    void resumeNow(Id id);
    // The same from the event loop, after the events already waiting.
    void resumeLater(Id id);
    // The wait's coroutine frame has gone without it being resumed.
    void forget(Id id) { m_open.erase(id); }

    // `co_await waits.work(future)`: the work's value, or an empty one when
    // the wait is let go before the work finished.
    template <typename T>
    class Work {
    public:
        Work(Waits& waits, QFuture<T> future)
            : m_waits(waits)
            , m_future(std::move(future))
        {
        }
        // Moved only before it suspends, as co_await takes it.
        Work(Work&& other) noexcept
            : m_waits(other.m_waits)
            , m_future(std::move(other.m_future))
            , m_watcher(std::move(other.m_watcher))
            , m_id(std::exchange(other.m_id, 0))
        {
        }
        Work& operator=(Work&&) = delete;
        ~Work()
        {
            if (m_id)
                m_waits.forget(m_id);
        }

        bool await_ready() const { return m_future.isFinished() || m_waits.closing(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_id = m_waits.open(handle);
            // Deleted with this awaiter, from inside its own signal too: Qt
            // lets a slot delete its sender.
            m_watcher = std::make_unique<QFutureWatcher<T>>();
            QObject::connect(m_watcher.get(), &QFutureWatcherBase::finished, m_watcher.get(),
                             [&waits = m_waits, id = m_id] { waits.resumeNow(id); });
            m_watcher->setFuture(m_future);
        }
        T await_resume()
        {
            m_id = 0;
            if constexpr (std::is_void_v<T>) {
                return;
            } else {
                if (!m_future.isFinished() || !m_future.isResultReadyAt(0))
                    return T {};
                return m_future.result();
            }
        }

    private:
        Waits& m_waits;
        QFuture<T> m_future;
        std::unique_ptr<QFutureWatcher<T>> m_watcher;
        Id m_id = 0;
    };

    template <typename T>
    Work<T> work(QFuture<T> future)
    {
        return Work<T>(*this, std::move(future));
    }

    // `co_await waits.nextTurn()`: resumes from the event loop, after the
    // events already waiting (input and paints among them), so that long
    // work on the GUI thread goes in pieces.
    class Turn {
    public:
        explicit Turn(Waits& waits)
            : m_waits(waits)
        {
        }
        Turn(Turn&& other) noexcept
            : m_waits(other.m_waits)
            , m_id(std::exchange(other.m_id, 0))
        {
        }
        Turn& operator=(Turn&&) = delete;
        ~Turn()
        {
            if (m_id)
                m_waits.forget(m_id);
        }

        bool await_ready() const { return m_waits.closing(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_id = m_waits.open(handle);
            m_waits.resumeLater(m_id);
        }
        void await_resume() { m_id = 0; }

    private:
        Waits& m_waits;
        Id m_id = 0;
    };

    Turn nextTurn() { return Turn(*this); }

private:
    // Resumes only what it finds open, and is gone with the waits: a
    // resume asked for a wait let go since does nothing.
    QObject m_context;
    std::unordered_map<Id, std::coroutine_handle<>> m_open;
    Id m_lastId = 0;
    bool m_closing = false;
};

} // namespace Sort
