#pragma once

// The Messaging API client of one LINE Official Account.
//
// Every call goes through one request routine (`send`) that asks the token
// provider for the channel access token, builds and authorizes the request, sends
// it and classifies the answer into a result or a LineAPIError. The client never
// retries (beyond sending once more a request that cannot arrive twice, a reply
// or one under a retry key, when the host's close of a kept-alive connection cut
// it off before any of its answer came): callers that repeat a delivery pass the
// same retry key, and the platform answers 409 when it had already accepted it.
//
// The Messaging API host's requests go over kept-alive HTTP/1.1 connections that
// the client drives on its own thread (KeepAliveHttp): a burst of replies costs
// each a few tens of microseconds there instead of the several hundred of Qt's
// network manager. The data host's (content downloads and uploads, streamed)
// go through Qt's network manager.
//
// A LineClient is confined to the thread that created it. Its operations are
// coroutines; they hold nothing while a request is on the network, so several can
// be in flight at once. The client holds no state that changes and must outlive
// the operations it started.

#include "core/line/ContentDownloadError.h"
#include "core/broadcast/NarrowcastProgress.h"
#include "core/line/LineAPIError.h"
#include "core/line/LineBotInfo.h"
#include "core/line/LineDeliveryStats.h"
#include "core/line/LineDemographics.h"
#include "core/line/LineFailure.h"
#include "core/line/LineFollowerStats.h"
#include "core/line/LineMessageStats.h"
#include "core/line/LineOutgoing.h"
#include "core/line/LineProfile.h"
#include "core/line/LineQuota.h"
#include "core/line/LineWebhookEndpointInfo.h"
#include "core/line/LineWebhookTestResult.h"
#include "core/line/QuickReply.h"
#include "core/util/Expected.h"

#include <atomic>
#include <memory>
#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace Ostrel {

class EventLog;

template<class T>
using LineResult = Expected<T, LineAPIError>;

// An accepted answer: its status, body and headers (names compare without case).
struct LineAnswer
{
    int statusCode = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    std::optional<QByteArray> header(QByteArrayView name) const;
};

// The hosts a client talks to: the product's are fixed, and tests point a client
// at a loopback stand-in of the Messaging API.
struct LineEndpoints
{
    QUrl api;  // the Messaging API host
    QUrl data; // the data host: message content and rich-menu images

    static LineEndpoints production();
};

// The state of an uploaded audience.
struct LineAudienceStatus
{
    QString status;                    // "IN_PROGRESS" when LINE did not say
    std::optional<QString> failedType;

    friend bool operator==(const LineAudienceStatus &, const LineAudienceStatus &) = default;
};

// One rich menu as LINE lists it.
struct LineRichMenuSummary
{
    QString id;
    QString name;

    friend bool operator==(const LineRichMenuSummary &, const LineRichMenuSummary &) = default;
};

class KeepAliveHttp;

class LineClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LineClient)

