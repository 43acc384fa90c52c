#pragma once

// Ends the test program with a message when a step that must end does not:
// a hang would otherwise hold the whole run until ctest's timeout, and say
// nothing of where it hung.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : m_thread([this, what = std::move(what), limit] {
            std::unique_lock lock(m_mutex);
            if (!m_ended.wait_for(lock, limit, [this] { return m_over; })) {
                std::fprintf(stderr, "Hung for %llds: %s\n", static_cast<long long>(limit.count()), what.c_str());
                std::fflush(stderr);
                std::_Exit(EXIT_FAILURE);
            }
        })
    {
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_over = false;
    std::thread m_thread;
};

} // namespace TestSupport
