#pragma once

// Keeps one running copy of the program per store. The first copy holds a lock
// on a file beside the store and listens on a local socket; a later copy finds
// the lock taken, asks the running copy to show itself and then exits, so two
// engines never work on one store. The lock is the kernel's (flock): it is
// held exactly as long as the process that took it lives, so what the file
// holds (nothing, garbage, a number of some other process) never matters. The
// lock does not live in the runtime folder: a start from ssh, cron or a second
// login has another one. The socket may, and its address is written beside
// the lock for such a start to find. A copy that is ending stops answering
// but holds the lock until it is gone: a start meanwhile waits for it and
// then runs. Lives on the GUI thread for the whole run.

#include "platform/UniqueFd.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QElapsedTimer;
class QLocalServer;

namespace Platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        running,    // this copy is now the running one
        handedOver, // another copy runs, and was asked to show itself
        refused,    // the lock could not be taken, tested or waited for: problem() says why and what to do
    };
    // How long a start waits for a copy that holds the lock but does not
    // answer: one that is ending takes a second or two, one that is starting
    // answers once its event loop runs. A copy still silent after this is
    // stopped or hung, and the start says so.
    static constexpr std::chrono::milliseconds kPatience { 15000 };

    // `lockFolder` holds the lock file (the store's folder); `socketFolder`
    // the socket, private to the user (the runtime folder). `name` tells
    // programs apart.
    SingleInstance(QString lockFolder, QString socketFolder, QString name, QObject* parent = nullptr);
    // Lock and socket in one folder.
    SingleInstance(QString folder, QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR, else a folder of the user's own under the cache folder.
    static QString defaultFolder();

    // A copy holding the lock that does not answer is waited for, up to
    // `patience`; the problem is said on stderr too.
    Claim claim(std::chrono::milliseconds patience = kPatience);
    // The program is ending: later starts are no longer answered and wait
    // for the lock, which goes with the process.
    void stopAnswering();
    bool isPrimary() const { return m_primary; }
    // After a refused claim: a sentence naming the lock file and a way out.
    const QString& problem() const { return m_problem; }

    QString lockPath() const;
    QString socketPath() const;
    // Where the running copy's socket address is written, beside the lock.
    QString addressPath() const;

Q_SIGNALS:
    // Another start asked the running copy to show its main window.
    void activationRequested();

private:
    enum class Lock { taken, held, failed };
    Lock tryLock();
    bool listen();
    enum class Answer {
        shown,  // the running copy showed itself
        none,   // nobody listens (the copy is ending, or starting and not listening yet), or the copy
                // took the request and did not answer by the deadline
        closed, // the copy closed the connection unanswered: it is ending
    };
    // Waits for the answer until `deadline` (on the QElapsedTimer `waited`).
    Answer askRunningCopy(const QElapsedTimer& waited, qint64 deadline) const;
    void acceptConnections();

    QString m_lockFolder;
    QString m_folder;
    QString m_name;
    UniqueFd m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_primary = false;
    QString m_problem;
};

} // namespace Platform
