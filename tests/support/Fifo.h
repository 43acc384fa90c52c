#pragma once

// A named pipe for tests of code that must never open one. Should the code
// under test block in open() all the same, the guard opens the pipe's other
// end after a while so that the test fails instead of hanging.

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace TestSupport {

class FifoGuard {
public:
    explicit FifoGuard(QString path)
        : m_path(std::move(path))
        , m_made(::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0)
        , m_thread([this] { watch(); })
    {
    }
    ~FifoGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool made() const { return m_made; }
    // Whether a reader sat blocked on the pipe until the guard let it go.
    bool hadToUnblock() const
    {
        std::lock_guard lock(m_mutex);
        return m_unblocked;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            if (m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; }))
                return;
            // Succeeds only while a reader waits; that reader then sees the end.
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_unblocked = true;
                ::close(fd);
            }
        }
    }

    QString m_path;
    bool m_made;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_unblocked = false;
    std::thread m_thread;
};

} // namespace TestSupport
