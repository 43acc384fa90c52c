#include "platform/SingleInstance.h"

#include "platform/FileSystem.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");
constexpr int kConnectTimeoutMs = 2000;
constexpr int kRetryMs = 50;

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

QString notAFile(const QString& path, bool isFolder)
{
    return isFolder
        ? QStringLiteral("Tidewren can't start: its lock file ") + path
            + QStringLiteral(" is a folder. Move that folder away or remove it, then start Tidewren again.")
        : QStringLiteral("Tidewren can't start: its lock file ") + path
            + QStringLiteral(" is not a regular file. Remove it (for example with rm in a terminal), then start "
                             "Tidewren again.");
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
{
}

SingleInstance::~SingleInstance()
{
    stopAnswering();
    // The lock file stays: removing it would let a start that opened it just
    // before lock a file no longer at the path while a third locks the new one.
}

void SingleInstance::stopAnswering()
{
    if (!m_server)
        return;
    // A start that connected and was not answered yet finds its connection
    // closed, and waits for the lock like one that finds no socket.
    m_server->close();
    m_server.reset();
    if (m_lockFolder != m_folder)
        QFile::remove(addressPath());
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

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds patience)
{
    if (m_primary)
        return Claim::running;
    m_problem.clear();
    // Made for the user alone when missing; folders that exist (the
    // session's runtime folder) are left as they are.
    for (const QString& folder : { m_lockFolder, m_folder })
        if (!QFileInfo::exists(folder))
            (void)FileSystem::makePrivateFolder(folder);
    // A copy that holds the lock and does not answer is ending (it stopped
    // answering and lets go of the lock once it is gone), or is starting and
    // not listening yet, or has taken the request and not got to it: either
    // way this start waits for it. One silent for the whole wait is stopped
    // or hung: handed over to, it would leave the user with no window and no
    // word.
    QElapsedTimer waited;
    waited.start();
    // A copy that closed the connection on the request unanswered is not
    // asked again: one of an earlier version shows itself without an answer,
    // and would show itself at every try.
    bool askAgain = true;
    for (;;) {
        switch (tryLock()) {
        case Lock::taken:
            m_primary = listen();
            return Claim::running;
        case Lock::failed:
            // Without the lock two copies could work on one store: do not start.
            std::fprintf(stderr, "%s\n", m_problem.toLocal8Bit().constData());
            return Claim::refused;
        case Lock::held:
            break;
        }
        if (askAgain) {
            const Answer answer = askRunningCopy(waited, patience.count());
            if (answer == Answer::shown)
                return Claim::handedOver;
            askAgain = answer != Answer::closed;
        }
        if (waited.elapsed() >= patience.count())
            break;
        QThread::msleep(kRetryMs);
    }
    m_problem = QStringLiteral("Tidewren can't start: another copy of Tidewren is using its data in ") + m_lockFolder
        + QStringLiteral(" and doesn't answer. If it is quitting, start Tidewren again in a moment; if not, quit "
                         "that copy (or end it in a system monitor), then start Tidewren again.");
    std::fprintf(stderr, "%s\n", m_problem.toLocal8Bit().constData());
    return Claim::refused;
}

SingleInstance::Lock SingleInstance::tryLock()
{
    const QString path = lockPath();
    const QByteArray encoded = encodedPath(path);
    // A copy of an earlier version removed its lock file on the way out; the
    // lock counts only on the file that is at the path once it is held.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Never blocking on what stands there (a FIFO), never following a link.
        constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        UniqueFd file(::open(encoded.constData(), O_RDWR | O_CREAT | flags, S_IRUSR | S_IWUSR));
        // A file of another user (left by a start under sudo) still takes a
        // lock when it can be read.
        if (!file.isOpen() && errno == EACCES)
            file.reset(::open(encoded.constData(), O_RDONLY | flags));
        if (!file.isOpen()) {
            const int error = errno;
            if (error == EISDIR || error == ELOOP || error == ENXIO) {
                m_problem = notAFile(path, error == EISDIR);
            } else {
                m_problem = QStringLiteral("Tidewren can't start: it can't open its lock file ") + path
                    + QStringLiteral(". ") + FileSystem::errorText(error)
                    + QStringLiteral(" Make sure the file and its folder belong to you, or remove the file, then "
                                     "start Tidewren again.");
            }
            return Lock::failed;
        }
        struct stat opened {};
        if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            m_problem = notAFile(path, S_ISDIR(opened.st_mode));
            return Lock::failed;
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK)
                return Lock::held;
            if (error == EINTR)
                continue;
            m_problem = QStringLiteral("Tidewren can't start: the system refused it a lock on ") + path
                + QStringLiteral(". ") + FileSystem::errorText(error)
                + QStringLiteral(" Keep Tidewren's data on a disk that allows locks.");
            return Lock::failed;
        }
        struct stat there {};
        if (::stat(encoded.constData(), &there) != 0 || there.st_dev != opened.st_dev
            || there.st_ino != opened.st_ino)
            continue;
        // For people looking at the file; no start ever reads it.
        const QByteArray pid = QByteArray::number(::getpid()) + '\n';
        if (::ftruncate(file.get(), 0) == 0)
            (void)!::pwrite(file.get(), pid.constData(), static_cast<size_t>(pid.size()), 0);
        m_lock.reset(file.release());
        return Lock::taken;
    }
    m_problem = QStringLiteral("Tidewren can't start: its lock file ") + path
        + QStringLiteral(" keeps being replaced. Quit other copies of Tidewren, then start it again.");
    return Lock::failed;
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
        (void)SafeFile::writeWhole(addressPath(), QFile::encodeName(m_server->fullServerName()));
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
            if (socket->readLine() == kShowRequest) {
                Q_EMIT activationRequested();
                socket->write(kShownAnswer);
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        readRequest();
    }
}

SingleInstance::Answer SingleInstance::askRunningCopy(const QElapsedTimer& waited, qint64 deadline) const
{
    const auto left = [&] { return static_cast<int>(std::max<qint64>(deadline - waited.elapsed(), 0)); };
    // The running copy's own socket, which a start with another runtime
    // folder finds only through the address beside the lock (read only when
    // it is a plain file: a FIFO there would stall the start).
    QString server = socketPath();
    if (m_lockFolder != m_folder) {
        if (const auto address = FileSystem::readRegularFile(addressPath(), 4096))
            server = QFile::decodeName(*address);
    }
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(std::min(kConnectTimeoutMs, left())))
        return Answer::none;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(std::min(kConnectTimeoutMs, left())))
        return Answer::none;
    // A socket that accepts the request is not yet a copy that takes it: one
    // whose event loop has ended closes the connection unanswered, and the
    // kernel accepts for one that is stopped. A copy still starting answers
    // once its event loop runs.
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return Answer::closed;
        if (left() == 0)
            return Answer::none;
        (void)socket.waitForReadyRead(left());
    }
    const Answer answer = socket.readLine() == kShownAnswer ? Answer::shown : Answer::closed;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
    return answer;
}

} // namespace Platform
