#include "core/server/HealthChecker.h"

#include "core/server/HttpFetch.h"
#include "core/server/WebhookServer.h"
#include "core/util/LowDelayNetwork.h"

#include <QNetworkAccessManager>
#include <QPointer>


namespace Ostrel {

namespace {

const QString category = QStringLiteral("health");

// The public base address with the path component "health" appended.
QUrl healthURL(const QUrl &base)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("health"));
    return url;
}

} // namespace

HealthChecker::HealthChecker(double intervalSeconds, int failureThreshold, Handler onUnhealthy, EventLog &log,
                             QObject *parent)
    : QObject(parent)
    , m_interval(intervalSeconds)
    , m_failureThreshold(failureThreshold)
    , m_onUnhealthy(std::move(onUnhealthy))
    , m_log(log)
    , m_client(new LowDelayNetwork(this))
    , m_clock([] { return std::chrono::steady_clock::now(); })
{
}

HealthChecker::~HealthChecker()
{
    // While the network manager still exists: a probe under way unwinds through it.
    m_waits.end();
}

void HealthChecker::setPublicURL(const std::optional<QUrl> &url)
{
    if (url != m_publicURL)
        m_urlSetAt = now(); // a new address: the warm-up starts again
    m_publicURL = url;
    m_consecutiveFailures = 0;
}

void HealthChecker::start()
{
    if (m_looping)
        return;
    m_looping = true;
    runLoop(++m_loopGeneration);
}

void HealthChecker::stop()
{
    m_looping = false;
    ++m_loopGeneration; // the loop ends when it next wakes
}

void HealthChecker::setLocalServerCheck(LocalProbe probe, Handler onLocalServerDown)
{
    m_localProbe = std::move(probe);
    m_onLocalServerDown = std::move(onLocalServerDown);
}

QCoro::Task<void> HealthChecker::runLoop(quint64 generation)
{
    // The loop holds the checker weakly: it ends when the checker goes, at once
    // (the checker ends its waits first thing in its destructor).
    QPointer<HealthChecker> self(this);
    const Waits::Watch watch = m_waits.watch();
    while (self && !watch.ended() && self->m_loopGeneration == generation) {
        const auto pause = std::chrono::milliseconds(qint64(qMax(0.0, self->m_interval) * 1000.0));
        auto sleeping = self->m_waits.sleep(pause);
        const bool slept = co_await sleeping;
        if (!slept || !self || self->m_loopGeneration != generation)
            break;
        auto checking = self->checkNow(QStringLiteral("定時"));
        co_await checking;
    }
}

QCoro::Task<bool> HealthChecker::checkNow(QString trigger)
{
    if (!m_publicURL)
        co_return false;
    QPointer<HealthChecker> self(this);
    const QNetworkRequest request = HttpFetch::request(healthURL(*m_publicURL));
    const QByteArray verb("GET");
    auto sending = HttpFetch::send(*m_client, verb, request, {}, requestTimeout, &m_waits);
    const HttpFetch::Result answer = co_await sending;
    if (!self || answer.ended)
        co_return false;

    const bool healthy =
        answer.status == 200 && QString::fromUtf8(answer.body).contains(WebhookServer::serviceMarker);
    const QString detail = answer.answered() ? QStringLiteral("HTTP ") + QString::number(*answer.status)
                                             : answer.errorText;
    m_lastResult = HealthResult{QDateTime::currentDateTimeUtc(), healthy, detail};

    if (healthy) {
        if (m_consecutiveFailures > 0)
            m_log.info(category, QStringLiteral("健康檢查恢復正常（") + trigger + QStringLiteral("）"));
        m_consecutiveFailures = 0;
        co_return true;
    }

    const bool warmingUp = m_urlSetAt && std::chrono::duration<double>(now() - *m_urlSetAt).count() < m_warmupSeconds;
    if (warmingUp) {
        m_log.info(category, QStringLiteral("健康檢查暫時失敗（新網址暖機中，") + trigger + QStringLiteral("）：") + detail);
        co_return false;
    }

    ++m_consecutiveFailures;
    m_log.warning(category, QStringLiteral("健康檢查失敗 ") + QString::number(m_consecutiveFailures) + u'/'
                                + QString::number(m_failureThreshold) + QStringLiteral("（") + trigger
                                + QStringLiteral("）：") + detail);
    if (m_consecutiveFailures < m_failureThreshold)
        co_return false;

    // Reset before anything is awaited, so operations that run in between see a
    // fresh count.
    m_consecutiveFailures = 0;
    const QString reason = QStringLiteral("健康檢查連續 ") + QString::number(m_failureThreshold)
        + QStringLiteral(" 次失敗：") + detail;
    if (m_localProbe) {
        const LocalProbe probe = m_localProbe;
        auto probing = probe();
        const bool localUp = co_await probing;
        if (!self)
            co_return false;
        if (!localUp) {
            // The tunnel is not what is broken: restarting it again and again
            // would only hide the real fault.
            const QString localReason = QStringLiteral("本機 HTTP 服務沒有回應，不重啟通道（") + reason + QStringLiteral("）");
            m_log.error(category, localReason);
            if (const Handler handler = m_onLocalServerDown) {
                auto reporting = handler(localReason);
                co_await reporting;
            }
            co_return false;
        }
    }
    if (const Handler handler = m_onUnhealthy) {
        auto handling = handler(reason);
        co_await handling;
    }
    co_return false;
}

} // namespace Ostrel
