#pragma once

// Announcing sorted files: the menu-bar flash while files land, one sound per
// burst, and one notification for the sets of a burst.
//
// GUI thread only: the engine hands it each sorted set's lead there, and its
// two timers run on the engine's clock there. The notifier is the program's
// (or a test's); without one nothing is played or posted, but the flash and
// the notes waiting still change as they would.

#include "app/sort/SortNotifier.h"
#include "app/store/Models.h"
#include "platform/Clock.h"

#include <QList>
#include <QObject>

#include <optional>

namespace Sort {

class Announcer final : public QObject {
    Q_OBJECT

public:
    explicit Announcer(Platform::Clock& clock, QObject* parent = nullptr);
    ~Announcer() override;

    void setNotifier(SortNotifier* notifier) { m_notifier = notifier; }
    // The leads of several sets, with one sound, flash and notification timer.
    void announce(const QList<const Store::MoveRecord*>& leads);

    // On from the first set of a burst until the flash ends.
    bool justSorted() const { return m_justSorted; }
    // The notes the next notification carries.
    const QList<SortedNote>& unannounced() const { return m_unannounced; }

Q_SIGNALS:
    void justSortedChanged();
    void unannouncedChanged();

private:
    void flashTask();
    void announceTask();

    Platform::Clock& m_clock;
    SortNotifier* m_notifier = nullptr;
    bool m_justSorted = false;
    std::optional<Platform::Clock::TimerId> m_flash;
    QList<SortedNote> m_unannounced;
    std::optional<Platform::Clock::TimerId> m_announce;
};

} // namespace Sort
