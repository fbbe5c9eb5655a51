#include "HttpStandIn.h"

#include <QTcpSocket>

#include <memory>

namespace TestSupport {

HttpStandIn::HttpStandIn(Script script, QObject *parent) : QObject(parent), m_script(std::move(script))
{
    if (!m_script)
        m_script = always(200);
    connect(&m_server, &QTcpServer::newConnection, this, &HttpStandIn::accept);
    m_server.listen(QHostAddress::LocalHost, 0);
}

bool HttpStandIn::listenOn(quint16 port)
{
    m_server.close();
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpStandIn::port() const
{
    return m_server.serverPort();
}

QUrl HttpStandIn::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpStandIn::setScript(Script script)
{
    m_script = std::move(script);
}

void HttpStandIn::releaseHeld(const Reply &reply)
{
    const auto held = std::exchange(m_held, {});
    for (QTcpSocket *socket : held)
        answer(socket, reply);
}

HttpStandIn::Script HttpStandIn::always(int status, QByteArray body)
{
    return [status, body](const Received &) { return Reply{status, body, {}, false, false}; };
}

HttpStandIn::Script HttpStandIn::sequence(QList<int> statuses)
{
    auto next = std::make_shared<qsizetype>(0);
    return [statuses, next](const Received &) {
        const int status = statuses.value(qMin(*next, statuses.size() - 1), 200);
        ++*next;
        return Reply{status, {}, {}, false, false};
    };
}

void HttpStandIn::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_held.removeOne(socket);
            socket->deleteLater();
        });
    }
}

void HttpStandIn::read(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Received request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.clear();
    m_received.append(request);
    const Reply reply = m_script(request);
    if (reply.hold) {
        m_held.append(socket);
        return;
    }
    if (reply.drop) {
        socket->abort();
        return;
    }
    answer(socket, reply);
}

void HttpStandIn::answer(QTcpSocket *socket, const Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stand-in\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace TestSupport
