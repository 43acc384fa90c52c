#pragma once

// A one-purpose web server on 127.0.0.1 for tests of the program's requests:
// it keeps each request whole (request line, headers, body) and answers with
// the status and body the test chose.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace TestSupport {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    // Header names lower-cased.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    LocalHttpServer();

    // http://127.0.0.1:PORT + path
    QUrl url(const QString& path) const;
    void respond(int status, QByteArray body = {}) { m_status = status; m_body = std::move(body); }
    // While held, requests are read but not answered until release().
    void hold() { m_held = true; }
    void release();

    const QList<HttpRequest>& requests() const { return m_requests; }

Q_SIGNALS:
    void received();

private:
    void onConnection();
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    int m_status = 204;
    QByteArray m_body;
    bool m_held = false;
    QList<QTcpSocket*> m_waiting;
    QList<HttpRequest> m_requests;
};

} // namespace TestSupport
