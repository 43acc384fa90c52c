#pragma once

// Keeps one running copy of the program per user. The first copy holds a lock
// file and listens on a local socket; a later copy finds the lock taken, asks the
// running copy to show itself and then exits, so two engines never work on one
// store. Lives on the GUI thread for the whole run.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace Platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds the lock file and the socket; it should be private to the
    // user (the runtime folder). `name` tells programs apart.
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

Q_SIGNALS:
    // Another start asked the running copy to show its main window.
    void activationRequested();

private:
    bool listen();
    bool askRunningCopy() const;
    void acceptConnections();

    QString m_folder;
    QString m_name;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_primary = false;
};

} // namespace Platform
