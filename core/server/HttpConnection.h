#pragma once

// One accepted socket of the HttpServer: reads requests with an HttpParser, one
// at a time (a pipelined request waits until the answer before it has been taken
// by the client), routes them, writes the answers and keeps the connection
// alive when it can. A read deadline covers the head and the body; a connection
// that misses it is answered (408 in the head, 413 in the body: the body could
// not be collected) and closed.

#include "core/server/HttpApplication.h"
#include "core/server/HttpParser.h"
#include "core/server/HttpRouter.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class QTcpSocket;
class QThreadPool;

namespace Ostrel {

class HttpConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpConnection)

public:
    // Takes ownership of the socket. The handlers of concurrent routes, and
    // the ones a route says may take a while, run on `workers`; answers that
    // come later go through `replies` back to the connection's owner, which
    // hands them to finishRequest().
    HttpConnection(quint64 id, QTcpSocket *socket, const HttpApplication &application, const QLoggingCategory &log,
                   QThreadPool *workers, std::shared_ptr<HttpReplyQueue> replies, QObject *parent = nullptr);
    ~HttpConnection() override;

    // Waiting for a further request on a kept-alive connection, with no byte of
    // it received yet.
    bool isIdle() const;
    // When the connection became idle (QElapsedTimer's reference, in
    // milliseconds), or nothing when it is not idle.
    std::optional<qint64> idleSince() const;

    // Closes at once, without an answer.
    void abort();

    quint64 id() const { return m_id; }
    // The answer that came later for the connection's `request`-th request;
    // dropped unless that request still waits for it.
    void finishRequest(quint64 request, const HttpResponse &response);

Q_SIGNALS:
    // The socket is closed; the owner may delete the connection.
    void finished();

private:
    enum class Phase { AwaitingRequest, ReadingHead, ReadingBody, Handling, Answering, Lingering, Closed };

    void process();
    void handleHead();
    void handleRequest();
    void answer(const HttpResponse &response, bool close);
    void answerAndClose(int status) { answer(HttpResponse::empty(status), true); }
    void handleBytesWritten();
    void handleTimeout();
    void handleDisconnected();
    void startDeadline(std::chrono::milliseconds after);

    quint64 m_id;
    QTcpSocket *m_socket;
    const HttpApplication &m_app;
    QThreadPool *m_workers;
    std::shared_ptr<HttpReplyQueue> m_replies;
    quint64 m_requestNumber = 0; // of the request whose answer is awaited
    bool m_keepAliveAfterHandling = false;
    const QLoggingCategory &m_log;
    HttpParser m_parser;
    QByteArray m_pending;
    qsizetype m_pendingOffset = 0;
    bool m_feedEmpty = false;
    HttpExchange m_exchange;
    const HttpRoute *m_route = nullptr;
    Phase m_phase = Phase::AwaitingRequest;
    bool m_fresh = true; // no request answered yet on this connection
    bool m_closeAfterAnswer = false;
    bool m_http10 = false;
    qint64 m_lingerDiscarded = 0;
    QTimer m_deadline;
    QElapsedTimer m_idleSince;
};

} // namespace Ostrel