public:
    // Returns the current channel access token; asked once for every request and
    // callable from any thread. Absent or empty: the request is not made.
    using TokenProvider = std::function<std::optional<QString>()>;

    enum class Host { Api, Data };

    // One request as an operation describes it.
    struct Request
    {
        QByteArray method;
        QString path; // begins with "/"; identifiers are appended to the fixed text
        std::optional<QJsonObject> json{};
        QList<QPair<QByteArray, QByteArray>> extraHeaders{};
        std::optional<QByteArray> rawBody{};
        std::optional<QByteArray> contentType{};
        Host host = Host::Api;
        QList<QPair<QString, QString>> query{};
        // Replaces the host's usual time-out (no progress for that long ends it).
        std::optional<int> timeoutMs{};
        // Low: waits for a connection behind every other request of the host.
        QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority;
    };

    // What goes on the wire for a request: the network request and its body.
    struct Prepared
    {
        QNetworkRequest request;
        QByteArray body;
    };

    static constexpr int requestTimeoutMs = 60'000;
    // Qt's HTTP code keeps at most six HTTP/1.1 connections to a host for one
    // network manager, all served by one thread of its own: requests beyond
    // them wait in its queue, behind each other. Requests that find every
    // connection of the client's managers busy go to another manager, up to
    // this many (each with its connections and thread, made when first needed).
    static constexpr int maxNetworks = 4;
    static constexpr int requestsPerNetwork = 6;
    static constexpr int contentDownloadTimeoutMs = 180'000;

    static QUrl apiBase();  // https://api.line.me
    static QUrl dataBase(); // https://api-data.line.me

    // `log` defaults to EventLog::shared().
    explicit LineClient(TokenProvider tokenProvider, LineEndpoints endpoints = LineEndpoints::production(),
                        EventLog *log = nullptr, QObject *parent = nullptr);
    ~LineClient() override;

    const LineEndpoints &endpoints() const { return m_endpoints; }

    // ---- messages and content -----------------------------------------------------

    QCoro::Task<LineResult<void>> reply(QString replyToken, QStringList texts, QList<QuickReply> quickReplies);
    QCoro::Task<LineResult<void>> push(QString to, QStringList texts, QList<QuickReply> quickReplies, QUuid retryKey);
    QCoro::Task<LineResult<void>> reply(QString replyToken, QList<LineOutgoing> messages);
    QCoro::Task<LineResult<void>> push(QString to, QList<LineOutgoing> messages, QUuid retryKey,
                                       std::optional<QString> aggregationUnit = std::nullopt);
    // Absent when the platform accepts the messages, else the readable objection.
    QCoro::Task<std::optional<QString>> validateReply(QList<LineOutgoing> messages);
    QCoro::Task<LineResult<QByteArray>> messageContent(QString messageId);
    QCoro::Task<LineResult<QByteArray>> messageContentPreview(QString messageId);
    // "processing" while LINE has not finished, and for any answer it cannot read.
    QCoro::Task<LineResult<QString>> contentTranscodingStatus(QString messageId);
    QCoro::Task<LineResult<void>> multicast(QStringList to, QList<LineOutgoing> messages, QUuid retryKey,
                                            std::optional<QString> aggregationUnit = std::nullopt);
    // The request id ("x-line-request-id"), absent when the answer did not carry it.
    QCoro::Task<LineResult<std::optional<QString>>> broadcast(QList<LineOutgoing> messages, QUuid retryKey);
    QCoro::Task<LineResult<void>> startLoading(QString chatId, int seconds);

    enum class ContentPart { Content, Preview };
    // Streams a message's content (or its preview image) into the media folder
    // under `name`, one of the names InboundMedia makes. The bytes go to a hidden
    // temporary file beside it, which takes the final name only once the whole
    // content has arrived; content above `maxBytes` is cut off and nothing is kept.
    // Returns the number of bytes stored. `timeoutMs` replaces the three minutes
    // of a content download.
    QCoro::Task<Expected<qint64, ContentDownloadError>> downloadContent(QString messageId, ContentPart part, QString directory,
                                                                        QString name, qint64 maxBytes,
                                                                        std::optional<int> timeoutMs = std::nullopt);
    QCoro::Task<Expected<LineProfile, LineFailure>> profile(QString userId);

    // Opens connections to the Messaging API for `count` requests about to
    // come (the replies of the events in hand), so that they need not wait for
    // connections to open. On the client's thread.
    void prepareConnections(int count);

    // ---- insight, audience and account ------------------------------------------------

    static constexpr int maxAudienceIdsPerRequest = 10'000;
    static constexpr int maxAudienceDescriptionGraphemes = 120;
    static constexpr qint64 maxUnitStatsWindowSeconds = 29 * 24 * 3600;

    QCoro::Task<LineResult<LineDemographics>> demographics();
    QCoro::Task<LineResult<LineDeliveryStats>> messageDeliveries(QDateTime date);
    QCoro::Task<LineResult<LineMessageStats>> messageEvent(QString requestId);
    // At most 29 days from `from` (LINE's limit for one aggregation query).
    QCoro::Task<LineResult<LineMessageStats>> unitStats(QString unit, QDateTime from, QDateTime to);
    // The recipient, demographic and limit objects are the caller's, sent unchanged.
    QCoro::Task<LineResult<std::optional<QString>>> narrowcast(QList<LineOutgoing> messages, std::optional<QJsonObject> recipient,
                                                               std::optional<QJsonObject> demographic,
                                                               std::optional<QJsonObject> limit, QUuid retryKey);
    QCoro::Task<LineResult<NarrowcastProgress>> narrowcastProgress(QString requestId);
    // Creates the audience with the first 10,000 user IDs and adds the rest in
    // further requests of 10,000 each. Should one of those fail, the audience is
    // deleted again and the failure returned: a narrowcast never goes to a part.
    QCoro::Task<LineResult<qint64>> createAudience(QString description, QStringList userIds);
    QCoro::Task<LineResult<LineAudienceStatus>> audienceStatus(qint64 id);
    QCoro::Task<LineResult<void>> deleteAudience(qint64 id);
    // Absent when LINE accepts the messages, else the readable objection.
    QCoro::Task<std::optional<QString>> validateBroadcastMessages(QList<LineOutgoing> messages, bool allFriends, bool narrowcast);
    QCoro::Task<LineResult<LineFollowerStats>> followerStats(QDateTime date);
    // The quota, then the consumption. An accepted answer that cannot be read
    // fails (status code 0): it never reads as "no limit".
    QCoro::Task<LineResult<LineQuota>> quota();
    QCoro::Task<Expected<LineBotInfo, LineFailure>> botInfo();
    // Absent when no endpoint is registered (404).
    QCoro::Task<Expected<std::optional<LineWebhookEndpointInfo>, LineFailure>> webhookEndpoint();
    QCoro::Task<LineResult<void>> setWebhookEndpoint(QUrl endpoint);
    QCoro::Task<Expected<LineWebhookTestResult, LineFailure>> testWebhook(std::optional<QUrl> endpoint);

    // ---- rich menus ---------------------------------------------------------------------

    // Absent when LINE accepts the object, else the readable objection.
    QCoro::Task<std::optional<QString>> richMenuValidate(QJsonObject menu);
    // The new rich-menu id.
    QCoro::Task<LineResult<QString>> richMenuCreate(QJsonObject menu);
    QCoro::Task<LineResult<void>> richMenuUploadImage(QString richMenuId, QByteArray data, QByteArray contentType);
    QCoro::Task<LineResult<void>> richMenuSetDefault(QString richMenuId);
    // Absent when there is no default menu.
    QCoro::Task<LineResult<std::optional<QString>>> richMenuDefaultId();
    QCoro::Task<LineResult<void>> richMenuCancelDefault();
    // A menu that is already gone (404) counts as deleted.
    QCoro::Task<LineResult<void>> richMenuDelete(QString richMenuId);
    QCoro::Task<LineResult<QList<LineRichMenuSummary>>> richMenuList();
    // Points the alias at the menu, creating the alias when LINE does not know it.
    QCoro::Task<LineResult<void>> richMenuSetAlias(QString aliasId, QString richMenuId);
    // An alias that is already gone (404) counts as deleted.
    QCoro::Task<LineResult<void>> richMenuDeleteAlias(QString aliasId);

    // The calendar day of an instant in Japan time, as eight digits: the days of
    // LINE's statistics.
    static QString jstDay(const QDateTime &instant);

    // Plain text messages: the first five texts, sent unchanged, with the sanitized
    // quick replies on the last of them.
    static QJsonArray messages(const QStringList &texts, const QList<QuickReply> &quickReplies);
    // The readable text of a rejected validation: the message, then one part per
    // detail ("property：message"), joined with "；".
    static QString describeValidation(const LineAPIError &error);
    // The loading seconds LINE accepts: a multiple of 5 from 5 to 60.
    static int loadingSeconds(int seconds);

    // The request the routine sends for `request` with `token` (without sending it).
    static Prepared prepare(const Request &request, const QUrl &base, const QString &token);

