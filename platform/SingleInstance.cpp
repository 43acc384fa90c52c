#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
constexpr int kConnectTimeoutMs = 2000;
constexpr int kConnectAttempts = 5;

// Only a process of the same user may ask us to show ourselves; the socket file
// lives in a private folder too, but the check does not rely on that.
bool peerIsSameUser(QLocalSocket* socket)
{
    struct ucred credentials { };
    socklen_t size = sizeof(credentials);
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(QString folder, QString name, QObject* parent)
    : SingleInstance(folder, folder, std::move(name), parent)
{
}

SingleInstance::SingleInstance(QString lockFolder, QString socketFolder, QString name, QObject* parent)
    : QObject(parent)
    , m_lockFolder(std::move(lockFolder))
    , m_folder(std::move(socketFolder))
    , m_name(std::move(name))
    , m_lock(m_lockFolder + QLatin1Char('/') + m_name + QStringLiteral(".lock"))
{
    // A crashed copy leaves its lock behind; QLockFile sees that its process is
    // gone. Age alone never makes a lock stale: a copy may run for months.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        if (m_lockFolder != m_folder)
            QFile::remove(addressPath());
    }
}

QString SingleInstance::defaultFolder()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder we cannot write to would keep every start from running.
    const QFileInfo runtime(folder);
    if (folder.isEmpty() || !runtime.isDir() || !runtime.isWritable())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tidewren");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString SingleInstance::lockPath() const
{
    return m_lockFolder + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

QString SingleInstance::addressPath() const
{
    return m_lockFolder + QLatin1Char('/') + m_name + QStringLiteral(".address");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".socket");
}

bool SingleInstance::claim()
{
    if (m_primary)
        return true;
    QDir().mkpath(m_lockFolder);
    QDir().mkpath(m_folder);
    // The running copy may hold the lock but not listen yet (it is starting up):
    // try a few times before giving up on reaching it.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (m_lock.tryLock(0)) {
            m_primary = listen();
            return true;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            // Without the lock two copies could work on one store: do not start.
            std::fprintf(stderr, "Tidewren could not create its lock file %s.\n", qPrintable(lockPath()));
            return false;
        }
        if (askRunningCopy())
            return false;
        QThread::msleep(100);
    }
    std::fprintf(stderr,
                 "Tidewren is already running with the data in %s, and could not be asked to show its window. "
                 "This copy leaves it alone and exits.\n",
                 qPrintable(m_lockFolder));
    return false;
}

bool SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a copy that is gone.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        // Without the socket later starts cannot hand over, but this copy still
        // owns the store.
        m_server.reset();
        return true;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    if (m_lockFolder != m_folder) {
        QSaveFile address(addressPath());
        if (address.open(QIODevice::WriteOnly)) {
            address.write(QFile::encodeName(m_server->fullServerName()));
            (void)address.commit();
        }
    }
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        const auto readRequest = [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kShowRequest)
                Q_EMIT activationRequested();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        readRequest();
    }
}

bool SingleInstance::askRunningCopy() const
{
    // The running copy's own socket, which a start with another runtime
    // folder finds only through the address beside the lock.
    QString server = socketPath();
    QFile address(addressPath());
    if (m_lockFolder != m_folder && address.open(QIODevice::ReadOnly))
        server = QFile::decodeName(address.readAll());
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
    return sent;
}

} // namespace Platform
