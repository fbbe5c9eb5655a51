/*
 * Serves canned DNS JSON replies over plain HTTP on a loopback port. The bytes of a connection are
 * gathered until the header block is complete; the request is then parsed, recorded, matched with
 * the next answer for its host name, and the connection is closed after the reply. Recording comes
 * before the answer is chosen, so a stalled query is counted too. The work is driven by socket
 * signals, so the test must keep the event loop running for a reply to appear.
 */
#include "DohStandIn.h"

#include <QTcpSocket>
#include <QUrlQuery>

namespace TunnelTest {

DohStandIn::DohStandIn(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system choose, so servers running side by side do not collide; endpoint()
    // reads the chosen port back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Owned by this object from here on, so a stalled connection that nobody closes is
            // still destroyed with it.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl DohStandIn::endpoint() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/dns-query").arg(m_server.serverPort()));
}

int DohStandIn::queriesFor(const QString &host) const
{
    int count = 0;
    for (const Query &q : m_queries)
        count += q.name == host ? 1 : 0;
    return count;
}

DohStandIn::Answer DohStandIn::next(const QString &host)
{
    const auto it = m_scripts.constFind(host);
    if (it == m_scripts.constEnd() || it->isEmpty())
        return m_default;
    // With a script of two answers the index goes 0, 1, 2 and is held at 1 from the third query
    // on, which repeats the last answer.
    const int index = m_played[host]++;
    return it->at(std::min<qsizetype>(index, it->size() - 1));
}

void DohStandIn::serve(QTcpSocket *socket)
{
    // A request may arrive in several pieces, so earlier bytes are kept as a property of the
    // socket and joined with the new ones.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = request.left(end).split('\n');
    // Splitting at line feeds leaves a carriage return on each line, hence the trimming. value()
    // gives an empty item for a short request line instead of reading out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QUrl target(QString::fromUtf8(requestLine.value(1)));
    Query query;
    query.path = target.path();
    query.query = target.query(QUrl::FullyEncoded);
    const QUrlQuery items(target);
    query.name = items.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    query.type = items.queryItemValue(QStringLiteral("type"));
    for (const QByteArray &line : lines) {
        // HTTP header names ignore case, so the name is compared in lower case; the 7 characters
        // of "accept:" are then cut from the original line.
        if (line.toLower().startsWith("accept:"))
            query.accept = line.mid(7).trimmed();
    }
    m_queries.append(query);

    const Answer answer = next(query.name);
    if (answer == Answer::Stalled)
        return;
    int status = 200;
    QByteArray body;
    switch (answer) {
    case Answer::Resolved:
        body = R"({"Status":0,"Answer":[{"name":"x","type":1,"TTL":300,"data":"198.51.100.7"}]})";
        break;
    case Answer::NotYet:
        body = R"({"Status":0})";
        break;
    case Answer::OnlyCname:
        body = R"({"Status":0,"Answer":[{"name":"x","type":5,"data":"y."}]})";
        break;
    case Answer::NxDomain:
        body = R"({"Status":3,"Answer":[{"name":"x","type":1,"data":"198.51.100.7"}]})";
        break;
    case Answer::ServerError:
        status = 500;
        body = R"({"Status":0,"Answer":[{"type":1}]})";
        break;
    case Answer::NotJson:
        body = "[1,2,3]";
        break;
    case Answer::Stalled:
        break;
    }
    // A wrong path overrides the status chosen above, although its query has already been recorded
    // and has used up one scripted answer.
    if (query.path != QStringLiteral("/dns-query"))
        status = 404;
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Internal Server Error";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                  + "\r\nContent-Type: application/dns-json\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Bytes still waiting to be written are sent before the connection closes.
    socket->disconnectFromHost();
}

} // namespace TunnelTest