private:
    struct ReplyDeleter
    {
        // The reply may still be inside its own finished signal when the coroutine
        // resumes, so it is never deleted directly.
        void operator()(QNetworkReply *reply) const;
    };

    std::optional<QString> currentToken() const;
    static LineAPIError missingTokenError();
    QNetworkReply *start(const Request &request, const QString &token);
    // The first manager with a connection free, a new one while there may be
    // more, else the least busy.
    QNetworkAccessManager *network();
    // -1 for a failure in transport or an answer that is not HTTP; absent otherwise.
    static std::optional<LineAPIError> transportFailure(QNetworkReply *reply);
    // Reads an HTTP failure and logs it (warning, "line").
    LineAPIError httpFailure(const Request &request, int statusCode, const QByteArray &body) const;

    // Callers pass a named, moved Request: g++ 12 destroys a braced temporary
    // argument of a coroutine twice when it appears inside a co_await expression.
    QCoro::Task<LineResult<LineAnswer>> send(Request request);
    QCoro::Task<LineResult<LineAnswer>> sendKeptAlive(const Request &request, const QString &token);
    // The answer as `send` reports it: an accepted answer, or the failure.
    LineResult<LineAnswer> classify(const Request &request, LineAnswer answer, const std::optional<QString> &failure) const;
    QCoro::Task<LineResult<void>> sendIgnoringAnswer(Request request);

    TokenProvider m_tokenProvider;
    LineEndpoints m_endpoints;
    EventLog *m_log;
    // False once the client is being destroyed: a request it was awaiting then
    // never resumes its callers.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    // Children, made as the data host's requests (and a host the kept-alive
    // connections cannot reach) need them.
    std::vector<QNetworkAccessManager *> m_networks;
    // The Messaging API host's requests (all but the data host's): kept-alive
    // connections on this thread. Absent for a host it cannot reach (not HTTP).
    KeepAliveHttp *m_api = nullptr; // child
};

} // namespace Ostrel
