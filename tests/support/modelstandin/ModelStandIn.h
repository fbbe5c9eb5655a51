#pragma once

// A stand-in for a local OpenAI-compatible model server, for tests: an HTTP/1.1
// server on 127.0.0.1 (port 0) that answers what the test scripts and records
// every request it receives.
//
//   ModelStandIn server;
//   ASSERT_TRUE(server.listen());
//   ModelServerConfig config;  config.baseUrl = server.baseUrl();   // ".../v1"
//   server.queueReply("POST", "/v1/chat/completions", ModelStandIn::chatText("您好"));
//   ... run the code under test ...
//   server.requests("/v1/chat/completions").first().json   // the body it sent
//
// Choosing a reply, per request: the oldest queued one-shot reply of its method
// and path, else the handler of that method and path, else the standing reply,
// else the built-in defaults (GET /v1/models lists "standin-model", GET /health is
// ok) or 404. A reply can be delayed, held until the test releases it, or replaced
// by dropping the connection. A client that closes its connection before its
// reply is marked `abortedByClient`.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <deque>
#include <functional>

class QTcpSocket;

namespace TestSupport {

class ModelStandIn final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelStandIn)

public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json");
        int delayMs = 0;     // answer after this long
        bool hold = false;   // answer only when the test releases it
        bool drop = false;   // close the connection instead of answering
    };

    struct Request
    {
        int index = 0; // position in the record, from 0
        QByteArray method;
        QString path; // without the query
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
        QJsonObject json; // the body parsed, when it is a JSON object
        bool answered = false;
        bool abortedByClient = false;

        // Convenience readers of a chat completion request.
        QString systemMessage() const;
        QString userMessage() const;
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit ModelStandIn(QObject *parent = nullptr);
    ~ModelStandIn() override;

    bool listen();
    void close();
    quint16 port() const;
    QString rootUrl() const; // "http://127.0.0.1:<port>"
    QString baseUrl() const; // rootUrl() + "/v1"

    void setReply(const QByteArray &method, const QString &path, Reply reply);
    void setHandler(const QByteArray &method, const QString &path, Handler handler);
    void queueReply(const QByteArray &method, const QString &path, Reply reply);
    void clearScript();

    // Held replies, oldest first. Releasing one whose client has gone does nothing.
    int heldCount() const;
    QList<int> heldRequestIndexes() const;
    bool releaseHeld();                 // the oldest
    bool releaseHeldRequest(int index); // a given one
    void releaseAll();

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QString &path) const;
    int requestCount(const QString &path) const;
    // Requests received but neither answered nor given up by their client.
    int pendingCount() const;
    void clearRequests();

    // Canned bodies of the endpoints.
    static Reply chatText(const QString &content, const QString &finishReason = QStringLiteral("stop"));
    static Reply chatJson(const QJsonObject &content);
    static Reply chatRefusal(const QString &refusal);
    static Reply errorReply(int status, const QString &message, const QString &type = {});
    static Reply modelList(const QStringList &ids);
    static Reply embeddingList(const QList<QList<double>> &vectors);
    static Reply raw(int status, const QByteArray &body);
    static Reply held(Reply reply);
    static Reply delayed(Reply reply, int delayMs);
    static Reply dropped();

Q_SIGNALS:
    void requestReceived(int index);

private:
    struct Connection;
    struct Held
    {
        int index;
        QPointer<QTcpSocket> socket;
        Reply reply;
    };

    void handleConnection();
    void handleRequest(QTcpSocket *socket, Request request);
    Reply choose(const Request &request);
    void deliver(int index, QTcpSocket *socket, const Reply &reply);
    void handleDisconnect(QTcpSocket *socket);

    static QString key(const QByteArray &method, const QString &path);

    QTcpServer m_server;
    QHash<QString, Reply> m_standing;
    QHash<QString, Handler> m_handlers;
    QHash<QString, std::deque<Reply>> m_queued;
    QList<Request> m_requests;
    QList<Held> m_held;
    QHash<int, QPointer<QTcpSocket>> m_pending; // request index to its connection
    QHash<QTcpSocket *, Connection *> m_connections;
};

} // namespace TestSupport
