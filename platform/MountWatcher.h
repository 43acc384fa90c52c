#pragma once

// Tells when a volume was mounted or unmounted: the kernel marks
// /proc/self/mountinfo with an exceptional condition whenever the mount table
// changes. GUI thread.

#include <QObject>

class QSocketNotifier;

namespace Platform {

class MountWatcher final : public QObject {
    Q_OBJECT
public:
    explicit MountWatcher(QObject* parent = nullptr);
    ~MountWatcher() override;

Q_SIGNALS:
    // Once per change of the mount table, whether a volume came or went.
    void mountsChanged();

private:
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace Platform
