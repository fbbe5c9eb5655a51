#include "core/server/WebhookForwarder.h"

#include "core/line/LineSignature.h"
#include "core/server/HttpFetch.h"
#include "core/util/Json.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScopeGuard>

#include <QCoro/QCoroTimer>

namespace Ostrel {

namespace {

const QString category = QStringLiteral("forward");

// A URL as it appears in the log: never with a password it may carry.
QString shownURL(const QUrl &url)
{
    return url.toString(QUrl::RemovePassword | QUrl::FullyEncoded);
}

} // namespace

WebhookForwarder::WebhookForwarder(QNetworkAccessManager *session, EventLog &log, QList<double> retryDelays,
                                   QString accountName, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_log(log)
    , m_retryDelays(std::move(retryDelays))
    , m_threshold([] { return 3; })
    , m_tag(accountName.isEmpty() ? QString() : QStringLiteral("[") + accountName + QStringLiteral("] "))
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

WebhookForwarder::~WebhookForwarder() = default;

std::chrono::milliseconds WebhookForwarder::longestDelivery() const
{
    std::chrono::milliseconds longest = requestTimeout + scheduleSlack;
    for (const double delay : m_retryDelays)
        longest += std::chrono::milliseconds(qint64(qMax(0.0, delay) * 1000.0)) + requestTimeout;
    return longest;
}

void WebhookForwarder::setHandlers(ThresholdProvider threshold, StatusHandler onStatus, EventHandler onEvent)
{
    m_threshold = threshold ? std::move(threshold) : ThresholdProvider([] { return 3; });
    m_onStatus = std::move(onStatus);
    m_onEvent = std::move(onEvent);
}

void WebhookForwarder::forward(QByteArray body, std::optional<QString> signature, QList<QUrl> urls,
                               std::shared_ptr<ForwardReceipt> receipt)
{
    // Counted here, not on this object's thread: a processor that reads the
    // receipt first must already see the deliveries it waits for.
    if (receipt)
        receipt->expect(int(urls.size()), longestDelivery());
    // Posted, so the caller (the webhook server's request path) never waits,
    // and the deliveries start on this object's thread in list order.
    const bool posted = QMetaObject::invokeMethod(
        this,
        [this, body = std::move(body), signature = std::move(signature), urls, receipt] {
            for (const QUrl &url : urls)
                deliver(body, signature, url, receipt); // each runs on by itself
        },
        Qt::QueuedConnection);
    if (!posted && receipt) {
        for (qsizetype i = 0; i < urls.size(); ++i)
            receipt->markFinished();
    }
}

QCoro::Task<void> WebhookForwarder::deliver(QByteArray body, std::optional<QString> signature, QUrl url,
                                            std::shared_ptr<ForwardReceipt> receipt)
{
    // However this delivery ends, even with the forwarder gone, it is counted as ended.
    const auto finished = qScopeGuard([&receipt] {
        if (receipt)
            receipt->markFinished();
    });
    QPointer<WebhookForwarder> self(this);
    QNetworkAccessManager *session = m_session;
    const QList<double> delays = m_retryDelays;
    auto sending = send(body, signature, url, session, requestTimeout);
    ForwardAttemptResult result = co_await sending;
    for (const double delay : delays) {
        if (result.ok || !self)
            break;
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(qint64(qMax(0.0, delay) * 1000.0)));
        co_await pause;
        if (!self)
            co_return;
        auto again = send(body, signature, url, session, requestTimeout);
        result = co_await again;
    }
    if (result.ok && receipt)
        receipt->markDelivered();
    if (self)
        self->record(url, result);
}

void WebhookForwarder::record(const QUrl &url, const ForwardAttemptResult &result)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    ForwardTargetStatus status = m_statuses.value(key, ForwardTargetStatus::initial(key));
    const QDateTime now = m_clock();
    const QString today = dayString(now);
    if (today != status.day) {
        status.day = today;
        status.forwardedToday = 0;
        status.failedToday = 0;
    }
    status.lastLatencyMs = result.latencyMs;
    const int threshold = qMax(1, m_threshold ? m_threshold() : 3);

    std::optional<Event> event;
    if (result.ok) {
        const int previous = status.consecutiveFailures;
        ++status.forwardedToday;
        status.consecutiveFailures = 0;
        status.lastSuccessAt = now;
        status.lastError.reset();
        if (previous >= threshold) {
            m_log.info(category, m_tag + QStringLiteral("轉發恢復正常：") + shownURL(url));
            event = Event{Event::Kind::Recovered, key, 0, {}};
        }
    } else {
        ++status.failedToday;
        ++status.consecutiveFailures;
        status.lastFailureAt = now;
        status.lastError = result.message;
        m_log.warning(category, m_tag + QStringLiteral("轉發失敗（連續 ") + QString::number(status.consecutiveFailures)
                                    + QStringLiteral(" 次）") + shownURL(url) + QStringLiteral("：") + result.message);
        if (status.consecutiveFailures == threshold)
            event = Event{Event::Kind::Failing, key, threshold, result.message};
    }
    m_statuses.insert(key, status);
    if (event && m_onEvent)
        m_onEvent(*event);
    if (m_onStatus)
        m_onStatus(m_statuses);
}

QCoro::Task<ForwardAttemptResult> WebhookForwarder::send(QByteArray body, std::optional<QString> signature, QUrl url,
                                                         QNetworkAccessManager *session,
                                                         std::chrono::milliseconds timeout)
{
    QNetworkRequest request = HttpFetch::request(url);
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    request.setRawHeader("User-Agent", "DozeVarEzodevo/2.0");
    if (signature)
        request.setRawHeader("x-line-signature", signature->toLatin1()); // exactly as LINE sent it
    const QByteArray verb("POST");
    auto sending = HttpFetch::send(*session, verb, request, body, timeout);
    const HttpFetch::Result answer = co_await sending;

    ForwardAttemptResult result;
    result.latencyMs = answer.elapsedMs;
    if (answer.answered()) {
        result.statusCode = *answer.status;
        result.ok = *answer.status >= 200 && *answer.status <= 299;
        result.message = (result.ok ? QStringLiteral("HTTP ") : QStringLiteral("對方回應 HTTP "))
            + QString::number(*answer.status);
    } else {
        result.message = describe(answer.error, answer.errorText);
    }
    co_return result;
}

QCoro::Task<ForwardAttemptResult> WebhookForwarder::test(QUrl url, QString channelSecret, QString destination,
                                                         QNetworkAccessManager *session)
{
    const QByteArray body =
        Json::compact(QJsonObject{{QStringLiteral("destination"), destination}, {QStringLiteral("events"), QJsonArray()}});
    const std::optional<QString> signature = LineSignature::compute(body, channelSecret);
    auto sending = send(body, signature, url, session, requestTimeout);
    co_return co_await sending;
}

QString WebhookForwarder::describe(QNetworkReply::NetworkError code, const QString &localizedDescription)
{
    switch (code) {
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("對方的 https 憑證有問題");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("這台電腦沒有網路");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到這個網址的主機");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("無法連線到對方主機");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("逾時沒有回應");
    default:
        return localizedDescription;
    }
}

QString WebhookForwarder::dayString(const QDateTime &instant)
{
    const QDate date = instant.toLocalTime().date();
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

} // namespace Ostrel
