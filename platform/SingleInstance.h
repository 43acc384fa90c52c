#pragma once

// Keeps one running copy of the program per store. The first copy holds a lock
// file beside the store and listens on a local socket; a later copy finds the
// lock taken, asks the running copy to show itself and then exits, so two
// engines never work on one store. The lock does not live in the runtime
// folder: a start from ssh, cron or a second login has another one. The socket
// may, and its address is written beside the lock for such a start to find.
// Lives on the GUI thread for the whole run.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace Platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `lockFolder` holds the lock file (the store's folder); `socketFolder`
    // the socket, private to the user (the runtime folder). `name` tells
    // programs apart.
    SingleInstance(QString lockFolder, QString socketFolder, QString name, QObject* parent = nullptr);
    // Lock and socket in one folder.
    SingleInstance(QString folder, QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR, else a folder of the user's own under the cache folder.
    static QString defaultFolder();

    // True when this copy is now the running one. False when another copy runs;
    // that copy has then been asked to show itself.
    bool claim();
    bool isPrimary() const { return m_primary; }

    QString lockPath() const;
    QString socketPath() const;
    // Where the running copy's socket address is written, beside the lock.
    QString addressPath() const;

Q_SIGNALS:
    // Another start asked the running copy to show its main window.
    void activationRequested();

private:
    bool listen();
    bool askRunningCopy() const;
    void acceptConnections();

    QString m_lockFolder;
    QString m_folder;
    QString m_name;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_primary = false;
};

} // namespace Platform
