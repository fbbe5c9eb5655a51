#pragma once

// A scripted HTTP/1.1 peer on 127.0.0.1 (port 0) for tests of clients: it
// records every request and answers each with what the script says, or holds it
// without answer until released. One request per connection; every answer
// closes its connection. Lives on the thread that created it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace TestSupport {

class HttpStandIn final : public QObject
{
    Q_OBJECT

public:
    struct Received
    {
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool hold = false;  // keep the request open without answer until releaseHeld()
        bool drop = false;  // close the connection without answer
    };

    using Script = std::function<Reply(const Received &)>;

    explicit HttpStandIn(Script script = {}, QObject *parent = nullptr);
    // Listens on an exact port; false when it cannot be bound.
    bool listenOn(quint16 port);

    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void setScript(Script script);
    const QList<Received> &received() const { return m_received; }
    int count() const { return int(m_received.size()); }
    int heldCount() const { return int(m_held.size()); }
    // Answers every held request with `reply`.
    void releaseHeld(const Reply &reply);

    // A script that answers every request with one status and body.
    static Script always(int status, QByteArray body = {});
    // A script that answers the listed statuses in turn, then repeats the last one.
    static Script sequence(QList<int> statuses);

private:
    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Reply &reply);

    QTcpServer m_server;
    Script m_script;
    QList<Received> m_received;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QTcpSocket *> m_held;
};

} // namespace TestSupport
