#pragma once

// A loopback stand-in of the LINE Messaging API for tests.
//
// It listens on 127.0.0.1 with two ports, one for the Messaging API host and one
// for the data host (`endpoints()` gives a LineClient both), and runs in a thread
// of its own, so tests that block their own thread still get answers. It records
// every request (host, method, path, query, headers, body) and answers each with
// the answer scripted for its method and path: one-shot answers first, in the
// order they were added, then the standing answer, then the default (200 "{}").
//
// It also checks what the platform checks:
// - "Authorization" must be "Bearer " and a token (the expected one, when set);
//   otherwise 401, as LINE answers.
// - "X-Line-Retry-Key", when sent, must be a UUID text (otherwise 400), and a
//   key whose request was accepted earlier gets 409 with the accepted request's
//   id in "x-line-accepted-request-id", as LINE answers a repeated delivery.
// - A multicast names at most 500 user IDs; more gets 400.
// What it accepted of the messaging endpoints it keeps as LINE's deliveries: the
// users each accepted push or multicast reached (`deliveredTo`), and the number
// of accepted broadcast and narrowcast requests (`acceptedCount`), so a test can
// see that nobody got a message twice. An accepted answer that the test holds
// back, drops or delays counts at once: LINE delivers whether or not its answer
// arrives.
// Every accepted answer carries a fresh "x-line-request-id" unless the script
// gives one of its own.
//
//   TestSupport::LineStandIn line;
//   line.on("POST", "/v2/bot/message/reply", StandInAnswer::json(400, {{"message", "Invalid reply token"}}));
//   Ostrel::LineClient client([] { return QString("token"); }, line.endpoints());
//   ...
//   EXPECT_EQ(line.requests().last().json()["replyToken"], "...");
//
// Built with Transport::Tls it speaks HTTPS (HTTP/1.1, no ALPN) with the
// loopback certificate of HttpStandIn, which the process must trust
// (HttpStandIn::trustLoopbackCertificate) before its clients connect. Its
// handshakes run on threads of their own (ParallelTlsServer), its exchanges on
// the stand-in's thread.

#include "core/line/LineClient.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace TestSupport {

struct StandInRequest
{
    enum class Host { Api, Data };

    Host host = Host::Api;
    QByteArray method;
    QByteArray rawPath;                          // as sent, percent-encoded
    QString path;                                // percent-decoded
    QByteArray rawQuery;                         // without "?"; empty when none
    QList<QPair<QString, QString>> queryItems;   // decoded, in order
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body;
    // When the stand-in had the whole request, on the steady clock: what a
    // benchmark takes as the request's arrival, without polling for it.
    std::chrono::steady_clock::time_point receivedAt;

    // The value of a header (names compare without case); empty when missing.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    QString queryValue(const QString &name) const;
    // The body parsed as a JSON object (empty when it is not one).
    QJsonObject json() const;
};

struct StandInAnswer
{
    enum class Mode {
        Answer, // an HTTP answer
        Drop,   // close the connection without answering
        Raw,    // write `body` as it is (not HTTP) and close
        Truncated, // announce the whole body, send its first half, then close
        Model,     // answered by the rich-menu model (keepRichMenus), as if nothing were scripted
    };

    int status = 200;
    QByteArray body = QByteArrayLiteral("{}");
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    Mode mode = Mode::Answer;
    bool addRequestId = true; // a fresh "x-line-request-id" on accepted answers
    bool chunked = false;     // send the body in chunks, without a Content-Length
    bool held = false;        // answered only when the test releases it (releaseHeld)
    bool lost = false;        // accepted as its status says, then the connection closes unanswered
    bool cutsOff = false;     // once chosen, the stand-in is unreachable (setUnreachable)

    static StandInAnswer json(int status, const QJsonObject &object);
    static StandInAnswer text(int status, QByteArray body, QByteArray contentType = QByteArrayLiteral("text/plain"));
    static StandInAnswer bytes(QByteArray body, QByteArray contentType = QByteArrayLiteral("application/octet-stream"));
    static StandInAnswer empty(int status = 200);
    static StandInAnswer drop();
    static StandInAnswer raw(QByteArray bytes);
    // A one-shot answer that lets the rich-menu model answer this request, so a
    // failure scripted behind it hits a later request of the same path. The
    // model acts whatever happens to its answer: fromModel().lostOnTheWay() is
    // a request LINE carried out whose answer never arrives.
    static StandInAnswer fromModel();

    StandInAnswer withHeader(QByteArray name, QByteArray value) const;
    StandInAnswer after(int milliseconds) const;
    StandInAnswer withoutRequestId() const;
    StandInAnswer inChunks() const;
    StandInAnswer truncated() const;
    StandInAnswer heldBack() const;
    // LINE took the request (a 2xx counts as accepted), but its answer never
    // arrives: the connection closes first.
    StandInAnswer lostOnTheWay() const;
    // After this answer the network is down: setUnreachable(true).
    StandInAnswer thenUnreachable() const;
};

