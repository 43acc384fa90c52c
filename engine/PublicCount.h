#pragma once

// The opt-in anonymous count of sorted files: the switch, what has not been
// sent yet and when the last accepted send started, with the rules that change
// them. A pure value; any thread. The shell's CountService stores and sends it.

#include <QDateTime>

#include <optional>

namespace Engine {

struct PublicCount {
    // A send is due only this long after the last accepted one.
    static constexpr qint64 interval = 86400; // seconds
    // One send carries at most this many files; the rest waits a day.
    static constexpr qint64 maximumPerSend = 100000;

    // `pending` is kept only while the count is on and not negative.
    PublicCount(bool on = false, qint64 pending = 0, std::optional<QDateTime> lastSent = std::nullopt);

    bool isOn() const { return m_isOn; }
    // Switching off forgets what was not sent.
    void setOn(bool on);
    qint64 pending() const { return m_pending; }
    std::optional<QDateTime> lastSent() const { return m_lastSent; }

    // Counts sorted files while the count is on; nothing for n below 1.
    void add(qint64 n);
    // The amount to send now, or none: on, something pending, and a full day
    // since the last send (a last send in the future is not a day old).
    std::optional<qint64> due(const QDateTime& now) const;
    // After an accepted send of `amount` that started at `at`.
    void sent(qint64 amount, const QDateTime& at);

    bool operator==(const PublicCount&) const = default;

private:
    bool m_isOn = false;
    qint64 m_pending = 0;
    std::optional<QDateTime> m_lastSent;
};

} // namespace Engine
