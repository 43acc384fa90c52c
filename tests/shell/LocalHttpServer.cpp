/*
 * Listens on a loopback port, gathers each connection's bytes until a whole request is there,
 * records it, and answers with the status and body set at the moment of answering. The byte buffer
 * belongs to one connection, while the status, body and hold flag are shared by all of them. A
 * held request is recorded and signalled at once, but its socket waits in a list until release().
 */
#include "tests/shell/LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace TestSupport {

LocalHttpServer::LocalHttpServer()
{
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()) + path);
}

void LocalHttpServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            HttpRequest request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // The 4 is the blank line's "\r\n\r\n": with end at 100 and a length of 5, nothing is
            // recorded before 109 bytes are in.
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            m_requests.append(request);
            Q_EMIT received();
            if (m_held)
                m_waiting.append(socket);
            else
                answer(socket);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status) + " Status\r\n";
    // A 204 response has no body, so both the length header and the body are left out.
    if (m_status != 204)
        response += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    response += "Set-Cookie: tracker=1\r\nConnection: close\r\n\r\n";
    if (m_status != 204)
        response += m_body;
    socket->write(response);
    socket->disconnectFromHost();
}

void LocalHttpServer::release()
{
    m_held = false;
    for (QTcpSocket* socket : std::exchange(m_waiting, {}))
        answer(socket);
}

} // namespace TestSupport
