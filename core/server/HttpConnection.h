#pragma once

// One accepted socket of the HttpServer: reads requests with an HttpParser, one
// at a time (a pipelined request waits until the answer before it has been taken
// by the client), routes them, writes the answers and keeps the connection
// alive when it can. A read deadline covers the head and the body; a connection
// that misses it is answered (408 in the head, 413 in the body: the body could
// not be collected) and closed.
//
// The connection works on the accepted socket's descriptor itself, with one
// notifier for reading (and one for writing, on only while an answer does not
// fit into the kernel's buffer): a request costs one read and one write to the
// kernel, where a QTcpSocket asked for the bytes available, copied them through
// its own buffer and switched its write notifier on and off for every answer.

#include "core/server/HttpApplication.h"
#include "core/server/HttpParser.h"
#include "core/server/HttpRouter.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QThreadPool;

namespace Ostrel {

class HttpConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpConnection)

public:
    // Takes ownership of the connected socket `descriptor` (closed with the
    // connection, also when it cannot be served: then the connection finishes
    // at once). The handlers of concurrent routes, and
    // the ones a route says may take a while, run on `workers`; answers that
    // come later go through `replies` back to the connection's owner, which
    // hands them to finishRequest().
    HttpConnection(quint64 id, qintptr descriptor, const HttpApplication &application, const QLoggingCategory &log,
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
    void handleReadable();
    void handleWritable();
    // Takes what the kernel has, up to `room` bytes: the count, 0 at the end of
    // the stream or after a failure (then the connection is closed), -1 when
    // nothing is there yet.
    qint64 receive(char *into, qint64 room);
    // Queues the bytes behind what is still to go and hands as much as fits to
    // the kernel.
    void send(QByteArray bytes);
    void writeOut();
    qsizetype bytesToWrite() const { return m_outgoing.size() - m_outgoingOffset; }
    void closeSocket();
    void handleHead();
    void handleRequest();
    void answer(const HttpResponse &response, bool close);
    void answerAndClose(int status) { answer(HttpResponse::empty(status), true); }
    void handleBytesWritten();
    void handleTimeout();
    void handleDisconnected();
    void startDeadline(std::chrono::milliseconds after);
    void stopDeadline() { m_due.reset(); }
    void handleDeadline();

    quint64 m_id;
    int m_fd;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QByteArray m_outgoing;
    qsizetype m_outgoingOffset = 0;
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
    // The read deadline, when one runs. The timer is moved only when the
    // deadline comes before the time it is set for; when it fires early
    // (the deadline moved on meanwhile) it is set again for the rest, so a
    // request that moves its deadline three or four times costs no timer's
    // start each time.
    std::optional<std::chrono::steady_clock::time_point> m_due;
    std::chrono::steady_clock::time_point m_timerDue;
    QTimer m_deadline;
    QElapsedTimer m_idleSince;
};

} // namespace Ostrel
