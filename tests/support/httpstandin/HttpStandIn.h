#pragma once

// A scripted HTTP/1.1 peer on 127.0.0.1 (port 0) for tests of clients: it
// records every request and answers each with what the script says, or holds it
// without answer until released. One request per connection; every answer
// closes its connection. Lives on the thread that created it.
//
// With useTls() it speaks HTTPS with a self-signed certificate for 127.0.0.1
// that trustLoopbackCertificate() makes the process's TLS connections accept.
// An answer may also stop part-way (a truncated body), pause part-way until
// resumePaused(), or leave out its length (the close ends the body).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QSslConfiguration;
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
        // Only this many bytes of the body are sent before the connection closes,
        // while the full length is announced.
        std::optional<qsizetype> cutAfter{};
        // This many bytes of the body are sent, the rest at resumePaused().
        std::optional<qsizetype> pauseAfter{};
        bool noLength = false; // no Content-Length: the close ends the body
    };

    using Script = std::function<Reply(const Received &)>;

    explicit HttpStandIn(Script script = {}, QObject *parent = nullptr);
    ~HttpStandIn() override;
    // From now on HTTPS on a new port, with the loopback certificate.
    bool useTls();
    // Adds the loopback certificate to the process's trusted authorities.
    static void trustLoopbackCertificate();
    // A server's side of the loopback certificate (its key; no client
    // certificate asked for), for other stand-ins that speak HTTPS.
    static QSslConfiguration loopbackServerConfiguration();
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
    // Answers paused part-way; sends the rest of each.
    int pausedCount() const { return int(m_paused.size()); }
    void resumePaused();

    // A script that answers every request with one status and body.
    static Script always(int status, QByteArray body = {});
    // A script that answers the listed statuses in turn, then repeats the last one.
    static Script sequence(QList<int> statuses);

private:
    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Reply &reply);

    void listen(quint16 port);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QTcpSocket *, QByteArray> m_paused; // the rest of each paused answer
    Script m_script;
    QList<Received> m_received;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QTcpSocket *> m_held;
};

} // namespace TestSupport