// LINE's rich-menu side as the stand-in keeps it when asked to (keepRichMenus):
// the menus created, their images, the aliases and the account's default menu.
struct StandInRichMenus
{
    struct Image
    {
        QByteArray contentType;
        QByteArray bytes;

        friend bool operator==(const Image &, const Image &) = default;
    };

    QMap<QString, QJsonObject> menus; // id -> the object as created
    QMap<QString, Image> images;      // menu id -> its uploaded image
    QMap<QString, QString> aliases;   // alias id -> menu id
    std::optional<QString> defaultMenu;

    friend bool operator==(const StandInRichMenus &, const StandInRichMenus &) = default;
};

class LineStandIn
{
public:
    enum class Transport { Plain, Tls };

    explicit LineStandIn(Transport transport = Transport::Plain);
    ~LineStandIn();
    LineStandIn(const LineStandIn &) = delete;
    LineStandIn &operator=(const LineStandIn &) = delete;

    QUrl apiUrl() const;
    QUrl dataUrl() const;
    Ostrel::LineEndpoints endpoints() const;

    // The standing answer for a method and path. A path ending in "*" matches
    // every path that begins with the text before it.
    void on(const QByteArray &method, const QString &path, const StandInAnswer &answer);
    // An answer used once, before the standing one; several queue up in order.
    void onNext(const QByteArray &method, const QString &path, const StandInAnswer &answer);
    // The answer of requests that nothing else matches (initially 200 "{}").
    void setDefaultAnswer(const StandInAnswer &answer);

    // Only "Bearer <token>" is accepted from now on; empty accepts any token.
    void setExpectedToken(const QString &token);
    // Whether requests without "Authorization: Bearer …" get 401 (on by default;
    // off serves other services whose first call carries no credential).
    void setRequireAuthorization(bool require);
    // Whether a repeated accepted retry key gets 409 (on by default).
    void setRememberRetryKeys(bool remember);
    // Forgets every key accepted so far, as LINE does 24 hours after a key's
    // first request: a request under such a key is taken (and delivered) again.
    void forgetRetryKeys();
    // Whether a reply token is good for one reply only, as at LINE, a second
    // reply getting 400 "Invalid reply token" (off by default).
    void setRememberReplyTokens(bool remember);

    // While unreachable, every connection closes before LINE sees its request:
    // nothing is recorded, accepted or delivered, as in a network outage.
    void setUnreachable(bool unreachable);

    // Answers the rich-menu endpoints from a model of LINE's rich-menu state when
    // nothing scripted matches: validate (accepted), create, upload the image
    // (once per menu), the default menu (set, read, cancel), delete, list, and
    // aliases (create, re-point, read, delete). Unknown menus and aliases get
    // LINE's 400 or 404 answers, so a scripted failure leaves the state as it was.
    void keepRichMenus(bool keep = true);
    StandInRichMenus richMenus() const;
    void setRichMenus(const StandInRichMenus &state);
    // The id the model gives the n-th menu it creates (counted from 1 since the
    // stand-in started): "richmenu-" and four digits.
    static QString richMenuId(int n);
    // How many menus the model has created so far.
    int richMenusCreated() const;

    QList<StandInRequest> requests() const;
    // How many accepted pushes and multicasts reached each user.
    QHash<QString, int> deliveredTo() const;
    // How many requests to a method and path were accepted (answered 2xx).
    int acceptedCount(const QByteArray &method, const QString &path) const;
    int requestCount() const;
    // The requests for one method and path, in arrival order.
    QList<StandInRequest> requestsTo(const QByteArray &method, const QString &path) const;
    // The requests from the `first`th on (counted from 0 since the last clear), in
    // arrival order: a poller that keeps its place copies only what is new.
    QList<StandInRequest> requestsFrom(qsizetype first) const;
    void clearRequests();

    // Blocks the calling thread until `count` requests have arrived in all.
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    // The largest number of requests that were waiting for their answers at once.
    int peakConcurrentRequests() const;
    // The requests whose held answer the test has not released yet.
    int heldCount() const;
    // The connections to the API host accepted so far (over TLS, once encrypted).
    int apiConnectionsAccepted() const;
    // Sends every held answer now.
    void releaseHeld();

private:
    struct Shared;
    class Server;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<class QThread> m_thread;
    Server *m_server = nullptr;
    quint16 m_apiPort = 0;
    quint16 m_dataPort = 0;
    Transport m_transport = Transport::Plain;
};

} // namespace TestSupport
