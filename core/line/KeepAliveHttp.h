#pragma once

// The kept-alive HTTP/1.1 connections of a client to one host (the Messaging
// API), driven on the client's own thread.
//
// Qt's network manager costs every request a reply object with some twenty
// signal connections, a delegate on its HTTP thread and a round of queued
// signals back, and reads a plain answer's head a byte per read call: several
// hundred microseconds of CPU for a reply of a few hundred bytes, paid once per
// customer while a burst of them waits behind each other on one thread. This
// client writes the request in one go on a connection of its own, reads what
// arrived in one go and parses it with llhttp.
//
// What it keeps of the manager's behaviour:
// - TLS with the trusted authorities of the process's default configuration
//   and the system's: the peer's certificate and host name are verified (a
//   connection that fails them fails its request); HTTP/1.1 only (ALPN
//   "http/1.1"). The connections share one OpenSSL context (TlsClientStream).
// - A time-out without progress: no byte written or read for that long ends the
//   request (and its connection).
// - Redirects and cookies are never followed or stored: a 3xx comes back as it is.
// - An answer that breaks off, or a connection that closes unanswered, fails
//   with the socket's reason. When a kept-alive connection closes as a request
//   goes out on it (nothing of an answer arrived: the host most likely closed
//   it idle just then), a request that may go twice (an idempotent method, or
//   one the caller calls resendable) is sent once more on a new connection;
//   any other fails (the manager sent every request again, a POST too).
//   Connections idle for longer than `maxIdleMs` are closed instead of used,
//   so that the host rarely closes one under a request.
// - Nagle's algorithm is off on every connection.
// - The steps of a TLS handshake run on one of `handshakeThreads` threads of
//   the client's own while the socket stays on the client's thread: a burst's
//   handshakes do not wait behind each other on this thread. Exchanges
//   (encrypting and decrypting included) never leave it.
// - A request goes out on a kept-alive connection that is free, or waits, in
//   order, for the first connection that is free or ready: a connection is
//   opened for every waiting request that no connection under way will take,
//   at most `maxConnections` connections in all, and the first ready takes the
//   first request, so that no request waits for one slow handshake while
//   another connection could carry it. A connection that fails to open
//   (refused, not trusted, no progress for the time-out of the request it was
//   opened for) fails the request that waited longest. A request of low
//   priority (`QNetworkRequest::LowPriority`) waits behind every other.
//   Connections can be opened ahead of the requests they are for (`warmUp`).
//
// Confined to its thread. A request awaited while the object is destroyed never
// resumes its caller.

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace Ostrel {

class TlsClientContext;

class KeepAliveHttp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeepAliveHttp)

public:
    struct Answer
    {
        int statusCode = 0; // 0: no HTTP answer (see failure)
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // What went wrong on the way, when anything did; with a status code the
        // answer's body broke off.
        std::optional<QString> failure;
        // No HTTP answer at all but bytes that are not one.
        bool notHttp = false;
    };

    static constexpr int defaultMaxConnections = 24;
    static constexpr qint64 maxIdleMs = 20'000;
    // The threads on which the steps of TLS handshakes run.
    static constexpr int handshakeThreads = 4;

    // Whether a request may go out a second time when its first went out on a
    // kept-alive connection that closed before any of its answer arrived.
    enum class Resend { IfIdempotent, Allowed };

    // `origin`: scheme ("http" or "https"), host and port of every request.
    explicit KeepAliveHttp(QUrl origin, int maxConnections = defaultMaxConnections, QObject *parent = nullptr);
    ~KeepAliveHttp() override;

    // Whether `url` goes to this client's host.
    bool serves(const QUrl &url) const;

    // Sends `request` (its URL, raw headers and transfer time-out) with `method`
    // and `body`. Never throws; failures come back in the answer.
    QCoro::Task<Answer> send(QByteArray method, QNetworkRequest request, QByteArray body,
                             Resend resend = Resend::IfIdempotent);

    // Opens connections for requests about to come, until `count` are open or
    // opening (at most the limit): the first of them then need not wait for a
    // connection's opening (over TLS, its handshake). Each waits, kept alive,
    // for the next request; one that cannot be opened within `timeoutMs` (0: no
    // limit) fails the request that waits longest, if any, as an opening for it
    // would.
    void warmUp(int count, int timeoutMs);

    // The connections open now (kept-alive or busy).
    int connectionCount() const { return int(m_connections.size()); }

private:
    struct Exchange;
    class Connection;
    friend class Connection;

    void dispatch(const std::shared_ptr<Exchange> &exchange, bool fresh);
    void finish(const std::shared_ptr<Exchange> &exchange);
    // A kept-alive connection done with its exchange: it takes the next one
    // waiting, or waits itself.
    void release(Connection *connection);
    // A connection that is closing leaves the pool.
    void forget(Connection *connection);
    // Opens a connection for every waiting request that no connection under
    // way will take, within the limit.
    void openForWaiting();
    // Opens one connection for the first request waiting, now or later.
    void openOne(int timeoutMs);
    // A connection opened for the waiting requests could not be: the first fails.
    void failWaiting(const QString &reason);

    QUrl m_origin;
    QString m_host;
    quint16 m_port = 0;
    bool m_tls = false;
    QByteArray m_hostHeader;
    int m_maxConnections;
    std::vector<Connection *> m_connections; // children
    std::vector<Connection *> m_idle;
    std::deque<std::shared_ptr<Exchange>> m_waiting;
    qsizetype m_opening = 0; // connections opened for them, not yet ready
    // Over TLS.
    std::shared_ptr<const TlsClientContext> m_tlsContext;
    std::unique_ptr<QThreadPool> m_handshakes;
};

} // namespace Ostrel
